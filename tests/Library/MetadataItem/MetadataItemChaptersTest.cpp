// An item's chapters from the agent's bundle and from the media file: which
// list wins, when the two mix, what an unchanged list writes, and when the
// chapter images are marked stale. Against the library template; saves take
// their change stamps from the stand-in server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/lexical_cast.hpp>

#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Tag.h"
#include "Library/Records/Tagging.h"
#include "Library/Records/TagTagging.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/StandInServerFixture.h"
#include "XmlUtils.h"

namespace
{
const int kChapter = 9;
const int kMovie = 1;

// "Title@start-end" chapters separated by ","; an empty title is "@0-5000".
std::vector<TagTagging> Chapters(const std::string& text)
{
  std::vector<TagTagging> list;
  std::size_t start = 0;
  while (start < text.size())
  {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos)
      end = text.size();
    const std::string entry = text.substr(start, end - start);
    const std::size_t at = entry.find('@');
    const std::size_t dash = entry.find('-', at);
    TagTagging chapter(entry.substr(0, at));
    chapter.tagging->timeOffset = std::stoi(entry.substr(at + 1, dash - at - 1));
    chapter.tagging->endTimeOffset = std::stoi(entry.substr(dash + 1));
    list.push_back(chapter);
    start = end + 1;
  }
  return list;
}

class MetadataItemChaptersTest : public zarn_test::MediaLibraryTest
{
protected:
  void SetUp() override
  {
    run("insert into library_sections (id, section_type) values (1, 1)");
    run("insert into metadata_items (id, library_section_id, metadata_type, guid, title) values "
        "(1, 1, 1, 'agent.films://1', 'Heat')");
  }

  MetadataItemPtr item() { return MetadataItem::Find(db, 1); }

  // The stored state: chapters as "index:Title@start-end" by index, then
  // "source=", then "stale" when the images are marked.
  std::string stored()
  {
    std::string text;
    soci::rowset<soci::row> rows =
      (db.get()->prepare << "select taggings.\"index\", tags.tag, taggings.time_offset, taggings.end_time_offset "
                            "from taggings join tags on tags.id=taggings.tag_id where taggings.metadata_item_id=1 "
                            "and tags.tag_type=9 order by taggings.\"index\"");
    for (const soci::row& row : rows)
      text += std::to_string(row.get<int>(0)) + ":" + row.get<std::string>(1) + "@" +
              std::to_string(row.get<int>(2)) + "-" + std::to_string(row.get<int>(3)) + ",";
    MetadataItemPtr loaded = item();
    text += "source=" + loaded->extraDataMap.get("ma", "chapterSource");
    if (loaded->extraDataMap.get("pv", "chapterImagesStale", false))
      text += ",stale";
    return text;
  }

  // Brings the item to a stored state: chapters of a source, no stale mark.
  void given(const std::string& source, const std::string& chapters)
  {
    MetadataItemPtr loaded = item();
    loaded->setTags(db, kChapter, Chapters(chapters));
    if (source.empty())
      loaded->extraDataMap.del("ma", "chapterSource");
    else
      loaded->extraDataMap.set("ma", "chapterSource", source);
    loaded->extraDataMap.del("pv", "chapterImagesStale");
    loaded->save(db);
  }

  std::string changedAt() { return value("select changed_at from metadata_items where id=1"); }

  zarn_test::StandInServer server;
};
} // namespace

TEST_F(MetadataItemChaptersTest, TheStoredSourceDecidesWhatANewListDoes)
{
  const struct
  {
    const char* storedSource;
    const char* storedChapters;
    const char* source;
    const char* chapters;
    bool result;
    const char* expected;
  } cases[] = {
    // Nothing stored: any list is written, numbered from 1, and remembered.
    {"", "", "agent", "A@0-1000,B@1000-2000,C@2000-3000,D@3000-4000,E@4000-5000", true,
     "1:A@0-1000,2:B@1000-2000,3:C@2000-3000,4:D@3000-4000,5:E@4000-5000,source=agent,stale"},
    {"", "", "media", "Opening@0-5000,Closing@5000-9000", true,
     "1:Opening@0-5000,2:Closing@5000-9000,source=media,stale"},
    // Untitled media chapters take the agent's titles; their times stay.
    {"media", "@0-5000,@5000-9000", "agent", "Opening@0-4000,Closing@4000-9500", true,
     "1:Opening@0-5000,2:Closing@5000-9000,source=mixed"},
    // Untitled media chapters keep the stored agent titles; times are the media's.
    {"agent", "Opening@0-4000,Closing@4000-9500", "media", "@0-5000,@5000-9000", true,
     "1:Opening@0-5000,2:Closing@5000-9000,source=mixed,stale"},
    {"mixed", "Opening@0-5000,Closing@5000-9000", "media", "@0-5200,@5200-9000", true,
     "1:Opening@0-5200,2:Closing@5200-9000,source=mixed,stale"},
    {"mixed", "Opening@0-5000,Closing@5000-9000", "agent", "Start@0-1,End@1-2", true,
     "1:Start@0-5000,2:End@5000-9000,source=mixed"},
    // Titled media chapters, or another count, replace the agent's.
    {"agent", "Opening@0-4000,Closing@4000-9500", "media", "Intro@0-5000,Outro@5000-9000", true,
     "1:Intro@0-5000,2:Outro@5000-9000,source=media,stale"},
    {"mixed", "Opening@0-5000,Closing@5000-9000", "media", "@0-3000,@3000-6000,@6000-9000", true,
     "1:@0-3000,2:@3000-6000,3:@6000-9000,source=media,stale"},
    // Agent chapters that cannot mix with the media's change nothing.
    {"media", "@0-5000,@5000-9000", "agent", "A@0-3000,B@3000-6000,C@6000-9000", false,
     "1:@0-5000,2:@5000-9000,source=media"},
    {"media", "Intro@0-5000,Outro@5000-9000", "agent", "Opening@0-4000,Closing@4000-9500", false,
     "1:Intro@0-5000,2:Outro@5000-9000,source=media"},
    // A lone chapter at most 2 s in is no chapter; at 2001 ms it is one.
    {"media", "@0-5000,@5000-9000", "agent", "Whole@2000-9000", false, "1:@0-5000,2:@5000-9000,source=media"},
    {"media", "@0-5000,@5000-9000", "agent", "Late@2001-9000", false, "1:@0-5000,2:@5000-9000,source=media"},
    {"", "", "media", "Whole@0-9000", true, "1:Whole@0-9000,source=,stale"},
    {"", "", "media", "Late@2001-9000", true, "1:Late@2001-9000,source=media,stale"},
    // Mixed chapters without one side keep the other's; the source says whose.
    {"mixed", "Opening@0-5000,Closing@5000-9000", "agent", "", true,
     "1:Opening@0-5000,2:Closing@5000-9000,source=media"},
    {"mixed", "Opening@0-5000,Closing@5000-9000", "media", "", true,
     "1:Opening@0-5000,2:Closing@5000-9000,source=agent"},
    // The same source without chapters takes them away.
    {"agent", "Opening@0-4000,Closing@4000-9500", "agent", "", true, "source=,stale"},
    {"media", "@0-5000,@5000-9000", "media", "", true, "source=,stale"},
    // Titles and ends alone are rewritten without marking the images.
    {"agent", "Opening@0-4000,Closing@4000-9500", "agent", "Start@0-4500,End@4000-9000", true,
     "1:Start@0-4500,2:End@4000-9000,source=agent"},
  };
  for (const auto& c : cases)
  {
    const std::string label = std::string(c.storedSource) + " [" + c.storedChapters + "] + " + c.source + " [" +
                              c.chapters + "]";
    given(c.storedSource, c.storedChapters);
    EXPECT_EQ(c.result, item()->importChapters(db, kChapter, Chapters(c.chapters), c.source)) << label;
    EXPECT_EQ(c.expected, stored()) << label;
  }
}

TEST_F(MetadataItemChaptersTest, AnUnchangedListWritesNothingAndKeepsTheImages)
{
  given("", "");
  ASSERT_TRUE(item()->importChapters(db, kChapter, Chapters("@0-5000,@5000-9000"), "media"));
  run("update taggings set thumb_url='/library/media/7/chapterImages/' || \"index\", "
      "extra_data='pv%3AchapterImageSeekFailure=0'");
  run("update metadata_items set extra_data='ma%3AchapterSource=media' where id=1");
  const std::string before = value("select group_concat(id || ':' || thumb_url, ',') from taggings");
  const std::string stamp = changedAt();

  EXPECT_FALSE(item()->importChapters(db, kChapter, Chapters("@0-5000,@5000-9000"), "media"));
  EXPECT_EQ(before, value("select group_concat(id || ':' || thumb_url, ',') from taggings"));
  EXPECT_EQ(stamp, changedAt()) << "nothing saved";
  EXPECT_EQ("1:@0-5000,2:@5000-9000,source=media", stored());

  // New titles on the same times: rewritten, and each chapter keeps its image.
  EXPECT_TRUE(item()->importChapters(db, kChapter, Chapters("Intro@0-5000,Outro@5000-9000"), "media"));
  EXPECT_EQ("/library/media/7/chapterImages/1,/library/media/7/chapterImages/2",
            value("select group_concat(thumb_url, ',') from (select thumb_url from taggings order by \"index\")"));
  EXPECT_EQ("1:Intro@0-5000,2:Outro@5000-9000,source=media", stored());

  // Moved starts: the old images show the wrong frames.
  EXPECT_TRUE(item()->importChapters(db, kChapter, Chapters("Intro@0-4000,Outro@4000-9000"), "media"));
  EXPECT_EQ("0", value("select count(*) from taggings where thumb_url != ''"));
  EXPECT_EQ("1:Intro@0-4000,2:Outro@4000-9000,source=media,stale", stored());
}

TEST_F(MetadataItemChaptersTest, BundleChaptersAreTheAgentsUnlessLockedOrAbsent)
{
  const std::string bundle = "<Movie><chapters>"
                             "<item><title>Opening</title><start_time_offset>0</start_time_offset>"
                             "<end_time_offset>4000</end_time_offset><ignored>x</ignored></item>"
                             "<item><start_time_offset>4000</start_time_offset><title>Old</title>"
                             "<title>Closing</title></item>"
                             "</chapters></Movie>";
  XmlDocument doc(bundle, false);
  given("", "");
  EXPECT_TRUE(item()->loadChapters(db, doc, MetadataItem::TAG_CHAPTERS, kChapter, "//chapters/item"));
  EXPECT_EQ("1:Opening@0-4000,2:Closing@4000-0,source=agent,stale", stored());

  // A bundle without chapters, or a locked field, leaves everything as it is.
  given("agent", "Opening@0-4000");
  XmlDocument none("<Movie><title>Heat</title></Movie>", false);
  EXPECT_FALSE(item()->loadChapters(db, none, MetadataItem::TAG_CHAPTERS, kChapter, "//chapters/item"));
  EXPECT_EQ("1:Opening@0-4000,source=agent", stored());
  MetadataItemPtr locked = item();
  locked->setFieldLocked(MetadataItem::TAG_CHAPTERS, true);
  locked->save(db);
  EXPECT_FALSE(item()->loadChapters(db, doc, MetadataItem::TAG_CHAPTERS, kChapter, "//chapters/item"));
  EXPECT_EQ("1:Opening@0-4000,source=agent", stored());
}

TEST_F(MetadataItemChaptersTest, AnOffsetThatIsNoNumberImportsNothingOfTheBundle)
{
  given("agent", "Opening@0-4000");
  XmlDocument doc("<Movie><chapters><item><title>A</title><start_time_offset>0</start_time_offset></item>"
                  "<item><title>B</title><start_time_offset>4s</start_time_offset></item></chapters></Movie>",
                  false);
  EXPECT_THROW(item()->loadChapters(db, doc, MetadataItem::TAG_CHAPTERS, kChapter, "//chapters/item"),
               boost::bad_lexical_cast);
  EXPECT_EQ("1:Opening@0-4000,source=agent", stored());
}
