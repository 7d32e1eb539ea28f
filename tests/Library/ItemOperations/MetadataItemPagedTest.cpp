// Paged listings: pages that add up to the whole listing, the cache of ids
// and totals behind later pages, related extras and prefix searches.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Library/Media/MediaItem.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/MetadataItemSetting.h"
#include "Library/Records/LibrarySection.h"
#include "MediaContainer.h"
#include "tests/Library/BrowseLibraryFixture.h"

using zarn_test::StatementCounter;

namespace
{
// The helpers list() and page() send the same query; page() does it through a fresh container each
// time, so whatever a later page knows of an earlier one can only come from the cache inside
// MetadataItem.
class MetadataItemPagedTest : public zarn_test::BrowseLibraryTest
{
protected:
  // 200 more movies with media, so that pages of 7 and 1,000 differ.
  void SetUp() override
  {
    BrowseLibraryTest::SetUp();
    // Ids 1000 to 1199 share 37 titles and 100 years, so many rows tie in either sort order. Pages
    // only join up if ties are broken the same way each time, which distinct titles would not
    // show.
    run("with recursive n(i) as (select 1000 union all select i+1 from n where i<1199) "
        "insert into metadata_items (id, library_section_id, metadata_type, guid, title, title_sort, year, "
        "added_at, media_item_count) select i, 1, 1, 'guid://' || i, 'Film ' || (i % 37), 'Film ' || (i % 37), "
        "1900 + i % 100, '2023-05-01', 1 from n");
    run("insert into media_items (id, library_section_id, metadata_item_id, width, height) select id, 1, id, 1920, "
        "1080 from metadata_items where id>=1000");
    // The media rows reuse the item's id, so the same id serves here both as the part's own id and
    // as its media_item_id.
    run("insert into media_parts (id, media_item_id, file) select id, id, '/films/' || id || '.mkv' from "
        "metadata_items where id>=1000");
  }

  std::vector<int> list(MediaContainer& container, const std::string& cond, const std::string& order)
  {
    MetadataItem::FindAllPagedWhere(db, container, METADATA_MOVIE, cond, order, 1, false, "", "", false);
    std::vector<int> ids;
    for (const MediaObjectPtr& object : container.getList())
      ids.push_back(std::static_pointer_cast<MetadataItem>(object)->id);
    return ids;
  }

  std::vector<int> page(const std::string& cond, const std::string& order, int start, int count, int& total)
  {
    MediaContainer container;
    // The listing takes its range from the container, so this has to come before list().
    container.setSerializationRange(start, count);
    std::vector<int> ids = list(container, cond, order);
    // Read only after the listing, which fills it in; without a range it would stay at -1.
    total = container.getTotal();
    return ids;
  }

  const std::string kSection = "metadata_items.library_section_id=1";
};
} // namespace

TEST_F(MetadataItemPagedTest, PagesAddUpToTheWholeListingInOrder)
{
  for (const char* order : {"", " order by metadata_items.year desc"})
  {
    MediaContainer whole;
    const std::vector<int> all = list(whole, kSection, order);
    // The 200 movies added in SetUp() and 8 from the base fixture.
    ASSERT_EQ(208u, all.size());
    EXPECT_EQ(-1, whole.getTotal());
    // A set drops repeats, so equal sizes mean no id is listed twice. Comparing the joined pages
    // with this list would not show a repeat that both contain.
    EXPECT_EQ(all.size(), std::set<int>(all.begin(), all.end()).size());

    // Size 1 makes 208 pages, size 7 makes 30 with 5 items on the last (208 - 29 * 7), and size
    // 1000 puts everything on one page.
    for (int size : {1, 7, 1000})
    {
      std::vector<int> joined;
      for (int start = 0; start < static_cast<int>(all.size()); start += size)
      {
        int total = -1;
        const std::vector<int> ids = page(kSection, order, start, size, total);
        EXPECT_EQ(static_cast<int>(all.size()), total) << "page at " << start << " of " << size;
        // The last page may be short: at start 203 with size 7 this is min(7, 5) = 5. The loop
        // keeps start below all.size(), so the unsigned subtraction cannot wrap.
        EXPECT_EQ(std::min<std::size_t>(size, all.size() - start), ids.size());
        joined.insert(joined.end(), ids.begin(), ids.end());
      }
      EXPECT_EQ(all, joined) << "pages of " << size << order;

      int total = -1;
      // A page that starts just past the last item is empty but still reports the full total.
      EXPECT_TRUE(page(kSection, order, static_cast<int>(all.size()), size, total).empty());
      EXPECT_EQ(static_cast<int>(all.size()), total);
    }
  }
  int total = -1;
  // A count of zero is a range too: no rows come back, yet the total is worked out.
  EXPECT_TRUE(page(kSection, "", 0, 0, total).empty());
  EXPECT_EQ(208, total);
}

TEST_F(MetadataItemPagedTest, LaterPagesComeFromTheCache)
{
  int total = -1;
  {
    // The blocks of this test build on each other: this first page leaves the entry that the next
    // two blocks read. The inserts stay outside the counted blocks.
    StatementCounter counter(db);
    page(kSection, "", 0, 10, total);
    EXPECT_EQ(3, counter.count()); // count, ids, rows
  }
  // An item added after the first page shows neither in the total nor in
  // the ids of later pages, until the first page is listed again.
  run("insert into metadata_items (id, library_section_id, metadata_type, guid, title, title_sort) values "
      "(5000, 1, 1, 'g5000', 'AAA', 'AAA')");
  run("insert into media_items (id, metadata_item_id) values (5000, 5000)");
  run("insert into media_parts (media_item_id) values (5000)");
  {
    // Only the rows are fetched; the ids and the total come from the entry, hence 208 although the
    // table now holds 209 matching movies.
    StatementCounter counter(db);
    page(kSection, "", 10, 10, total);
    EXPECT_EQ(1, counter.count());
    EXPECT_EQ(208, total);
  }
  // A listing that differs only in its limit shares the entry.
  {
    MediaContainer container;
    container.setSerializationRange(20, 5);
    StatementCounter counter(db);
    MetadataItem::FindAllPagedWhere(db, container, METADATA_MOVIE, kSection, "", 1, true, " limit 500", "", true);
    EXPECT_EQ(1, counter.count());
  }
  {
    // Starting at 0 rebuilds the entry even though one exists, which is how the movie added above
    // comes into the total.
    StatementCounter counter(db);
    page(kSection, "", 0, 10, total);
    EXPECT_EQ(3, counter.count());
    EXPECT_EQ(209, total);
  }
  // With the entry gone, a page starting at 10 has to run all three statements again. The single
  // statement seen earlier was therefore due to the cache and not to the start position.
  MetadataItem::FlushQueryCache();
  {
    StatementCounter counter(db);
    page(kSection, "", 10, 10, total);
    EXPECT_EQ(3, counter.count());
  }
  // Without a range the cache is neither read nor written.
  {
    // The block before has just filled an entry for this same condition, so two statements here
    // mean it was passed over.
    MediaContainer container;
    StatementCounter counter(db);
    list(container, kSection, "");
    EXPECT_EQ(2, counter.count());
    EXPECT_EQ(-1, container.getTotal());
  }
}

TEST_F(MetadataItemPagedTest, ParentsAndLeafCountsByType)
{
  MediaContainer seasons;
  MetadataItem::FindAllPagedWhere(db, seasons, METADATA_SEASON, "metadata_items.parent_id=20", "", 1, false, "", "",
                                  false);
  ASSERT_EQ(3u, seasons.size());
  for (const MediaObjectPtr& object : seasons.getList())
  {
    auto season = std::static_pointer_cast<MetadataItem>(object);
    EXPECT_FALSE(season->leafCounts);
    EXPECT_EQ("Alpha", season->parentTitle);
  }
  EXPECT_EQ("Specials", std::static_pointer_cast<MetadataItem>(seasons.getList()[0])->title);

  MediaContainer episodes;
  // The condition names the grandparents alias, so the episode query has to join the show two
  // levels up, where the season query above filters on the item's own parent_id.
  MetadataItem::FindAllPagedWhere(db, episodes, METADATA_EPISODE, "grandparents.id=20", "", 1, false, "", "", true);
  ASSERT_EQ(7u, episodes.size());
  auto first = std::static_pointer_cast<MetadataItem>(episodes.getList()[1]);
  EXPECT_EQ(24, first->id);
  EXPECT_EQ("Alpha", first->grandparentTitle);
  EXPECT_EQ("Season 1", first->parentTitle);
  EXPECT_EQ(1, first->parentIndex);
  ASSERT_EQ(1u, first->mediaItems.size());
  // The setting arrives with the listing itself; the test makes no separate call to load it.
  ASSERT_NE(nullptr, first->metadataItemSetting);
  EXPECT_EQ(1, first->metadataItemSetting->viewCount);
}

TEST_F(MetadataItemPagedTest, RelatedExtrasOfASelection)
{
  std::map<std::string, std::string> noArgs;
  // This emitter is passed to two listings below, so the first must leave it usable for the
  // second.
  QueryEmitterPtr movies = LibrarySection::BuildQueryEmitter(db, 1, 1, noArgs, "", false, METADATA_MOVIE);
  MediaContainer container;
  MetadataItem::FindAllRelatedContent(db, container, movies, "", "", 1, "", false);
  std::vector<int> ids;
  for (const MediaObjectPtr& object : container.getList())
    ids.push_back(std::static_pointer_cast<MetadataItem>(object)->id);
  EXPECT_EQ((std::vector<int>{90, 91}), ids);

  QueryEmitterPtr artists = LibrarySection::BuildQueryEmitter(db, 3, 1, noArgs, "", false, METADATA_ARTIST);
  MediaContainer music;
  MetadataItem::FindAllRelatedContent(db, music, artists, "", "", 1, "", false);
  ASSERT_EQ(1u, music.size());
  EXPECT_EQ("Artist A", music.getList()[0]->getAttribute("grandparentTitle"));

  // The related condition narrows the extras themselves.
  MediaContainer narrowed;
  MetadataItem::FindAllRelatedContent(db, narrowed, movies, "metadata_items.title like 'Matrix%'", "", 1, "", true);
  ASSERT_EQ(1u, narrowed.size());
  EXPECT_EQ(91, std::static_pointer_cast<MetadataItem>(narrowed.getList()[0])->id);

  std::map<int, MetadataItemPtr> map;
  // The key 7 is put in beforehand to show that the call appends: it stays in front, and 90 and 91
  // follow in container order.
  std::vector<int> keys{7};
  buildItemMapFromContainer(container, map, keys);
  EXPECT_EQ((std::vector<int>{7, 90, 91}), keys);
}

TEST_F(MetadataItemPagedTest, PrefixSearchMarksWhereTheTextOccurs)
{
  struct Case
  {
    const char* query;
    std::vector<std::pair<int, std::string>> expected; // id, queryRange
  };
  // The range holds the zero-based first and last positions of the match, both included: "4,5"
  // covers two letters from the fifth on. So a hit need not begin the displayed title. The query
  // with a quote must neither break the SQL nor match.
  const Case cases[] = {
    {"ma", {{8, "4,5"}}},
    {"AM", {{2, "0,1"}}},
    {"ru", {{3, "6,7"}}},
    {"o'", {}},
    {"zz", {}},
  };
  for (const Case& c : cases)
  {
    std::vector<MetadataItemPtr> items;
    // True is expected for the queries without hits as well, so the result does not tell whether
    // anything was found.
    EXPECT_TRUE(MetadataItem::FindAllByLikeFieldName(db, items, MetadataItem::TITLE, c.query, kSection, "",
                                                     METADATA_MOVIE, 1));
    std::vector<std::pair<int, std::string>> found;
    for (const MetadataItemPtr& item : items)
      found.emplace_back(item->id, item->getAttribute("title.queryRange"));
    EXPECT_EQ(c.expected, found) << c.query;
  }
}

// Listing a section of 10,000 items with their media takes a fixed number of
// statements, whatever the number of items or their tags.
class SectionListingStatementsTest : public zarn_test::MediaLibraryTest
{
protected:
  void SetUp() override
  {
    // The cache is not tied to one test and could still hold ids listed under the same condition
    // text by an earlier one. The page starting at 9000 would then be cut from those ids.
    MetadataItem::FlushQueryCache();
    run("begin");
    run("insert into library_sections (id, name, section_type) values (1, 'Movies', 1)");
    // Both genres sit in one column as 'Drama|Comedy', so they can be split from the row itself
    // without a statement per item.
    run("with recursive n(i) as (select 1 union all select i+1 from n where i<10000) "
        "insert into metadata_items (id, library_section_id, metadata_type, guid, title, title_sort, year, "
        "tags_genre, added_at, media_item_count) select i, 1, 1, 'guid://' || i, 'Film ' || i, 'Film ' || i, "
        "1900 + i % 100, 'Drama|Comedy', '2023-05-01', 1 from n");
    run("insert into media_items (id, library_section_id, metadata_item_id, width, height, container) select id, 1, "
        "id, 1920, 1080, 'mkv' from metadata_items");
    run("insert into media_parts (id, media_item_id, file) select id, id, '/films/' || id || '.mkv' from "
        "metadata_items");
    // Settings belong to a guid, not to an item id. Every third movie gets one, 3,333 in all, and
    // id 3 is the first of them.
    run("insert into metadata_item_settings (account_id, guid, view_count) select 1, guid, 1 from metadata_items "
        "where id % 3 = 0");
    run("commit");
  }
};

TEST_F(SectionListingStatementsTest, ABoundedNumberOfStatements)
{
  MediaContainer whole;
  {
    StatementCounter counter(db);
    MetadataItem::FindAllPagedWhere(db, whole, METADATA_MOVIE, "metadata_items.library_section_id=1", "", 1, false,
                                    "", "", false);
    EXPECT_LE(counter.count(), 2);
  }
  ASSERT_EQ(10000u, whole.size());
  // "Film 3": watched, so it carries the account's setting.
  MetadataItemPtr item;
  // Looked up by id, so that the checks below do not depend on where the sort order puts "Film 3".
  for (const MediaObjectPtr& object : whole.getList())
    if (std::static_pointer_cast<MetadataItem>(object)->id == 3)
      item = std::static_pointer_cast<MetadataItem>(object);
  ASSERT_NE(nullptr, item);
  ASSERT_EQ(1u, item->mediaItems.size());
  EXPECT_EQ(1u, item->mediaItems[0]->mediaParts.size());
  EXPECT_EQ(2u, item->tags[1].size());
  ASSERT_NE(nullptr, item->metadataItemSetting);

  MediaContainer paged;
  // The range runs 1,000 past the end: from 9000 only 10,000 - 9,000 = 1,000 items are left. It is
  // also the first paged listing since the flush, so the count, the ids and the rows each need
  // their statement.
  paged.setSerializationRange(9000, 2000);
  {
    StatementCounter counter(db);
    MetadataItem::FindAllPagedWhere(db, paged, METADATA_MOVIE, "metadata_items.library_section_id=1", "", 1, false,
                                    "", "", false);
    EXPECT_LE(counter.count(), 3);
  }
  EXPECT_EQ(1000u, paged.size());
  EXPECT_EQ(10000, paged.getTotal());

  std::vector<MetadataItemPtr> items;
  {
    StatementCounter counter(db);
    // The unpaged call that fills a plain vector needs just one statement for the same 10,000
    // items.
    MetadataItem::FindAllInSectionWhere(db, items, 1, METADATA_MOVIE, "", "", 1);
    EXPECT_EQ(1, counter.count());
  }
  EXPECT_EQ(10000u, items.size());
}
