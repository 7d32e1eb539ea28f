// An item's chapters: where they come from (the agent's bundle, the media
// file, or both mixed), how a new list meets the stored one, and when the
// chapter images must be drawn again (the mark that the analysis's drawing
// of them, MetadataItem::updateChapterImages, reads and clears).
//
// Stored and new chapters are paired by position, the stored ones taken in
// the order of their tagging index (the order in which they were written).
// Runs on the thread that loads the item (bundle) or on an analysis thread
// (media), each with its own Database; nothing here locks beyond the
// transactions of setTags and of the item's save.

#include <algorithm>
#include <string>
#include <vector>

#include <boost/lexical_cast.hpp>

#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Tag.h"
#include "Library/Records/Tagging.h"
#include "Library/Records/TagTagging.h"
#include "Log.h"
#include "XmlUtils.h"

namespace
{
const char* const kSourceAgent = "agent";
const char* const kSourceMedia = "media";
const char* const kSourceMixed = "mixed";
// A lone chapter that starts this close to the beginning is the whole file,
// not a chapter.
const int kLoneChapterStartMs = 2000;

bool CountsAsNoChapters(const std::vector<TagTagging>& chapters)
{
  if (chapters.empty())
    return true;
  return chapters.size() == 1 && chapters.front().tagging && chapters.front().tagging->timeOffset <= kLoneChapterStartMs;
}

int StartOf(const TagTagging& chapter)
{
  return chapter.tagging ? chapter.tagging->timeOffset : -1;
}

int StartOf(const TagPtr& chapter)
{
  return chapter->tagging ? chapter->tagging->timeOffset : -1;
}

int IndexOf(const TagPtr& chapter)
{
  return chapter->tagging ? chapter->tagging->index : -1;
}

bool TitlesAllEmpty(const std::vector<TagTagging>& chapters)
{
  return std::all_of(chapters.begin(), chapters.end(), [](const TagTagging& c) { return c.getTag().empty(); });
}

bool TitlesAllEmpty(const std::vector<TagPtr>& chapters)
{
  return std::all_of(chapters.begin(), chapters.end(), [](const TagPtr& c) { return c->tag.empty(); });
}

TagTagging MixedChapter(const std::string& title, int position, int start, int end)
{
  TagTagging chapter(title);
  chapter.tagging->index = position + 1;
  chapter.tagging->timeOffset = start;
  chapter.tagging->endTimeOffset = end;
  return chapter;
}

int StrictOffset(const XmlNode& node)
{
  return boost::lexical_cast<int>(node.value());
}
} // namespace

bool MetadataItem::loadChapters(const Database& db, XmlDocument& doc, MetadataField lockField, int tagType,
                                const std::string& xpath)
{
  if (isFieldLocked(lockField))
    return false;
  const std::vector<XmlNodePtr> nodes = doc.searchXPATH(xpath, XmlNodePtr(), "", "");
  if (nodes.empty())
    return false;

  // Every offset is converted before anything is written: one bad number
  // leaves the stored chapters as they are.
  std::vector<TagTagging> chapters;
  chapters.reserve(nodes.size());
  for (const XmlNodePtr& node : nodes)
  {
    std::string title;
    int start = 0, end = 0;
    for (xmlNodePtr childPtr : node->getChildNodes())
    {
      const XmlNode child(childPtr);
      const std::string name = child.name();
      if (name == "title")
        title = child.value();
      else if (name == "start_time_offset")
        start = StrictOffset(child);
      else if (name == "end_time_offset")
        end = StrictOffset(child);
    }
    TagTagging chapter(title);
    chapter.tagging->timeOffset = start;
    chapter.tagging->endTimeOffset = end;
    chapters.push_back(chapter);
  }
  return importChapters(db, tagType, chapters, kSourceAgent);
}

bool MetadataItem::importChapters(const Database& db, int tagType, const std::vector<TagTagging>& chapters,
                                  std::string source)
{
  const std::string current = extraDataMap.get("ma", "chapterSource");
  const bool noChapters = CountsAsNoChapters(chapters);
  // The source is saved before the chapters are written; it changes only
  // when it differs, so an unchanged re-analysis writes nothing.
  auto setSource = [&](const std::string& value) {
    if (current == value)
      return;
    if (value.empty())
      extraDataMap.del("ma", "chapterSource");
    else
      extraDataMap.set("ma", "chapterSource", value);
    save(db);
  };

  if (current == source || current.empty())
  {
    setSource(noChapters ? std::string() : source);
    return setChapters(db, tagType, chapters);
  }
  if (current == kSourceMixed && noChapters)
  {
    // The other side's half of the mixed chapters is all that is left.
    setSource(source == kSourceAgent ? kSourceMedia : kSourceAgent);
    return true;
  }
  if (noChapters)
    return false;

  std::vector<TagPtr> stored;
  getTags(db, tagType, stored);
  std::stable_sort(stored.begin(), stored.end(),
                   [](const TagPtr& a, const TagPtr& b) { return IndexOf(a) < IndexOf(b); });
  bool canMix = stored.size() == chapters.size();
  if (canMix && current == kSourceMedia)
    canMix = TitlesAllEmpty(stored);
  else if (canMix && source == kSourceMedia)
    canMix = TitlesAllEmpty(chapters);

  if (canMix)
  {
    // Titles from the agent, times from the media, whichever side is new.
    std::vector<TagTagging> mixed;
    mixed.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i)
    {
      const Tagging& storedTimes = *stored[i]->tagging;
      const Tagging& newTimes = *chapters[i].tagging;
      const int position = static_cast<int>(i);
      if (source == kSourceAgent)
        mixed.push_back(MixedChapter(chapters[i].getTag(), position, storedTimes.timeOffset, storedTimes.endTimeOffset));
      else
        mixed.push_back(MixedChapter(stored[i]->tag, position, newTimes.timeOffset, newTimes.endTimeOffset));
    }
    setSource(kSourceMixed);
    return setChapters(db, tagType, mixed);
  }
  if (source == kSourceMedia)
  {
    setSource(kSourceMedia);
    return setChapters(db, tagType, chapters);
  }
  return false;
}

bool MetadataItem::setChapters(const Database& db, int tagType, const std::vector<TagTagging>& chapters)
{
  std::vector<TagPtr> stored;
  getTags(db, tagType, stored);
  std::stable_sort(stored.begin(), stored.end(),
                   [](const TagPtr& a, const TagPtr& b) { return IndexOf(a) < IndexOf(b); });

  bool timesChanged = stored.size() != chapters.size();
  for (std::size_t i = 0; i < stored.size() && !timesChanged; ++i)
    timesChanged = StartOf(stored[i]) != StartOf(chapters[i]);

  // Chapters whose start stays keep their image and its address: the list
  // then equals the stored one, and an unchanged re-analysis writes nothing.
  // The caller's objects are left alone.
  std::vector<TagTagging> list = chapters;
  if (!timesChanged)
  {
    for (std::size_t i = 0; i < list.size(); ++i)
    {
      const TaggingPtr& before = stored[i]->tagging;
      if (!list[i].tagging || !before || !list[i].tagging->thumbUrl.empty())
        continue;
      list[i].tagging = std::make_shared<Tagging>(*list[i].tagging);
      list[i].tagging->thumbUrl = before->thumbUrl;
      list[i].tagging->extraDataMap = before->extraDataMap;
    }
  }

  const bool written = setTags(db, tagType, list);
  if (timesChanged && !extraDataMap.get("pv", "chapterImagesStale", false))
  {
    extraDataMap.set("pv", "chapterImagesStale", true);
    save(db);
  }
  return written;
}
