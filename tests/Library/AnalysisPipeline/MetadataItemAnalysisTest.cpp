// The analyse and index actions of one item: which media items are
// analysed, the progress lines, photo auto-tagging and index requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExtraDataMap.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Preferences.h"
#include "RunProblems.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;

namespace
{
class MetadataItemAnalysisTest : public zarn_test::MediaLibraryTest
{
protected:
  // Section 2 (TV): show 1 with seasons 2 (index 1) and 3 (index 2), each of
  // three episodes (10-12, 20-22), each with one media item. Section 13
  // (photos, auto tags per test): photos 40 (index 1) and 41 (index 2).
  void SetUp() override
  {
    run("insert into library_sections (id, section_type) values (2, 2), (13, 13)");
    run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, title, \"index\") values "
        "(1, 2, 2, null, 'Lost', 1), (2, 2, 3, 1, '', 1), (3, 2, 3, 1, '', 2), "
        "(10, 2, 4, 2, 'a', 1), (11, 2, 4, 2, 'b', 2), (12, 2, 4, 2, 'c', 3), "
        "(20, 2, 4, 3, 'd', 1), (21, 2, 4, 3, 'e', 2), (22, 2, 4, 3, 'f', 3), "
        "(40, 13, 13, null, 'p1', 1), (41, 13, 13, null, 'p2', 2), (50, 2, 1, null, 'Bare', 1)");
    for (int episode : {10, 11, 12, 20, 21, 22, 40, 41})
      run("insert into media_items (id, library_section_id, metadata_item_id) values (" +
          std::to_string(episode + 100) + ", 2, " + std::to_string(episode) + ")");
  }

  void autoTags(bool on)
  {
    ExtraDataMap settings;
    settings.set("pr", "enableAutoPhotoTags", on ? "1" : "0");
    const std::string text = settings.save();
    *db.get() << "update library_sections set user_fields=? where id=13", soci::use(text);
  }

  // What analysing the item prints on standard error.
  std::string analyzed(int id, bool force)
  {
    MetadataItemPtr item = MetadataItem::FindWithCompleteData(db, id, 1);
    EXPECT_TRUE(item) << id;
    testing::internal::CaptureStderr();
    item->analyze(-1.0, -1.0, true, force);
    return testing::internal::GetCapturedStderr();
  }

  // Every column of the row, quoted, in the table's order.
  std::string wholeRow(const std::string& table, int id)
  {
    std::string sql = "select ''";
    soci::rowset<std::string> columns = (db.get()->prepare << "select name from pragma_table_info('" + table + "')");
    for (const std::string& column : columns)
      sql += " || quote(\"" + column + "\") || '|'";
    return value(sql + " from " + table + " where id=" + std::to_string(id));
  }

  int tagRequests(int id)
  {
    return static_cast<int>(server.requestsTo("/services/imagga/process/" + std::to_string(id)).size());
  }

  zarn_test::StandInServer server;
};
} // namespace

TEST_F(MetadataItemAnalysisTest, ShowAnalysesItsEpisodesSeasonBySeason)
{
  std::string expected;
  for (const char* title :
       {"Lost S01 E01", "Lost S01 E02", "Lost S01 E03", "Lost S02 E01", "Lost S02 E02", "Lost S02 E03"})
    expected += std::string("GUI: Media analysis on ") + title + "\nGUI: \n";
  EXPECT_EQ(expected, analyzed(1, false));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Analyzing media parts for item 22 (f): 122"));

  run("delete from metadata_items where parent_id=3");
  EXPECT_EQ("", analyzed(3, false)); // a season without episodes prints nothing
}

TEST_F(MetadataItemAnalysisTest, LeafWithoutMediaAnalysesNothing)
{
  EXPECT_EQ("GUI: Media analysis on Bare\nGUI: \n", analyzed(50, false));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Analyzing media parts for item 50 (Bare): "));
}

TEST_F(MetadataItemAnalysisTest, PhotosGoToAutoTaggingWhenTheirSectionWantsIt)
{
  analyzed(40, false);
  EXPECT_EQ(0, tagRequests(40)); // no setting

  autoTags(true);
  analyzed(40, false);
  analyzed(41, false); // index 2 only with force
  EXPECT_EQ(1, tagRequests(40));
  EXPECT_EQ(0, tagRequests(41));
  analyzed(41, true);
  EXPECT_EQ(1, tagRequests(41));
  EXPECT_EQ("PUT", server.requestsTo("/services/imagga/process/41")[0].method);

  autoTags(false);
  analyzed(40, true);
  EXPECT_EQ(1, tagRequests(40));
}

TEST_F(MetadataItemAnalysisTest, IndexRequestsReachTheServer)
{
  Preferences::Get().setStringValue("ZarnOnlineToken", "secret");
  MetadataItem item;
  item.id = 123;
  item.indexInServer(true);
  item.indexInServer(false);
  std::vector<zarn_test::RecordedRequest> requests = server.requestsTo("/library/metadata/123/index");
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("PUT", requests[0].method);
  EXPECT_EQ("1", requests[0].arg("force"));
  EXPECT_EQ(1u, requests[0].query.size());
  EXPECT_EQ("secret", requests[0].header("X-Zarn-Token"));
  EXPECT_EQ("0", requests[1].arg("force"));

  // Analysis first, the request whatever it did.
  MetadataItemPtr episode = MetadataItem::FindWithCompleteData(db, 10, 1);
  testing::internal::CaptureStderr();
  episode->analyzeThenIndexInServer(-1.0, -1.0, false, true);
  EXPECT_EQ("GUI: Media analysis on Lost S01 E01\nGUI: \n", testing::internal::GetCapturedStderr());
  ASSERT_EQ(1u, server.requestsTo("/library/metadata/10/index").size());
  EXPECT_EQ("1", server.requestsTo("/library/metadata/10/index")[0].arg("force"));
  Preferences::Get().setStringValue("ZarnOnlineToken", "");
}

// The index files are the running server's work: without a server the
// request changes nothing here (the item's row, its media's, its extra data in
// hand) and is not sent again to a server that comes back; the run notes
// that the server did not answer.
TEST_F(MetadataItemAnalysisTest, IndexRequestWithoutServerChangesNothing)
{
  run("update metadata_items set extra_data='pv%3AchapterImagesStale=1' where id=10");
  run("update media_items set extra_data='pv%3AanalysisAttempt=3' where id=110");
  const std::string itemRow = wholeRow("metadata_items", 10);
  const std::string mediaRow = wholeRow("media_items", 110);
  MetadataItemPtr episode = MetadataItem::FindWithCompleteData(db, 10, 1);
  ASSERT_TRUE(episode);
  const std::string extraData = episode->extraDataMap.save();
  const std::size_t silent = RunProblems::Count(RunProblem::ServerUnanswered);

  server.stop();
  episode->indexInServer(true);
  server.start();
  // Not done, and the run knows it: it ends saying the server did not answer.
  EXPECT_EQ(silent + 1, RunProblems::Count(RunProblem::ServerUnanswered));

  EXPECT_EQ(itemRow, wholeRow("metadata_items", 10));
  EXPECT_EQ(mediaRow, wholeRow("media_items", 110));
  EXPECT_EQ(extraData, episode->extraDataMap.save());
  EXPECT_TRUE(server.requestsTo("/library/metadata/10/index").empty());
}
