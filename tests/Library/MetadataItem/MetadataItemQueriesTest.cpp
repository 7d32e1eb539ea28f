// Condition queries: the joins a condition and an order need, the default
// orders, and the id and item statements built from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HTTP/HttpRequest.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/MetadataItemSetting.h"
#include "Library/Records/Tag.h"
#include "tests/Library/MediaLibraryFixture.h"

namespace
{
// Collects the four texts that MetadataItem::AddJoins writes through its reference parameters.
// They start empty, so whatever a test finds in them came from that one call.
struct Joins
{
  std::string joins, selectionJoins, finalJoins, finalSelect;
};

// Puts the arguments that vary first and gives the rest defaults, so most cases name just a type
// and a condition. The call inside is qualified because this helper has the same name.
Joins AddJoins(int type, const std::string& cond, const std::string& order = "", bool mixed = false,
               int account = 1)
{
  Joins j;
  MetadataItem::AddJoins(account, type, cond, order, "", mixed, j.joins, j.selectionJoins, j.finalJoins,
                         j.finalSelect);
  return j;
}

// The tests compare joins character by character, so the odd spacing here, such as the blank
// before the account number, is part of the expectation. Being a left join, it keeps items that
// have no settings row.
const std::string kSettings = " left join metadata_item_settings on metadata_item_settings.guid=metadata_items.guid "
                              "and metadata_item_settings.account_id= 1";
// Inner joins: a movie or episode without a media item and part drops out of the result. Photos
// get left joins in the table below and so stay.
const std::string kMovieMedia = " join media_items on media_items.metadata_item_id=metadata_items.id  join "
                                "media_parts on media_parts.media_item_id=media_items.id ";
// Also inner joins, so an episode counts only if both its season and its show exist.
const std::string kEpisodeAncestors = "  join metadata_items as parents on parents.id=metadata_items.parent_id  join "
                                      "metadata_items as grandparents on grandparents.id=parents.parent_id ";
} // namespace

TEST(MetadataItemAddJoinsTest, ExactJoinTexts)
{
  const struct
  {
    // Used only in failure messages, to tell which row of the table went wrong.
    const char* name;
    // Decides where media hang. A movie or episode (1, 4) joins them to its own row, while a show
    // or artist (2, 8) reaches them through children and grandchildren.
    int type;
    // Its text picks the joins: naming an alias such as parents or a table such as tags brings in
    // the matching join. A name that occurs only inside a sub-select does not count, as the case
    // with taggings shows.
    const char* cond;
    // Searched for names like the condition: ordering by children.title_sort is enough to join the
    // children even though the condition does not mention them.
    const char* order;
    // Links to relatives, tags and title search tables.
    std::string joins;
    // What the choice of ids needs on top: media, and streams, sections, accounts, relations or
    // settings when they are named. A show with a plain condition needs nothing here.
    std::string selectionJoins;
    // What loading the full rows needs. It ends with the account's own settings in every row,
    // while streams and relatives' settings named by the condition are left to the selection.
    std::string finalJoins;
  } cases[] = {
    {"movie", 1, "metadata_items.year=1999", "", "", kMovieMedia, kMovieMedia + kSettings},
    {"photo keeps photos without media", 13, "metadata_items.year=1999", "", "",
     " left join media_items on media_items.metadata_item_id=metadata_items.id  left join media_parts on "
     "media_parts.media_item_id=media_items.id ",
     " left join media_items on media_items.metadata_item_id=metadata_items.id  left join media_parts on "
     "media_parts.media_item_id=media_items.id " +
       kSettings},
    {"photo with parents", 13, "parents.title='x'", "",
     "  join metadata_items as parents on parents.id=metadata_items.parent_id",
     " left join media_items on media_items.metadata_item_id=metadata_items.id  left join media_parts on "
     "media_parts.media_item_id=media_items.id ",
     " left join media_items on media_items.metadata_item_id=metadata_items.id  left join media_parts on "
     "media_parts.media_item_id=media_items.id " +
       kSettings},
    {"episode", 4, "grandparents.title='x'", "", kEpisodeAncestors, kMovieMedia, kMovieMedia + kSettings},
    {"show without leaf words", 2, "metadata_items.year=1", "", "", "", kSettings},
    {"show with media", 2, "media_items.width>1000", "",
     " join metadata_items as children on children.parent_id=metadata_items.id  join metadata_items as grandchildren "
     "on grandchildren.parent_id=children.id ",
     " join media_items on media_items.metadata_item_id=grandchildren.id  join media_parts on "
     "media_parts.media_item_id=media_items.id ",
     " join media_items on media_items.metadata_item_id=grandchildren.id  join media_parts on "
     "media_parts.media_item_id=media_items.id " +
       kSettings},
    {"artist ordered by children", 8, "metadata_items.year=1", " order by children.title_sort",
     " join metadata_items as children on children.parent_id=metadata_items.id ", "", kSettings},
    {"season", 3, "metadata_items.year=1", "",
     "  join metadata_items as parents on metadata_items.parent_id=parents.id  join metadata_items as children on "
     "children.parent_id=metadata_items.id ",
     "", kSettings},
    {"tags", 9, "tags.tag='Rock'", "",
     "  join metadata_items as parents on metadata_items.parent_id=parents.id  join metadata_items as children on "
     "children.parent_id=metadata_items.id  left join taggings on taggings.metadata_item_id=metadata_items.id  left "
     "join tags on taggings.tag_id=tags.id ",
     "", kSettings},
    {"sub-select hides taggings", 8,
     "metadata_items.id in (select metadata_item_id from taggings where taggings.tag_id=5)", "", "", "", kSettings},
    {"full text and spellfix", 8,
     "fts4_metadata_titles.title match 'a' and spellfix_metadata_titles.word match 'b' and "
     "spellfix_metadata_sort_titles.word match 'c' and spellfix_metadata_original_titles.word match 'd'",
     "",
     " join fts4_metadata_titles on metadata_items.id=fts4_metadata_titles.rowid  join spellfix_metadata_sort_titles "
     "on metadata_items.id=spellfix_metadata_sort_titles.rowid  join spellfix_metadata_titles on "
     "metadata_items.id=spellfix_metadata_titles.rowid  join spellfix_metadata_original_titles on "
     "metadata_items.id=spellfix_metadata_original_titles.rowid ",
     "", kSettings},
    // Streams hang from the media of the leaves, and accounts name the
    // leaves: both need the grandchildren joined.
    {"sections, streams, accounts", 8,
     "library_sections.name='a' and media_streams.codec='b' and metadata_item_accounts.account_id=2", "",
     " join metadata_items as children on children.parent_id=metadata_items.id  join metadata_items as grandchildren "
     "on grandchildren.parent_id=children.id ",
     " join media_items on media_items.metadata_item_id=grandchildren.id  join media_parts on "
     "media_parts.media_item_id=media_items.id  left join media_streams on media_streams.media_part_id=media_parts.id "
     " join library_sections on library_sections.id=metadata_items.library_section_id  join metadata_item_accounts on "
     "metadata_item_accounts.metadata_item_id=grandchildren.id ",
     " join media_items on media_items.metadata_item_id=grandchildren.id  join media_parts on "
     "media_parts.media_item_id=media_items.id " +
       kSettings},
    {"content order", 8, "metadata_items.year=1", " order by content.title",
     "",
     " join metadata_relations on metadata_items.id=metadata_relations.related_metadata_item_id  join metadata_items "
     "as content on content.id=metadata_relations.metadata_item_id ",
     kSettings},
    // The selection needs the relation for its condition as the final rows do.
    {"relations", 1, "metadata_relations.relation_type=1", "", "",
     kMovieMedia + " join metadata_relations on metadata_relations.related_metadata_item_id=metadata_items.id ",
     kMovieMedia + " join metadata_relations on metadata_relations.related_metadata_item_id=metadata_items.id " +
       kSettings},
    {"own settings", 8, "metadata_item_settings.view_count>0", "", "", kSettings, kSettings},
    {"relatives' settings", 4, "metadata_items.id>0 and  parents_settings.view_count>0", " order by  grandparents_settings.rating",
     kEpisodeAncestors,
     kMovieMedia +
       " left join metadata_item_settings as grandparents_settings on grandparents_settings.guid=grandparents.guid "
       "and grandparents_settings.account_id= 1 left join metadata_item_settings as parents_settings on "
       "parents_settings.guid=parents.guid and parents_settings.account_id= 1",
     kMovieMedia + kSettings},
    // An alias at the very start of the condition, or after a bracket, is
    // named all the same.
    {"parents_settings first", 4, "parents_settings.view_count>0", "", kEpisodeAncestors,
     kMovieMedia + " left join metadata_item_settings as parents_settings on parents_settings.guid=parents.guid and "
                   "parents_settings.account_id= 1",
     kMovieMedia + kSettings},
    {"grandparents_settings after a bracket", 4, "(grandparents_settings.rating>1)", "", kEpisodeAncestors,
     kMovieMedia + " left join metadata_item_settings as grandparents_settings on "
                   "grandparents_settings.guid=grandparents.guid and grandparents_settings.account_id= 1",
     kMovieMedia + kSettings},
    {"grandchildren settings are not children settings", 2, "grandchildren_settings.view_count>0", "",
     " join metadata_items as children on children.parent_id=metadata_items.id  join metadata_items as grandchildren "
     "on grandchildren.parent_id=children.id ",
     " left join metadata_item_settings as grandchildren_settings on grandchildren_settings.guid=grandchildren.guid "
     "and grandchildren_settings.account_id= 1",
     kSettings},
  };
  // The cases share the same three lines, so the name is streamed into each check.
  for (const auto& c : cases)
  {
    Joins j = AddJoins(c.type, c.cond, c.order);
    EXPECT_EQ(c.joins, j.joins) << c.name;
    EXPECT_EQ(c.selectionJoins, j.selectionJoins) << c.name;
    EXPECT_EQ(c.finalJoins, j.finalJoins) << c.name;
  }
}

TEST(MetadataItemAddJoinsTest, MixedTypesReplaceTheJoinsWithLeftJoinsOfAncestors)
{
  // With mixed types a row may have no parent at all. The episode's inner joins would drop it, so
  // left joins take their place; the tags named in the condition add nothing to this text.
  Joins j = AddJoins(4, "tags.tag='a'", "", true);
  EXPECT_EQ("  left join metadata_items as parents on parents.id=metadata_items.parent_id  left join metadata_items as "
            "grandparents on grandparents.id=parents.parent_id ",
            j.joins);
}

TEST(MetadataItemAddJoinsTest, SelectListsAndGeneratorJoin)
{
  const std::string items = MetadataItem::SelectList();
  const std::string settings = MetadataItemSetting::ColumnList();
  // A show has no media joined by this condition, so its list holds just the item and settings
  // columns. The movie below adds media item columns in front and media part columns before the
  // settings.
  EXPECT_EQ("select distinct " + items + "," + settings + " ", AddJoins(2, "metadata_items.id=1").finalSelect);
  EXPECT_EQ("select distinct " + std::string(MediaItem::SelectColumns()) + "," + items + "," +
              MediaPart::SelectColumns() + "," + settings + " ",
            AddJoins(1, "metadata_items.id=1").finalSelect);

  // The playlist number in the condition has to reappear inside the join itself. Otherwise an item
  // that sits in several playlists would be joined to the generators of all of them.
  Joins generators = AddJoins(10, "play_queue_generators.playlist_id=3");
  const std::string generatorJoin =
    " join play_queue_generators on play_queue_generators.metadata_item_id=metadata_items.id and "
    "play_queue_generators.playlist_id=3";
  EXPECT_NE(std::string::npos, generators.selectionJoins.find(generatorJoin));
  EXPECT_NE(std::string::npos, generators.finalJoins.find(generatorJoin));
  // Takes everything from the last comma on, so the generator id must be the final column, with
  // its trailing space. The alias contains no comma, which keeps this cut exact.
  EXPECT_EQ(",play_queue_generators.id as metadata_items_play_queue_generators_id ",
            generators.finalSelect.substr(generators.finalSelect.rfind(',')));
  // Every other call here uses account 1; this one shows that the number comes from the argument.
  EXPECT_NE(std::string::npos, AddJoins(2, "metadata_items.id=1", "", false, 7).finalJoins.find("account_id= 7"));
}

TEST(MetadataItemDefaultOrderTest, ExactOrderTexts)
{
  // Ends with the id, so movies with equal sort titles and dates still have one fixed order.
  const std::string movie = "metadata_items.title_sort ,metadata_items.originally_available_at,metadata_items.id ";
  // Added when media are joined: among rows of one item the widest version comes first, and the
  // part id settles what is left.
  const std::string mediaTail = ",media_items.width desc,metadata_items.originally_available_at ,media_parts.id";
  // SQLite sorts nulls first. Each "IS NULL" term gives 0 for a present value and 1 for a missing
  // one, so unnumbered seasons, episodes and undated ones go last. The backticks are needed
  // because index is a keyword.
  const std::string episode =
    "grandparents.title_sort ,parents.`index` IS NULL,parents.`index`,metadata_items.`index` IS NULL,"
    "metadata_items.`index`,metadata_items.originally_available_at IS NULL,metadata_items.originally_available_at,"
    "metadata_items.title_sort ,metadata_items.id";
  // Tracks go by artist, then by the year of the album, and by absolute_index before the plain
  // index.
  const std::string track = "grandparents.title_sort ,parents.year,metadata_items.absolute_index,"
                            "metadata_items.`index`,metadata_items.title_sort ,metadata_items.id";
  const struct
  {
    int type;
    // Adds the media tail for movies, episodes and tracks but changes nothing for seasons and
    // albums. The movie text with media is spelled out in full in the table because its spacing
    // differs from the plain one.
    bool media;
    // Without the words "order by"; the overload tested after the loop puts them in front.
    std::string order;
  } cases[] = {
    {9, false,
     "metadata_items.title_sort ,metadata_items.`index`,metadata_items.id,metadata_items.originally_available_at "},
    {9, true,
     "metadata_items.title_sort ,metadata_items.`index`,metadata_items.id,metadata_items.originally_available_at "},
    {3, false, "metadata_items.`index`,metadata_items.title_sort "},
    {3, true, "metadata_items.`index`,metadata_items.title_sort "},
    {2, true, "metadata_items.title_sort "},
    {8, false, "metadata_items.title_sort "},
    {14, false, "metadata_items.title_sort "},
    {4, false, episode + " "},
    {4, true, episode + mediaTail},
    {10, false, track + " "},
    {10, true, track + mediaTail},
    {1, false, movie},
    {12, false, movie},
    {13, false, movie},
    {1, true, "metadata_items.title_sort ,metadata_items.originally_available_at ,metadata_items.id" + mediaTail},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.order, MetadataItem::ComputeDefaultOrder(c.type, c.media)) << c.type << " " << c.media;

  // With type -1 there is no default to add, so the given order comes back as it is, empty or not.
  EXPECT_EQ("", MetadataItem::ComputeDefaultOrder("", -1, false));
  EXPECT_EQ(" order by x", MetadataItem::ComputeDefaultOrder(" order by x", -1, false));
  EXPECT_EQ(" order by " + movie, MetadataItem::ComputeDefaultOrder("", 1, false));
  // An order given by the caller comes first and the default follows it, so movies of the same
  // year are still sorted by title, date and id.
  EXPECT_EQ(" order by metadata_items.year,metadata_items.title_sort ,metadata_items.originally_available_at,"
            "metadata_items.id ",
            MetadataItem::ComputeDefaultOrder(" order by metadata_items.year", 1, false));
}

namespace
{
// Gives one library of each shape, deep (show, season, episode), flat (movies) and nested to
// varying depth (photo albums), so that a wrong join shows up as a missing or extra id.
class MetadataItemQueriesTest : public zarn_test::MediaLibraryTest
{
protected:
  // Section 1 (TV): show 1 > seasons 2 (index 1), 3 (index 2) > episodes 4,
  // 5 (season 2) and 6 (season 3); only episode 4 has a media part.
  // Section 2 (movies): movies 10 ("Beta", with media) and 11 ("Alpha",
  // without). Section 3 (photos): album 20 > photos 21, 22, clip 23,
  // sub-album 24 > photo 25.
  void SetUp() override
  {
    run("insert into library_sections (id, section_type) values (1, 2), (2, 1), (3, 13)");
    // The tags_genre column holds an item's genres as one text, separated by a bar. Episode 4 has
    // a genre there but no row in taggings, which lets the tests tell the two sources apart.
    run("insert into metadata_items (id, library_section_id, metadata_type, parent_id, guid, title, title_sort, "
        "\"index\", tags_genre) values "
        "(1, 1, 2, null, 'g1', 'Show', 'Show', 1, 'Drama|Crime'), (2, 1, 3, 1, 'g2', '', '', 1, null), "
        "(3, 1, 3, 1, 'g3', '', '', 2, null), (4, 1, 4, 2, 'g4', 'E1', 'E1', 1, 'Drama'), "
        "(5, 1, 4, 2, 'g5', 'E2', 'E2', 2, null), (6, 1, 4, 3, 'g6', 'E3', 'E3', 1, null), "
        "(10, 2, 1, null, 'g10', 'Beta', 'Beta', 1, 'Action'), (11, 2, 1, null, 'g11', 'Alpha', 'Alpha', 1, null), "
        "(20, 3, 14, null, 'g20', 'Album', 'Album', 1, null), (21, 3, 13, 20, 'g21', 'P1', 'P1', 1, null), "
        "(22, 3, 13, 20, 'g22', 'P2', 'P2', 2, null), (23, 3, 12, 20, 'g23', 'C1', 'C1', 3, null), "
        "(24, 3, 14, 20, 'g24', 'Sub', 'Sub', 4, null), (25, 3, 13, 24, 'g25', 'P3', 'P3', 1, null)");
    // Only episode 4 and movie 10 get media, and both are wider than the 1000 used in a condition
    // below, so the width test cannot separate them by itself.
    run("insert into media_items (id, metadata_item_id, width) values (40, 4, 1280), (100, 10, 1920)");
    run("insert into media_parts (id, media_item_id, file) values (400, 40, '/tv/e1.mkv'), "
        "(1000, 100, '/films/beta.mkv')");
    // Settings belong to an account and a guid, not to an item id; this row reaches movie 10
    // through 'g10'.
    run("insert into metadata_item_settings (account_id, guid, view_count) values (1, 'g10', 3)");
    run("insert into tags (id, tag, tag_type) values (7, 'Action', 1)");
    // Both movies carry tag 7 here, although only movie 10 has it in the tags_genre column.
    run("insert into taggings (metadata_item_id, tag_id, \"index\") values (10, 7, 0), (11, 7, 0)");
  }
};
} // namespace

TEST_F(MetadataItemQueriesTest, IdsWhereJoinMediaByType)
{
  std::vector<int> ids;
  MetadataItem::FindAllIDsWhere(db, ids, 1, "metadata_items.library_section_id=2", "", "", 1, "metadata_items.id",
                                "");
  EXPECT_EQ(std::vector<int>({10}), ids); // a movie without a media part does not count

  // The leftover 99 shows that the finder appends, so callers that want a fresh list must clear it
  // first.
  ids = {99};
  // The condition names media, so the show is reached through season 2 and episode 4, whose media
  // item is 1280 wide.
  MetadataItem::FindAllIDsWhere(db, ids, 2, "media_items.width>1000", "", "", 1, "metadata_items.id", "");
  EXPECT_EQ(std::vector<int>({99, 1}), ids); // appended; the show has an episode with media

  ids.clear();
  // Section 3 also holds albums 20 and 24 and clip 23; the type in the condition keeps them out.
  MetadataItem::FindAllIDsWhere(db, ids, 13, "metadata_items.library_section_id=3 and metadata_items.metadata_type=13",
                                "", "", 1,
                                "metadata_items.id", "");
  EXPECT_EQ(std::vector<int>({21, 22, 25}), ids); // photos without media count

  ids.clear();
  // Type -1 brings no media join, so movie 11 is found without media. Descending ids and a limit
  // of 1 then pick 11 before 10.
  MetadataItem::FindAllIDsWhere(db, ids, -1, "metadata_items.metadata_type=1", " order by metadata_items.id desc",
                                " limit 1", 1, "metadata_items.id", "");
  EXPECT_EQ(std::vector<int>({11}), ids);

  ids.clear();
  // Movie 11 has no settings row, so its view count is null, and null > 0 is not true in SQL.
  MetadataItem::FindAllIDsWhere(db, ids, 1, "metadata_item_settings.view_count>0", "", "", 1,
                                "metadata_items.id", "");
  EXPECT_EQ(std::vector<int>({10}), ids);

  // A failing statement has to reach the caller as an exception; an empty list would look like a
  // query without matches.
  EXPECT_THROW(MetadataItem::FindAllIDsWhere(db, ids, 1, "nosuchtable.x=1", "", "", 1, "metadata_items.id", ""),
               std::exception);
}

TEST_F(MetadataItemQueriesTest, RecursiveIdsCountTheStartTowardsTheLimit)
{
  std::vector<int> ids;
  MetadataItem::FindAllIDsRecursive(db, ids, 13, 20, "", 100);
  // Sorted before comparing, so the test does not depend on the order in which the tree is walked.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::vector<int>({21, 22, 23, 25}), ids); // photos and clips, at every depth

  ids.clear();
  // The limit counts visited rows, start included: 3 - 1 = 2 ids remain. Which two is left open,
  // so only the size is checked.
  MetadataItem::FindAllIDsRecursive(db, ids, 13, 20, "", 3);
  EXPECT_EQ(2u, ids.size()); // the album itself took one of the three

  ids.clear();
  // The condition filters the results and not the walk. Neither album 20 nor sub-album 24 has the
  // title 'P3', yet photo 25 beneath them is still reached.
  MetadataItem::FindAllIDsRecursive(db, ids, 13, 20, "metadata_items.title='P3'", 100);
  EXPECT_EQ(std::vector<int>({25}), ids);
}

TEST_F(MetadataItemQueriesTest, ItemFindersCarryMediaSettingsAncestorsAndCachedTags)
{
  std::vector<MetadataItemPtr> items;
  // One query loads an episode and a movie together, so the joins must suit both types. The loop
  // goes by id since the order is not part of this check.
  MetadataItem::FindAllWhere(db, items, "metadata_items.id in (4, 10)", 1);
  ASSERT_EQ(2u, items.size());
  for (const MetadataItemPtr& item : items)
  {
    if (item->id == 4)
    {
      // Comes from show 1, two levels up through season 2, whose index gives the parentIndex of 1.
      EXPECT_EQ("Show", item->grandparentTitle);
      EXPECT_EQ(1, item->parentIndex);
      EXPECT_EQ(1u, item->mediaItems.size());
      // The key 1 is the tag type, as in the tags row of the fixture. No taggings row exists for
      // episode 4, so this tag can only come from the tags_genre column.
      ASSERT_EQ(1u, item->tags[1].size());
      EXPECT_EQ("Drama", item->tags[1][0]->tag);
    }
    else
    {
      // Must stop the test when it fails, because the next line follows the pointer.
      ASSERT_TRUE(item->metadataItemSetting);
      EXPECT_EQ(3, item->metadataItemSetting->viewCount);
    }
  }

  items.clear();
  // With type -1 the whole section is returned, so movie 11 appears even though it has no media.
  MetadataItem::FindAllInSectionWhere(db, items, 2, -1, "", "", 1);
  ASSERT_EQ(2u, items.size());
  items.clear();
  // Episodes 4 and 6 both have index 1 in their own seasons and episode 5 has 2. With no order
  // given, season index 1 goes before 2, so 4 precedes 6.
  MetadataItem::FindAllInSectionWhere(db, items, 1, 4, "metadata_items.`index`=1", "", 1);
  ASSERT_EQ(2u, items.size());
  EXPECT_EQ(4, items[0]->id);
  EXPECT_EQ(6, items[1]->id);

  items.clear();
  // The search goes by the taggings rows, which is why movie 11 is found with an empty tags_genre.
  // Alpha comes first despite its higher id.
  MetadataItem::FindAllWithTag(db, items, 7, -1, 1, "", "");
  ASSERT_EQ(2u, items.size());
  EXPECT_EQ("Alpha", items[0]->title); // by sort title
  EXPECT_EQ(1u, items[1]->mediaItems.size());
  ASSERT_EQ(1u, items[1]->tags[1].size());
  items.clear();
  // The first 1 after the tag has to be a section: both tagged items are movies, so a type of 1
  // would have found them, while section 1 holds only the TV show.
  MetadataItem::FindAllWithTag(db, items, 7, 1, 1, "", "");
  EXPECT_TRUE(items.empty());
}

TEST_F(MetadataItemQueriesTest, DescendantSortFollowsTheSectionType)
{
  MetadataItem item;
  // Braces make this an object; with parentheses around UserPtr() the line would declare a
  // function instead. The request carries no user.
  HttpRequest req{UserPtr()};
  // Only the artist section (8) gets a sort of its own, newest year first. For shows and movies
  // the empty text means that no special sort is given.
  EXPECT_EQ("year:desc", item.getSortForItemDescendents(8, req));
  EXPECT_EQ("", item.getSortForItemDescendents(2, req));
  EXPECT_EQ("", item.getSortForItemDescendents(1, req));
}
