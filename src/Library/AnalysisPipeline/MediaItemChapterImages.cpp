// Chapter images of a movie, episode or clip: one still per chapter, drawn a
// little after the chapter's start into the first part's bundle, and the
// address under which the running server hands it out.
#include <algorithm>
#include <map>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include "CommonFiles.h"
#include "CommonStrings.h"
#include "Library/Analysis/MediaInspector.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Tagging.h"
#include "Log.h"
#include "TagType.h"

namespace fs = boost::filesystem;

namespace
{
// Keeps the chapter images of an item in step with its chapter tags, which are loaded sorted by
// index. Extraction draws the missing files, or all of them with force, and stores in each tag an
// address or an empty string. The address update draws nothing and only matches stored addresses
// to the files on disk. Files are numbered from 1 by list position, so both must walk the same
// order. A chapter without an address counts as due unless a placement failure is recorded on it.
const char* const kSeekFailure = "chapterImageSeekFailure";

// Ordered by index: the file of the Nth chapter in this list and the address
// carrying the chapter's index then name the same image.
std::vector<TaggingPtr> LoadChapters(const Database& db, int metadataItemId)
{
  std::vector<TaggingPtr> chapters = Tagging::FindByTagTypeMetadataItemId(db, TAG_TYPE_CHAPTER, metadataItemId);
  // Chapters sharing an index keep the order the query gave them; an unstable sort could swap
  // them, and their file numbers with them.
  std::stable_sort(chapters.begin(), chapters.end(),
                   [](const TaggingPtr& a, const TaggingPtr& b) { return a->index < b->index; });
  return chapters;
}

std::string ChapterAddress(int mediaItemId, int index)
{
  return StringFormat("/library/media/%d/chapterImages/%d", mediaItemId, index);
}
} // namespace

fs::path MediaItem::computeChapterPath(int chapter) const
{
  // An empty path means there is no bundle to draw into; callers must test for it before touching
  // the disk.
  if (mediaParts.empty() || mediaParts.front()->hash.empty())
    return fs::path();
  fs::path mediaPath = mediaParts.front()->getMediaPath();
  if (mediaPath.empty())
    return mediaPath;
  return mediaPath / "Chapters" / StringFormat("chapter%d.jpg", chapter);
}

MediaItem::ChapterImages MediaItem::extractChapterThumbnails(const Database& db, bool force)
{
  ChapterImages images;
  if (mediaParts.empty())
    return images;
  int metadataType = MetadataItem::GetMetadataType(db, metadataItemId);
  if (metadataType != METADATA_MOVIE && metadataType != METADATA_EPISODE && metadataType != METADATA_CLIP)
    return images;
  std::vector<TaggingPtr> chapters = LoadChapters(db, metadataItemId);
  // Set before the bundle checks, so a run that stops there still reports how many chapters it
  // had.
  images.chapters = chapters.size();
  if (chapters.empty())
    return images;

  const MediaPartPtr& first = mediaParts.front();
  if (first->hash.empty() || first->getMediaPath().empty())
  {
    Log::Out(LOG_LEVEL_WARNING, "MediaBundle lookup failure for part %d:%s", first->id, first->file.c_str());
    return images;
  }
  // Only the folder matters here; the loop numbers its files from 1.
  fs::path folder = computeChapterPath(0).parent_path();
  if (folder.empty())
  {
    Log::Out(LOG_LEVEL_WARNING, "Chapter path lookup failure for media %d:%s", id, first->file.c_str());
    return images;
  }
  CreateDirectories(folder);

  // One inspector per part and run: a file is opened once for all its chapters.
  std::map<int, MediaInspectorPtr> inspectors;
  for (size_t i = 0; i < chapters.size(); ++i)
  {
    Tagging& chapter = *chapters[i];
    const fs::path chapterPath = computeChapterPath(static_cast<int>(i + 1));
    // With force, an old file keeps this true when no part or inspector is found, so that chapter
    // keeps its address.
    bool thumbExists = FileExists(chapterPath);
    if (force || !thumbExists)
    {
      // The position counts across all parts. With parts of 60000 and 40000, a chapter at 70000
      // gives 72000, which is 12000 into the second part, or 30 percent. A negative sum must not
      // reach the unsigned cast.
      int chapterStart = chapter.timeOffset + 2000;
      double partPercent = 0.0, secondPercentage = 0.0;
      MediaPartPtr part = chapterStart < 0 ? MediaPartPtr()
                                           : getPartForDuration(static_cast<uint64_t>(chapterStart), partPercent,
                                                                secondPercentage);
      if (!part)
      {
        Log::Out(LOG_LEVEL_WARNING, "Could not find the placement within media %d:%s for chapter number %zu", id,
                 first->file.c_str(), i + 1);
        // Stops needsChapterThumbnails from reporting this chapter again. A file that cannot be
        // opened sets no such mark, so its chapters stay due.
        chapter.extraDataMap.set("pv", kSeekFailure, true);
      }
      else
      {
        // A reference into the map, so the inspector created below is stored for the part's later
        // chapters.
        MediaInspectorPtr& inspector = inspectors[part->id];
        if (!inspector)
        {
          try
          {
            inspector = MediaInspector::Create(metadataType, part->file);
          }
          catch (const std::runtime_error& e)
          {
            Log::Out(LOG_LEVEL_ERROR, "Exception extracting chapters from media file '%s' (%s)", part->file.c_str(),
                     e.what());
          }
        }
        if (inspector)
        {
          // Up to five tries, ending early at a result of 20 or more; zero and -1 both count as no
          // image.
          thumbExists = part->generateThumbnail(inspector, chapterPath.string(), partPercent, 1280, 720, false, true,
                                                5, secondPercentage) > 0;
          images.drawn += thumbExists;
        }
        else
        {
          inspectors.erase(part->id); // the next chapter of this part tries again
        }
      }
    }
    else
    {
      ++images.kept;
    }

    if (thumbExists)
    {
      chapter.set("thumb", ChapterAddress(id, chapter.index));
      chapter.extraDataMap.del("pv", kSeekFailure);
      Log::Out(LOG_LEVEL_DEBUG, "Created chapter thumbnail for metadata item %d, media item %d for chapter number %zu:%d at %s",
               metadataItemId, id, i + 1, chapter.timeOffset, chapterPath.string().c_str());
    }
    else
    {
      chapter.set("thumb", "");
      Log::Out(LOG_LEVEL_DEBUG, "Skipped thumbnail for metadata item %d, media item %d for chapter number %zu:%d",
               metadataItemId, id, i + 1, chapter.timeOffset);
    }
    // Saved for kept images too, since their address or failure mark may have changed.
    chapter.save(db);
  }
  return images;
}

void MediaItem::updateChapterThumbnailUrls(const Database& db)
{
  std::vector<TaggingPtr> chapters = LoadChapters(db, metadataItemId);
  int counter = 1;
  for (const TaggingPtr& chapter : chapters)
  {
    // The counter advances even when a file is missing, or later chapters would be matched to the
    // wrong images.
    fs::path path = computeChapterPath(counter++);
    std::string address = !path.empty() && FileExists(path) ? ChapterAddress(id, chapter->index) : std::string();
    // Unchanged rows are not written again.
    if (chapter->thumbUrl != address)
    {
      chapter->set("thumb", address);
      chapter->save(db);
    }
  }
}

bool MediaItem::needsChapterThumbnails(const Database& db)
{
  for (const TaggingPtr& chapter : LoadChapters(db, metadataItemId))
    if (chapter->thumbUrl.empty() && !chapter->extraDataMap.get("pv", kSeekFailure, false))
      return true;
  return false;
}
