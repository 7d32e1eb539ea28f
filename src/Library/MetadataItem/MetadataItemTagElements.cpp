// An item's tags as child elements of its own: the genres, people, chapters,
// reviews and moods a client shows beside the item, written from the tags the
// item was loaded with (nothing here reads the database).
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "HTTP/HttpRequest.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Tag.h"
#include "SerializationFormatter.h"

namespace
{
// Tag types by the element name a reply gives them, in ascending type order.
// Version targets (42) are settings, not tags of the item, and are listed on
// their own.
const std::pair<int, const char*> kTagElements[] = {
  {1, "Genre"},      {2, "Collection"}, {4, "Director"}, {5, "Writer"},   {6, "Role"},
  {7, "Producer"},   {8, "Country"},    {9, "Chapter"},  {10, "Review"},  {11, "Label"},
  {207, "Autotag"},  {300, "Mood"},     {305, "Similar"}, {306, "Concert"}};

const std::vector<TagPtr>* TagsOf(const std::map<int, std::vector<TagPtr>>& tags, int type)
{
  auto found = tags.find(type);
  return found == tags.end() || found->second.empty() ? nullptr : &found->second;
}
} // namespace

bool MetadataItem::hasTagElements(const HttpRequest& req) const
{
  if (tags.empty())
    return false;
  for (const auto& [type, element] : kTagElements)
    if (TagsOf(tags, type) && !req.excludesChildElement(element))
      return true;
  return false;
}

void MetadataItem::serializeTagElements(const SerializationFormatterPtr& formatter)
{
  const HttpRequest& req = formatter->getRequest();
  for (const auto& [type, element] : kTagElements)
  {
    const std::vector<TagPtr>* list = TagsOf(tags, type);
    if (list && !req.excludesChildElement(element))
      Tag::SerializeTagList(formatter, *list, Tag::SERIALIZE_WITH_TAGGING, element);
  }
}
