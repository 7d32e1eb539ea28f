// Background analysis of media items on the analysis pools, and building an
// item's media bundle: streams merged per part, the summary from the parts.
#include "Library/Media/MediaItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <utility>
#include <sqlite3.h>

#include "Library/Analysis/MediaInspector.h"
#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/SqliteSession.h"
#include "ExtraDataMap.h"
#include "FFmpegLibraries.h"
#include "Log.h"

#include "Library/Media/MediaPart.h"
#include "Library/Media/MediaStream.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/LibrarySection.h"
#include "MetadataType.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/CapturedNotifications.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::MediaLibraryTest;
using zarn_test::ScopedEnv;
using zarn_test::StandInServer;
using zarn_test::TempDir;

namespace
{
// The rows (table, rowid) that each commit of one session wrote, in commit
// order, while it lives.
class CommitRecorder
{
public:
  using Rows = std::vector<std::pair<std::string, sqlite3_int64>>;

  explicit CommitRecorder(sqlite3* handle) : m_handle(handle)
  {
    sqlite3_update_hook(
      handle,
      [](void* data, int, const char*, const char* table, sqlite3_int64 row) {
        static_cast<CommitRecorder*>(data)->m_open.emplace_back(table, row);
      },
      this);
    sqlite3_commit_hook(
      handle,
      [](void* data) {
        auto* self = static_cast<CommitRecorder*>(data);
        self->committed.push_back(std::move(self->m_open));
        self->m_open.clear();
        return 0;
      },
      this);
  }
  ~CommitRecorder()
  {
    sqlite3_update_hook(m_handle, nullptr, nullptr);
    sqlite3_commit_hook(m_handle, nullptr, nullptr);
  }
  CommitRecorder(const CommitRecorder&) = delete;
  CommitRecorder& operator=(const CommitRecorder&) = delete;

  std::vector<Rows> committed;

private:
  sqlite3* m_handle;
  Rows m_open;
};

class MediaItemAnalysisTest : public MediaLibraryTest
{
protected:
  MediaItemAnalysisTest() : support("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", dir.path()) {}

  // A metadata item of the type with one media item whose one part is file.
  MediaItemPtr addItem(int id, int type, const std::string& file)
  {
    std::string n = std::to_string(id);
    run("insert into metadata_items (id, library_section_id, metadata_type, title, added_at) values (" + n +
        ", 1, " + std::to_string(type) + ", 'T" + n + "', '2020-01-01 00:00:00')");
    run("insert into media_items (id, metadata_item_id, library_section_id) values (" + n + ", " + n + ", 1)");
    run("insert into media_parts (id, media_item_id, file, size) values (" + n + ", " + n + ", '" + file + "', 1)");
    return MediaItem::Find(db, id);
  }

  std::vector<std::string> putsTo(const std::string& prefix)
  {
    std::vector<std::string> paths;
    for (const auto& r : server.requests())
      if (r.method == "PUT" && r.path.compare(0, prefix.size(), prefix) == 0)
        paths.push_back(r.path);
    return paths;
  }

  TempDir dir;
  ScopedEnv support;
  StandInServer server;
};
} // namespace

TEST_F(MediaItemAnalysisTest, QueuedItemsRunOnceEachAndReportTheirStates)
{
  zarn_test::CapturedNotifications notifications;
  MediaItemPtr photo = addItem(42, 13, zarn_test::MediaFixtures::Get().path("photo.jpg"));
  MediaItemPtr movie = addItem(43, 1, zarn_test::MediaFixtures::Get().path("video.mkv"));
  MediaItem::QueueBackgroundAnalysis(db, photo, 13, true, true);
  MediaItem::QueueBackgroundAnalysis(db, photo, 13, true, true);
  MediaItem::QueueBackgroundAnalysis(db, movie, 1, true, false);
  MediaItem::FlushPendingBackgroundAnalysis();
  MediaItem::WaitForBackgroundAnalysis();

  EXPECT_EQ((std::vector<std::string>{"/services/imagga/process/42"}), putsTo("/services/imagga/"));
  EXPECT_EQ((std::vector<std::string>{"/library/metadata/43/index"}), putsTo("/library/metadata/"));

  std::vector<std::string> photoStates, movieStates;
  for (const std::string& url : notifications.take())
  {
    if (url.find("changeItemState") == std::string::npos || url.find("&state=-1") != std::string::npos)
      continue;
    if (url.find("metadataItemID=42&") != std::string::npos)
      photoStates.push_back(url.substr(url.find("&state=")));
    if (url.find("metadataItemID=43&") != std::string::npos)
      movieStates.push_back(url.substr(url.find("&state=")));
  }
  EXPECT_EQ((std::vector<std::string>{"&state=1", "&state=5&metadataState=idle"}), photoStates);
  EXPECT_EQ((std::vector<std::string>{"&state=1"}), movieStates);

  // The analysis reached the stored records.
  MediaItemPtr analysed = MediaItem::Find(db, 43);
  EXPECT_EQ(5, analysed->mediaAnalysisVersion);
  EXPECT_EQ("mkv", analysed->container);
  EXPECT_EQ(2, count("media_streams where media_part_id=43"));
  EXPECT_FALSE(MediaPart::Find(db, 43)->hash.empty());
}

TEST_F(MediaItemAnalysisTest, QueueingAVideoOpensFFmpegBeforeTheAnalysisAndQueueingAPhotoDoesNot)
{
  // Each test runs in a process of its own: nothing called into FFmpeg yet.
  ASSERT_FALSE(FFmpegLibraries::Loaded());
  MediaItem::QueueBackgroundAnalysis(db, addItem(46, 13, zarn_test::MediaFixtures::Get().path("photo.jpg")), 13,
                                     false, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(FFmpegLibraries::Loaded());

  // Nothing is analysed until the queue is flushed after the scan; the
  // libraries open meanwhile.
  MediaItem::QueueBackgroundAnalysis(db, addItem(47, 1, zarn_test::MediaFixtures::Get().path("video.mkv")), 1,
                                     false, false);
  EXPECT_TRUE(zarn_test::WaitUntil([] { return FFmpegLibraries::Loaded(); }, std::chrono::seconds(30)));
  EXPECT_EQ(0, MediaItem::Find(db, 47)->mediaAnalysisVersion);

  MediaItem::FlushPendingBackgroundAnalysis();
  MediaItem::WaitForBackgroundAnalysis();
  EXPECT_EQ("mkv", MediaItem::Find(db, 47)->container);
}

TEST_F(MediaItemAnalysisTest, TheThumbnailSaveTakesAStampAskedForAhead)
{
  // A file that cannot be analysed is saved at the end all the same: its
  // stamp asked for ahead is not wasted either.
  const std::string broken = dir.write("broken.mkv", std::string(4096, 'x'));
  const struct
  {
    int id;
    std::string file;
    bool thumb;
  } cases[] = {{44, zarn_test::MediaFixtures::Get().path("video.mkv"), true}, {45, broken, false}};
  size_t asked = 0;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.file);
    MediaItemPtr movie = addItem(c.id, 1, c.file);
    MediaItem::QueueBackgroundAnalysis(db, movie, 1, false, false);
    MediaItem::FlushPendingBackgroundAnalysis();
    MediaItem::WaitForBackgroundAnalysis();

    // One stamp per save: the item's at the start, and the one that records
    // its images. The second went out on the fetching thread's own
    // connection while the analysing thread read the file.
    std::vector<zarn_test::RecordedRequest> stamps = server.requestsTo("/library/changestamp");
    ASSERT_EQ(asked + 2, stamps.size());
    EXPECT_NE(stamps[asked].clientPort, stamps[asked + 1].clientPort);
    asked = stamps.size();
    const std::string id = std::to_string(c.id);
    EXPECT_EQ(c.thumb ? 1 : 0, count("metadata_items where id=" + id + " and user_thumb_url like 'media://%thumb1.jpg'"));
  }

  // Analysed again with its poster, the item asks for no stamp ahead: its
  // thumbnails need no save, and a stamp asked for one would be wasted.
  MediaItemPtr again = MediaItem::Find(db, 44);
  MetadataItemPtr item = MetadataItem::Find(db, 44);
  ASSERT_TRUE(again->buildMediaBundle(db, item.get(), false, -1, -1, true));
  EXPECT_EQ(asked, server.requestsTo("/library/changestamp").size());
}

TEST_F(MediaItemAnalysisTest, TheNextVideosFirstStampsAreAskedForDuringThisOnesAnalysis)
{
  // Two movies for the one video thread. Each saves its item at the start
  // and with its images at the end, and one that a first scan filed saves
  // once more in between, with that scan's date. The first movie asks for
  // its own first saves' stamps itself; during its analysis, the stamps of
  // its image save and of the second movie's first saves are asked for
  // ahead, on the fetching thread's one connection, and so is the second
  // movie's image save. The last movie asks for nothing beyond its own.
  const std::string video = zarn_test::MediaFixtures::Get().path("video.mkv");
  ExtraDataMap firstScan;
  firstScan.set("pv", "firstScanAddedAt", "1262304000");
  const struct
  {
    bool firstFound, secondFound;
    size_t askedItself, askedAhead;
  } cases[] = {{false, false, 1, 3}, {false, true, 1, 4}, {true, false, 2, 3}, {true, true, 2, 4}};
  int id = 50;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.firstFound << c.secondFound);
    const size_t before = server.requestsTo("/library/changestamp").size();
    const int first = ++id, second = ++id;
    for (int movie : {first, second})
    {
      MediaItem::QueueBackgroundAnalysis(db, addItem(movie, 1, video), 1, true, false);
      if (movie == first ? c.firstFound : c.secondFound)
        run("update metadata_items set extra_data='" + firstScan.save() + "' where id=" + std::to_string(movie));
    }
    MediaItem::FlushPendingBackgroundAnalysis();
    MediaItem::WaitForBackgroundAnalysis();

    // The last stamp, the second movie's image save, came over the fetching
    // thread's connection.
    std::vector<zarn_test::RecordedRequest> stamps = server.requestsTo("/library/changestamp");
    stamps.erase(stamps.begin(), stamps.begin() + static_cast<std::ptrdiff_t>(before));
    ASSERT_EQ(c.askedItself + c.askedAhead, stamps.size());
    const size_t ahead = static_cast<size_t>(std::count_if(stamps.begin(), stamps.end(), [&](const auto& r) {
      return r.clientPort == stamps.back().clientPort;
    }));
    EXPECT_EQ(c.askedAhead, ahead);
    for (int movie : {first, second})
    {
      const std::string n = std::to_string(movie);
      EXPECT_EQ((std::vector<std::string>{"/library/metadata/" + n + "/index"}), putsTo("/library/metadata/" + n + "/"));
      EXPECT_EQ(1, count("metadata_items where id=" + n + " and user_thumb_url like 'media://%thumb1.jpg'"));
      EXPECT_FALSE(MetadataItem::Find(db, movie)->extraDataMap.has("pv", "firstScanAddedAt"));
    }
  }
}

TEST_F(MediaItemAnalysisTest, TheStampsOfTheNextTwoVideosAreAskedForAheadOnceAndTakenInOrder)
{
  // Four movies for the one video thread: the second and the fourth were
  // filed by a first scan (a save with its date in between), the third has a
  // poster and a background (no save of its images). Each movie's stamps are
  // asked for during the analysis of the movie two before it, except the
  // first two's, which the first asks for at its start: every save still
  // takes one stamp, and the saves of a later movie take later stamps.
  const std::string video = zarn_test::MediaFixtures::Get().path("video.mkv");
  ExtraDataMap firstScan;
  firstScan.set("pv", "firstScanAddedAt", "1262304000");
  const std::vector<int> movies = {71, 72, 73, 74};
  for (int movie : movies)
  {
    MediaItem::QueueBackgroundAnalysis(db, addItem(movie, 1, video), 1, true, false);
    const std::string n = std::to_string(movie);
    if (movie == 72 || movie == 74)
      run("update metadata_items set extra_data='" + firstScan.save() + "' where id=" + n);
    if (movie == 73)
      run("update metadata_items set user_thumb_url='http://127.0.0.1/poster.jpg', "
          "user_art_url='http://127.0.0.1/art.jpg' where id=" + n);
  }
  MediaItem::FlushPendingBackgroundAnalysis();
  MediaItem::WaitForBackgroundAnalysis();

  // The first movie's first save asked itself; its image save and the other
  // movies' saves (two, three, two and three of them) were asked for ahead,
  // on the fetching thread's connection, and none twice.
  const std::vector<zarn_test::RecordedRequest> stamps = server.requestsTo("/library/changestamp");
  ASSERT_EQ(1u + 1u + 3u + 1u + 3u, stamps.size());
  const auto ahead = std::count_if(stamps.begin(), stamps.end(),
                                   [&](const auto& r) { return r.clientPort == stamps.back().clientPort; });
  EXPECT_EQ(8, ahead);

  int64_t previous = 0;
  for (int movie : movies)
  {
    SCOPED_TRACE(movie);
    MetadataItemPtr item = MetadataItem::Find(db, movie);
    ASSERT_TRUE(item);
    EXPECT_GT(item->changedAt, previous);
    previous = item->changedAt;
    EXPECT_FALSE(item->extraDataMap.has("pv", "firstScanAddedAt"));
    const std::string n = std::to_string(movie);
    EXPECT_EQ(movie == 73 ? 0 : 1,
              count("metadata_items where id=" + n + " and user_thumb_url like 'media://%thumb1.jpg'"));
    EXPECT_EQ("mkv", MediaItem::Find(db, movie)->container);
  }
}

TEST_F(MediaItemAnalysisTest, TheNextVideosFileIsOpenedOnAHelperDuringThisOnesAnalysis)
{
  // Three movies for the one video thread, each in a file of its own. The
  // first opens its file itself; the files of the others are opened ahead,
  // on another thread, from the start of the analysis of the one before, and
  // each is opened once: the analysis takes what was opened ahead.
  std::vector<std::string> files;
  for (int movie : {61, 62, 63})
  {
    files.push_back(dir.file("movie" + std::to_string(movie) + ".mkv"));
    boost::filesystem::copy_file(zarn_test::MediaFixtures::Get().path("video.mkv"), files.back());
    MediaItem::QueueBackgroundAnalysis(db, addItem(movie, 1, files.back()), 1, false, false);
  }
  MediaItem::FlushPendingBackgroundAnalysis();
  MediaItem::WaitForBackgroundAnalysis();

  // Where each line was logged, and by which thread.
  const std::vector<LogItemPtr> lines = Log::Get()->queuedItems();
  auto find = [&](const std::string& message) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i]->msg == message)
        at.push_back(i);
    return at;
  };
  const std::vector<std::size_t> begun = find("MediaItem::PerformBackgroundAnalysis on 61");
  ASSERT_EQ(1u, begun.size());
  const thread_id videoThread = lines[begun[0]]->threadId;
  for (std::size_t i = 0; i < files.size(); ++i)
  {
    SCOPED_TRACE(files[i]);
    const std::vector<std::size_t> opened = find("[MI] Opening input file: " + files[i]);
    ASSERT_EQ(1u, opened.size());
    if (i == 0)
    {
      EXPECT_EQ(videoThread, lines[opened[0]]->threadId);
      continue;
    }
    EXPECT_NE(videoThread, lines[opened[0]]->threadId);
    const std::vector<std::size_t> analysed = find("MediaItem::PerformBackgroundAnalysis on " + std::to_string(61 + i));
    ASSERT_EQ(1u, analysed.size());
    EXPECT_EQ(videoThread, lines[analysed[0]]->threadId);
  }
  for (int movie : {61, 62, 63})
  {
    const std::string n = std::to_string(movie);
    EXPECT_EQ("mkv", MediaItem::Find(db, movie)->container) << n;
    EXPECT_EQ(1, count("metadata_items where id=" + n + " and user_thumb_url like 'media://%thumb1.jpg'")) << n;
  }
  // Once the run has waited for the analysis, the helper is gone and no file
  // is left open.
  for (const std::string& file : files)
    EXPECT_FALSE(zarn_test::IsOpenInThisProcess(file)) << file;
}

TEST_F(MediaItemAnalysisTest, TheVideoThreadsWritesGoBeforeThoseOfPhotosThatWaitedLonger)
{
  // Time for the tasks flushed to reach their first write and wait there.
  const auto settle = std::chrono::seconds(1);
  const std::string photo = zarn_test::MediaFixtures::Get().path("photo.jpg");
  const std::string video = zarn_test::MediaFixtures::Get().path("video.mkv");
  const size_t stamps = server.requestsTo("/library/changestamp").size();
  // The items' saves in the order they were written: the write lock lets one
  // write block through at a time.
  run("create table write_order (item integer)");
  run("create trigger note_write_order after update on metadata_items begin "
      "insert into write_order (item) values (new.id); end");
  {
    // Another writer holds the write lock while the photos, then the movie,
    // come to their first save: each has its stamp (asked for before the
    // lock is taken), then waits for the lock.
    std::unique_lock<WriteLock> held(Database::GetConfig()->transactionMonitor);
    for (int id : {51, 52})
      MediaItem::QueueBackgroundAnalysis(db, addItem(id, METADATA_PHOTO, photo), METADATA_PHOTO, false, false);
    MediaItem::FlushPendingBackgroundAnalysis();
    EXPECT_TRUE(server.waitForRequests("/library/changestamp", stamps + 2));
    std::this_thread::sleep_for(settle);
    MediaItem::QueueBackgroundAnalysis(db, addItem(53, METADATA_MOVIE, video), METADATA_MOVIE, false, false);
    MediaItem::FlushPendingBackgroundAnalysis();
    EXPECT_TRUE(server.waitForRequests("/library/changestamp", stamps + 3));
    std::this_thread::sleep_for(settle);
  }
  MediaItem::WaitForBackgroundAnalysis();

  // The movie's first save went first; the photos' in either order.
  const std::string order = value("select group_concat(item) from "
                                  "(select item from write_order group by item order by min(rowid))");
  EXPECT_TRUE(order == "53,51,52" || order == "53,52,51") << order;
}

TEST_F(MediaItemAnalysisTest, ThePrimaryPartIsTheLastThatIsNoMenuPlaylistOrBackup)
{
  MediaItem item;
  const struct
  {
    std::vector<std::string> files;
    std::string primary;
  } cases[] = {{{"/d/movie.ifo", "/d/movie.vob", "/d/movie.BUP"}, "/d/movie.vob"},
               {{"/d/a.mkv", "/d/b.mkv"}, "/d/b.mkv"},
               {{"/d/a.strm"}, ""}};
  for (const auto& c : cases)
  {
    item.mediaParts.clear();
    for (const std::string& f : c.files)
    {
      auto part = std::make_shared<MediaPart>("", f);
      part->size = 10;
      part->duration = f == "/d/a.mkv" ? -1 : 100;
      part->format = f;
      item.mediaParts.push_back(part);
    }
    item.extraDataMap.set("ma", "other", "x");
    MediaPartPtr primary = item.setMediaAnalysisInfo();
    EXPECT_EQ(c.primary, primary ? primary->file : "");
    EXPECT_EQ(10u * c.files.size(), item.size);
    if (primary)
    {
      EXPECT_EQ(c.primary, item.container);
      EXPECT_EQ(-1, item.optimizedForStreaming);
      EXPECT_FALSE(item.extraDataMap.has("ma", "other"));
    }
  }
}

TEST_F(MediaItemAnalysisTest, AnUnchangedAnalysisOpensNoTransactionAndAFailedOneKeepsTheStreams)
{
  MediaItemPtr media = addItem(7, 1, zarn_test::MediaFixtures::Get().path("video.mkv"));
  MetadataItemPtr item = MetadataItem::Find(db, 7);
  ASSERT_TRUE(media->buildMediaBundle(db, item.get(), false, -1, -1, false));
  ASSERT_EQ(2, count("media_streams"));

  media = MediaItem::Find(db, 7);
  media->buildMediaBundle(db, item.get(), false, -1, -1, false);
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_DEBUG, "Streams didn't change in analysis, not saving."));

  // The file turns unreadable: the stored streams stay.
  TempDir files;
  std::string broken = files.write("broken.mkv", std::string(4096, 'x'));
  run("update media_parts set file='" + broken + "'");
  media = MediaItem::Find(db, 7);
  media->buildMediaBundle(db, item.get(), false, -1, -1, false);
  EXPECT_EQ(2, count("media_streams"));

  // A part deleted while it was analysed stops the bundle.
  media = MediaItem::Find(db, 7);
  media->mediaParts[0]->file = zarn_test::MediaFixtures::Get().path("video.mkv");
  media->mediaParts[0]->mediaStreams.clear();
  run("delete from media_streams");
  run("delete from media_parts");
  EXPECT_FALSE(media->buildMediaBundle(db, item.get(), false, -1, -1, false));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, "Part 7 disappeared while we were analyzing it."));
}

TEST_F(MediaItemAnalysisTest, TheFirstScanDateMovesTheParentsDateOnlyEarlier)
{
  run("insert into metadata_items (id, metadata_type, added_at) values (100, 2, '2030-01-01 00:00:00')");
  run("insert into metadata_items (id, metadata_type, parent_id, added_at) values (101, 3, 100, "
      "'2000-01-01 00:00:00')");
  MediaItemPtr media = addItem(8, 4, zarn_test::MediaFixtures::Get().path("video.mkv"));
  run("update metadata_items set parent_id=101 where id=8");
  MetadataItemPtr item = MetadataItem::Find(db, 8);
  item->extraDataMap.set("pv", "firstScanAddedAt", std::to_string(Database::ToTime(Database::ToTm(1262304000))));
  ASSERT_TRUE(media->buildMediaBundle(db, item.get(), false, -1, -1, false));
  std::string added = value("select added_at from metadata_items where id=8");
  EXPECT_EQ(added, value("select added_at from metadata_items where id=100"));
  EXPECT_EQ("2000-01-01 00:00:00", value("select added_at from metadata_items where id=101"));
  EXPECT_FALSE(MetadataItem::Find(db, 8)->extraDataMap.has("pv", "firstScanAddedAt"));
}

// A run killed before or during the analysis leaves media filed and never
// analysed, and their folders look unchanged to the next scan: it queues
// them itself. Media analysed with the current version, media whose last
// attempt with it could not read the file, and media of another section or
// outside the folder scanned are left alone.
TEST_F(MediaItemAnalysisTest, AScanQueuesTheMediaNoAnalysisOfTheCurrentVersionReached)
{
  addItem(20, 1, "/m/A/never.mkv");
  addItem(21, 1, "/m/A/done.mkv");
  addItem(22, 13, "/m/B/older.jpg");
  addItem(23, 1, "/m/A/unreadable.mkv");
  addItem(24, 1, "/m/A/elsewhere.mkv");
  run("update media_items set media_analysis_version=5 where id=21");
  run("update media_items set media_analysis_version=3 where id=22"); // photos are at 4
  run("update media_items set extra_data='pv%3AanalysisAttempt=5' where id=23");
  run("update media_items set library_section_id=2 where id=24");
  const std::string attempted = "media_items where extra_data like '%analysisAttempt%' and id=";

  LibrarySection section(METADATA_MOVIE);
  section.id = 1;
  MediaItem::QueueUnanalysedMedia(db, section, "/m/B");
  MediaItem::FlushPendingBackgroundAnalysis();
  MediaItem::WaitForBackgroundAnalysis();
  EXPECT_EQ(1, count(attempted + "22"));
  EXPECT_EQ(0, count(attempted + "20"));

  MediaItem::QueueUnanalysedMedia(db, section, "");
  MediaItem::FlushPendingBackgroundAnalysis();
  MediaItem::WaitForBackgroundAnalysis();
  EXPECT_EQ(1, count(attempted + "20"));
  EXPECT_EQ(0, count(attempted + "21"));
  EXPECT_EQ(0, count(attempted + "24"));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_INFO, "Queueing 1 media items of section 1 that were never analysed."));
  // The files are not there: the attempts are recorded, the versions stay.
  EXPECT_EQ("0", value("select media_analysis_version from media_items where id=20"));
}

// Every write of a bundle build takes the process's write lock. The parent's
// date was once updated on the bare session, where it met the transactions of
// other analysis threads as SQLite's "busy": 10 ms sleeps that kept photos
// from analysing in parallel, and "database is locked" past the handler's limit.
TEST_F(MediaItemAnalysisTest, TheFirstScanDateIsWrittenInsideAWriteTransaction)
{
  run("insert into metadata_items (id, metadata_type, added_at) values (100, 2, '2030-01-01 00:00:00')");
  run("insert into metadata_items (id, metadata_type, parent_id, added_at) values (101, 3, 100, "
      "'2030-01-01 00:00:00')");
  MediaItemPtr media = addItem(8, 4, zarn_test::MediaFixtures::Get().path("video.mkv"));
  run("update metadata_items set parent_id=101 where id=8");
  MetadataItemPtr item = MetadataItem::Find(db, 8);
  item->extraDataMap.set("pv", "firstScanAddedAt", std::to_string(Database::ToTime(Database::ToTm(1262304000))));

  struct Writes
  {
    std::vector<sqlite3_int64> parents;
    int outside = 0;
  } writes;
  sqlite3* handle = SqliteHandle(*db.get());
  ASSERT_NE(nullptr, handle);
  sqlite3_update_hook(
    handle,
    [](void* data, int, const char*, const char* table, sqlite3_int64 row) {
      auto* seen = static_cast<Writes*>(data);
      if (std::string(table) == "metadata_items" && (row == 100 || row == 101))
        seen->parents.push_back(row);
      if (!Database::IsInsideTransaction())
        ++seen->outside;
    },
    &writes);
  const bool built = media->buildMediaBundle(db, item.get(), false, -1, -1, false);
  sqlite3_update_hook(handle, nullptr, nullptr);
  ASSERT_TRUE(built);
  EXPECT_EQ((std::vector<sqlite3_int64>{101, 100}), writes.parents);
  EXPECT_EQ(0, writes.outside);
}

// An analysis begins with a save of its item, and an item that a first scan
// filed saves again at once with that scan's date (its parents' too): both
// saves go in one write, each with its own stamp, asked for before it. As two
// writes they took the write lock twice and committed the item's page twice.
TEST_F(MediaItemAnalysisTest, AFirstScanItemsFirstTwoSavesGoInOneWrite)
{
  run("insert into metadata_items (id, metadata_type, added_at) values (110, 2, '2030-01-01 00:00:00')");
  run("insert into metadata_items (id, metadata_type, parent_id, added_at) values (111, 3, 110, "
      "'2030-01-01 00:00:00')");
  const std::string video = zarn_test::MediaFixtures::Get().path("video.mkv");
  ExtraDataMap firstScan;
  firstScan.set("pv", "firstScanAddedAt", std::to_string(Database::ToTime(Database::ToTm(1262304000))));
  for (int id : {112, 113})
  {
    addItem(id, 4, video);
    run("update metadata_items set parent_id=111 where id=" + std::to_string(id));
  }
  run("update metadata_items set extra_data='" + firstScan.save() + "' where id=112");

  // What each commit of this thread's session wrote.
  sqlite3* handle = SqliteHandle(*db.get());
  ASSERT_NE(nullptr, handle);
  CommitRecorder commits(handle);
  std::map<int, size_t> stamps;
  for (int id : {112, 113})
  {
    SCOPED_TRACE(id);
    commits.committed.clear();
    const size_t before = server.requestsTo("/library/changestamp").size();
    // On this thread, whose session the hooks watch.
    MediaItem::PerformBackgroundAnalysis(id, false, false);
    stamps[id] = server.requestsTo("/library/changestamp").size() - before;
    // The metadata rows of the first commit that wrote any.
    std::set<sqlite3_int64> first;
    for (const CommitRecorder::Rows& rows : commits.committed)
    {
      for (const auto& row : rows)
        if (row.first == "metadata_items")
          first.insert(row.second);
      if (!first.empty())
        break;
    }
    EXPECT_EQ((id == 112 ? std::set<sqlite3_int64>{112, 111, 110} : std::set<sqlite3_int64>{113}), first);
  }
  // One stamp per save still: the item with the date saved once more.
  EXPECT_EQ(stamps[113] + 1, stamps[112]);

  const std::string added = value("select added_at from metadata_items where id=112");
  EXPECT_EQ(Database::TimeString(Database::ToTm(1262304000)), added);
  EXPECT_EQ(added, value("select added_at from metadata_items where id=111"));
  EXPECT_EQ(added, value("select added_at from metadata_items where id=110"));
  EXPECT_EQ("2020-01-01 00:00:00", value("select added_at from metadata_items where id=113"));
  EXPECT_FALSE(MetadataItem::Find(db, 112)->extraDataMap.has("pv", "firstScanAddedAt"));
}

// A first analysis writes what it found in as few transactions as its steps
// allow: the last part's streams with the item's summary, and, when images
// follow, those with the images' addresses and the analysed version. Each
// commit made the analysis threads take the write lock again and append the
// same pages to the log again.
TEST_F(MediaItemAnalysisTest, StreamsLandWithTheSummaryAndTheVersionWithTheImages)
{
  const std::string video = zarn_test::MediaFixtures::Get().path("video.mkv");
  const struct
  {
    int type;
    bool thumbs;
    std::vector<std::string> lastWrites;
  } cases[] = {
    {METADATA_MOVIE, true, {"media_items media_parts media_streams metadata_items"}},
    {METADATA_MOVIE, false, {"media_items media_parts media_streams"}},
    {METADATA_TRACK, true, {"media_items media_parts media_streams"}},
  };
  int id = 60;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.type) + (c.thumbs ? " with images" : " without images"));
    MediaItemPtr media = addItem(++id, c.type, video);
    run("update media_parts set hash='abcdef' where id=" + std::to_string(id));
    media = MediaItem::Find(db, id);
    MetadataItemPtr item = MetadataItem::Find(db, id);

    // The item's tables each commit wrote, in commit order; search indexes
    // that a save keeps are left out.
    std::vector<std::string> committed;
    bool built = false;
    {
      CommitRecorder commits(SqliteHandle(*db.get()));
      built = media->buildMediaBundle(db, item.get(), false, -1, -1, c.thumbs);
      for (const CommitRecorder::Rows& rows : commits.committed)
      {
        std::set<std::string> tables;
        for (const auto& row : rows)
          if (row.first.compare(0, 6, "media_") == 0 || row.first == "metadata_items")
            tables.insert(row.first);
        std::string names;
        for (const std::string& table : tables)
          names += (names.empty() ? "" : " ") + table;
        committed.push_back(names);
      }
    }
    ASSERT_TRUE(built);

    ASSERT_GE(committed.size(), c.lastWrites.size());
    EXPECT_EQ(c.lastWrites, std::vector<std::string>(committed.end() - c.lastWrites.size(), committed.end()));
    const std::string n = std::to_string(id);
    EXPECT_EQ(2, std::stoi(value("select count(*) from media_streams where media_item_id=" + n)));
    EXPECT_EQ(std::to_string(GetMediaAnalysisVersion(c.type)),
              value("select media_analysis_version from media_items where id=" + n));
    EXPECT_EQ("mkv", value("select container from media_items where id=" + n));
    EXPECT_EQ(c.thumbs && c.type == METADATA_MOVIE ? "media://a/bcdef.bundle/Contents/Thumbnails/thumb1.jpg" : "",
              value("select coalesce(user_thumb_url, '') from metadata_items where id=" + n));
  }
}
