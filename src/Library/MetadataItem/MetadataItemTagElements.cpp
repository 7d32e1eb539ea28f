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
#include "TagType.h"

namespace
{
// Tag types by the element name a reply gives them, in ascending type order.
// Version targets are settings, not tags of the item, and are listed on their
// own.
const std::pair<int, const char*> kTagElements[] = {
  {TAG_TYPE_GENRE, "Genre"},     {TAG_TYPE_COLLECTION, "Collection"}, {TAG_TYPE_DIRECTOR, "Director"},
  {TAG_TYPE_WRITER, "Writer"},   {TAG_TYPE_ACTOR, "Role"},            {TAG_TYPE_PRODUCER, "Producer"},
  {TAG_TYPE_COUNTRY, "Country"}, {TAG_TYPE_CHAPTER, "Chapter"},       {TAG_TYPE_REVIEW, "Review"},
  {TAG_TYPE_LABEL, "Label"},     {TAG_TYPE_AUTOTAG, "Autotag"},       {TAG_TYPE_MOOD, "Mood"},
  {TAG_TYPE_SIMILAR_ARTIST, "Similar"},
  {TAG_TYPE_CONCERT, "Concert"}};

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
