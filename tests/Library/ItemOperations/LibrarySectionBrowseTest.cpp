// What a section's browsing views ask of it, on the library of
// tests/Library/BrowseLibraryFixture.h: the filter menus, the jump bar and
// its items, background art, smart stacking, removing a tag, the queries of
// a browsing request and the extras listing built on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/lexical_cast.hpp>

#include "HTTP/HttpHeader.h"
#include "HTTP/HttpRequest.h"
#include "Library/Media/MediaItem.h"
#include "Library/MediaWizard/Query.h"
#include "Library/MediaWizard/QueryEmitter.h"
#include "Library/MediaWizard/QueryGroup.h"
#include "Library/MediaWizard/QueryLimit.h"
#include "Library/MediaWizard/QueryOrder.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/MetadataRelation.h"
#include "Library/Records/Tag.h"
#include "Library/Records/LibrarySection.h"
#include "MediaContainer.h"
#include "Network/User.h"
#include "tests/Library/BrowseLibraryFixture.h"
#include "tests/support/StandInServerFixture.h"

namespace
{
// Runs a section's browsing calls on the fixture's database and compares the ids, keys and labels
// they return with exact expected values. Most tests look a section up by id, hand it an account
// or a request, and let the call fill a vector or container. Ids turns a container into ids with
// an unchecked cast to MetadataItem, so it suits only containers of items. Updates made through
// run go to the database the calls read, so the later steps of a test depend on the earlier ones.
std::vector<int> Ids(const MediaContainer& container)
{
  std::vector<int> ids;
  for (const MediaObjectPtr& object : const_cast<MediaContainer&>(container).getList())
    ids.push_back(std::static_pointer_cast<MetadataItem>(object)->id);
  return ids;
}

class LibrarySectionBrowseTest : public zarn_test::BrowseLibraryTest
{
protected:
  // Throws on an unknown id instead of returning null, so tests can use the result without a check
  // and the failure names the section.
  LibrarySectionPtr section(int id)
  {
    LibrarySectionPtr found = LibrarySection::Find(db, id);
    if (!found)
      throw std::runtime_error("no section " + std::to_string(id));
    return found;
  }
  HttpRequest request(int account)
  {
    HttpRequest req{std::make_shared<User>(account)};
    return req;
  }
  // The items as the recently added list holds them.
  MediaContainer loaded(const std::vector<int>& ids)
  {
    MediaContainer container;
    for (int id : ids)
      container.append(MetadataItem::FindWithCompleteData(db, id, 1));
    return container;
  }
};
} // namespace

TEST_F(LibrarySectionBrowseTest, FilterMenus)
{
  LibrarySectionPtr movies = section(1);
  std::vector<int> years, decades;
  movies->getYears(db, 1, years, "");
  // The comparison covers order as well: newest year first, each year once.
  EXPECT_EQ((std::vector<int>{2018, 2007, 2001, 1999, 1995, 1986, 1982, 1979}), years);
  movies->getDecades(db, 1, decades, "");
  // Each decade is its years rounded down to ten and listed once: 1986 and 1982 both give 1980, so
  // eight years make five decades.
  EXPECT_EQ((std::vector<int>{2010, 2000, 1990, 1980, 1970}), decades);

  std::vector<std::string> studios;
  movies->getStudios(db, 1, studios, "");
  EXPECT_EQ((std::vector<std::string>{"Fox", "Paramount", "UGC", "Universal", "Warner"}), studios);

  // Unrated items make a "None" entry at the end, unless "None" is a rating.
  std::vector<std::string> ratings;
  movies->getContentRatings(db, 1, ratings, "");
  // With item 7 included, "None" sorts among the real ratings, ahead of "PG". The next query
  // leaves item 7 out, and "None" moves to the end.
  EXPECT_EQ((std::vector<std::string>{"None", "PG", "R"}), ratings);
  ratings.clear();
  movies->getContentRatings(db, 1, ratings, "metadata_items.id != 7");
  EXPECT_EQ((std::vector<std::string>{"PG", "R", "None"}), ratings);

  // 1920x1080 and 1920x800 are both "1080": one entry, widest first.
  std::vector<std::string> resolutions;
  movies->getResolutions(db, 1, resolutions, "");
  // Stops the test here on an empty list, since front() and back() below need at least one entry.
  ASSERT_FALSE(resolutions.empty());
  EXPECT_EQ(MediaItem::SizeToResolution(3840, 1600), resolutions.front());
  // A set drops repeats, so equal sizes mean that no label occurs twice.
  EXPECT_EQ(std::set<std::string>(resolutions.begin(), resolutions.end()).size(), resolutions.size());
  EXPECT_EQ(MediaItem::SizeToResolution(720, 480), resolutions.back());

  // The account's settings may be named in the condition.
  years.clear();
  movies->getYears(db, 1, years, "metadata_item_settings.view_offset > 0");
  // Only the settings of the account passed in count: account 1 has two started movies here, and
  // the query for account 2 below finds its one viewed movie.
  EXPECT_EQ((std::vector<int>{2007, 1982}), years);
  years.clear();
  movies->getYears(db, 2, years, "metadata_item_settings.view_count > 0");
  EXPECT_EQ((std::vector<int>{1999}), years);

  EXPECT_EQ((std::set<int>{1, 4}), movies->getTagClasses(db));
  EXPECT_TRUE(section(4)->getTagClasses(db).empty());
}

TEST_F(LibrarySectionBrowseTest, ConditionsOnAncestorsGetTheirJoins)
{
  LibrarySectionPtr shows = section(2);
  // Each condition names a table that the query has to join first; without the join the SQL would
  // fail, which is what the no-throw check catches. Both conditions lead to the same single year.
  for (const char* condition : {"parents.`index` = 2", "grandparents.title = 'Beta'"})
  {
    std::vector<int> years;
    EXPECT_NO_THROW(shows->getYears(db, 1, years, condition)) << condition;
    EXPECT_EQ((std::vector<int>{2020}), years) << condition;
  }
  // Nothing matches: empty lists, and no "#" entry.
  std::vector<int> years;
  // "0" is false for every row in SQL, so it empties the result without depending on the data.
  shows->getYears(db, 1, years, "0");
  EXPECT_TRUE(years.empty());
  std::vector<std::pair<std::string, int>> chars;
  section(1)->getFirstChars(db, 1, METADATA_MOVIE, chars, "0");
  EXPECT_TRUE(chars.empty());
}

TEST_F(LibrarySectionBrowseTest, JumpBarAndItsItems)
{
  LibrarySectionPtr movies = section(1);
  std::vector<std::pair<std::string, int>> chars;
  movies->getFirstChars(db, 1, METADATA_MOVIE, chars, "");
  // "12 Monkeys" and "'Round Midnight" share "#"; "Élite" stands alone.
  const std::vector<std::pair<std::string, int>> expected = {
    {"#", 2}, {"A", 2}, {"B", 1}, {"M", 1}, {"Z", 1}, {"\xC3\x89", 1}};
  // Order counts here too: "#" leads, and "É", two bytes in UTF-8, comes after "Z".
  EXPECT_EQ(expected, chars);

  struct Case
  {
    const char* firstChar;
    std::vector<int> ids;
  };
  // The characters arrive percent-encoded, "%23" for "#" and "%C3%89" for "É". The number of ids
  // agrees with the jump bar's counts, two for "#" and two for "A". A plain apostrophe finds item
  // 5 alone, although that item is counted under "#", and a character no title starts with gives
  // an empty list.
  const Case cases[] = {
    {"%23", {4, 5}},
    {"A", {1, 2}},
    {"%C3%89", {7}},
    {"'", {5}}, // quoted, not spliced
    {"Q", {}},
  };
  for (const Case& c : cases)
  {
    HttpRequest req = request(1);
    // A new container for each case keeps the items of one character out of the next comparison.
    MediaContainer container;
    movies->getFirstCharItems(db, req, container, c.firstChar);
    std::vector<int> ids = Ids(container);
    // The order of the items is not part of this check; the expected ids are written in ascending
    // order.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(c.ids, ids) << c.firstChar;
  }
}

TEST_F(LibrarySectionBrowseTest, BackgroundArt)
{
  MediaContainer photos;
  section(4)->getFanart(db, photos, "", "");
  std::set<std::string> keys;
  for (const MediaObjectPtr& photo : photos.getList())
  {
    keys.insert(photo->key);
    EXPECT_EQ("image", photo->getAttribute("type"));
  }
  // The clip is listed by its own file like the photos. Comparing sets leaves the order open, as
  // the call was given none.
  EXPECT_EQ((std::set<std::string>{"/library/parts/81/IMG_81.jpg", "/library/parts/82/IMG_82.jpg",
                                   "/library/parts/83/IMG_83.jpg", "/library/parts/84/clip.mp4"}),
            keys);

  run("update metadata_items set user_art_url='media://art/' || id where id in (1, 3, 20)");
  MediaContainer movies;
  section(1)->getFanart(db, movies, "metadata_items.library_section_id=1", " order by metadata_items.id desc");
  // Of the items with art only 1 and 3 are in section 1, and descending ids put 3 first.
  ASSERT_EQ(2u, movies.size());
  EXPECT_EQ("Blade Runner", movies.getList()[0]->getAttribute("title"));
  // Position 0 means that the key starts with this path; what follows the path is left open.
  EXPECT_EQ(0u, movies.getList()[0]->key.find("/library/metadata/3/art/"));
  MediaContainer shows;
  section(2)->getFanart(db, shows, "metadata_items.library_section_id=2", "");
  ASSERT_EQ(1u, shows.size());
  EXPECT_EQ("Alpha", shows.getList()[0]->getAttribute("title"));
}

TEST_F(LibrarySectionBrowseTest, SmartStackingFoldsWhatWasAddedTogether)
{
  HttpRequest req = request(1);
  // Episodes of one season added within 20 hours: their season, dated by the first.
  MediaContainer season = loaded({24, 25, 26});
  // Stacking changes the container in place, so the result is read from the same object that was
  // passed in.
  LibrarySection::StackSmartly(db, req, season);
  ASSERT_EQ((std::vector<int>{23}), Ids(season));
  EXPECT_EQ(value("select added_at from metadata_items where id=24"),
            Database::TimeString(std::static_pointer_cast<MetadataItem>(season.getList()[0])->addedAt, true));

  // Episodes of two seasons of one show: the show.
  MediaContainer show = loaded({26, 28});
  // Episode 26 belongs to season 23 and episode 28 to the next one, so the show, item 20, is the
  // nearest item they share.
  LibrarySection::StackSmartly(db, req, show);
  EXPECT_EQ((std::vector<int>{20}), Ids(show));

  // Twenty hours after the first is too late; other shows stay apart.
  run("update metadata_items set added_at=datetime((select added_at from metadata_items where id=24), "
      "'+20 hours') where id=26");
  MediaContainer late = loaded({24, 25, 26, 42});
  LibrarySection::StackSmartly(db, req, late);
  // The limit is exclusive: at exactly 20 hours episode 26 no longer joins 24 and 25. Left on its
  // own it stays an episode and is not replaced by its season, just like 42 from the other show.
  EXPECT_EQ((std::vector<int>{23, 26, 42}), Ids(late));
}

TEST_F(LibrarySectionBrowseTest, DeletingATagTakesItOffTheSectionsItemsOnly)
{
  zarn_test::StandInServer server;
  // Puts tag 1 on an episode of section 2 as well, so that the deletion in section 1 has something
  // to leave alone.
  run("insert into taggings (metadata_item_id, tag_id, \"index\") values (24, 1, 0)");
  TagPtr tag = Tag::Find(db, 1);
  ASSERT_NE(nullptr, tag);
  LibrarySection::RenameTag(db, 1, tag);
  // Renaming keeps all four taggings. The deletion below then removes three of them and leaves the
  // one on episode 24, while tag 3 keeps both of its own.
  EXPECT_EQ("4", value("select count(*) from taggings where tag_id=1"));
  LibrarySection::DeleteTag(db, 1, tag);
  EXPECT_EQ("24", value("select group_concat(metadata_item_id) from taggings where tag_id=1"));
  EXPECT_EQ("2", value("select count(*) from taggings where tag_id=3"));
}

TEST_F(LibrarySectionBrowseTest, SortAndGroupKeys)
{
  struct Case
  {
    const char* sort;
    std::vector<std::tuple<int, int, bool>> keys; // field, type, ascending
  };
  // A type of -1 means that the key had no type prefix. Only exactly "desc" after the colon counts
  // as a direction, so "desc:x" falls back to ascending. In the two lists that begin with a
  // prefixed key the expected flags are the other way round, also for the unprefixed "index" in
  // the same list.
  const Case cases[] = {
    {"titleSort", {{MetadataItem::TITLE_SORT, -1, true}}},
    {"year:desc,title:asc", {{MetadataItem::YEAR, -1, false}, {MetadataItem::TITLE, -1, true}}},
    {"year:desc:x", {{MetadataItem::YEAR, -1, true}}},
    {"show.titleSort,index:desc", {{MetadataItem::TITLE_SORT, METADATA_SHOW, false}, {MetadataItem::INDEX, -1, true}}},
    {"artist.titleSort,album.year:desc",
     {{MetadataItem::TITLE_SORT, METADATA_ARTIST, false}, {MetadataItem::YEAR, METADATA_ALBUM, true}}},
  };
  for (const Case& c : cases)
  {
    std::vector<QueryOrderPtr> orders;
    LibrarySection::ParseSort(c.sort, orders);
    std::vector<std::tuple<int, int, bool>> keys;
    // The orders are held by pointer, so their fields are copied into tuples that compare by
    // value.
    for (const QueryOrderPtr& order : orders)
      keys.emplace_back(order->field, order->type, order->ascending);
    EXPECT_EQ(c.keys, keys) << c.sort;
  }

  std::vector<QueryOrderPtr> orders;
  try
  {
    LibrarySection::ParseSort("year,bogus", orders);
    // FAIL returns from the test and does not throw, so the catch block below runs only for an
    // error from ParseSort.
    FAIL() << "no error";
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ("Invalid field for sort: bogus", e.what());
  }
  // Keys are added as they are parsed: "year" was already in the list when "bogus" threw, so a
  // caller that catches the error still holds a partial list.
  EXPECT_EQ(1u, orders.size());

  std::vector<QueryGroupPtr> groups;
  LibrarySection::ParseGroup("show.title", groups);
  ASSERT_EQ(1u, groups.size());
  EXPECT_THROW(LibrarySection::ParseGroup("bogus", groups), std::runtime_error);
}

TEST_F(LibrarySectionBrowseTest, QueriesOfARequest)
{
  const std::vector<HttpHeader> none;
  // Without arguments the query falls back to movies, and -1 marks a source type that was not
  // given.
  QueryPtr plain = LibrarySection::BuildQueryNew(db, 1, 1, none, "", false, -1);
  EXPECT_EQ(1, plain->source);
  EXPECT_EQ(METADATA_MOVIE, plain->mediaType);
  EXPECT_EQ(-1, plain->sourceMediaType);
  EXPECT_TRUE(plain->orders.empty() && plain->limits.empty() && plain->groups.empty());

  const std::vector<HttpHeader> args = {{"type", "4,10"}, {"sourceType", "2"}, {"limit", "5"},
                                        {"X-Zarn-Token", "t"}, {"includeFields", "1"}};
  QueryPtr query = LibrarySection::BuildQueryNew(db, 2, 1, args, "", false, -1);
  // From the list "4,10" the first number becomes the media type.
  EXPECT_EQ(METADATA_EPISODE, query->mediaType);
  EXPECT_EQ(METADATA_SHOW, query->sourceMediaType);
  ASSERT_EQ(1u, query->orders.size()); // a container source sorts by id
  EXPECT_EQ(1u, query->limits.size());
  // The token and includeFields arguments are not conditions, and they must not be reported as
  // parser errors either.
  EXPECT_TRUE(query->parserErrors.empty());

  // A value that is no number leaves the call as an exception instead of being collected in
  // parserErrors.
  for (const char* bad : {"type", "limit", "sourceType"})
    EXPECT_THROW(LibrarySection::BuildQueryNew(db, 1, 1, {{bad, "x"}}, "", false, -1), boost::bad_lexical_cast)
      << bad;

  // The conditions select what the section's listing shows.
  std::map<std::string, std::string> filters = {{"year>", "1990"}, {"sort", "year:desc"}};
  QueryEmitterPtr emitter = LibrarySection::BuildQueryEmitter(db, 1, 1, filters, "", false, METADATA_MOVIE);
  std::vector<MetadataItemPtr> items;
  MetadataItem::FindAllInSectionWhere(db, items, 1, METADATA_MOVIE, emitter->getCondition(), emitter->getOrder(), 1);
  std::vector<int> ids;
  for (const MetadataItemPtr& item : items)
    ids.push_back(item->id);
  // Five of the eight movies are later than 1990, from 2018 down to 1995, and the sort puts the
  // newest first.
  EXPECT_EQ((std::vector<int>{7, 6, 2, 8, 4}), ids);
  // The result can be null, so it needs a check before use.
  EXPECT_EQ(nullptr, LibrarySection::BuildFilterQueryEmitter(db, 1, 1, METADATA_MOVIE));
}

TEST_F(LibrarySectionBrowseTest, ExtrasListingKeepsTheRequestsArguments)
{
  HttpRequest req = request(1);
  req.args = {{"extra.title", "Matrix Trailer"}, {"year>", "1990"}};
  // A copy, because the comparison after the call has to show whether req.args was changed.
  const auto before = req.args;
  MediaContainer container;
  MetadataRelation::FindExtrasWithFilter(db, container, req, section(1));
  EXPECT_EQ((std::vector<int>{91}), Ids(container));
  EXPECT_EQ(before, req.args);

  req.args = {{"year<", "1990"}};
  MediaContainer older;
  MetadataRelation::FindExtrasWithFilter(db, older, req, section(1));
  EXPECT_EQ((std::vector<int>{90}), Ids(older));

  // A bad argument fails the listing; the arguments are still as they were.
  req.args = {{"extra.limit", "x"}};
  MediaContainer failed;
  // The exception leaves in the middle of the work, so the arguments have to be put back on this
  // path too, not just on a normal return.
  EXPECT_THROW(MetadataRelation::FindExtrasWithFilter(db, failed, req, section(1)), boost::bad_lexical_cast);
  EXPECT_EQ((std::map<std::string, std::string>{{"extra.limit", "x"}}), req.args);
}
