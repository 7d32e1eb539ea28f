/*
 * Turns a group text into grouping keys and writes each key out, leaving the reading and checking
 * of a key to QueryOrder.
 */
#include "Library/MediaWizard/QueryGroup.h"

#include "Library/MediaWizard/ArgumentText.h"
#include "Library/MediaWizard/QueryOrder.h"
#include "Library/MetadataItem/MetadataItem.h"

QueryGroup::QueryGroup(int field, int type) : field(field), type(type)
{
}

QueryGroup::~QueryGroup() = default;

std::string QueryGroup::className() const
{
  return "Group";
}

void QueryGroup::doSerialize(const SerializationFormatterPtr& formatter)
{
  if (type != -1)
    serializeAttribute(formatter, "type", MetadataItem::GetType(type));
  serializeAttribute(formatter, "field", MetadataItem::LookupField(static_cast<MetadataItem::MetadataField>(field)));
}

void QueryGroup::ParseList(const std::string& text, std::vector<QueryGroupPtr>& groups)
{
  for (const std::string& piece : ArgumentText::Split(text, ","))
  {
    int field = -1, type = -1;
    // Throws before the push, so a bad field adds nothing, while the keys of earlier pieces stay
    // in groups.
    QueryOrder::ParseKey(piece, "Invalid field for group: ", field, type);
    groups.push_back(std::make_shared<QueryGroup>(field, type));
  }
}
