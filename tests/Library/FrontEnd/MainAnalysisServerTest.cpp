// What analysis finds in the media reaches the items, through the built
// program as a user runs it: scan (which analyses new files in the
// background), then --analyze of the section. Photos of several makes get
// their camera tags, a movie gets its chapters (with one image each when the
// scan's analysis draws them), and what the agent said about the chapters
// mixes with what the file says.
#include <map>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "tests/Library/ProgramFixture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"
#include "XmlUtils.h"

namespace fs = boost::filesystem;
using namespace zarn_test;

namespace
{
const int kMovies = 1;
const int kPhotos = 2;

class ProgramAnalysisTest : public ProgramTest
{
protected:
  void SetUp() override
  {
    ProgramTest::SetUp();
    // The scanner modules as the build installs them.
    fs::create_directory_symlink(std::string(ZARN_BINARY_DIR) + "/Resources/Plug-ins",
                                 m_sandbox.resourcesDir() + "/Plug-ins");
    prepareLibrary("insert into library_sections (id, name, name_sort, section_type, agent, language, scanner) values "
                   "(1, 'Films', 'Films', 1, 'agent.films', 'en', 'Zarn Movie Scanner'), "
                   "(2, 'Photos', 'Photos', 13, 'vud.udozadi.dorevu.reve', 'xn', 'Zarn Photo Scanner');"
                   "insert into section_locations (id, library_section_id, root_path) values (1, 1, '" +
                   m_media.file("Movies") + "'), (2, 2, '" + m_media.file("Photos") + "');");
    fs::create_directories(m_media.file("Movies"));
    fs::create_directories(m_media.file("Photos"));
  }

  void addMovie(const std::string& fixture, const std::string& name)
  {
    const fs::path target = fs::path(m_media.file("Movies")) / name / (name + ".mkv");
    fs::create_directories(target.parent_path());
    fs::copy_file(MediaFixtures::Get().path(fixture), target);
  }

  // The fixture with every byte after its first cluster's head garbled: its
  // streams and chapters are still read, but no frame of it decodes. Its path.
  std::string addMovieThatDoesNotDecode(const std::string& fixture, const std::string& name)
  {
    std::string bytes = ReadBinaryFile(MediaFixtures::Get().path(fixture));
    const std::size_t cluster = bytes.find("\x1F\x43\xB6\x75");
    EXPECT_NE(std::string::npos, cluster) << fixture;
    for (std::size_t i = cluster + 64; cluster != std::string::npos && i < bytes.size(); ++i)
      bytes[i] = static_cast<char>(i * 7 + 3);
    const std::string path = m_media.file("Movies/" + name + "/" + name + ".mkv");
    fs::create_directories(fs::path(path).parent_path());
    WriteBinaryFile(path, bytes);
    return path;
  }

  void addPhoto(const std::string& fixture, const std::string& name)
  {
    const fs::path target = fs::path(m_media.file("Photos")) / "2024" / name;
    fs::create_directories(target.parent_path());
    fs::copy_file(MediaFixtures::Get().path(fixture), target);
  }

  // A run of the program that must succeed.
  std::string program(const std::vector<std::string>& args)
  {
    const Outcome outcome = RunProgram(args);
    EXPECT_EQ(0, outcome.status) << Joined(args);
    return outcome.out;
  }

  void scanAndAnalyze(int section)
  {
    program({"--scan", "-c", std::to_string(section)});
    program({"--analyze", "-c", std::to_string(section)});
  }

  // The metadata item of a media file, by the file's name.
  std::string itemOf(const std::string& fileName)
  {
    return libraryValue("select media_items.metadata_item_id from media_items join media_parts on "
                        "media_parts.media_item_id=media_items.id where media_parts.file like '%/" +
                        fileName + "'");
  }

  // The item's tags of one type as "name:value" (a value of -1 is stored as
  // NULL), comma-separated; "" when none.
  std::string tagsOf(const std::string& item, int tagType)
  {
    const std::string text =
        libraryValue("select group_concat(tag || ':' || coalesce(tag_value, -1), ',') from (select tags.tag, tags.tag_value from "
                     "taggings join tags on tags.id=taggings.tag_id where taggings.metadata_item_id=" +
                     item + " and tags.tag_type=" + std::to_string(tagType) + " order by taggings.\"index\")");
    return text == "NULL" ? "" : text;
  }

  // The item's chapters as "index|title|start|end|thumb" lines.
  std::string chaptersOf(const std::string& item)
  {
    return libraryValue("select group_concat(line, char(10)) from (select taggings.\"index\" || '|' || tags.tag || "
                        "'|' || taggings.time_offset || '|' || taggings.end_time_offset || '|' || "
                        "coalesce(taggings.thumb_url, '') as line from taggings join tags on "
                        "tags.id=taggings.tag_id where tags.tag_type=9 and taggings.metadata_item_id=" +
                        item + " order by taggings.\"index\")");
  }

  // Everything a re-analysis must leave alone: the taggings as stored and
  // the item rows with their change stamps.
  std::string snapshot()
  {
    return libraryValue("select group_concat(line, char(10)) from (select id || '|' || tag_id || '|' || "
                        "taggings.\"index\" || '|' || coalesce(time_offset, '') || '|' || "
                        "coalesce(thumb_url, '') || '|' || coalesce(extra_data, '') as line from taggings "
                        "order by id)") +
           "\n" +
           libraryValue("select group_concat(line, char(10)) from (select id || '|' || changed_at || '|' || "
                        "coalesce(extra_data, '') as line from metadata_items order by id)");
  }

  // The chapter images in the media bundles, by file name, with their times.
  std::map<std::string, std::time_t> chapterImages()
  {
    std::map<std::string, std::time_t> images;
    const fs::path media = fs::path(m_sandbox.supportDir()) / "Zarn Media Server" / "Media";
    if (!fs::exists(media))
      return images;
    for (fs::recursive_directory_iterator it(media), end; it != end; ++it)
      if (it->path().parent_path().filename() == "Chapters")
        images[it->path().filename().string()] = fs::last_write_time(it->path());
    return images;
  }

  TempDir m_media;
  StandInServer m_server;
};
} // namespace

TEST_F(ProgramAnalysisTest, EveryPhotoThatNamesItsCameraGetsItsTags)
{
  const struct
  {
    const char* fixture;
    const char* make;
    const char* model;
    const char* lens;
  } cases[] = {
      // Lens named in the maker note only.
      {"camera-canon.jpg", "Canon:-1", "Canon EOS 80D:-1", "EF-S18-135mm f/3.5-5.6 IS USM:-1"},
      {"camera-panasonic.jpg", "Panasonic:-1", "DMC-GH2:-1", "LUMIX G VARIO 14-42/F3.5-5.6:-1"},
      // Lens named in the standard Exif field.
      {"camera-sony.jpg", "SONY:-1", "ILCE-7M3:-1", "FE 24-70mm F2.8 GM:-1"},
      {"camera-nikon.jpg", "Nikon:-1", "Nikon Z 6:-1", "NIKKOR Z 24-70mm f/4 S:-1"},
      {"camera-fujifilm.jpg", "Fujifilm:-1", "X-T3:-1", "XF16-55mmF2.8 R LM WR:-1"},
      {"camera-apple.jpg", "Apple:-1", "iPhone 12:-1", "iPhone 12 back dual wide camera 4.2mm f/1.6:-1"},
      {"camera-no-lens.jpg", "SONY:-1", "ILCE-6000:-1", ""},
      {"photo-plain.jpg", "", "", ""},
  };
  for (const auto& c : cases)
    addPhoto(c.fixture, c.fixture);
  scanAndAnalyze(kPhotos);

  for (const auto& c : cases)
  {
    const std::string item = itemOf(c.fixture);
    ASSERT_NE("none", item) << c.fixture;
    EXPECT_EQ(c.make, tagsOf(item, 200)) << c.fixture;
    EXPECT_EQ(c.model, tagsOf(item, 201)) << c.fixture;
    EXPECT_EQ(c.lens, tagsOf(item, 205)) << c.fixture;
  }
  // The photo's own ISO, not a rendering that scales low values.
  EXPECT_EQ("32:32", tagsOf(itemOf("camera-apple.jpg"), 204));
  for (int tagType : {202, 203, 204})
    EXPECT_EQ("", tagsOf(itemOf("photo-plain.jpg"), tagType)) << tagType;

  const std::string tree = program({"--tree", "-c", std::to_string(kPhotos)});
  EXPECT_NE(std::string::npos, tree.find("* Camera: Canon EOS 80D, EF-S18-135mm f/3.5-5.6 IS USM\n")) << tree;
  EXPECT_NE(std::string::npos, tree.find("* Camera: Apple iPhone 12, iPhone 12 back dual wide camera 4.2mm f/1.6, "
                                         "ISO 32\n"))
      << tree;

  // Analysing again finds the same and writes nothing.
  const std::string before = snapshot();
  program({"--analyze", "-c", std::to_string(kPhotos)});
  EXPECT_EQ(before, snapshot());
}

TEST_F(ProgramAnalysisTest, AMoviesChaptersReachItWithOneImageEach)
{
  // The server's setting that draws chapter images when media is added.
  ScopedEnv asap("ZARN_MEDIA_SERVER_DEFAULT_PREFERENCES", "GenerateChapterThumbBehavior=asap");
  addMovie("chapters-9s.mkv", "Tidewater (2011)");
  scanAndAnalyze(kMovies);

  const std::string item = itemOf("Tidewater (2011).mkv");
  const std::string media = libraryValue("select id from media_items where metadata_item_id=" + item);
  const std::string address = "/library/media/" + media + "/chapterImages/";
  EXPECT_EQ("1|Harbor at Dawn|0|3000|" + address + "1\n2|The Storm|3000|6000|" + address +
                "2\n3|Homecoming|6000|9000|" + address + "3",
            chaptersOf(item));
  // The source stays; the stale mark went with the drawing.
  EXPECT_EQ("1|0", libraryValue("select (extra_data like '%chapterSource=media%') || '|' || (extra_data like "
                                 "'%chapterImagesStale%') from metadata_items where id=" + item));
  const std::map<std::string, std::time_t> images = chapterImages();
  ASSERT_EQ(3u, images.size());
  EXPECT_EQ("chapter1.jpg", images.begin()->first);

  const std::string tree = program({"--tree", "-c", std::to_string(kMovies)});
  EXPECT_NE(std::string::npos,
            tree.find("    * Chapter 1: Harbor at Dawn (0:00:00.000-0:00:03.000) " + address + "1\n"))
      << tree;
  const std::string info = program({"--info", "-o", item});
  EXPECT_NE(std::string::npos, info.find("  * Chapter 3: Homecoming (0:00:06.000-0:00:09.000) " + address + "3\n"))
      << info;

  // Unchanged chapters: nothing written, no image drawn again.
  const std::string before = snapshot();
  program({"--analyze", "-c", std::to_string(kMovies)});
  EXPECT_EQ(before, snapshot());
  EXPECT_EQ(images, chapterImages());
}

// Chapter images come with media that a scan adds, when the server draws
// them then ("asap"); an analysis asked for draws none, whatever the
// setting: the generate action and the server's scheduled task draw them.
TEST_F(ProgramAnalysisTest, AnAnalysisOnRequestDrawsNoChapterImages)
{
  addMovie("chapters-9s.mkv", "Tidewater (2011)");
  program({"--scan", "-c", std::to_string(kMovies)});
  const std::string item = itemOf("Tidewater (2011).mkv");
  const std::string bare = "1|Harbor at Dawn|0|3000|\n2|The Storm|3000|6000|\n3|Homecoming|6000|9000|";
  EXPECT_EQ(bare, chaptersOf(item)) << "the scan's analysis without \"asap\"";
  for (const char* behaviour : {"scheduled", "asap"})
  {
    SCOPED_TRACE(behaviour);
    ScopedEnv preference("ZARN_MEDIA_SERVER_DEFAULT_PREFERENCES",
                         std::string("GenerateChapterThumbBehavior=") + behaviour);
    for (const std::vector<std::string>& analysis :
         {std::vector<std::string>{"--analyze", "-c", std::to_string(kMovies)},
          std::vector<std::string>{"--analyze", "--force", "-o", item}})
    {
      program(analysis);
      EXPECT_EQ(bare, chaptersOf(item)) << Joined(analysis);
      EXPECT_TRUE(chapterImages().empty()) << Joined(analysis);
    }
  }
}

// A forced analysis reads every photo again. The photo whose file now comes
// from another camera gets that camera's tags; the others' links stay the
// rows they were.
TEST_F(ProgramAnalysisTest, AForcedAnalysisRewritesOnlyTheTagsOfAPhotoWhoseCameraChanged)
{
  addPhoto("camera-canon.jpg", "swapped.jpg");
  addPhoto("camera-nikon.jpg", "kept.jpg");
  addPhoto("photo-plain.jpg", "plain.jpg");
  scanAndAnalyze(kPhotos);
  ASSERT_EQ("Canon:-1", tagsOf(itemOf("swapped.jpg"), 200));
  const auto links = [&](const std::string& item) {
    return libraryValue("select group_concat(id || ':' || tag_id) from (select id, tag_id from taggings where "
                        "metadata_item_id=" +
                        item + " order by id)");
  };
  const std::string kept = links(itemOf("kept.jpg"));
  ASSERT_NE("NULL", kept);

  fs::copy_file(MediaFixtures::Get().path("camera-sony.jpg"), m_media.file("Photos/2024/swapped.jpg"),
                fs::copy_options::overwrite_existing);
  program({"--analyze", "--force", "-c", std::to_string(kPhotos)});

  const std::string swapped = itemOf("swapped.jpg");
  EXPECT_EQ("SONY:-1", tagsOf(swapped, 200));
  EXPECT_EQ("ILCE-7M3:-1", tagsOf(swapped, 201));
  EXPECT_EQ("FE 24-70mm F2.8 GM:-1", tagsOf(swapped, 205));
  EXPECT_EQ(kept, links(itemOf("kept.jpg")));
  EXPECT_EQ("NULL", links(itemOf("plain.jpg")));
}

TEST_F(ProgramAnalysisTest, AFailedInspectionLeavesTheItemsTagsAndChapters)
{
  addMovie("chapters-9s.mkv", "Tidewater (2011)");
  addPhoto("camera-canon.jpg", "canon.jpg");
  scanAndAnalyze(kMovies);
  scanAndAnalyze(kPhotos);
  ASSERT_NE("", tagsOf(itemOf("canon.jpg"), 205));
  ASSERT_NE("NULL", chaptersOf(itemOf("Tidewater (2011).mkv")));
  const std::string before = snapshot();

  // The files turn unreadable under the same names.
  for (const std::string& path : {m_media.file("Movies/Tidewater (2011)/Tidewater (2011).mkv"),
                                  m_media.file("Photos/2024/canon.jpg")})
    WriteBinaryFile(path, std::string(4096, 'x'));
  program({"--analyze", "-c", std::to_string(kMovies)});
  program({"--analyze", "-c", std::to_string(kPhotos)});
  EXPECT_EQ(before, snapshot());
}

TEST_F(ProgramAnalysisTest, AgentChaptersMixWithTheTimesOfTheMedia)
{
  // The file's chapters are untitled ("Chapter N"), 3.1 s apart.
  addMovie("generic-chapters-9s.mkv", "Heat (1995)");
  program({"--scan", "-c", std::to_string(kMovies)});
  const std::string item = itemOf("Heat (1995).mkv");
  ASSERT_EQ("1||0|3100|\n2||3100|6200|\n3||6200|9000|", chaptersOf(item));

  // The agent's bundle brings titled chapters of its own times, as if the
  // item had had them before the file was analysed.
  {
    Database db;
    db.runTransaction(__FILE__, __LINE__, [&] {
      *db.get() << "delete from taggings where metadata_item_id=" + item;
    });
    MetadataItemPtr loaded = MetadataItem::Find(db, std::stoi(item));
    ASSERT_TRUE(loaded);
    loaded->extraDataMap.del("ma", "chapterSource");
    loaded->extraDataMap.del("pv", "chapterImagesStale");
    loaded->save(db);
    XmlDocument bundle("<Movie><chapters>"
                       "<item><title>Opening</title><start_time_offset>0</start_time_offset>"
                       "<end_time_offset>3000</end_time_offset></item>"
                       "<item><title>Heist</title><start_time_offset>3000</start_time_offset>"
                       "<end_time_offset>6000</end_time_offset></item>"
                       "<item><title>Getaway</title><start_time_offset>6000</start_time_offset>"
                       "<end_time_offset>9000</end_time_offset></item>"
                       "</chapters></Movie>",
                       false);
    ASSERT_TRUE(MetadataItem::Find(db, std::stoi(item))
                    ->loadChapters(db, bundle, MetadataItem::TAG_CHAPTERS, 9, "//chapters/item"));
  }
  ASSERT_EQ("1|Opening|0|3000|\n2|Heist|3000|6000|\n3|Getaway|6000|9000|", chaptersOf(item));

  // Analysis: the agent's titles, the file's times; the images of the
  // moved chapters are stale, and are left to the generate action.
  program({"--analyze", "-c", std::to_string(kMovies)});
  EXPECT_EQ("1|Opening|0|3100|\n2|Heist|3100|6200|\n3|Getaway|6200|9000|", chaptersOf(item));
  EXPECT_EQ("1|1", libraryValue("select (extra_data like '%chapterSource=mixed%') || '|' || (extra_data like "
                                 "'%chapterImagesStale%') from metadata_items where id=" + item));

  // The file's untitled chapters never take the agent's titles away.
  const std::string before = snapshot();
  program({"--analyze", "-c", std::to_string(kMovies)});
  EXPECT_EQ(before, snapshot());
}

// --generate once said "Generated new media" and ended with status 0 when no
// image was written (a video whose frames cannot be decoded): the failure is
// said on standard error, and the run fails; the other items still get theirs.
// Files that failed so were then told as the first one's "(and 2 more)",
// however they failed: they are counted, the first named, and the log names
// each.
TEST_F(ProgramAnalysisTest, GenerateSaysSoWhenNoImageCouldBeDrawn)
{
  addMovie("video.mkv", "Harbor (2001)");
  const std::string broken = addMovieThatDoesNotDecode("video.mkv", "Lanterns (2002)");
  const std::string garbage = m_media.file("Movies/Garbage (1998)/Garbage (1998).mkv");
  const std::string empty = m_media.file("Movies/Hollow (1999)/Hollow (1999).mkv");
  std::string bytes(65536, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  for (const auto& [path, content] : {std::pair{garbage, bytes}, std::pair{empty, std::string()}})
  {
    fs::create_directories(fs::path(path).parent_path());
    WriteBinaryFile(path, content);
  }
  program({"--scan", "-c", std::to_string(kMovies)});
  const std::string good = itemOf("Harbor (2001).mkv"), bad = itemOf("Lanterns (2002).mkv");
  ASSERT_NE("none", bad);

  const Outcome outcome = RunProgram(
    {"-g", "-o", bad + "," + itemOf("Garbage (1998).mkv") + "," + itemOf("Hollow (1999).mkv") + "," + good});
  EXPECT_EQ(1, outcome.status);
  EXPECT_EQ("Generated new media for Harbor.\n", outcome.out);
  EXPECT_EQ("Error: no image could be drawn from 3 media files (the first: " + broken +
              "); their images were not generated.\n"
              "Warning: a file holds no media that analysis can read (" +
              garbage + "); it is filed as its name reads, without streams.\n"
              "The log has the details: " +
              logFile() + "\n",
            outcome.err);
  for (const auto& [title, file] : {std::pair{"Lanterns", broken}, {"Garbage", garbage}, {"Hollow", empty}})
    EXPECT_TRUE(logHas(std::string("Failed to generate new media for ") + title + ": no image could be drawn from " +
                       file))
      << file;
  const std::string bundle = m_sandbox.supportDir() + "/Zarn Media Server/Media/localhost/";
  const std::string thumb = libraryValue("select user_thumb_url from metadata_items where id=" + good);
  ASSERT_EQ(0u, thumb.rfind("media://", 0)) << thumb;
  EXPECT_TRUE(fs::exists(bundle + thumb.substr(8)));
  EXPECT_EQ("", libraryValue("select coalesce(user_thumb_url, '') from metadata_items where id=" + bad));
}

// --generate --chapter-thumbs-only said "Generated new chapter thumbnails"
// and ended with status 0 whatever it made: also when no chapter image could
// be drawn (frames that do not decode), and for a movie without chapters.
TEST_F(ProgramAnalysisTest, ChapterImagesAreClaimedOnlyWhenDrawn)
{
  addMovie("chapters-9s.mkv", "Tidewater (2011)");
  const std::string broken = addMovieThatDoesNotDecode("chapters-9s.mkv", "Lanterns (2002)");
  addMovie("video.mkv", "Harbor (2001)");
  program({"--scan", "-c", std::to_string(kMovies)});
  const std::string lanterns = itemOf("Lanterns (2002).mkv");
  ASSERT_EQ("1|Harbor at Dawn|0|3000|\n2|The Storm|3000|6000|\n3|Homecoming|6000|9000|", chaptersOf(lanterns));

  const struct
  {
    const char* file;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
    {"Tidewater (2011).mkv", 0, "Generated new chapter thumbnails for Tidewater.\n", ""},
    {"Tidewater (2011).mkv", 0,
     "The chapter thumbnails of Tidewater are there already (--force draws them again).\n", ""},
    {"Lanterns (2002).mkv", 1, "",
     "Error: no image could be drawn from " + broken + "; its images were not generated.\nThe log has the "
     "details: " + logFile() + "\n"},
    {"Harbor (2001).mkv", 0, "Harbor has no chapters: there is no chapter thumbnail to generate.\n", ""},
  };
  for (const auto& c : cases)
  {
    const Outcome outcome = RunProgram({"-g", "--chapter-thumbs-only", "-o", itemOf(c.file)});
    EXPECT_EQ(c.status, outcome.status) << c.file;
    EXPECT_EQ(c.out, outcome.out) << c.file;
    EXPECT_EQ(c.err, outcome.err) << c.file;
    if (c.status != 0)
    {
      EXPECT_TRUE(logHas("Failed to generate chapter thumbnails for Lanterns: no image could be drawn from " + broken));
    }
  }
  std::size_t images = 0;
  for (fs::recursive_directory_iterator it(m_sandbox.supportDir() + "/Zarn Media Server/Media"), end; it != end; ++it)
    images += it->path().parent_path().filename() == "Chapters";
  EXPECT_EQ(3u, images) << "only Tidewater's three chapters have images";
  EXPECT_EQ("1|Harbor at Dawn|0|3000|\n2|The Storm|3000|6000|\n3|Homecoming|6000|9000|", chaptersOf(lanterns));
}
