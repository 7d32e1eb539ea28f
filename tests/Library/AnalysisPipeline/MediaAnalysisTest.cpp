// What follows an item's analysis, by the one set of rules of both entries:
// the background analysis after a scan (queued, flushed to the pools) and the
// analysis on request (MetadataItem::analyze). Chapter images follow only a
// scan's analysis, and only when they are drawn "asap"; a photo goes to
// automatic tagging as the scan asked when it queued the photo, or, on
// request, as its section asks now for a new photo or a forced analysis.
#include "Library/AnalysisPipeline/MediaAnalysis.h"

#include <gtest/gtest.h>

#include <string>

#include "ExtraDataMap.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "MetadataType.h"
#include "Preferences.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::ScopedEnv;
using zarn_test::TempDir;

namespace
{
enum class Entry
{
  AfterScan,
  OnRequest
};

const char* Name(Entry entry)
{
  return entry == Entry::AfterScan ? "after a scan" : "on request";
}

class MediaAnalysisTest : public zarn_test::MediaLibraryTest
{
protected:
  MediaAnalysisTest() : support("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", dir.path())
  {
    run("insert into library_sections (id, section_type) values (1, 1), (13, 13)");
  }

  ~MediaAnalysisTest() override { Preferences::Get().setStringValue("GenerateChapterThumbBehavior", "scheduled"); }

  // A metadata item of the type in the section, with one media item whose
  // one part is file, hashed.
  void addItem(int id, int section, int type, int index, const std::string& file)
  {
    const std::string n = std::to_string(id);
    run("insert into metadata_items (id, library_section_id, metadata_type, title, \"index\") values (" + n + ", " +
        std::to_string(section) + ", " + std::to_string(type) + ", 'T" + n + "', " + std::to_string(index) + ")");
    run("insert into media_items (id, metadata_item_id, library_section_id) values (" + n + ", " + n + ", " +
        std::to_string(section) + ")");
    run("insert into media_parts (id, media_item_id, file, size) values (" + n + ", " + n + ", '" + file + "', 1)");
    MediaItem::Find(db, id)->computeHashes(db, false);
  }

  void analyse(Entry entry, int id, bool force = false, bool generateAutoTags = false)
  {
    if (entry == Entry::AfterScan)
    {
      auto media = std::make_shared<MediaItem>();
      media->id = id;
      const int type = MetadataItem::Find(db, id)->metadataType;
      MediaItem::QueueBackgroundAnalysis(db, media, type, false, generateAutoTags);
      MediaItem::FlushPendingBackgroundAnalysis();
      MediaItem::WaitForBackgroundAnalysis();
      return;
    }
    MetadataItemPtr item = MetadataItem::FindWithCompleteData(db, id, 1);
    ASSERT_TRUE(item);
    testing::internal::CaptureStderr();
    item->analyze(-1.0, -1.0, true, force);
    testing::internal::GetCapturedStderr();
  }

  void photoAutoTags(bool on)
  {
    ExtraDataMap settings;
    settings.set("pr", "enableAutoPhotoTags", on ? "1" : "0");
    const std::string text = settings.save();
    *db.get() << "update library_sections set user_fields=? where id=13", soci::use(text);
  }

  int tagRequests(int id) { return static_cast<int>(server.requestsTo("/services/imagga/process/" + std::to_string(id)).size()); }

  TempDir dir;
  ScopedEnv support;
  zarn_test::StandInServer server;
};
} // namespace

TEST_F(MediaAnalysisTest, ChapterImagesFollowOnlyAScansAnalysisAndOnlyWhenDrawnAsap)
{
  const std::string movie = zarn_test::MediaFixtures::Get().path("chapters-9s.mkv");
  const struct
  {
    Entry entry;
    const char* behaviour;
    int images;
  } cases[] = {{Entry::AfterScan, "asap", 3},
               {Entry::AfterScan, "scheduled", 0},
               {Entry::OnRequest, "asap", 0},
               {Entry::OnRequest, "scheduled", 0}};
  int id = 10;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(Name(c.entry)) + ", " + c.behaviour);
    addItem(++id, 1, METADATA_MOVIE, 1, movie);
    Preferences::Get().setStringValue("GenerateChapterThumbBehavior", c.behaviour);
    analyse(c.entry, id);
    const std::string n = std::to_string(id);
    EXPECT_EQ(3, count("taggings join tags on tags.id=taggings.tag_id where tags.tag_type=9 and "
                       "taggings.metadata_item_id=" + n));
    EXPECT_EQ(c.images, count("taggings where metadata_item_id=" + n + " and thumb_url like '/library/media/" + n +
                              "/chapterImages/%'"));
  }
}

TEST_F(MediaAnalysisTest, APhotoGoesToTaggingAsItsEntryAsks)
{
  const std::string photo = zarn_test::MediaFixtures::Get().path("photo.jpg");
  const struct
  {
    Entry entry;
    bool sectionAsks;
    int index;
    bool force;
    bool queuedWithTags;
    int requests;
  } cases[] = {
    // After a scan, what the scan asked when it queued the photo.
    {Entry::AfterScan, false, 1, false, true, 1},
    {Entry::AfterScan, true, 1, false, false, 0},
    // On request, what the section asks now, for a new photo or with force.
    {Entry::OnRequest, true, 1, false, false, 1},
    {Entry::OnRequest, true, 2, false, false, 0},
    {Entry::OnRequest, true, 2, true, false, 1},
    {Entry::OnRequest, false, 1, true, false, 0},
  };
  int id = 40;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << Name(c.entry) << ", section " << c.sectionAsks << ", index " << c.index
                                    << ", force " << c.force << ", queued " << c.queuedWithTags);
    photoAutoTags(c.sectionAsks);
    addItem(++id, 13, METADATA_PHOTO, c.index, photo);
    analyse(c.entry, id, c.force, c.queuedWithTags);
    EXPECT_EQ(c.requests, tagRequests(id));
  }
}
