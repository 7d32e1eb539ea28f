/*
 * Runs the analysis of media from two entries: one for a single media item after a scan, one for a
 * request that descends to leaf items. Each entry opens its own database, fills a Request and
 * passes media items to build one at a time; finish then starts the follow-up work once. The tests
 * behind finish decide from the unchanging Request, the item and, in some cases, a preference or
 * the section. After a scan a failed build skips finish; on request it does not.
 */
#include "Library/AnalysisPipeline/MediaAnalysis.h"

#include <optional>
#include <string>

#include "CommonNetwork.h"
#include "CommonStrings.h"
#include "CslBuilder.h"
#include "HttpClient.h"
#include "IVA/ImaggaRequestHandler.h"
#include "Library/AnalysisPipeline/AnalysisLookahead.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Server/ChangestampAllocator.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"
#include "MetadataType.h"
#include "Preferences.h"
#include "Progress.h"

namespace
{
// The analysis after a scan begins with a save of its item, and an item that
// a first scan filed saves again at once with that scan's date: the two go
// in one write, with both stamps in hand before it. Without them (the server
// gave none), the date is saved later on its own, as for any item.
void SaveBeforeTheAnalysis(const Database& db, MetadataItem& item, MediaItem& media)
{
  item.updatedAt = Database::Now();
  std::optional<ChangestampAllocator::Reservation> stamps;
  // Two stamps for two saves: the one below and the one inside saveFirstScanDate. A media item
  // without parts is left out, as buildMediaBundle also returns before it touches the date in that
  // case.
  if (MediaItem::HasFirstScanDate(item.extraDataMap) && !media.mediaParts.empty())
    stamps.emplace(2);
  if (stamps && stamps->holdsAll())
    db.runTransaction(__FILE__, __LINE__, [&] {
      // saveFirstScanDate removes the stored date from the item, so the call at the start of
      // buildMediaBundle then finds none and returns at once.
      item.save(db);
      media.saveFirstScanDate(db, item);
    });
  else
    item.save(db);
}
} // namespace

// The database and the item are held by reference and must outlive this object; the request is
// copied.
MediaAnalysis::MediaAnalysis(const Database& db, MetadataItem& item, const Request& request)
  : m_db(db), m_item(item), m_request(request)
{
}

void MediaAnalysis::AfterScan(int mediaItemId, bool generateIndex, bool generateAutoTags,
                              AnalysisLookahead& lookahead)
{
  Log::Out(LOG_LEVEL_DEBUG, "MediaItem::PerformBackgroundAnalysis on %d", mediaItemId);
  Database db;
  MediaItemPtr media = MediaItem::Find(db, mediaItemId);
  // Either record may have gone since the item was queued; then nothing is saved or reported.
  MetadataItemPtr item = media ? MetadataItem::Find(db, media->metadataItemId) : MetadataItemPtr();
  if (!media || !item)
    return;
  const int type = item->metadataType;
  SaveBeforeTheAnalysis(db, *item, *media);
  Progress::Line("Background media analysis on %s", item->getFullTitle(db).c_str());
  // Hashes come before the build, which expects a final save with images only if the first part
  // has a hash. Passing false leaves parts that already have one alone.
  media->computeHashes(db, false);

  Request request;
  request.entry = Entry::AfterScan;
  // A photo queued again has changed, and its thumbnail is the photo itself:
  // it is drawn again.
  request.force = type == METADATA_PHOTO;
  request.generateIndex = generateIndex;
  request.generateAutoTags = generateAutoTags;
  MediaAnalysis analysis(db, *item, request);
  if (!analysis.build(*media, lookahead))
  {
    Log::Out(LOG_LEVEL_ERROR, "Failed to generate media bundle");
    return;
  }
  analysis.finish();
  LibraryTimeline_ChangeItemState(item->librarySectionId, item->id, type, 1, "", "", -1, -1);
  if (type == METADATA_PHOTO || type == METADATA_TRACK)
    LibraryTimeline_ChangeItemState(item->librarySectionId, item->id, type, 5, "idle", "", -1, -1);
}

void MediaAnalysis::OnRequest(MetadataItem& item, double thumbPercent, double artPercent, bool generateThumbs,
                              bool force)
{
  Database db;
  if (!MetadataItem::IsLeafType(item.metadataType))
  {
    // The listed children serve only for their ids: each is loaded again with its complete data,
    // and one that cannot be loaded is passed over. A show thus recurses through its seasons to
    // the episodes, and each leaf gets its own analysis and finish.
    for (const MetadataItemPtr& child : item.findChildren(db))
      if (MetadataItemPtr loaded = MetadataItem::FindWithCompleteData(db, child->id, 1))
        OnRequest(*loaded, thumbPercent, artPercent, generateThumbs, force);
    return;
  }

  CslBuilder ids;
  for (const MediaItemPtr& media : item.mediaItems)
    ids.add(media->id);
  Log::Out(LOG_LEVEL_DEBUG, "Analyzing media parts for item %d (%s): %s", item.id, item.getTitle().c_str(),
           ids.c_str());
  Progress::Line("Media analysis on %s", item.getFullTitle(db).c_str());

  Request request;
  request.entry = Entry::OnRequest;
  request.force = force;
  request.thumbPercent = thumbPercent;
  request.artPercent = artPercent;
  request.generateThumbs = generateThumbs;
  MediaAnalysis analysis(db, item, request);
  AnalysisLookahead lookahead;
  // One look-ahead serves all the media items, which is possible because they are built one after
  // another.
  for (const MediaItemPtr& media : item.mediaItems)
    if (!analysis.build(*media, lookahead))
      Progress::Text("Media analysis failed");
  analysis.finish();
}

bool MediaAnalysis::build(MediaItem& media, AnalysisLookahead& lookahead)
{
  // After a scan the percentages and generateThumbs keep the defaults of Request, -1 and true,
  // since AfterScan does not set them.
  return media.buildMediaBundle(m_db, &m_item, m_request.force, m_request.thumbPercent, m_request.artPercent,
                                m_request.generateThumbs, &lookahead);
}

void MediaAnalysis::finish()
{
  if (asksForIndexFiles())
    HttpClient::Put(GetLoopbackUrl("/library/metadata/" + std::to_string(m_item.id) + "/index", GetServerPort()), 90,
                    HttpClient::GetLocalHeaders());
  if (drawsChapterImages())
    m_item.updateChapterImages(m_db, true);
  if (asksForAutoTags())
    ImaggaRequestHandler::ProcessImageAsync(m_item.id);
  Progress::Text("");
}

bool MediaAnalysis::asksForIndexFiles() const
{
  const int type = m_item.metadataType;
  return m_request.entry == Entry::AfterScan && m_request.generateIndex && type != METADATA_PHOTO &&
         type != METADATA_TRACK;
}

bool MediaAnalysis::drawsChapterImages() const
{
  // The preference is read when the analysis finishes, so a change made while the item waited
  // counts, whereas generateIndex was fixed at queueing.
  return m_request.entry == Entry::AfterScan &&
         Preferences::Get().getStringValue("GenerateChapterThumbBehavior") == "asap";
}

bool MediaAnalysis::asksForAutoTags() const
{
  if (m_item.metadataType != METADATA_PHOTO)
    return false;
  // Must precede the test of force below, because AfterScan forces every photo and the choice made
  // at queueing would otherwise be ignored.
  if (m_request.entry == Entry::AfterScan)
    return m_request.generateAutoTags;
  // Without force, a photo with index 2 stops here, while one with index 1 goes on to the
  // section's setting.
  if (!m_request.force && m_item.index >= 2)
    return false;
  // A section that is not found counts as one that wants no tags.
  LibrarySectionPtr section = LibrarySection::Find(m_db, m_item.librarySectionId);
  return section && section->arePhotoAutoTagsEnabled();
}
