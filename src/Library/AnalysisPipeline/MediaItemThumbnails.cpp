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

namespace
{
// One kind of image an item gets: where it goes and how it is drawn.
struct ImageKind
{
  const char* folder;
  const char* prefix;
  int maxWidth;
  int maxHeight;
  bool forceAspectRatio;
};
const ImageKind kThumbnail{"Thumbnails", "thumb", 720, 512, false};
const ImageKind kArt{"Art", "art", 1280, 720, true};

// What drawing one kind gave: whether the item must be saved, and the
// address it gets when it has none of that kind.
struct DrawnKind
{
  bool mustSave = false;
  // Whether an image of the kind was to be drawn now, and whether one was.
  bool tried = false;
  bool written = false;
  std::string url;
};

// Draws the images of one kind: one at a given position (always drawn
// again), or count spread ones, each drawn when its file is not there whole
// or with force. Only an image written counts as drawn: a failed drawing
// must not have the item saved as if it had new images.
DrawnKind DrawKind(const MediaItem& media, int type, const ImageKind& kind, double percent, int count, bool force,
                   const std::string& currentUrl, const fs::path& mediaBundle, const std::string& bundleUrl)
{
  const fs::path folder = mediaBundle / kind.folder;
  bool tried = false;
  auto draw = [&](MediaPart& part, const std::string& name, double partPercent) {
    tried = true;
    return part.generateThumbnail(type, (folder / name).string(), partPercent, kind.maxWidth, kind.maxHeight,
                                  kind.forceAspectRatio, true, 3, 1.0) != -1;
  };
  bool generated = false;
  std::string filename;
  if (IsValidPercentage(percent))
  {
    filename = std::string(kind.prefix) + "1.jpg";
    double partPercent = 0;
    if (MediaPartPtr part = media.getPartForPercentage(percent, partPercent))
      generated = draw(*part, filename, partPercent);
  }
  else
  {
    const std::vector<std::pair<size_t, int>> placements =
      MediaItem::ComputeThumbnails(count, media.mediaParts.size(), media.displayOffset);
    for (size_t i = 0; i < placements.size(); ++i)
    {
      filename = kind.prefix + std::to_string(i + 1) + ".jpg";
      if (!IsWholeImage(folder / filename) || force)
        generated = draw(*media.mediaParts[placements[i].first], filename, placements[i].second) || generated;
    }
  }
  DrawnKind drawn;
  drawn.tried = tried;
  drawn.written = generated;
  const bool none = currentUrl.empty() || IsMissingBundleImage(currentUrl, bundleUrl, mediaBundle);
  if (generated || none)
  {
    // An address to an image that was never written would show as broken.
    if (none && !filename.empty() && FileExists(folder / filename))
      drawn.url = bundleUrl + kind.folder + "/" + filename;
    drawn.mustSave = true;
  }
  return drawn;
}
} // namespace

std::optional<MediaItem::DrawnImages> MediaItem::drawThumbnails(const Database& db, bool force, bool extraThumbs,
                                                                double thumbPercent, double artPercent)
{
  if (mediaParts.empty())
    return std::nullopt;
  MediaPartPtr first = mediaParts.front();
  MetadataItemPtr item = MetadataItem::Find(db, metadataItemId);
  if (!item || item->metadataType == METADATA_TRACK || first->hash.empty())
    return std::nullopt;
  DrawnImages drawn;
  drawn.mediaBundle = first->getMediaPath();
  if (drawn.mediaBundle.empty())
    return std::nullopt;
  drawn.bundleUrl = "media://" + first->hashToPath() + ".bundle/Contents/";
  const int type = item->metadataType;
  const int count = (extraThumbs && type != METADATA_PHOTO) ? 3 : 1;

  LongRunningOperation released(db);
  // The art folder is there for every type that gets images, though only
  // movies have art drawn into it.
  CreateDirectories(drawn.mediaBundle / kThumbnail.folder);
  CreateDirectories(drawn.mediaBundle / kArt.folder);
  const DrawnKind thumb = DrawKind(*this, type, kThumbnail, thumbPercent, count, force, item->userThumbUrl,
                                   drawn.mediaBundle, drawn.bundleUrl);
  drawn.thumbUrl = thumb.url;
  drawn.mustSave = thumb.mustSave;
  drawn.tried = thumb.tried;
  drawn.written = thumb.written;
  if (type == METADATA_MOVIE)
  {
    const DrawnKind art = DrawKind(*this, type, kArt, artPercent, count, force, item->userArtUrl, drawn.mediaBundle,
                                   drawn.bundleUrl);
    drawn.artUrl = art.url;
    drawn.mustSave = drawn.mustSave || art.mustSave;
    drawn.tried = drawn.tried || art.tried;
    drawn.written = drawn.written || art.written;
  }
  return drawn;
}

void MediaItem::saveThumbnailAddresses(const Database& db, const DrawnImages& drawn)
{
  db.runTransaction(__FILE__, __LINE__, [&] {
    MetadataItemPtr current = MetadataItem::Find(db, metadataItemId);
    if (!current)
    {
      Log::Out(LOG_LEVEL_WARNING, "Item %d disappeared while we were analyzing it.", metadataItemId);
      return;
    }
    if (IsMissingBundleImage(current->userThumbUrl, drawn.bundleUrl, drawn.mediaBundle))
      current->userThumbUrl.clear();
    if (IsMissingBundleImage(current->userArtUrl, drawn.bundleUrl, drawn.mediaBundle))
      current->userArtUrl.clear();
    if (!drawn.thumbUrl.empty() && current->userThumbUrl.empty())
      current->userThumbUrl = drawn.thumbUrl;
    if (!drawn.artUrl.empty() && current->userArtUrl.empty())
      current->userArtUrl = drawn.artUrl;
    current->updatedAt = Database::Now();
    current->save(db);
  });
}

void MediaItem::extractThumbnails(const Database& db, bool force, bool extraThumbs, double thumbPercent,
                                  double artPercent)
{
  const std::optional<DrawnImages> drawn = drawThumbnails(db, force, extraThumbs, thumbPercent, artPercent);
  if (!drawn || !drawn->mustSave)
    return;
  {
    // The save's change stamp is fetched before the write lock is taken: the
    // other analysis threads would otherwise wait on the server's answer too.
    // (When it was asked for ahead, this only awaits its answer.)
    ChangestampAllocator::Reservation stamp;
    saveThumbnailAddresses(db, *drawn);
  }
  // This item is read back once the write lock is free again: nothing in the
  // write above uses it, and the other analysis threads need not wait on the
  // read of its parts and streams.
  reload(db);
}
