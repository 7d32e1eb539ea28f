/*
 * Cuts a sort text into keys, taking the direction in ParseList and leaving field and type to
 * ParseKey, which group keys use as well.
 */
#include "Library/MediaWizard/QueryOrder.h"

#include <stdexcept>

#include "Library/MediaWizard/ArgumentText.h"
#include "Library/MediaWizard/QueryEmitterSQL.h"
#include "Library/MetadataItem/MetadataItem.h"

QueryOrder::QueryOrder(int field, int type, bool ascending) : field(field), ascending(ascending), type(type)
{
}

QueryOrder::~QueryOrder() = default;

std::string QueryOrder::className() const
{
  return "Order";
}

void QueryOrder::doSerialize(const SerializationFormatterPtr& formatter)
{
  // -1 stands for the query's own type and is expressed by leaving the attribute out.
  if (type != -1)
    serializeAttribute(formatter, "type", MetadataItem::GetType(type));
  serializeAttribute(formatter, "field", MetadataItem::LookupField(static_cast<MetadataItem::MetadataField>(field)));
  serializeAttribute(formatter, "ascending", ascending);
}

void QueryOrder::ParseKey(const std::string& key, const std::string& message, int& field, int& type)
{
  // The name has lost its type prefix here, so an error for "show.xyz" mentions only "xyz".
  const std::string name = ArgumentText::CutTypePrefix(key, type);
  field = MetadataItem::LookupField(name);
  if (field == MetadataItem::INVALID || !QueryEmitterSQL::IsSortableField(field))
    throw std::runtime_error(message + name);
}

void QueryOrder::ParseList(const std::string& text, std::vector<QueryOrderPtr>& orders)
{
  for (const std::string& piece : ArgumentText::Split(text, ","))
  {
    const std::vector<std::string> parts = ArgumentText::Split(piece, ":");
    int field = -1, type = -1;
    ParseKey(parts[0], "Invalid field for sort: ", field, type);
    // Only a second part of exactly "desc", with nothing after it, makes the key descending;
    // "year", "year:asc" and "year:desc:x" come out ascending.
    orders.push_back(std::make_shared<QueryOrder>(field, type, !(parts.size() == 2 && parts[1] == "desc")));
  }
}
