// Preview images of a media item: where in its parts they are drawn, and the
// thumbnail and art files in the first part's bundle.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include <boost/filesystem.hpp>

#include "CommonFiles.h"
#include "Library/Database/Database.h"
#include "Library/Database/LongRunningOperation.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Server/ChangestampAllocator.h"
#include "Log.h"
#include "MetadataType.h"

namespace fs = boost::filesystem;

namespace
{
// Whether a bundle image is there and whole: the JPEG end marker closes it.
// An image cut short (a run killed while writing it in place, a full disk)
// is drawn again like a missing one.
bool IsWholeImage(const fs::path& file)
{
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1)
    return false;
  struct stat st;
  unsigned char end[2] = {0, 0};
  const bool whole = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 4 &&
                     pread(fd, end, 2, st.st_size - 2) == 2 && end[0] == 0xFF && end[1] == 0xD9;
  ::close(fd);
  return whole;
}

// Whether an item's image address points into this media bundle at a file
// that is not there: never written (a full disk, a run killed before the
// rename) or lost. Such an address shows as a broken image; it counts as none.
bool IsMissingBundleImage(const std::string& url, const std::string& bundleUrl, const fs::path& mediaBundle)
{
  if (url.compare(0, bundleUrl.size(), bundleUrl) != 0)
    return false;
  return !FileExists(mediaBundle / url.substr(bundleUrl.size()));
}
} // namespace

bool IsValidPercentage(double percent)
{
  return percent >= 0.0 && percent <= 100.0;
}

std::vector<std::pair<size_t, int>> MediaItem::ComputeThumbnails(int numThumbnails, size_t numParts, int displayOffset)
{
  std::vector<std::pair<size_t, int>> placements;
  if (numParts == 0 || numThumbnails <= 0)
    return placements;
  // An offset outside the item would place images before its start or past its end.
  if (displayOffset < 0 || displayOffset > 99)
    displayOffset = 0;
  double total = static_cast<double>(numParts) * 100.0;
  double step = total * (100 - displayOffset) / 100.0 / (numThumbnails + 1);
  double current = total * displayOffset / 100.0 + step;
  for (int i = 1; i <= numThumbnails; ++i)
  {
    size_t thePart = static_cast<size_t>(std::ceil(numParts * current / total) - 1);
    int partPercent = static_cast<int>(current - thePart * 100.0);
    if (partPercent == 100 && thePart < numParts - 1)
    {
      ++thePart;
      partPercent = 0;
    }
    placements.emplace_back(thePart, partPercent);
    current += step;
  }
  return placements;
}

MediaPartPtr MediaItem::getPartForPercentage(double percent, double& partPercent) const
{
  uint64_t totalSize = 0;
  for (const MediaPartPtr& part : mediaParts)
    totalSize += static_cast<uint64_t>(part->size > 0 ? part->size : 0);
  uint64_t exactSize = static_cast<uint64_t>(percent * static_cast<double>(totalSize / 100));
  uint64_t aggregateSize = 0, lastAggregateSize = 0;
  for (const MediaPartPtr& part : mediaParts)
  {
    aggregateSize += static_cast<uint64_t>(part->size > 0 ? part->size : 0);
    if (aggregateSize > exactSize)
    {
      partPercent = static_cast<double>(exactSize - lastAggregateSize) / static_cast<double>(part->size) * 100.0;
      return part;
    }
    lastAggregateSize = aggregateSize;
  }
  return MediaPartPtr();
}

MediaPartPtr MediaItem::getPartForDuration(uint64_t duration, double& partPercent, double& secondPercentage) const
{
  int totalDuration = 0;
  for (const MediaPartPtr& part : mediaParts)
  {
    if (part->duration < 1)
    {
      Log::Out(LOG_LEVEL_WARNING, "Failed to get duration for part %d:%s", part->id, part->file.c_str());
      return MediaPartPtr();
    }
    totalDuration += part->duration;
  }
  if (totalDuration <= 0)
    return MediaPartPtr();
  secondPercentage = 1000.0 / totalDuration;
  uint64_t aggregate = 0, lastAggregate = 0;
  for (const MediaPartPtr& part : mediaParts)
  {
    aggregate += static_cast<uint64_t>(part->duration);
    if (aggregate > duration)
    {
      partPercent = static_cast<double>(duration - lastAggregate) / part->duration * 100.0;
      return part;
    }
    lastAggregate = aggregate;
  }
  return MediaPartPtr();
}

void MediaItem::extractThumbnails(const Database& db, bool force, bool extraThumbs, double thumbPercent,
                                  double artPercent, const std::function<bool()>& withTheSave)
{
  if (mediaParts.empty())
    return;
  MediaPartPtr first = mediaParts.front();
  MetadataItemPtr item = MetadataItem::Find(db, metadataItemId);
  if (!item || item->metadataType == METADATA_TRACK || first->hash.empty())
    return;
  fs::path mediaBundle = first->getMediaPath();
  if (mediaBundle.empty())
    return;
  const int type = item->metadataType;
  const std::string bundleUrl = "media://" + first->hashToPath() + ".bundle/Contents/";

  bool mustSave = false;
  std::string newThumbUrl, newArtUrl;
  {
    LongRunningOperation released(db);

    fs::path thumbs = mediaBundle / "Thumbnails";
    CreateDirectories(thumbs);
    bool generated = false;
    std::string thumbFilename;
    if (IsValidPercentage(thumbPercent))
    {
      thumbFilename = "thumb1.jpg";
      double partPercent = 0;
      if (MediaPartPtr part = getPartForPercentage(thumbPercent, partPercent))
        generated = part->generateThumbnail(type, (thumbs / thumbFilename).string(), partPercent, 720, 512, false,
                                            true, 3, 1.0) != -1;
    }
    else
    {
      int count = (extraThumbs && type != METADATA_PHOTO) ? 3 : 1;
      std::vector<std::pair<size_t, int>> placements = ComputeThumbnails(count, mediaParts.size(), displayOffset);
      for (size_t i = 0; i < placements.size(); ++i)
      {
        thumbFilename = "thumb" + std::to_string(i + 1) + ".jpg";
        fs::path out = thumbs / thumbFilename;
        if (!IsWholeImage(out) || force)
        {
          if (mediaParts[placements[i].first]->generateThumbnail(type, out.string(), placements[i].second, 720, 512,
                                                                 false, true, 3, 1.0) != -1)
            generated = true;
        }
        else if (item->userThumbUrl.empty())
          generated = true;
      }
    }
    const bool noThumb = item->userThumbUrl.empty() ||
                         IsMissingBundleImage(item->userThumbUrl, bundleUrl, mediaBundle);
    if (generated || noThumb)
    {
      // An address to an image that was never written would show as broken.
      if (noThumb && !thumbFilename.empty() && FileExists(thumbs / thumbFilename))
        newThumbUrl = bundleUrl + "Thumbnails/" + thumbFilename;
      mustSave = true;
    }

    fs::path arts = mediaBundle / "Art";
    CreateDirectories(arts);
    if (type == METADATA_MOVIE)
    {
      generated = false;
      std::string artFilename;
      if (IsValidPercentage(artPercent))
      {
        artFilename = "art1.jpg";
        double partPercent = 0;
        if (MediaPartPtr part = getPartForPercentage(artPercent, partPercent))
        {
          part->generateThumbnail(type, (arts / artFilename).string(), partPercent, 1280, 720, true, true, 3, 1.0);
          generated = true;
        }
      }
      else
      {
        int count = extraThumbs ? 3 : 1;
        std::vector<std::pair<size_t, int>> placements = ComputeThumbnails(count, mediaParts.size(), displayOffset);
        for (size_t i = 0; i < placements.size(); ++i)
        {
          artFilename = "art" + std::to_string(i + 1) + ".jpg";
          fs::path out = arts / artFilename;
          if (!IsWholeImage(out) || force)
          {
            mediaParts[placements[i].first]->generateThumbnail(type, out.string(), placements[i].second, 1280, 720,
                                                               true, true, 3, 1.0);
            generated = true;
          }
        }
      }
      const bool noArt = item->userArtUrl.empty() ||
                         IsMissingBundleImage(item->userArtUrl, bundleUrl, mediaBundle);
      if (generated || noArt)
      {
        if (noArt && !artFilename.empty() && FileExists(arts / artFilename))
          newArtUrl = bundleUrl + "Art/" + artFilename;
        mustSave = true;
      }
    }
  }

  if (!mustSave)
    return;
  // The save's change stamp is fetched before the write lock is taken: the
  // other analysis threads would otherwise wait on the server's answer too.
  // (When buildMediaBundle asked for it ahead, this only awaits its answer.)
  ChangestampAllocator::Reservation stamp;
  db.runTransaction(__FILE__, __LINE__, [&] {
    if (withTheSave && !withTheSave())
      return;
    MetadataItemPtr current = MetadataItem::Find(db, metadataItemId);
    if (!current)
    {
      Log::Out(LOG_LEVEL_WARNING, "Item %d disappeared while we were analyzing it.", metadataItemId);
      return;
    }
    if (IsMissingBundleImage(current->userThumbUrl, bundleUrl, mediaBundle))
      current->userThumbUrl.clear();
    if (IsMissingBundleImage(current->userArtUrl, bundleUrl, mediaBundle))
      current->userArtUrl.clear();
    if (!newThumbUrl.empty() && current->userThumbUrl.empty())
      current->userThumbUrl = newThumbUrl;
    if (!newArtUrl.empty() && current->userArtUrl.empty())
      current->userArtUrl = newArtUrl;
    current->updatedAt = Database::Now();
    current->save(db);
  });
  // This item is read back once the write lock is free again: nothing in the
  // block above uses it, and the other analysis threads need not wait on the
  // read of its parts and streams.
  reload(db);
}
