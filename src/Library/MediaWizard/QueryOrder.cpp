#include "Library/MediaWizard/QueryOrder.h"

#include <stdexcept>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "Library/MediaWizard/QueryEmitterSQL.h"
#include "Library/MetadataItem/MetadataItem.h"

namespace
{
std::vector<std::string> Split(const std::string& text, const char* separators)
{
  std::vector<std::string> pieces;
  boost::split(pieces, text, boost::is_any_of(separators));
  return pieces;
}
} // namespace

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
  if (type != -1)
    serializeAttribute(formatter, "type", MetadataItem::GetType(type));
  serializeAttribute(formatter, "field", MetadataItem::LookupField(static_cast<MetadataItem::MetadataField>(field)));
  serializeAttribute(formatter, "ascending", ascending);
}

void QueryOrder::ParseKey(const std::string& key, const std::string& message, int& field, int& type)
{
  std::string name = key;
  type = -1;
  if (name.find('.') != std::string::npos)
  {
    const std::vector<std::string> pieces = Split(name, ".");
    type = MetadataItem::ParseType(pieces[0]);
    name = pieces[1];
  }
  field = MetadataItem::LookupField(name);
  if (field == MetadataItem::INVALID || !QueryEmitterSQL::IsSortableField(field))
    throw std::runtime_error(message + name);
}

void QueryOrder::ParseList(const std::string& text, std::vector<QueryOrderPtr>& orders)
{
  for (const std::string& piece : Split(text, ","))
  {
    const std::vector<std::string> parts = Split(piece, ":");
    int field = -1, type = -1;
    ParseKey(parts[0], "Invalid field for sort: ", field, type);
    orders.push_back(std::make_shared<QueryOrder>(field, type, !(parts.size() == 2 && parts[1] == "desc")));
  }
}
