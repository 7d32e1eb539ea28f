#pragma once
// The analysis of a metadata item's media, however it was asked for: after a
// scan, in the background (one media item that the scan added or whose files
// changed: a task of AnalysisQueue), or on request (one metadata item and,
// for a show, season, artist or album, its children: MetadataItem::analyze,
// the analyse action). Each media item's analysis is the build of its bundle
// (MediaItem::buildMediaBundle: inspect, store streams, draw images, record
// the analysis); what follows the bundles obeys one set of rules, each
// written once below for both entries:
//
// - Index files: the running server is asked to build them only when the
//   scan that queued the item asked for them (preference
//   "GenerateBIFBehavior" "asap" and the section's "enableBIFGeneration"),
//   never for photos and tracks. On request the index action asks on its own
//   (MetadataItem::indexInServer).
// - Chapter images: drawn after a scan when the preference
//   "GenerateChapterThumbBehavior" is "asap" (chapter images "when media is
//   added"); an analysis on request draws none: the generate action
//   (--generate) draws them, and the server's scheduled task.
// - Automatic tags: only for a photo whose section asks for them
//   ("enableAutoPhotoTags"). After a scan as the section asked when the scan
//   queued the photo (new media only); on request when the photo is new
//   (index below 2) or the analysis is forced.
//
// What the entries do around the bundles is their own: after a scan the
// item is saved first and its missing hashes computed, a failed bundle ends
// the analysis, and the item's new state is reported to the server; on
// request a failed bundle is reported ("GUI: Media analysis failed") and the
// next media item goes on.
//
// Threads: an analysis runs on the thread that asks for it (an analysis
// pool's, the per-run pool's or the main thread), on a Database of its own.

class AnalysisLookahead;
class Database;
class MediaItem;
class MetadataItem;

class MediaAnalysis
{
public:
  // The background analysis of one media item after a scan; the look-ahead
  // is the pool thread's. Database errors pass to the caller.
  static void AfterScan(int mediaItemId, bool generateIndex, bool generateAutoTags, AnalysisLookahead& lookahead);
  // The analysis of a metadata item asked for (MetadataItem::analyze):
  // thumbnails and art only with generateThumbs, percentages from 0 to 100
  // placing their frames, force drawing them again.
  static void OnRequest(MetadataItem& item, double thumbPercent, double artPercent, bool generateThumbs,
                        bool force);

private:
  enum class Entry
  {
    AfterScan,
    OnRequest
  };
  struct Request
  {
    Entry entry = Entry::OnRequest;
    bool force = false;
    double thumbPercent = -1.0;
    double artPercent = -1.0;
    bool generateThumbs = true;
    // What the scan asked for when it queued the item.
    bool generateIndex = false;
    bool generateAutoTags = false;
  };

  MediaAnalysis(const Database& db, MetadataItem& item, const Request& request);

  // The bundle of one media item of the item; false when a part vanished.
  bool build(MediaItem& media, AnalysisLookahead& lookahead);
  // What follows the bundles, by the rules.
  void finish();

  bool asksForIndexFiles() const;
  bool drawsChapterImages() const;
  bool asksForAutoTags() const;

  const Database& m_db;
  MetadataItem& m_item;
  const Request m_request;
};
