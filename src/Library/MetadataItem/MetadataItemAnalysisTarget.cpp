// The item as the target of media analysis: what an inspector reads and
// writes through MetadataAnalysisTarget, mapped onto the item's fields, its
// tags (MetadataItem::setTags) and its chapters (importChapters). Analysis
// cannot know the library's tag records, so its tags arrive as plain values
// and become TagTagging links here.

#include <string>
#include <vector>

#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Tag.h"
#include "Library/Records/Tagging.h"
#include "Library/Records/TagTagging.h"

namespace
{
std::vector<TagTagging> ToLinks(const std::vector<MetadataAnalysisTarget::FoundTag>& found)
{
  std::vector<TagTagging> links;
  links.reserve(found.size());
  for (const MetadataAnalysisTarget::FoundTag& entry : found)
  {
    TagTagging link(entry.tag, entry.tagType, entry.tagValue);
    link.tagging->index = entry.index;
    link.tagging->timeOffset = entry.timeOffset;
    link.tagging->endTimeOffset = entry.endTimeOffset;
    links.push_back(link);
  }
  return links;
}
} // namespace

bool MetadataItem::isFieldLocked(int field) const
{
  if (m_parameterState != UNINITIALIZED)
    return m_lockedFieldMap.count(static_cast<MetadataField>(field)) > 0;
  return ParseLockedFields(userFields).count(field) > 0;
}

std::tm MetadataItem::getCreatedAt() const
{
  return createdAt;
}

void MetadataItem::setCreatedAt(const std::tm& t)
{
  createdAt = t;
}

std::tm MetadataItem::getOriginallyAvailableAt() const
{
  return originallyAvailableAt;
}

void MetadataItem::setOriginallyAvailableAt(const std::tm& t)
{
  originallyAvailableAt = t;
}

int MetadataItem::getYear() const
{
  return year;
}

void MetadataItem::setYear(int value)
{
  year = value;
}

ExtraDataMap& MetadataItem::getExtraData()
{
  return extraDataMap;
}

bool MetadataItem::importFoundChapters(const Database& db, int tagType, const std::vector<FoundTag>& chapters,
                                       const std::string& source)
{
  return importChapters(db, tagType, ToLinks(chapters), source);
}

bool MetadataItem::setFoundTags(const Database& db, int tagType, const std::vector<FoundTag>& tags)
{
  return setTags(db, tagType, ToLinks(tags));
}

bool MetadataItem::hasFoundTags(const Database& db, int tagType, const std::vector<FoundTag>& tags) const
{
  return hasTags(db, tagType, ToLinks(tags));
}
