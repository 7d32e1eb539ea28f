// Analysis of whole media items: the quick look during a scan, the summary
// from the parts, and building an item's media bundle (every part inspected,
// its streams merged, its images drawn, the analysis recorded).
#include <algorithm>
#include <optional>

#include <boost/filesystem/path.hpp>
#include <soci/soci.h>

#include "ExtraDataMap.h"
#include "Library/Analysis/MediaInspector.h"
#include "Library/AnalysisPipeline/AnalysisLookahead.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Server/ChangestampAllocator.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"
#include "MetadataType.h"
#include "Preferences.h"
#include "UnicodeUtils.h"

namespace
{
// Private extra data, never serialised: the analysis version of the last
// complete attempt, successful or not, and the date of the scan that first
// found an item, which its first analysis moves into the item.
const char* const kPrivateNs = "pv";
const char* const kAnalysisAttempt = "analysisAttempt";
const char* const kFirstScanAddedAt = "firstScanAddedAt";

bool IsPrimaryCandidate(const MediaPart& part)
{
  return MediaItem::CanBePrimary(part.file);
}

// The later of two local times; the null time counts as earlier than any
// other, and two null times stay null.
tm Later(const tm& a, const tm& b)
{
  time_t ta = Database::ToTime(a);
  time_t tb = Database::ToTime(b);
  if (ta == -1 && tb == -1)
    return a;
  return Database::ToTm(std::max(ta, tb));
}

// The streams a part's analysis changed, stored in one write against a copy
// of the part read inside it; false when the part is gone.
bool StoreStreams(const Database& db, const MediaPart& part, std::vector<MediaStreamPtr>& streams)
{
  bool found = false;
  db.runTransaction(__FILE__, __LINE__, [&] {
    MediaPartPtr stored = MediaPart::Find(db, part.id);
    if (!stored)
      return;
    found = true;
    std::vector<MediaStreamPtr> saveStreams, deleteStreams;
    stored->integrateNewStreams(StreamLocation::Embedded, streams, saveStreams, deleteStreams);
    if (!saveStreams.empty() || !deleteStreams.empty())
      stored->commitStreamChanges(db, saveStreams, deleteStreams);
  });
  if (!found)
    Log::Out(LOG_LEVEL_ERROR, "Part %d disappeared while we were analyzing it.", part.id);
  return found;
}

// The last part's changed streams, which wait for the analysis's last write.
struct LastPartStreams
{
  MediaPartPtr part;
  std::vector<MediaStreamPtr> streams;
};

// Inspects every part and stores the streams each changed, in a write of
// its own but for the last part's; false when a part is gone. The files are
// opened through the look-ahead given.
bool InspectParts(const Database& db, MediaItem& media, int metadataType, LastPartStreams& last,
                  AnalysisLookahead* lookahead)
{
  for (std::size_t i = 0; i < media.mediaParts.size(); ++i)
  {
    const MediaPartPtr& part = media.mediaParts[i];
    std::vector<MediaStreamPtr> streams;
    if (!part->analyze(db, &media, metadataType, streams, lookahead))
      continue; // a failed analysis must not replace the stored streams
    std::vector<MediaStreamPtr> saveStreams, deleteStreams;
    part->integrateNewStreams(StreamLocation::Embedded, streams, saveStreams, deleteStreams);
    if (saveStreams.empty() && deleteStreams.empty())
    {
      Log::Out(LOG_LEVEL_DEBUG, "Streams didn't change in analysis, not saving.");
      continue;
    }
    if (i + 1 == media.mediaParts.size())
    {
      last.part = part;
      last.streams = std::move(streams);
    }
    else if (!StoreStreams(db, *part, streams))
      return false;
  }
  return true;
}

// Each part's file is opened once for its analysis and its images.
class KeptInspectors
{
public:
  explicit KeptInspectors(const std::vector<MediaPartPtr>& parts) : m_parts(parts)
  {
    for (const MediaPartPtr& part : m_parts)
      part->keepInspector(true);
  }
  ~KeptInspectors()
  {
    for (const MediaPartPtr& part : m_parts)
      part->keepInspector(false);
  }
  KeptInspectors(const KeptInspectors&) = delete;
  KeptInspectors& operator=(const KeptInspectors&) = delete;

private:
  const std::vector<MediaPartPtr>& m_parts;
};
} // namespace

bool MediaItem::CanBePrimary(const std::string& file)
{
  std::string ext = toLower(boost::filesystem::path(file).extension().string());
  return ext != ".ifo" && ext != ".strm" && ext != ".bup";
}

bool MediaItem::HasFirstScanDate(const ExtraDataMap& metadataExtraData)
{
  return metadataExtraData.has(kPrivateNs, kFirstScanAddedAt);
}

void MediaItem::turboAnalyze()
{
  size = 0;
  for (const MediaPartPtr& part : mediaParts)
  {
    part->turboAnalyze();
    size += static_cast<uint64_t>(part->size > 0 ? part->size : 0);
    createdAt = Later(createdAt, part->createdAt);
    updatedAt = Later(updatedAt, part->updatedAt);
  }
}

void MediaItem::turboAnalyze(int metadataType, int sectionType, std::map<std::string, std::string>& hints)
{
  if (sectionType != METADATA_PHOTO || metadataType == -1)
  {
    turboAnalyze();
    return;
  }
  for (const MediaPartPtr& part : mediaParts)
    part->turboAnalyzeAndExtractHints(metadataType, hints);
  setMediaAnalysisInfo();
}

MediaPartPtr MediaItem::setMediaAnalysisInfo()
{
  MediaPartPtr primary;
  int totalDuration = 0;
  uint64_t totalSize = 0;
  for (const MediaPartPtr& part : mediaParts)
  {
    if (IsPrimaryCandidate(*part))
      primary = part;
    if (part->duration > 0)
      totalDuration += part->duration;
    totalSize += static_cast<uint64_t>(part->size > 0 ? part->size : 0);
  }
  size = totalSize;
  if (!primary)
    return primary;

  width = primary->width;
  height = primary->height;
  bitrate = primary->bitrate;
  container = primary->format;
  videoCodec = primary->videoCodec;
  audioCodec = primary->audioCodec;
  framesPerSecond = primary->fps;
  displayAspectRatio = primary->displayAspectRatio;
  audioChannels = primary->audioChannels;
  if (totalDuration > 0)
    duration = totalDuration;
  if (primary->extraDataMap.has("ma", "optimizedForStreaming"))
    optimizedForStreaming = primary->extraDataMap.get("ma", "optimizedForStreaming", false) ? 1 : 0;
  else
    optimizedForStreaming = -1;
  extraDataMap.clearNamespace("ma");
  for (const char* key : {"has64bitOffsets", "protocol", "videoProfile", "audioProfile"})
    extraDataMap.copyFrom(primary->extraDataMap, "ma", key);
  return primary;
}

void MediaItem::computeHashes(const Database& db, bool force)
{
  for (const MediaPartPtr& part : mediaParts)
  {
    if (!force && !part->hash.empty())
      continue;
    part->computeHashes();
    part->save(db);
  }
}

void MediaItem::saveFirstScanDate(const Database& db, MetadataItem& item)
{
  if (!item.extraDataMap.has(kPrivateNs, kFirstScanAddedAt))
    return;
  long seconds = item.extraDataMap.getWithDefault(kPrivateNs, kFirstScanAddedAt, -1L);
  item.addedAt = Database::ToTm(static_cast<time_t>(seconds));
  item.extraDataMap.del(kPrivateNs, kFirstScanAddedAt);
  // The item and its parents get their dates in one write: the save's
  // stamp is fetched first, so the write lock is not held over the
  // server's answer.
  ChangestampAllocator::Reservation stamp;
  db.runTransaction(__FILE__, __LINE__, [&] {
    item.save(db);
    if (item.parentId == -1)
      return;
    // The parent's date only ever moves earlier. Inside the write lock: on
    // the bare session these updates met SQLite's busy handler (10 ms
    // sleeps, and "database is locked" past its limit) on a busy pool
    // instead of waiting their turn.
    std::string added = Database::TimeString(item.addedAt);
    int parent = item.parentId;
    *db.get() << "update metadata_items set added_at=? where id=? and added_at>?", soci::use(added),
        soci::use(parent), soci::use(added);
    int grandparent = -1;
    soci::indicator ind = soci::i_null;
    *db.get() << "select parent_id from metadata_items where id=?", soci::use(parent),
        soci::into(grandparent, ind);
    if (ind != soci::i_ok)
      grandparent = -1;
    if (grandparent != -1)
      *db.get() << "update metadata_items set added_at=? where id=? and added_at>?", soci::use(added),
          soci::use(grandparent), soci::use(added);
  });
}

bool MediaItem::buildMediaBundle(const Database& db, MetadataItem* item, bool force, double thumbPercent,
                                 double artPercent, bool generateThumbs, AnalysisLookahead* lookahead,
                                 bool* noImageDrawn)
{
  if (noImageDrawn)
    *noImageDrawn = false;
  if (mediaParts.empty())
    return true;

  if (item)
    saveFirstScanDate(db, *item);

  const int metadataType = item ? item->metadataType : -1;
  KeptInspectors kept(mediaParts);
  // Images are drawn for an item whose summary has a primary part (the
  // summary takes the last part that can be one).
  const bool drawsImages = generateThumbs && metadataType != METADATA_TRACK &&
                           std::any_of(mediaParts.begin(), mediaParts.end(),
                                       [](const MediaPartPtr& part) { return IsPrimaryCandidate(*part); });
  // An item without a poster that gets images (and a hashed first file) is
  // saved with them at the end, whatever its analysis finds.
  const bool endsWithImageSave =
    drawsImages && item && item->userThumbUrl.empty() && !mediaParts.front()->hash.empty();
  AnalysisLookahead::During ahead(lookahead, db, *this, endsWithImageSave);

  // The version reaches the database only once the thumbnails are drawn: a
  // run killed in between leaves the item unanalysed, and the next scan
  // queues it again, rather than analysed without its images.
  const int storedVersion = mediaAnalysisVersion;
  LastPartStreams last;
  if (!InspectParts(db, *this, metadataType, last, lookahead))
    return false;
  const int analysedVersion = mediaAnalysisVersion;

  std::optional<DrawnImages> images;
  if (drawsImages)
    images = drawThumbnails(db, force, item && item->isPersonalMedia(), thumbPercent, artPercent);
  if (noImageDrawn)
    *noImageDrawn = drawsImages && (!images || (images->tried && !images->written));

  // What the analysis found is recorded in one write: the last part's
  // streams, the item's summary, the version, and the images' addresses
  // when the metadata item is saved with them.
  const bool savesImages = images && images->mustSave;
  bool found = true;
  {
    std::optional<ChangestampAllocator::Reservation> stamp;
    if (savesImages)
      stamp.emplace();
    db.runTransaction(__FILE__, __LINE__, [&] {
      if (last.part && !(found = StoreStreams(db, *last.part, last.streams)))
        return;
      setMediaAnalysisInfo();
      mediaAnalysisVersion = storedVersion;
      save(db);
      recordAnalysis(db, analysedVersion, metadataType);
      if (savesImages)
        saveThumbnailAddresses(db, *images);
    });
  }
  // Read back once the write lock is free again: the other analysis threads
  // need not wait on the read of its parts and streams.
  if (savesImages)
    reload(db);
  if (!found)
    return false;
  if (drawsImages)
    for (const char* state : {"analyzing", "thumbnailing", "idle"})
      LibraryTimeline_ChangeItemState(librarySectionId, metadataItemId, metadataType, -1, "", state, -1, -1);
  return true;
}

void MediaItem::recordAnalysis(const Database& db, int analysedVersion, int metadataType)
{
  mediaAnalysisVersion = analysedVersion;
  // Also when the file could not be read: a damaged file is not analysed
  // again by every scan, only when it changes or on request.
  extraDataMap.set(kPrivateNs, kAnalysisAttempt, GetMediaAnalysisVersion(metadataType));
  const std::string extraData = extraDataMap.save();
  const int itemId = id;
  db.runTransaction(__FILE__, __LINE__, [&] {
    *db.get() << "update media_items set media_analysis_version=?, extra_data=? where id=?",
        soci::use(analysedVersion), soci::use(extraData), soci::use(itemId);
  });
}

void MediaItem::QueueUnanalysedMedia(const Database& db, const LibrarySection& section, const std::string& folder)
{
  // Per metadata type, the version a complete analysis has now.
  std::string current = "case metadata_items.metadata_type";
  int newest = 0;
  for (int type : {METADATA_MOVIE, METADATA_EPISODE, METADATA_CLIP, METADATA_TRACK, METADATA_PHOTO})
  {
    const int version = GetMediaAnalysisVersion(type);
    newest = std::max(newest, version);
    current += " when " + std::to_string(type) + " then " + std::to_string(version);
  }
  current += " else 0 end";
  // Only an item below the newest version of any type can be below its own
  // type's: that test, on the media item alone, answers most items of a
  // section (every re-scan asks) without reading their metadata items.
  std::string sql = "select distinct media_items.id, metadata_items.metadata_type, media_items.extra_data "
                    "from media_items join metadata_items on metadata_items.id=media_items.metadata_item_id "
                    "where media_items.library_section_id=? and media_items.deleted_at is null and "
                    "coalesce(media_items.media_analysis_version, 0) < " +
                    std::to_string(newest) + " and coalesce(media_items.media_analysis_version, 0) < " + current;
  const int sectionId = section.id;
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/')
    prefix += '/';
  const int prefixLength = static_cast<int>(prefix.size());
  if (!prefix.empty())
    sql += " and media_items.id in (select media_item_id from media_parts where substr(file, 1, ?) = ?)";

  struct Candidate
  {
    int id;
    int type;
  };
  std::vector<Candidate> candidates;
  int itemId = 0, type = 0;
  std::string extraData;
  soci::indicator extraInd = soci::i_null;
  soci::statement st = prefix.empty()
      ? (db.get()->prepare << sql, soci::use(sectionId), soci::into(itemId), soci::into(type),
         soci::into(extraData, extraInd))
      : (db.get()->prepare << sql, soci::use(sectionId), soci::use(prefixLength), soci::use(prefix),
         soci::into(itemId), soci::into(type), soci::into(extraData, extraInd));
  st.execute();
  while (st.fetch())
  {
    ExtraDataMap extra;
    extra.load(extraInd == soci::i_ok ? extraData : std::string());
    if (extra.getWithDefault(kPrivateNs, kAnalysisAttempt, 0) >= GetMediaAnalysisVersion(type))
      continue; // tried with this version; the file could not be read
    candidates.push_back({itemId, type});
  }
  if (candidates.empty())
    return;

  Log::Out(LOG_LEVEL_INFO, "Queueing %zu media items of section %d that were never analysed.", candidates.size(),
           sectionId);
  const bool index = Preferences::Get().getStringValue("GenerateBIFBehavior") == "asap" &&
                     section.extraDataMap.get("pr", "enableBIFGeneration", true);
  for (const Candidate& candidate : candidates)
  {
    auto media = std::make_shared<MediaItem>();
    media->id = candidate.id;
    QueueBackgroundAnalysis(db, media, candidate.type, index, section.arePhotoAutoTagsEnabled());
  }
}
