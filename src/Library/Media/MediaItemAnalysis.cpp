// Analysis of whole media items: the quick look during a scan, the queue of
// full analyses handed to the analysis pools after the scan, and building an
// item's media bundle (every part inspected, its streams merged).
#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <tuple>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/path.hpp>
#include <soci/soci.h>

#include "CommonNetwork.h"
#include "ElasticThreadPool.h"
#include "ExtraDataMap.h"
#include "GlobalThreadPools.h"
#include "HttpClient.h"
#include "IVA/ImaggaRequestHandler.h"
#include "Library/Database/Database.h"
#include "Library/Database/WriteLock.h"
#include "Library/Media/MediaItem.h"
#include "Library/Analysis/InspectorAhead.h"
#include "Library/Analysis/MediaInspector.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Server/ChangestampAllocator.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"
#include "MetadataType.h"
#include "Preferences.h"
#include "UnicodeUtils.h"

std::map<int, bool> MediaItem::g_mediaItemMap;
std::mutex MediaItem::g_mapMutex;
std::vector<std::tuple<int, int, bool, bool>> g_pendingAnalysisItems;

namespace
{

typedef std::tuple<int, int, bool, bool> PendingAnalysis;

// Private extra data, never serialised: the analysis version of the last
// complete attempt, successful or not, and the date of the scan that first
// found an item, which its first analysis moves into the item.
const char* const kPrivateNs = "pv";
const char* const kAnalysisAttempt = "analysisAttempt";
const char* const kFirstScanAddedAt = "firstScanAddedAt";

// The media items of the little pool's tasks not started yet, in the order
// they run, while that pool has one thread: the thread that will run each.
std::mutex g_oneThreadQueueMutex;
std::deque<int> g_queuedForTheOneThread;
// True on that thread while it runs a task.
thread_local bool t_onTheOneThread = false;

// The media items whose analyses the one thread runs next, the next first,
// at most count of them.
std::vector<int> NextForTheOneThread(std::size_t count)
{
  std::lock_guard<std::mutex> lock(g_oneThreadQueueMutex);
  const std::size_t n = std::min(count, g_queuedForTheOneThread.size());
  return std::vector<int>(g_queuedForTheOneThread.begin(), g_queuedForTheOneThread.begin() + n);
}

// How many of the one thread's next tasks have the stamps of their first
// saves asked for ahead: with two, each is asked for a whole video's analysis
// earlier than the one before it would, so that a slow answer from the
// server is in before the save.
constexpr std::size_t kTasksAsked = 2;

ElasticThreadPool& PoolFor(int metadataType)
{
  if (metadataType == METADATA_PHOTO)
    return g_giantAnalysisPool;
  if (metadataType == METADATA_ARTIST || metadataType == METADATA_TRACK)
    return g_bigAnalysisPool;
  return g_littleAnalysisPool;
}

// Menus, playlists and backups of a disc are parts, but not the one that plays.
bool IsPrimaryCandidateFile(const std::string& file)
{
  std::string ext = toLower(boost::filesystem::path(file).extension().string());
  return ext != ".ifo" && ext != ".strm" && ext != ".bup";
}

bool IsPrimaryCandidate(const MediaPart& part)
{
  return IsPrimaryCandidateFile(part.file);
}

// What the one thread's next task needs first: the stamps of its saves and
// the file it opens first.
struct NextTask
{
  // Whether its analysis saves its metadata item a second time at once, to
  // give it the date of the scan that first found it (an item with parts
  // whose metadata item still carries that date).
  bool movesFirstScanDate = false;
  // Whether it ends with the save of its images: a video without a poster
  // whose first file can have images drawn (buildMediaBundle).
  bool savesImages = false;
  // The metadata type its inspectors are made for, and its first part's file.
  int metadataType = -1;
  std::string firstFile;
};

// A failed read finds nothing: the saves then ask for their stamps themselves,
// and the file is opened when its turn comes.
std::optional<NextTask> ReadNextTask(const Database& db, int mediaItemId)
{
  std::string extraData, thumb, file;
  soci::indicator extraInd = soci::i_null, thumbInd = soci::i_null, typeInd = soci::i_null, fileInd = soci::i_null;
  int metadataType = -1;
  try
  {
    *db.get() << "select metadata_items.extra_data, metadata_items.user_thumb_url, metadata_items.metadata_type, "
                 "media_parts.file from media_items join metadata_items on "
                 "metadata_items.id=media_items.metadata_item_id join media_parts on "
                 "media_parts.media_item_id=media_items.id where media_items.id=? order by media_parts.id limit 1",
        soci::use(mediaItemId), soci::into(extraData, extraInd), soci::into(thumb, thumbInd),
        soci::into(metadataType, typeInd), soci::into(file, fileInd);
  }
  catch (const std::exception&)
  {
    return std::nullopt;
  }
  if (!db.get()->got_data() || typeInd != soci::i_ok || fileInd != soci::i_ok)
    return std::nullopt;
  NextTask next;
  ExtraDataMap extra;
  next.movesFirstScanDate = extraInd == soci::i_ok && extra.load(extraData) && extra.has(kPrivateNs, kFirstScanAddedAt);
  next.savesImages = metadataType != METADATA_TRACK && metadataType != METADATA_PHOTO &&
                     (thumbInd != soci::i_ok || thumb.empty()) && IsPrimaryCandidateFile(file);
  next.metadataType = metadataType;
  next.firstFile = file;
  return next;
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

void SendLocalPut(const std::string& path)
{
  HttpClient::Put(GetLoopbackUrl(path, GetServerPort()), 90, HttpClient::GetLocalHeaders());
}
} // namespace

void MediaItem::QueueBackgroundAnalysis(const Database&, const MediaItemPtr& item, int metadataType,
                                        bool generateIndex, bool generateAutoTags)
{
  // The analysis begins after the scan: the libraries it needs are loaded
  // meanwhile.
  MediaInspector::OpenLibrariesAhead(metadataType);
  std::lock_guard<std::mutex> lock(g_mapMutex);
  g_pendingAnalysisItems.emplace_back(item->id, metadataType, generateIndex, generateAutoTags);
}

void MediaItem::FlushPendingBackgroundAnalysis()
{
  std::lock_guard<std::mutex> lock(g_mapMutex);
  for (const PendingAnalysis& entry : g_pendingAnalysisItems)
  {
    int id = std::get<0>(entry);
    if (g_mediaItemMap.count(id))
      continue;
    g_mediaItemMap[id] = true;
    bool generateIndex = std::get<2>(entry);
    bool generateAutoTags = std::get<3>(entry);
    ElasticThreadPool& pool = PoolFor(std::get<1>(entry));
    const bool oneThread = &pool == &g_littleAnalysisPool && pool.maxPoolSize() == 1;
    if (oneThread)
    {
      std::lock_guard<std::mutex> queueLock(g_oneThreadQueueMutex);
      g_queuedForTheOneThread.push_back(id);
    }
    pool.schedule([id, generateIndex, generateAutoTags, oneThread] {
      struct OnTheOneThread
      {
        OnTheOneThread(bool on, int id)
        {
          if (on)
          {
            {
              std::lock_guard<std::mutex> lock(g_oneThreadQueueMutex);
              auto mine = std::find(g_queuedForTheOneThread.begin(), g_queuedForTheOneThread.end(), id);
              if (mine != g_queuedForTheOneThread.end())
                g_queuedForTheOneThread.erase(mine);
            }
            // Its items run one after another, so its queue outlasts those of
            // the photo and track pools; each of their threads' write blocks
            // would otherwise keep it waiting, and the run ends with it.
            firstInLine.emplace();
          }
          t_onTheOneThread = on;
        }
        ~OnTheOneThread() { t_onTheOneThread = false; }
        std::optional<WriteLock::FirstInLine> firstInLine;
      } task(oneThread, id);
      PerformBackgroundAnalysis(id, generateIndex, generateAutoTags);
    });
  }
  g_pendingAnalysisItems.clear();
}

void MediaItem::WaitForBackgroundAnalysis()
{
  g_giantAnalysisPool.stopAndWait();
  g_bigAnalysisPool.stopAndWait();
  g_littleAnalysisPool.stopAndWait();
}

void MediaItem::PerformBackgroundAnalysis(int id, bool generateIndex, bool generateAutoTags)
{
  Log::Out(LOG_LEVEL_DEBUG, "MediaItem::PerformBackgroundAnalysis on %d", id);
  // The item leaves the map on every way out, so a later scan can queue it
  // again whatever ended this one.
  struct Release
  {
    int id;
    ~Release()
    {
      std::lock_guard<std::mutex> lock(g_mapMutex);
      g_mediaItemMap.erase(id);
    }
  } release{id};
  try
  {
    Database db;
    MediaItemPtr media = MediaItem::Find(db, id);
    MetadataItemPtr item = media ? MetadataItem::Find(db, media->metadataItemId) : MetadataItemPtr();
    if (media && item)
    {
      int type = item->metadataType;
      item->updatedAt = Database::Now();
      // The analysis begins with two saves of an item that a first scan
      // filed, this one and that of the date the scan noted: they go in one
      // write, with both stamps in hand before it. Without them (the server
      // gave none), the date is saved later on its own, as for any item.
      std::optional<ChangestampAllocator::Reservation> stamps;
      if (item->extraDataMap.has(kPrivateNs, kFirstScanAddedAt) && !media->mediaParts.empty())
        stamps.emplace(2);
      if (stamps && stamps->holdsAll())
        db.runTransaction(__FILE__, __LINE__, [&] {
          item->save(db);
          media->saveFirstScanDate(db, *item);
        });
      else
        item->save(db);
      stamps.reset();
      fprintf(stderr, "GUI: Background media analysis on %s\n", item->getFullTitle(db).c_str());
      media->computeHashes(db, false);
      if (!media->buildMediaBundle(db, item.get(), type == METADATA_PHOTO, -1.0, -1.0, true))
      {
        Log::Out(LOG_LEVEL_ERROR, "Failed to generate media bundle");
      }
      else
      {
        if (generateIndex && type != METADATA_PHOTO && type != METADATA_TRACK)
          SendLocalPut("/library/metadata/" + std::to_string(item->id) + "/index");
        if (Preferences::Get().getStringValue("GenerateChapterThumbBehavior") == "asap")
          item->updateChapterImages(db, true);
        if (generateAutoTags && type == METADATA_PHOTO)
          ImaggaRequestHandler::ProcessImageAsync(item->id);
        fprintf(stderr, "GUI: \n");
        LibraryTimeline_ChangeItemState(item->librarySectionId, item->id, type, 1, "", "", -1, -1);
        if (type == METADATA_PHOTO || type == METADATA_TRACK)
          LibraryTimeline_ChangeItemState(item->librarySectionId, item->id, type, 5, "idle", "", -1, -1);
      }
    }
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Exception in worker thread analyzing media item %d: %s", id, e.what());
  }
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
                                 double artPercent, bool generateThumbs)
{
  if (mediaParts.empty())
    return true;

  if (item)
    saveFirstScanDate(db, *item);

  int metadataType = item ? item->metadataType : -1;
  // Each part's file is opened once for its analysis and its images.
  struct KeptInspectors
  {
    const std::vector<MediaPartPtr>& parts;
    explicit KeptInspectors(const std::vector<MediaPartPtr>& all) : parts(all)
    {
      for (const MediaPartPtr& part : parts)
        part->keepInspector(true);
    }
    ~KeptInspectors()
    {
      for (const MediaPartPtr& part : parts)
        part->keepInspector(false);
    }
  } kept(mediaParts);
  // Images are drawn for an item whose summary has a primary part (the
  // summary takes the last part that can be one).
  const bool drawsImages = generateThumbs && metadataType != METADATA_TRACK &&
                           std::any_of(mediaParts.begin(), mediaParts.end(),
                                       [](const MediaPartPtr& part) { return IsPrimaryCandidate(*part); });
  // An item without a poster that gets images below (and a hashed first
  // file) is saved with them at the end (extractThumbnails), whatever its
  // analysis finds: the stamp of that save is asked for now and comes back
  // during the analysis.
  std::optional<ChangestampAllocator::Prefetch> thumbnailSave;
  if (drawsImages && item && item->userThumbUrl.empty() && !mediaParts.front()->hash.empty())
    thumbnailSave.emplace();
  // A task of the little pool's one thread (videos, one after another)
  // begins with a save of its item, an item that a first scan filed saves
  // again at once with that scan's date, and one without a poster ends with
  // the save of its images: the stamps of the next two tasks' saves are asked
  // for by now, behind this item's, those of the task after next now, and
  // they come back during this analysis, not during that one. (That task's
  // own asking ahead for its images then finds a stamp out and asks nothing.)
  if (t_onTheOneThread)
  {
    // The tasks whose stamps were asked for, in the order they run, and what
    // each was found to need: this one and any before it (a task that ended
    // before its bundle) are done with.
    static thread_local std::deque<std::pair<int, std::optional<NextTask>>> asked;
    auto mine = std::find_if(asked.begin(), asked.end(), [&](const auto& task) { return task.first == id; });
    if (mine != asked.end())
      asked.erase(asked.begin(), mine + 1);
    const std::vector<int> upcoming = NextForTheOneThread(kTasksAsked);
    // Those asked for must be the queue's first: otherwise the queue changed
    // and its stamps serve the saves that come, in order, as they would.
    bool inOrder = asked.size() <= upcoming.size();
    for (std::size_t i = 0; inOrder && i < asked.size(); ++i)
      inOrder = asked[i].first == upcoming[i];
    if (!inOrder)
      asked.clear();
    for (std::size_t i = asked.size(); inOrder && i < upcoming.size(); ++i)
    {
      ChangestampAllocator::AskForALaterSave();
      std::optional<NextTask> next = ReadNextTask(db, upcoming[i]);
      if (next && next->movesFirstScanDate)
        ChangestampAllocator::AskForALaterSave();
      if (next && next->savesImages)
        ChangestampAllocator::AskForALaterSave();
      asked.emplace_back(upcoming[i], std::move(next));
    }
    // The next task (the list's first, which is the queue's) has its first
    // file opened on a helper, beside this item's work, and right after this
    // item's own file when that was opened ahead too.
    if (!asked.empty() && asked.front().second)
      InspectorAhead::Offer(asked.front().second->metadataType, asked.front().second->firstFile);
  }
  // The version reaches the database only once the thumbnails are drawn: a
  // run killed in between leaves the item unanalysed, and the next scan
  // queues it again, rather than analysed without its images.
  const int storedVersion = mediaAnalysisVersion;
  // The streams a part's analysis changed, stored in one write against a
  // copy of the part read inside it; false when the part is gone.
  auto storeStreams = [&](const MediaPartPtr& part, std::vector<MediaStreamPtr>& streams) {
    bool found = false;
    db.runTransaction(__FILE__, __LINE__, [&] {
      MediaPartPtr stored = MediaPart::Find(db, part->id);
      if (!stored)
        return;
      found = true;
      std::vector<MediaStreamPtr> saveStreams, deleteStreams;
      stored->integrateNewStreams(StreamLocation::Embedded, streams, saveStreams, deleteStreams);
      if (!saveStreams.empty() || !deleteStreams.empty())
        stored->commitStreamChanges(db, saveStreams, deleteStreams);
    });
    if (!found)
      Log::Out(LOG_LEVEL_ERROR, "Part %d disappeared while we were analyzing it.", part->id);
    return found;
  };
  // The last part's streams are stored in the write of the item's summary,
  // which follows at once.
  MediaPartPtr lastPart;
  std::vector<MediaStreamPtr> lastStreams;
  for (std::size_t i = 0; i < mediaParts.size(); ++i)
  {
    const MediaPartPtr& part = mediaParts[i];
    std::vector<MediaStreamPtr> streams;
    if (!part->analyze(db, this, metadataType, streams))
      continue; // a failed analysis must not replace the stored streams
    std::vector<MediaStreamPtr> saveStreams, deleteStreams;
    part->integrateNewStreams(StreamLocation::Embedded, streams, saveStreams, deleteStreams);
    if (saveStreams.empty() && deleteStreams.empty())
    {
      Log::Out(LOG_LEVEL_DEBUG, "Streams didn't change in analysis, not saving.");
      continue;
    }
    if (i + 1 == mediaParts.size())
    {
      lastPart = part;
      lastStreams = std::move(streams);
    }
    else if (!storeStreams(part, streams))
      return false;
  }

  int analysedVersion = mediaAnalysisVersion;
  bool found = true;
  // The item's summary, with the last part's streams.
  auto storeSummary = [&] {
    if (lastPart && !(found = storeStreams(lastPart, lastStreams)))
      return;
    setMediaAnalysisInfo();
    analysedVersion = mediaAnalysisVersion;
    mediaAnalysisVersion = storedVersion;
    save(db);
    // When no images follow, the analysis is complete with the summary, and
    // its version is recorded in the same write.
    if (!drawsImages)
      recordAnalysis(db, analysedVersion, metadataType);
  };
  // The images are drawn first, and the summary goes in the write of their
  // addresses, with the version: one write instead of two. When no such
  // write comes (nothing to save with the images), the summary is written on
  // its own after them, and the version on its own after that.
  bool stored = false;
  bool recorded = false;
  if (drawsImages)
    extractThumbnails(db, force, item && item->isPersonalMedia(), thumbPercent, artPercent, [&] {
      storeSummary();
      stored = true;
      if (!found)
        return false;
      recordAnalysis(db, analysedVersion, metadataType);
      recorded = true;
      return true;
    });
  if (!stored)
    db.runTransaction(__FILE__, __LINE__, storeSummary);
  if (!found)
    return false;
  if (!drawsImages)
    return true;
  for (const char* state : {"analyzing", "thumbnailing", "idle"})
    LibraryTimeline_ChangeItemState(librarySectionId, metadataItemId, metadataType, -1, "", state, -1, -1);
  if (!recorded)
    recordAnalysis(db, analysedVersion, metadataType);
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

void MediaItem::loadFromBundle(const Database& db, const std::shared_ptr<MetadataItem>& item, const XmlDocument* xml)
{
  for (const MediaPartPtr& part : mediaParts)
    part->loadFromBundle(db, item, xml);
}

bool MediaItem::hasPremiumLyrics() const
{
  for (const MediaPartPtr& part : mediaParts)
    if (part->hasPremiumLyricStream())
      return true;
  return false;
}

bool MediaItem::hasLocalLyrics() const
{
  for (const MediaPartPtr& part : mediaParts)
    if (part->hasLocalLyricStream())
      return true;
  return false;
}
