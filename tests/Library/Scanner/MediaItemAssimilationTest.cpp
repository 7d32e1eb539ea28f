// Taking scanned media into the library end to end, with the stand-in server
// for change stamps: new objects, rescans, renames, copies, changed titles,
// and failures that must never make a scan lose media it has just seen.
#include "Library/Media/MediaItem.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <functional>
#include <memory>
#include <numeric>
#include <set>

#include "Library/AnalysisPipeline/AnalysisQueue.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Scanner/FolderMovieIndex.h"
#include "Library/Scanner/NativePhotoScanner.h"
#include "Library/Scanner/Scanner.h"
#include "Library/Scanner/ScannerOperation.h"
#include "Library/Scanner/WalkFiling.h"
#include "Library/Records/SectionLocation.h"
#include "Preferences.h"
#include "tests/Library/MediaScanFixture.h"
#include "tests/support/StandInServerFixture.h"

namespace fs = boost::filesystem;
using zarn_test::HasLogLine;
using zarn_test::HasLogLineContaining;
using zarn_test::MediaScanTest;

namespace
{
using Hints = std::map<std::string, std::string>;

// One step of filing a folder's movies: a file filed with its hints (moved
// first from another path, when one is named), the media of a file destroyed
// or marked deleted, or the next scan, with a filing of its own.
struct FilingStep
{
  enum Kind
  {
    File,
    Destroy,
    DestroySoftly,
    NextScan
  } kind;
  std::string path;
  Hints hints;
  std::string movedFrom;
};

FilingStep Filed(const std::string& path, const Hints& hints, const std::string& movedFrom = "")
{
  return {FilingStep::File, path, hints, movedFrom};
}

// The files still filed, as sets of the files of one movie.
using Movies = std::set<std::set<std::string>>;

class MediaItemAssimilationTest : public MediaScanTest
{
protected:
  void useSection(int sectionType, bool scannedBefore = true)
  {
    int id = addSection(sectionType, scannedBefore ? "2020-01-01 00:00:00" : "");
    section = LibrarySection::Find(db, id);
    ASSERT_TRUE(section);
    root = disk.file("S" + std::to_string(id));
    fs::create_directories(root);
    location = addLocation(id, root);
    takeQueued();
  }

  MediaItemPtr scanned(const std::vector<std::string>& relPaths)
  {
    auto item = std::make_shared<MediaItem>();
    item->librarySectionId = section->id;
    item->sectionLocationId = location;
    for (const std::string& relPath : relPaths)
      item->mediaParts.push_back(std::make_shared<MediaPart>(relPath, root + "/" + relPath));
    return item;
  }

  // One object through the door, as a scanner hands it: the hints stored as
  // the scanners store them.
  // Through the filing, when one is given, as the walk hands it on; else
  // straight, as outside a scan.
  MediaItemPtr assimilate(const std::vector<std::string>& relPaths, std::map<std::string, std::string> hints,
                          int metadataType = 1, WalkFiling* filing = nullptr)
  {
    MediaItemPtr item = scanned(relPaths);
    hints.emplace("type", metadataType == 4 ? "Episode" : metadataType == 13 ? "Photo" : "Movie");
    Scanner::ApplyHintsToMediaItem(item, hints);
    newItemID = -2;
    if (filing)
      return filing->assimilate(db, section, "Dir", item, hints, metadataType, newItemID);
    return MediaItem::AssimilateMediaItem(db, section, "Dir", item, hints, metadataType, newItemID, nullptr, nullptr);
  }

  std::string file(const std::string& relPath, char seed = 'a')
  {
    return writeFile(fs::path(root).filename().string() + "/" + relPath, 70000, seed);
  }

  std::vector<PendingAnalysis> takeQueued() { return AnalysisQueue::Background().takePending(); }

  int mediaOf(const std::string& relPath)
  {
    return std::stoi(value("select media_item_id from media_parts where file='" + root + "/" + relPath + "'"));
  }

  int metadataOf(int media)
  {
    return std::stoi(value("select metadata_item_id from media_items where id=" + std::to_string(media)));
  }

  int rows(const std::string& sql) { return std::stoi(value("select count(*) from " + sql)); }

  // Takes the steps into a movie section of their own: through a filing per
  // scan, as the walk hands each file on, or through none, as outside a scan.
  Movies fileSteps(const std::vector<FilingStep>& steps, bool throughFilings)
  {
    useSection(1);
    auto filing = std::make_unique<WalkFiling>();
    char seed = 'a';
    for (const FilingStep& step : steps)
    {
      switch (step.kind)
      {
      case FilingStep::File:
        if (!step.movedFrom.empty())
        {
          fs::create_directories(fs::path(root + "/" + step.path).parent_path());
          fs::rename(root + "/" + step.movedFrom, root + "/" + step.path);
        }
        else if (!fs::exists(root + "/" + step.path))
        {
          file(step.path, seed++);
        }
        assimilate({step.path}, step.hints, 1, throughFilings ? filing.get() : nullptr);
        break;
      case FilingStep::Destroy: MediaItem::Destroy(db, mediaOf(step.path)); break;
      case FilingStep::DestroySoftly: MediaItem::DestroySoftly(db, mediaOf(step.path)); break;
      case FilingStep::NextScan: filing = std::make_unique<WalkFiling>(); break;
      }
    }

    std::map<int, std::set<std::string>> filesByMovie;
    soci::rowset<soci::row> filed =
      (db.get()->prepare << "select media_items.metadata_item_id, media_parts.file from media_parts "
                            "join media_items on media_items.id=media_parts.media_item_id "
                            "where media_items.library_section_id=:section and media_items.deleted_at is null",
       soci::use(section->id));
    for (const soci::row& row : filed)
      filesByMovie[row.get<int>(0)].insert(row.get<std::string>(1).substr(root.size() + 1));
    Movies movies;
    for (const auto& movie : filesByMovie)
      movies.insert(movie.second);
    return movies;
  }

  zarn_test::StandInServer server;
  std::shared_ptr<LibrarySection> section;
  std::string root;
  int location = -1;
  int newItemID = -2;
};
} // namespace

TEST_F(MediaItemAssimilationTest, AnObjectWithoutPartsIsAnnouncedAndIgnored)
{
  useSection(1);
  testing::internal::CaptureStderr();
  MediaItemPtr result = assimilate({}, {{"name", "Lost"}, {"year", "1999"}});
  std::string gui = testing::internal::GetCapturedStderr();

  EXPECT_FALSE(result);
  EXPECT_EQ(-1, newItemID);
  EXPECT_NE(std::string::npos, gui.find("GUI: Scanning Lost (1999)\n"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "      * Scanning Lost (1999)"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "The scanned media item Lost (1999) had no parts, ignoring."));
  EXPECT_TRUE(takeQueued().empty());
}

TEST_F(MediaItemAssimilationTest, ANewFileBecomesAMovieAndARescanReusesItWithoutQueueing)
{
  useSection(1, false);
  std::string path = file("Film (2001).mkv");
  fs::last_write_time(path, 1500000000);

  EXPECT_FALSE(assimilate({"Film (2001).mkv"}, {{"name", "Film"}, {"year", "2001"}}));
  ASSERT_GT(newItemID, 0);
  int media = mediaOf("Film (2001).mkv");
  EXPECT_EQ(newItemID, metadataOf(media));
  EXPECT_EQ("Film", value("select title from metadata_items where id=" + std::to_string(newItemID)));
  // A section's first scan dates the item by its file.
  EXPECT_NE(std::string::npos,
            value("select extra_data from metadata_items where id=" + std::to_string(newItemID))
              .find("firstScanAddedAt=1500000000"));
  auto queued = takeQueued();
  ASSERT_EQ(1u, queued.size());
  EXPECT_EQ(media, queued[0].mediaItemId);
  EXPECT_EQ(1, queued[0].metadataType);

  // Analysed since, and scanned again unchanged.
  run("update media_items set container='mkv' where id=" + std::to_string(media));
  run("insert into media_streams (media_item_id, media_part_id, stream_type_id, channels) select media_item_id, id, "
      "2, 2 from media_parts where media_item_id=" +
      std::to_string(media));
  MediaItemPtr again = assimilate({"Film (2001).mkv"}, {{"name", "Film"}, {"year", "2001"}});
  ASSERT_TRUE(again);
  EXPECT_EQ(media, again->id);
  EXPECT_EQ(-1, newItemID);
  EXPECT_TRUE(takeQueued().empty());
}

TEST_F(MediaItemAssimilationTest, ASectionScannedBeforeRecordsNoFirstScanTimeAndIndexingFollowsTheSettings)
{
  useSection(1);
  ASSERT_TRUE(Preferences::Get().setStringValue("GenerateBIFBehavior", "asap"));
  ASSERT_EQ("asap", Preferences::Get().getStringValue("GenerateBIFBehavior"));
  file("a.mkv", 'a');
  file("b.mkv", 'b');
  assimilate({"a.mkv"}, {{"name", "A"}, {"year", "2001"}});
  EXPECT_EQ(std::string::npos, value("select ifnull(extra_data,'') from metadata_items where id=" +
                                     std::to_string(newItemID))
                                 .find("firstScanAddedAt"));
  section->extraDataMap.set("pr", "enableBIFGeneration", "0");
  assimilate({"b.mkv"}, {{"name", "B"}, {"year", "2001"}});
  Preferences::Get().clearValue("GenerateBIFBehavior");

  auto queued = takeQueued();
  ASSERT_EQ(2u, queued.size());
  EXPECT_TRUE(queued[0].generateIndex);
  EXPECT_FALSE(queued[1].generateIndex);
}

TEST_F(MediaItemAssimilationTest, ARenamedFileKeepsItsItemStreamsAndStreamChoices)
{
  useSection(1);
  file("Old Name.mkv");
  assimilate({"Old Name.mkv"}, {{"name", "Film"}, {"year", "2001"}});
  int media = mediaOf("Old Name.mkv");
  int movie = metadataOf(media);
  int part = std::stoi(value("select id from media_parts where media_item_id=" + std::to_string(media)));
  int stream = addStream(part, media, 2);
  addPartSetting(part, 1, stream);
  takeQueued();

  fs::rename(root + "/Old Name.mkv", root + "/New Name.mkv");
  MediaItemPtr result = assimilate({"New Name.mkv"}, {{"name", "Film"}, {"year", "2001"}});

  ASSERT_TRUE(result);
  EXPECT_EQ(media, result->id);
  EXPECT_EQ(-1, newItemID);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_INFO,
                         "Part rename detected [" + root + "/Old Name.mkv] was renamed [" + root + "/New Name.mkv]"));
  EXPECT_EQ(movie, metadataOf(media));
  EXPECT_EQ(root + "/New Name.mkv", value("select file from media_parts where id=" + std::to_string(part)));
  EXPECT_EQ(1, rows("media_streams where id=" + std::to_string(stream) + " and media_part_id=" + std::to_string(part)));
  EXPECT_EQ(std::to_string(stream),
            value("select selected_audio_stream_id from media_part_settings where media_part_id=" +
                  std::to_string(part)));
}

TEST_F(MediaItemAssimilationTest, ACopyIsScannedAsMediaOfItsOwn)
{
  useSection(1);
  file("a.mkv");
  assimilate({"a.mkv"}, {{"name", "Film"}, {"year", "2001"}});
  fs::copy_file(root + "/a.mkv", root + "/copy.mkv");

  EXPECT_FALSE(assimilate({"copy.mkv"}, {{"name", "Film"}, {"year", "2001"}}));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING,
                         "Duplicate media part detected [" + root + "/a.mkv], but we'll scan it anyway."));
  EXPECT_NE(mediaOf("a.mkv"), mediaOf("copy.mkv"));
}

// What matching learns of a content's stored copies is kept by the filing of
// one scan: the next scan, with a filing of its own, reads the copies again.
// A copy that was there for the first scan and is gone for the second is
// then the second's file moved, not the first copy of a duplicate.
TEST_F(MediaItemAssimilationTest, TwoScansDoNotShareWhatMatchingLearntOfCopies)
{
  useSection(1);
  const std::map<std::string, std::string> film = {{"name", "Film"}, {"year", "2001"}};
  file("a.mkv");
  assimilate({"a.mkv"}, film);
  const int media = mediaOf("a.mkv");
  const int part = std::stoi(value("select id from media_parts where media_item_id=" + std::to_string(media)));

  WalkFiling firstScan;
  fs::copy_file(root + "/a.mkv", root + "/copy.mkv");
  EXPECT_FALSE(assimilate({"copy.mkv"}, film, 1, &firstScan));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING,
                         "Duplicate media part detected [" + root + "/a.mkv], but we'll scan it anyway."));

  fs::copy_file(root + "/a.mkv", root + "/moved.mkv");
  fs::remove(root + "/a.mkv");
  WalkFiling secondScan;
  MediaItemPtr result = assimilate({"moved.mkv"}, film, 1, &secondScan);
  ASSERT_TRUE(result);
  EXPECT_EQ(media, result->id);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_INFO,
                         "Part rename detected [" + root + "/a.mkv] was renamed [" + root + "/moved.mkv]"));
  EXPECT_EQ(root + "/moved.mkv", value("select file from media_parts where id=" + std::to_string(part)));
}

TEST_F(MediaItemAssimilationTest, VersionsOfAMovieInOneFolderAreMediaItemsOfOneMovie)
{
  useSection(1);
  const std::string hd = "Avatar (2009)/Avatar (2009) - 1080p.mkv", uhd = "Avatar (2009)/Avatar (2009) - 2160p.mkv";
  file(hd, 'a');
  file(uhd, 'b');
  const std::map<std::string, std::string> hints = {{"name", "Avatar"}, {"year", "2009"}};
  assimilate({hd}, hints);
  const int movie = newItemID;
  ASSERT_GT(movie, 0);
  // The agents renamed it since: the scanner's names decide, not the title.
  run("update metadata_items set title='Avatar: Extended' where id=" + std::to_string(movie));
  assimilate({uhd}, hints);

  EXPECT_EQ(movie, newItemID);
  EXPECT_NE(mediaOf(hd), mediaOf(uhd));
  EXPECT_EQ(movie, metadataOf(mediaOf(uhd)));
  EXPECT_EQ("2", value("select media_item_count from metadata_items where id=" + std::to_string(movie)));
  EXPECT_EQ("Avatar: Extended", value("select title from metadata_items where id=" + std::to_string(movie)));
  EXPECT_EQ(1, rows("metadata_items where metadata_type=1"));
  EXPECT_EQ(2u, takeQueued().size());
  // Both parts in their folder's row, which an unchanged re-scan then skips.
  const std::string folderOf = "select ifnull(directory_id, 'none') from media_parts where file='" + root + "/";
  EXPECT_EQ(value(folderOf + hd + "'"), value(folderOf + uhd + "'"));
  EXPECT_EQ("Avatar (2009)", value("select path from directories where id=(" + folderOf + uhd + "')"));

  // Scanned again, both stay what they are; a version an earlier build filed
  // without its folder's row takes that row, not the root's.
  run("update media_parts set directory_id=null where file='" + root + "/" + uhd + "'");
  assimilate({hd}, hints);
  assimilate({uhd}, hints);
  EXPECT_EQ(1, rows("metadata_items where metadata_type=1"));
  EXPECT_EQ(movie, metadataOf(mediaOf(uhd)));
  EXPECT_EQ(value(folderOf + hd + "'"), value(folderOf + uhd + "'"));

  // One version gone, the movie stays with the other.
  MediaItem::Destroy(db, mediaOf(uhd));
  EXPECT_EQ("1", value("select media_item_count from metadata_items where id=" + std::to_string(movie)));
  EXPECT_EQ(movie, metadataOf(mediaOf(hd)));
}

TEST_F(MediaItemAssimilationTest, OnlyAMovieNamedAlikeInTheSameFolderTakesANewVersion)
{
  useSection(1);
  struct Case
  {
    std::string first, second;
    std::map<std::string, std::string> secondHints;
  };
  const std::map<std::string, std::string> dune = {{"name", "Dune"}, {"year", "1984"}};
  const Case cases[] = {
    // Another year is another film.
    {"A/Dune (1984).mkv", "A/Dune (2021).mkv", {{"name", "Dune"}, {"year", "2021"}}},
    // The same name in another folder is another copy, kept apart.
    {"B/Dune (1984).mkv", "C/Dune (1984).mkv", dune},
    // Another name beside it.
    {"D/Dune (1984).mkv", "D/Dune Messiah.mkv", {{"name", "Dune Messiah"}}},
    // The same name without a year.
    {"E/Dune (1984).mkv", "E/Dune.mkv", {{"name", "Dune"}}},
  };
  char seed = 'a';
  for (const Case& c : cases)
  {
    file(c.first, seed++);
    file(c.second, seed++);
    assimilate({c.first}, dune);
    const int first = newItemID;
    assimilate({c.second}, c.secondHints);
    EXPECT_GT(newItemID, 0) << c.second;
    EXPECT_NE(first, newItemID) << c.second;
    EXPECT_EQ(newItemID, metadataOf(mediaOf(c.second))) << c.second;
    EXPECT_EQ("1", value("select media_item_count from metadata_items where id=" + std::to_string(first)))
      << c.second;
  }
}

// A scan's filing finds the version beside a new movie through its index of
// the folder's movies: whatever the scan meets, it must find what reading the
// folder for each new movie finds (outside a scan). Each case is the library
// both give.
TEST_F(MediaItemAssimilationTest, AScansFilingFindsTheVersionsThatReadingTheFolderFinds)
{
  const Hints dune = {{"name", "Dune"}, {"year", "1984"}}, dune2021 = {{"name", "Dune"}, {"year", "2021"}},
              heat = {{"name", "Heat"}, {"year", "1995"}};
  auto amelie = [](const std::string& name) { return Hints{{"name", name}, {"year", "2001"}}; };
  const FilingStep nextScan{FilingStep::NextScan, "", {}, ""};

  // More folders than the filing keeps, one after the other, then the first
  // again.
  std::vector<FilingStep> manyFolders = {Filed("F/Dune.mkv", dune), Filed("F/Heat.mkv", heat)};
  Movies manyFoldersFiled = {{"F/Dune.mkv", "F/Dune - 1080p.mkv"}, {"F/Heat.mkv"}};
  for (std::size_t i = 1; i <= FolderMovieIndex::kFoldersKept; ++i)
  {
    const std::string folder = "F" + std::to_string(i) + "/";
    manyFolders.push_back(Filed(folder + "Heat.mkv", heat));
    manyFolders.push_back(Filed(folder + "Heat - 1080p.mkv", heat));
    manyFoldersFiled.insert({folder + "Heat.mkv", folder + "Heat - 1080p.mkv"});
  }
  manyFolders.push_back(Filed("F/Dune - 1080p.mkv", dune));

  struct Case
  {
    const char* name;
    std::vector<FilingStep> steps;
    Movies filed;
  };
  const Case cases[] = {
    {"versions and other films in one folder",
     {Filed("A/Dune - 1080p.mkv", dune), Filed("A/Dune - 2160p.mkv", dune), Filed("A/Heat.mkv", heat),
      Filed("A/Dune (2021).mkv", dune2021), Filed("A/Dune - 720p.mkv", dune)},
     {{"A/Dune - 1080p.mkv", "A/Dune - 2160p.mkv", "A/Dune - 720p.mkv"}, {"A/Heat.mkv"}, {"A/Dune (2021).mkv"}}},
    // The scanner's names are compared as they are: no case or accent is
    // folded.
    {"names apart by case or accents",
     {Filed("A/Amélie.mkv", amelie("Amélie")), Filed("A/Amelie.mkv", amelie("Amelie")),
      Filed("A/AMÉLIE.mkv", amelie("AMÉLIE")), Filed("A/amélie.mkv", amelie("amélie")),
      Filed("A/Amélie - 1080p.mkv", amelie("Amélie"))},
     {{"A/Amélie.mkv", "A/Amélie - 1080p.mkv"}, {"A/Amelie.mkv"}, {"A/AMÉLIE.mkv"}, {"A/amélie.mkv"}}},
    {"a folder scanned again",
     {Filed("A/Dune.mkv", dune), Filed("A/Heat.mkv", heat), nextScan, Filed("A/Dune - 1080p.mkv", dune),
      Filed("A/Dune.mkv", dune), Filed("A/Heat - 2160p.mkv", heat)},
     {{"A/Dune.mkv", "A/Dune - 1080p.mkv"}, {"A/Heat.mkv", "A/Heat - 2160p.mkv"}}},
    {"a movie destroyed and filed again in one scan",
     {Filed("A/Dune.mkv", dune), Filed("A/Heat.mkv", heat), {FilingStep::Destroy, "A/Dune.mkv", {}, ""},
      Filed("A/Dune - 1080p.mkv", dune), Filed("A/Dune.mkv", dune)},
     {{"A/Dune.mkv", "A/Dune - 1080p.mkv"}, {"A/Heat.mkv"}}},
    {"media marked deleted, revived by the scan",
     {Filed("A/Dune.mkv", dune), {FilingStep::DestroySoftly, "A/Dune.mkv", {}, ""}, nextScan,
      Filed("A/Heat.mkv", heat), Filed("A/Heat - 1080p.mkv", heat), Filed("A/Dune.mkv", dune),
      Filed("A/Dune - 1080p.mkv", dune)},
     {{"A/Dune.mkv", "A/Dune - 1080p.mkv"}, {"A/Heat.mkv", "A/Heat - 1080p.mkv"}}},
    {"a movie moved into the folder during the scan",
     {Filed("B/Dune.mkv", dune), nextScan, Filed("A/Heat.mkv", heat), Filed("A/Heat - 1080p.mkv", heat),
      Filed("A/Dune.mkv", dune, "B/Dune.mkv"), Filed("A/Dune - 1080p.mkv", dune)},
     {{"A/Dune.mkv", "A/Dune - 1080p.mkv"}, {"A/Heat.mkv", "A/Heat - 1080p.mkv"}}},
    {"a movie moved out of the folder during the scan",
     {Filed("A/Dune.mkv", dune), Filed("A/Heat.mkv", heat), nextScan, Filed("A/Heat - 1080p.mkv", heat),
      Filed("B/Dune.mkv", dune, "A/Dune.mkv"), Filed("A/Dune - 1080p.mkv", dune)},
     {{"B/Dune.mkv"}, {"A/Dune - 1080p.mkv"}, {"A/Heat.mkv", "A/Heat - 1080p.mkv"}}},
    {"a movie renamed by its hints during the scan",
     {Filed("A/Dune.mkv", dune), Filed("A/Heat.mkv", heat), nextScan, Filed("A/Heat - 1080p.mkv", heat),
      Filed("A/Dune.mkv", dune2021), Filed("A/Dune - 1984 cut.mkv", dune), Filed("A/Dune - 2160p.mkv", dune2021)},
     {{"A/Dune.mkv", "A/Dune - 2160p.mkv"}, {"A/Dune - 1984 cut.mkv"}, {"A/Heat.mkv", "A/Heat - 1080p.mkv"}}},
    {"a folder looked up again after more folders than are kept", manyFolders, manyFoldersFiled},
  };
  for (const Case& c : cases)
    for (bool throughFilings : {true, false})
      EXPECT_EQ(c.filed, fileSteps(c.steps, throughFilings))
        << c.name << (throughFilings ? ", through the scans' filings" : ", outside a scan");
}

// Regression: each new movie of a folder read and parsed the stored hints of
// every movie filed in the folder before it, so that a folder's first scan
// grew with the square of its movies. Through the scan's filing, what a new
// movie reads of the library does not grow with the movies beside it.
TEST_F(MediaItemAssimilationTest, RegressionEachNewMovieOfAFolderReadEveryMovieBesideIt)
{
  useSection(1);
  WalkFiling filing;
  constexpr int kMovies = 60;
  std::vector<int> rowsRead;
  for (int i = 0; i < kMovies; ++i)
  {
    const std::string title = "Film " + std::string(1, static_cast<char>('A' + i % 26)) + std::to_string(i);
    const std::string path = "All/" + title + " (2001).mkv";
    file(path, static_cast<char>('A' + i));
    zarn_test::StatementCounter rows(db, zarn_test::StatementCounter::Rows);
    assimilate({path}, {{"name", title}, {"year", "2001"}}, 1, &filing);
    ASSERT_GT(newItemID, 0) << path;
    rowsRead.push_back(rows.count());
  }
  // The folder's movies are read by the first look-ups; from there on each
  // new movie reads what the one before it read.
  const int third = kMovies / 3;
  const int middle = std::accumulate(rowsRead.begin() + third, rowsRead.begin() + 2 * third, 0);
  const int last = std::accumulate(rowsRead.begin() + 2 * third, rowsRead.end(), 0);
  EXPECT_EQ(middle, last);
}

TEST_F(MediaItemAssimilationTest, AChangedYearMakesANewMovieAndDestroysTheOldMedia)
{
  useSection(1);
  file("Film.mkv");
  assimilate({"Film.mkv"}, {{"name", "Film"}, {"year", "2001"}});
  int oldMedia = mediaOf("Film.mkv");
  int oldMovie = metadataOf(oldMedia);
  takeQueued();

  MediaItemPtr result = assimilate({"Film.mkv"}, {{"name", "Film"}, {"year", "2002"}});

  EXPECT_FALSE(result);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Hint year didn't match ('2002' != '2001') for DB media item " +
                                              std::to_string(oldMedia)));
  ASSERT_GT(newItemID, 0);
  EXPECT_NE(oldMovie, newItemID);
  int newMedia = mediaOf("Film.mkv");
  EXPECT_NE(oldMedia, newMedia);
  EXPECT_EQ(newItemID, metadataOf(newMedia));
  EXPECT_EQ(0, rows("media_items where id=" + std::to_string(oldMedia)));
  EXPECT_EQ(0, rows("metadata_items where id=" + std::to_string(oldMovie)));
  EXPECT_EQ("2002", value("select year from metadata_items where id=" + std::to_string(newItemID)));
  ASSERT_EQ(1u, takeQueued().size());
}

// The scan removes at its end what no assimilation handed back: a failure
// must hand back the stored item it had matched.
TEST_F(MediaItemAssimilationTest, AFailureAfterAStoredItemWasMatchedStillCountsItAsSeen)
{
  useSection(1);
  file("Film.mkv");
  assimilate({"Film.mkv"}, {{"name", "Film"}, {"year", "2001"}});
  int media = mediaOf("Film.mkv");
  fs::last_write_time(root + "/Film.mkv", fs::last_write_time(root + "/Film.mkv") + 60);

  run("create trigger fail_part_update before update on media_parts begin select raise(abort, 'disk on fire'); end");
  MediaItemPtr result = assimilate({"Film.mkv"}, {{"name", "Film"}, {"year", "2001"}});
  run("drop trigger fail_part_update");

  ASSERT_TRUE(result);
  EXPECT_EQ(media, result->id);
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Exception assimilating media item in Dir: "));
}

TEST_F(MediaItemAssimilationTest, AFailedReplacementKeepsTheMediaItWasToReplace)
{
  useSection(1);
  file("Film.mkv");
  assimilate({"Film.mkv"}, {{"name", "Film"}, {"year", "2001"}});
  int media = mediaOf("Film.mkv");

  // No server, no change stamp: the new item cannot be saved.
  server.stop();
  MediaItemPtr result = assimilate({"Film.mkv"}, {{"name", "Film"}, {"year", "2002"}});
  server.start();

  ASSERT_TRUE(result);
  EXPECT_EQ(media, result->id);
  EXPECT_EQ(-1, newItemID);
  EXPECT_EQ(1, rows("media_items where id=" + std::to_string(media)));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Exception assimilating media item in Dir: Unable to allocate a "
                                          "changestamp from the server"));

  // An object that cannot be filed under an item at all (a type no item is
  // made of) replaces nothing either.
  result = assimilate({"Film.mkv"}, {{"name", "Film"}, {"year", "2003"}}, 99);
  ASSERT_TRUE(result);
  EXPECT_EQ(media, result->id);
  EXPECT_EQ(1, rows("media_items where id=" + std::to_string(media)));
}

TEST_F(MediaItemAssimilationTest, AFailureBeforeMatchingEndedStillNamesTheStoredItemOfTheFile)
{
  useSection(1);
  file("Film.mkv");
  assimilate({"Film.mkv"}, {{"name", "Film"}, {"year", "2001"}});
  int media = mediaOf("Film.mkv");

  // Loading the matched item fails.
  run("alter table media_streams rename to media_streams_away");
  MediaItemPtr result = assimilate({"Film.mkv"}, {{"name", "Film"}, {"year", "2001"}});
  run("alter table media_streams_away rename to media_streams");

  ASSERT_TRUE(result);
  EXPECT_EQ(media, result->id);
}

TEST_F(MediaItemAssimilationTest, AFolderWalkKeepsInItsMapTheMediaWhoseAssimilationFailed)
{
  useSection(13);
  file("Trip/a.jpg", 'a');
  file("Trip/b.jpg", 'b');
  auto scanner = std::make_shared<NativePhotoScanner>("Zarn Photo Scanner", "en");
  SectionLocationPtr loc = SectionLocation::Find(db, location);

  auto walk = [&](std::map<int, bool>& mediaItems) {
    std::map<int, bool> directories = Dir::BuildSectionMap(db, section->id);
    ScannerOperation::DirectoryTimes times;
    WalkFiling filing;
    ScannerOperation operation(section, loc, scanner, false, filing);
    return operation.scan(db, &directories, &mediaItems, times, "");
  };
  std::map<int, bool> mediaItems;
  ASSERT_TRUE(walk(mediaItems));
  mediaItems = MediaItem::BuildSectionMap(db, section->id);
  ASSERT_EQ(2u, mediaItems.size());

  // The files changed, and storing the change fails: both are still seen.
  for (const char* name : {"/Trip/a.jpg", "/Trip/b.jpg"})
    fs::last_write_time(root + name, fs::last_write_time(root + name) + 60);
  run("create trigger fail_part_update before update on media_parts begin select raise(abort, 'disk on fire'); end");
  walk(mediaItems);
  run("drop trigger fail_part_update");

  EXPECT_TRUE(mediaItems.empty());
}

TEST_F(MediaItemAssimilationTest, TheSavesOfAFolderNewToTheLibraryTakeStampsAskedForAhead)
{
  auto scanner = std::make_shared<NativePhotoScanner>("Zarn Photo Scanner", "en");
  const char* const stampPath = "/library/changestamp";

  // The same three photos, in a folder whose row is already there and in one
  // the library has never seen: only the second is known to hold new items.
  // For each photo, the stamps asked for before its matching, quick analysis
  // and save began and once they were over, and in all, counted from the
  // start of the walk.
  std::map<bool, std::vector<size_t>> askedBefore;
  std::map<bool, std::vector<size_t>> askedAfter;
  std::map<bool, size_t> askedInAll;
  const std::vector<size_t> expectedBeforeInTheNewFolder{2, 4, 4};
  const std::vector<size_t> expectedAfterInTheNewFolder{3, 4, 4};
  for (bool folderKnown : {true, false})
  {
    SCOPED_TRACE(folderKnown ? "known folder" : "new folder");
    useSection(13);
    for (char seed : {'a', 'b', 'c'})
      file(std::string("Trip/") + seed + ".jpg", seed);
    if (folderKnown)
    {
      ASSERT_TRUE(Dir::FindOrCreateRecursively(db, section->id, "Trip"));
    }
    const size_t asked = server.requestsTo(stampPath).size();
    std::vector<size_t>& before = askedBefore[folderKnown];
    std::vector<size_t>& after = askedAfter[folderKnown];

    // The program's filing, with the stamps counted before and after each
    // assimilation.
    struct CountingFiling : WalkFiling
    {
      std::function<void()> beforeEach;
      std::function<void()> afterEach;
      MediaItemPtr assimilate(const Database& d, const std::shared_ptr<LibrarySection>& s, const std::string& rd,
                              const MediaItemPtr& item, const std::map<std::string, std::string>& hints, int type,
                              int& newId) override
      {
        beforeEach();
        MediaItemPtr stored = WalkFiling::assimilate(d, s, rd, item, hints, type, newId);
        afterEach();
        return stored;
      }
    } filing;
    filing.beforeEach = [&] {
      // A stamp asked for ahead is on its way: give it the time to arrive.
      if (!folderKnown && before.size() < expectedBeforeInTheNewFolder.size())
        server.waitForRequests(stampPath, asked + expectedBeforeInTheNewFolder[before.size()]);
      before.push_back(server.requestsTo(stampPath).size() - asked);
    };
    filing.afterEach = [&] {
      if (!folderKnown && after.size() < expectedAfterInTheNewFolder.size())
        server.waitForRequests(stampPath, asked + expectedAfterInTheNewFolder[after.size()]);
      after.push_back(server.requestsTo(stampPath).size() - asked);
    };
    std::map<int, bool> directories = Dir::BuildSectionMap(db, section->id);
    std::map<int, bool> mediaItems;
    ScannerOperation::DirectoryTimes times;
    ScannerOperation operation(section, SectionLocation::Find(db, location), scanner, false, filing);
    const bool scanned = operation.scan(db, &directories, &mediaItems, times, "");

    ASSERT_TRUE(scanned);
    EXPECT_EQ(3, rows("media_items where library_section_id=" + std::to_string(section->id)));
    askedInAll[folderKnown] = server.requestsTo(stampPath).size() - asked;
  }
  // The known folder asks as each save comes: the album's and the first
  // photo's, then one per photo. The new one keeps two asked ahead while
  // that many saves are certain to come (one per photo still to file), and
  // asks again as soon as a save took one, so that the next photo's stamp is
  // on its way while this one is still filed.
  EXPECT_EQ((std::vector<size_t>{0, 2, 3}), askedBefore[true]);
  EXPECT_EQ((std::vector<size_t>{2, 3, 4}), askedAfter[true]);
  EXPECT_EQ(expectedBeforeInTheNewFolder, askedBefore[false]);
  EXPECT_EQ(expectedAfterInTheNewFolder, askedAfter[false]);
  // One stamp per save either way: none asked for ahead was left unused.
  EXPECT_EQ(4u, askedInAll[true]);
  EXPECT_EQ(4u, askedInAll[false]);
}
