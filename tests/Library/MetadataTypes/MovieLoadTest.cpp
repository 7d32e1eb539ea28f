// A movie takes in its metadata bundle: fields, images, people, lists,
// reviews and chapters land in the library; locks, bad numbers, a second load
// and hostile bundles behave.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Library/MetadataItem/MetadataItem.h"
#include "tests/Library/MetadataTypes/BundleFixture.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;
using zarn_test::HasLogLineContaining;

namespace
{
// Writes a metadata bundle for a library item, loads it and compares the item's row, its tags and
// the log with what the document says. The fixture stores item 1 before each test; a test then
// puts Info.xml and image files into the bundle and calls load, which must come after the files
// are in place. Simple fields end up in metadata_items, while people, lists, reviews and chapters
// become rows in tags, linked to the item through taggings. Further tests load twice, lock fields,
// or supply documents that are broken, oversized or absent.
const char* const kGuid = "com.films://quiet-harbor?lang=en";

// People appear in several shapes: a name element, an actor element and bare text, with or without
// a role or photo. The second review lacks an author, and the two chapters meet at 60000. The
// expectations of the full load are tied to these values, so a change here needs one there.
const char* const kInfo = R"(<?xml version="1.0" encoding="utf-8"?>
<Movie>
  <title>The Quiet Harbor</title>
  <title_sort>Quiet Harbor</title_sort>
  <year>1987</year>
  <original_title>Le Port Tranquille</original_title>
  <summary>Fishing boats come home.</summary>
  <studio>North Films</studio>
  <rating>7.5</rating>
  <rating_image>critics://ripe</rating_image>
  <content_rating>PG</content_rating>
  <tagline>Home is a harbor.</tagline>
  <duration>5400000</duration>
  <originally_available_at>1987-05-14</originally_available_at>
  <genres><item>Drama</item><item>Comedy</item></genres>
  <directors><item><name>Ada Park</name><photo>https://img.invalid/ada.jpg</photo></item></directors>
  <writers><item>Ben Lo</item></writers>
  <producers><item><name>Cy Dunn</name></item></producers>
  <roles>
    <item><name>Ines Morel</name><role>Harbor Master</role><photo>https://img.invalid/ines.jpg</photo></item>
    <item><actor>Tom Ray</actor></item>
    <item>Uma Sol</item>
  </roles>
  <countries><item>France</item></countries>
  <collections><item>Harbors</item></collections>
  <reviews>
    <item><author>Critic One</author><text>Quietly good.</text><source>Daily Paper</source></item>
    <item><text>Nobody wrote this.</text></item>
  </reviews>
  <chapters>
    <item><title>Opening</title><start_time_offset>0</start_time_offset><end_time_offset>60000</end_time_offset></item>
    <item><title>Storm</title><start_time_offset>60000</start_time_offset><end_time_offset>120000</end_time_offset></item>
  </chapters>
  <posters><item media="p1.png" provider="agent"/></posters>
  <art><item media="a1.png" provider="agent"/></art>
</Movie>
)";

class MovieLoadTest : public zarn_test::BundleTest
{
protected:
  void SetUp() override
  {
    BundleTest::SetUp();
    // The stored title differs from the document's 'The Quiet Harbor', which makes a title update
    // visible. Messages about a failed load quote this stored title.
    item(1, 1, kGuid, "quiet harbor");
  }

  // The image files are written whatever document is passed in. They matter only to a document
  // that names them, as the default one does in its posters and art lists.
  void writeBundle(const std::string& info = kInfo)
  {
    put(1, "Info.xml", info);
    put(1, "posters/p1.png", "poster bytes");
    put(1, "art/a1.png", "art bytes");
  }
};
} // namespace

TEST_F(MovieLoadTest, EveryFieldImageAndListOfTheBundleLandsInTheLibrary)
{
  writeBundle();
  load(1);

  EXPECT_EQ("The Quiet Harbor", column(1, "title"));
  EXPECT_EQ("Quiet Harbor", column(1, "title_sort"));
  // Besides the sort title itself, the load leaves a marker in extra_data saying that one was
  // saved.
  EXPECT_NE(std::string::npos, column(1, "extra_data").find("titleSortSaved=1"));
  EXPECT_EQ("1987", column(1, "year"));
  EXPECT_EQ("Le Port Tranquille", column(1, "original_title"));
  EXPECT_EQ("Fishing boats come home.", column(1, "summary"));
  EXPECT_EQ("North Films", column(1, "studio"));
  EXPECT_EQ("7.500000", column(1, "rating"));
  EXPECT_EQ("PG", column(1, "content_rating"));
  EXPECT_EQ("Home is a harbor.", column(1, "tagline"));
  EXPECT_EQ("5400000", column(1, "duration"));
  EXPECT_EQ("1987-05-14", column(1, "date(originally_available_at)"));
  // The search text stops before the '://', so the check does not depend on how extra_data writes
  // those characters.
  EXPECT_NE(std::string::npos, column(1, "extra_data").find("ratingImage=critics"));
  EXPECT_EQ("metadata://posters/p1.png", column(1, "user_thumb_url"));
  EXPECT_EQ("metadata://art/a1.png", column(1, "user_art_url"));

  // The second argument of tags() is the tag type: 1 genre, 2 collection, 4 director, 5 writer, 6
  // role, 7 producer, 8 country, 9 chapter and 10 review. Text after an equals sign belongs to the
  // tagging, such as a role or the body of a review.
  EXPECT_EQ("Drama|Comedy", tags(1, 1));
  EXPECT_EQ("Drama|Comedy", column(1, "tags_genre"));
  EXPECT_EQ("Ada Park", tags(1, 4));
  EXPECT_EQ("Ben Lo", tags(1, 5));
  // All three shapes of a person yield a name, in document order. Only the first entry has a role,
  // so only it shows an equals sign.
  EXPECT_EQ("Ines Morel=Harbor Master|Tom Ray|Uma Sol", tags(1, 6));
  EXPECT_EQ("Cy Dunn", tags(1, 7));
  EXPECT_EQ("France", tags(1, 8));
  EXPECT_EQ("Harbors", tags(1, 2));
  EXPECT_EQ("https://img.invalid/ines.jpg", value("select user_thumb_url from tags where tag='Ines Morel'"));
  // A review without an author is not stored.
  EXPECT_EQ("Critic One=Quietly good.", tags(1, 10));
  EXPECT_NE(std::string::npos,
            value("select taggings.extra_data from taggings join tags on tags.id=tag_id where tag='Critic One'").find("Daily"));
  EXPECT_EQ("Opening|Storm", tags(1, 9));
  // The inner select sorts by index first, because group_concat joins the rows in the order it
  // receives them.
  EXPECT_EQ("0-60000,60000-120000",
            value("select group_concat(time_offset || '-' || end_time_offset) from (select time_offset, "
                  "end_time_offset from taggings join tags on tags.id=tag_id where tag_type=9 order by "
                  "taggings.\"index\")"));
  EXPECT_NE(std::string::npos, column(1, "extra_data").find("chapterSource=agent"));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_DEBUG, "Done with metadata update for 1"));
}

TEST_F(MovieLoadTest, ASecondLoadOfTheSameBundleChangesNothing)
{
  writeBundle();
  load(1);
  // These snapshots cover the item's time stamp, the set of tagging rows and the photo of each
  // tag. A load that finds equal values must leave all three alone.
  const std::string updated = column(1, "updated_at");
  const std::string rows = value("select group_concat(id) from taggings");
  const std::string tagRows = value("select group_concat(id || user_thumb_url) from tags");

  load(1);
  EXPECT_EQ(updated, column(1, "updated_at"));
  EXPECT_EQ(rows, value("select group_concat(id) from taggings"));
  EXPECT_EQ(tagRows, value("select group_concat(id || user_thumb_url) from tags"));
  EXPECT_EQ("Quiet Harbor", column(1, "title_sort"));
}

TEST_F(MovieLoadTest, LockedFieldsKeepTheirValuesAndTheReviewLockKeepsTheChapters)
{
  writeBundle();
  // summary 7, genres 15, reviews and chapters 28.
  run("update metadata_items set summary='Mine', user_fields='lockedFields=7|15|28' where id=1");
  load(1);
  EXPECT_EQ("Mine", column(1, "summary"));
  EXPECT_EQ("", tags(1, 1));
  EXPECT_EQ("", tags(1, 10));
  EXPECT_EQ("", tags(1, 9));
  // The studio is not locked. Its new value proves that the load ran, so the empty lists above
  // come from the locks and not from a load that did nothing.
  EXPECT_EQ("North Films", column(1, "studio"));
}

TEST_F(MovieLoadTest, NumbersFollowTheConventions)
{
  // Gives the item values to keep, so a rejected or negligible new number can be told from one
  // that was applied.
  run("update metadata_items set rating=7.5, year=1990 where id=1");
  // The rating differs from the stored 7.5 by 0.000001, too little to count as a change. '19x7' is
  // refused as a whole although it begins with digits, so the year stays 1990 and does not become
  // 19.
  writeBundle(R"(<Movie><title>quiet harbor</title><rating>7.500001</rating><year>19x7</year>
                 <duration></duration><audience_rating>abc</audience_rating><summary>Kept on.</summary></Movie>)");
  const std::string updated = column(1, "updated_at");
  load(1);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Exception thrown setting integer attribute 'year' from value '19x7'"));
  EXPECT_TRUE(
    HasLogLine(LOG_LEVEL_ERROR, "Exception thrown setting float attribute 'audience_rating' from value 'abc'"));
  EXPECT_EQ("1990", column(1, "year"));
  EXPECT_EQ("7.500000", column(1, "rating"));
  // The rest of the document still applies, and the change is saved.
  EXPECT_EQ("Kept on.", column(1, "summary"));
  EXPECT_NE(updated, column(1, "updated_at"));
}

TEST_F(MovieLoadTest, APersonWithoutAPhotoKeepsThePhotoAnotherItemGaveIt)
{
  writeBundle();
  load(1);
  item(2, 1, "com.films://other?lang=en", "Other");
  // This document names the same person with a role but no photo. The person is one tags row
  // shared by both items, so writing an empty photo here would also take it from item 1; the role
  // is kept per item.
  put(2, "Info.xml", "<Movie><title>Other</title><roles><item><name>Ines Morel</name><role>Cook</role></item>"
                     "</roles></Movie>");
  load(2);
  EXPECT_EQ("Ines Morel=Cook", tags(2, 6));
  EXPECT_EQ("https://img.invalid/ines.jpg", value("select user_thumb_url from tags where tag='Ines Morel'"));
  EXPECT_EQ("1", value("select count(*) from tags where tag='Ines Morel'"));
}

// Each hostile bundle: one clear log line, no crash, nothing read outside the
// bundle, and the item as it was (or loaded up to the fault).
TEST_F(MovieLoadTest, HostileBundlesAreLoggedAndLeaveTheItemWhole)
{
  // A case passes when the log holds the given fragment and the item's title afterwards is the
  // given one.
  struct Case
  {
    const char* name;
    std::string info;
    const char* logged;
    const char* titleAfter;
  };
  // The summary alone is 50 * 1024 * 1024 = 52428800 bytes, above the limit of 16777216. The XML
  // is well formed, so size is the one reason to refuse it.
  std::string huge = "<Movie><title>Huge</title><summary>";
  huge.append(50u * 1024u * 1024u, 'x');
  huge += "</summary></Movie>";
  // Each entity from b to i repeats the one before it ten times, so &i; stands for 10^8 copies of
  // a. The document itself is tiny and passes the size limit; the expansion has to be stopped
  // during parsing.
  const std::string laughs =
    "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
    "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
    "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
    "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
    "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>"
    "<Movie><title>Laughs</title><summary>&i;</summary></Movie>";
  const std::string outside = "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                              "<Movie><title>Outside</title><summary>&x;</summary></Movie>";
  // All cases share item 1, so their order counts. The external entity case changes the title to
  // 'Outside' and must come last, since the others expect the title, and in two cases the log
  // line, to say 'quiet harbor'.
  const Case cases[] = {
    {"truncated", "<Movie><title>Cut</title><summary>Half a summ", "Exception loading item 'quiet harbor' from bundle",
     "quiet harbor"},
    {"fifty megabytes", huge, "more than the 16777216 a bundle document may", "quiet harbor"},
    {"entity expansion", laughs, "Exception loading item 'quiet harbor' from bundle", "quiet harbor"},
    // The reference stays unresolved; the rest of the document loads.
    {"external entity", outside, "refused to load external resource", "Outside"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    put(1, "Info.xml", c.info);
    load(1);
    EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, c.logged));
    // 'root:' would show that text of the named file had reached the summary, and a run of ten a's
    // that the entities had been expanded.
    EXPECT_EQ(std::string::npos, column(1, "summary").find("root:"));
    EXPECT_EQ(std::string::npos, column(1, "summary").find("aaaaaaaaaa"));
    EXPECT_EQ("", column(1, "ifnull(user_thumb_url, '')"));
    EXPECT_EQ(c.titleAfter, column(1, "title"));
    // The closing line is logged even when the document could not be loaded.
    EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_DEBUG, "Done with metadata update for 1"));
  }

  // A poster named outside the bundle is refused; the rest loads.
  put(1, "Info.xml", "<Movie><title>Outside</title><posters><item media=\"../../../../../../../../etc/passwd\"/>"
                     "</posters></Movie>");
  load(1);
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "names a file outside its bundle (../../../../"));
  EXPECT_EQ("Outside", column(1, "title"));
  EXPECT_EQ("", column(1, "ifnull(user_thumb_url, '')"));
}

TEST_F(MovieLoadTest, AHugeRoleListLoadsUpToItsCap)
{
  std::string info = "<Movie><title>Crowd</title><roles>";
  // An entry takes at most 37 characters, so the whole list is under 4 million bytes. It stays
  // below the document size limit, and the cap on list entries is what gets tested.
  for (int i = 0; i < 100000; ++i)
    info += "<item><name>Extra " + std::to_string(i) + "</name></item>";
  info += "</roles></Movie>";
  put(1, "Info.xml", info);
  // The time bound guards against work per entry that grows with the length of the list.
  zarn_test::RunWithin("load of 100,000 roles", [&] { load(1); }, std::chrono::seconds(120));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_WARNING, "holds 100000 entries; loading the first 5000."));
  // The log check above spells out 5000 while this one uses the constant; changing the cap means
  // changing that text too.
  EXPECT_EQ(std::to_string(MetadataItem::kMaxBundleListEntries),
            value("select count(*) from taggings where metadata_item_id=1"));
  EXPECT_EQ("Crowd", column(1, "title"));
}

TEST_F(MovieLoadTest, AnItemWithoutAReaderIsOnlyMarkedRefreshedAndAMissingBundleIsLogged)
{
  // An item of type 10 loaded on its own gets a refresh time but no update time, because none of
  // its fields changed.
  item(5, 10, "com.music://t?lang=en", "Track");
  load(5);
  EXPECT_NE("NULL", column(5, "refreshed_at"));
  EXPECT_EQ("NULL", column(5, "updated_at"));

  // No bundle was written for item 1. Unlike the item above, it must not be marked as refreshed
  // after the failed load.
  load(1);
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Exception loading item 'quiet harbor' from bundle: Empty or "
                                                    "non-existant file."));
  EXPECT_EQ("NULL", column(1, "refreshed_at"));
}
