/*
 * Feeds literal and joined SQL rows through the Database loaders and checks the object trees that
 * come out. GetList drives the statement, and each fetched row enters a type_conversion, where
 * BeginRecordRow tells whether the id opens a new record, scalar columns are read if so, and
 * GetChildren or BelongsTo pass the same row on to the nested types. One bound row object is
 * reused for the whole result, so several tests look for values that leak from one record into the
 * next. The fixture holds a sandboxed database, and its load and run helpers prepare the Item
 * queries and the plain statements.
 */
#include "Library/Database/DatabaseLoaders.h"

#include <gtest/gtest.h>

#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/DatabaseConfigScope.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/TestSupport.h"

// Records shaped like the library's: an item with media versions and a setting,
// media with parts, parts with streams. Their row conversions keep the loaders'
// contract: refill on a new id, then hand every row to the children.
namespace loaders_test
{
// The ids in these records start at -1, a value that no test row uses, so a record that was never
// filled can be told from a loaded one.
struct Setting
{
  int id = -1;
  double rating = 0;
};
struct Stream
{
  int id = -1;
  std::string codec;
};
struct Part
{
  int id = -1;
  std::string file;
  std::vector<std::shared_ptr<Stream>> streams;
};
struct Media
{
  int id = -1;
  std::vector<std::shared_ptr<Part>> parts;
};
// Carries two more id columns beside its own, so that one row asks RowId for several names and a
// mix-up between them shows in the values.
struct Pair
{
  int id = -1;
  int first = 0;
  int second = 0;
};
struct Item
{
  int id = -1;
  std::string title;
  std::vector<std::shared_ptr<Media>> media;
  std::shared_ptr<Setting> setting;
};
// A record whose empty state is not the default-constructed one.
struct Labelled
{
  // Declaring this constructor removes the default one, so code that needs an empty record has to
  // go through DatabaseRecord<Labelled>::MakeEmpty.
  explicit Labelled(std::string initial) : label(std::move(initial)) {}
  int id = -1;
  std::string label;
};
// A record whose conversion runs a load of Inner records for every row.
struct Inner
{
  int id = -1;
  std::string name;
};
struct Outer
{
  int id = -1;
  std::string name;
  std::vector<int> innerIds;
  std::vector<std::string> innerNames;
};
} // namespace loaders_test

// An explicit specialisation must be declared before anything would instantiate the general
// template for Labelled, which is why it stands ahead of the conversions and the tests.
template <>
struct DatabaseRecord<loaders_test::Labelled>
{
  static std::shared_ptr<loaders_test::Labelled> MakeEmpty()
  {
    return std::make_shared<loaders_test::Labelled>("unset");
  }
};

// The session the nested loads of Outer run on.
namespace loaders_test
{
// A conversion has a fixed static signature and cannot be handed a database, so the session
// reaches it through this pointer. It must be set while Outer records are loaded, because the
// conversion dereferences it.
Database* g_nestedDb = nullptr;
}

namespace soci
{
using namespace loaders_test;

// With values as its base type, soci hands the conversion a whole row and lets it look columns up
// by name. There is no to_base here or in the other conversions, so these records can be read with
// into() but not bound with use().
template <>
struct type_conversion<Setting>
{
  typedef values base_type;
  static void from_base(const values& v, indicator, Setting& s)
  {
    if (Database::BeginRecordRow(v, "metadata_item_settings_id", s))
      s.rating = Database::RowValue<double>(v, "metadata_item_settings_rating", 0.0);
  }
};
template <>
struct type_conversion<Stream>
{
  typedef values base_type;
  static void from_base(const values& v, indicator, Stream& s)
  {
    if (Database::BeginRecordRow(v, "media_streams_id", s))
      s.codec = Database::RowValue<std::string>(v, "media_streams_codec", std::string());
  }
};
template <>
struct type_conversion<Part>
{
  typedef values base_type;
  static void from_base(const values& v, indicator ind, Part& p)
  {
    if (Database::BeginRecordRow(v, "media_parts_id", p))
      p.file = Database::RowValue<std::string>(v, "media_parts_file", std::string());
    // Outside the if on purpose. When streams 1000, 1001 and 1002 share part 100, the id is new on
    // the first row alone, yet each of the three rows brings a stream to add.
    Database::GetChildren(v, ind, "media_streams_id", p.streams);
  }
};
template <>
struct type_conversion<Media>
{
  typedef values base_type;
  static void from_base(const values& v, indicator ind, Media& m)
  {
    // The result is not needed because Media has no scalar column besides its id, but the call
    // still has to come first: it sets the id and starts a fresh parts list when the media
    // changes.
    Database::BeginRecordRow(v, "media_items_id", m);
    Database::GetChildren(v, ind, "media_parts_id", m.parts);
  }
};
template <>
struct type_conversion<Pair>
{
  typedef values base_type;
  static void from_base(const values& v, indicator, Pair& p)
  {
    Database::BeginRecordRow(v, "pair_id", p);
    // Names built on the fly: two of them may share an address in turn.
    p.first = Database::RowId(v, std::string("first") + "_id");
    // A lookup remembered by the address of the name, not by its text, could take this name for
    // the previous one and return 10 where 20 is expected.
    p.second = Database::RowId(v, std::string("second") + "_id");
  }
};
template <>
struct type_conversion<Item>
{
  typedef values base_type;
  static void from_base(const values& v, indicator ind, Item& item)
  {
    if (Database::BeginRecordRow(v, "metadata_items_id", item))
      item.title = Database::RowValue<std::string>(v, "metadata_items_title", std::string());
    // Runs for repeated item rows too, as they may carry another media version, or another part or
    // stream further down the same one.
    Database::GetChildren(v, ind, "media_items_id", item.media);
    // A single pointer instead of a list. A null settings id leaves it alone, so a setting found
    // on an earlier row of the item stays, and an item without one keeps a null pointer.
    Database::BelongsTo(v, ind, "metadata_item_settings_id", item.setting);
  }
};
template <>
struct type_conversion<Labelled>
{
  typedef values base_type;
  static void from_base(const values& v, indicator, Labelled& l)
  {
    // Only some rows carry a label: the others must show the empty record's.
    if (Database::BeginRecordRow(v, "labelled_id", l) && v.get_indicator("label") != i_null)
      l.label = Database::RowValue<std::string>(v, "label", std::string());
  }
};
// Looks up outer_id and name, exactly the names that Outer uses. In the inner result name comes
// first and outer_id second; in the outer result it is the other way round.
template <>
struct type_conversion<Inner>
{
  typedef values base_type;
  static void from_base(const values& v, indicator, Inner& i)
  {
    if (Database::BeginRecordRow(v, "outer_id", i))
      i.name = Database::RowValue<std::string>(v, "name", std::string());
  }
};
template <>
struct type_conversion<Outer>
{
  typedef values base_type;
  // Defined further down. As a member of a full specialisation it is an ordinary function, so its
  // definition carries no template<> and would need inline if it moved to a header.
  static void from_base(const values& v, indicator, Outer& o);
};
} // namespace soci

using namespace loaders_test;

// The inner statement names the same columns as the outer one, at other
// positions: what either load found must not be taken for the other's.
void soci::type_conversion<Outer>::from_base(const values& v, indicator, Outer& o)
{
  // Rows that repeat the current id stop here. Going on would run the nested load again and append
  // 7 and 8 a second time.
  if (!Database::BeginRecordRow(v, "outer_id", o))
    return;
  Inner inner;
  // Runs on the same session as the outer statement, which is still being fetched; SQLite allows
  // several open statements on one connection.
  soci::statement st = (g_nestedDb->get()->prepare << "select 'inner' as name, 7 as outer_id union all "
                                                      "select 'inner', 8",
                        soci::into(inner));
  for (const auto& record : Database::GetList(st, inner))
  {
    o.innerIds.push_back(record->id);
    o.innerNames.push_back(record->name);
  }
  // Read after the nested load on purpose. A position left over from the inner result, where name
  // is the first column, would fetch the outer_id here.
  o.name = Database::RowValue<std::string>(v, "name", std::string());
}


namespace
{
// The aliases are the names the conversions look up. Left joins keep an item that has no setting
// or media and give it null child ids. Sorting is left to the caller, who can append an order by
// after the trailing blank; it matters because only neighbouring rows are merged.
const char* const kJoined =
  "select metadata_items.id as metadata_items_id, metadata_items.title as metadata_items_title, "
  "metadata_item_settings.id as metadata_item_settings_id, "
  "metadata_item_settings.rating as metadata_item_settings_rating, "
  "media_items.id as media_items_id, media_parts.id as media_parts_id, media_parts.file as media_parts_file, "
  "media_streams.id as media_streams_id, media_streams.codec as media_streams_codec "
  "from metadata_items "
  "left join metadata_item_settings on metadata_item_settings.metadata_item_id = metadata_items.id "
  "left join media_items on media_items.metadata_item_id = metadata_items.id "
  "left join media_parts on media_parts.media_item_id = media_items.id "
  "left join media_streams on media_streams.media_part_id = media_parts.id ";

class LoadersTest : public ::testing::Test
{
protected:
  std::vector<std::shared_ptr<Item>> load(const std::string& sql)
  {
    // The statement is bound to this object and overwrites it on each fetch, so it must outlive
    // the statement and has to be given to GetList together with it.
    Item row;
    soci::statement st = (db.get()->prepare << sql, soci::into(row));
    return Database::GetList(st, row);
  }
  void run(const std::string& sql) { *db.get() << sql; }

  // Declared before db, so the sandbox is in place when the handle opens and is still there when
  // the handle is destroyed.
  zarn_test::DatabaseSandbox sandbox;
  Database db;
};
} // namespace

TEST_F(LoadersTest, RowsOfOneItemCollapseIntoOneRecordWithAllItsChildren)
{
  run("insert into metadata_items (id, title) values (1, 'Film')");
  run("insert into media_items (id, metadata_item_id) values (10, 1)");
  run("insert into media_parts (id, media_item_id, file) values (100, 10, '/a.mkv')");
  for (int s : {1000, 1001, 1002})
    run("insert into media_streams (id, media_part_id, codec) values (" + std::to_string(s) + ", 100, 'c" +
        std::to_string(s) + "')");

  auto items = load(std::string(kJoined) + "order by metadata_items.id, media_streams.id");
  // The join yields three rows that repeat item 1, media 10 and part 100. Each of those levels
  // must merge them, leaving the streams as the one list with three entries.
  ASSERT_EQ(1u, items.size());
  EXPECT_EQ("Film", items[0]->title);
  ASSERT_EQ(1u, items[0]->media.size());
  ASSERT_EQ(1u, items[0]->media[0]->parts.size());
  EXPECT_EQ("/a.mkv", items[0]->media[0]->parts[0]->file);
  const auto& streams = items[0]->media[0]->parts[0]->streams;
  ASSERT_EQ(3u, streams.size());
  EXPECT_EQ("c1000", streams[0]->codec);
  EXPECT_EQ("c1002", streams[2]->codec);
}

TEST_F(LoadersTest, OnlyConsecutiveRowsCollapse)
{
  // The ids run 5, 6, 5. The third row opens a new record although 5 was seen before, because the
  // comparison goes back no further than the current record. The query also has no child columns
  // at all.
  auto items = load("select 5 as metadata_items_id, 'a' as metadata_items_title union all select 6, 'b' "
                    "union all select 5, 'c'");
  ASSERT_EQ(3u, items.size());
  EXPECT_EQ(5, items[0]->id);
  EXPECT_EQ(6, items[1]->id);
  EXPECT_EQ(5, items[2]->id);
}

TEST_F(LoadersTest, MissingOrNullChildColumnsAddNoChildren)
{
  run("insert into metadata_items (id, title) values (1, 'A')");
  run("insert into media_items (id, metadata_item_id) values (10, 1)");
  run("insert into media_parts (id, media_item_id, file) values (100, 10, '/a')");

  // Nothing was inserted for streams or settings, so the left joins give one row whose stream and
  // setting ids are null.
  auto withNullStreams = load(kJoined);
  ASSERT_EQ(1u, withNullStreams.size());
  EXPECT_TRUE(withNullStreams[0]->media[0]->parts[0]->streams.empty());
  EXPECT_EQ(nullptr, withNullStreams[0]->setting);

  // This time the stream columns are absent from the result instead of null, and a name that
  // cannot be found has to count as no child as well.
  auto withoutColumns = load("select metadata_items.id as metadata_items_id, "
                             "metadata_items.title as metadata_items_title, media_items.id as media_items_id, "
                             "media_parts.id as media_parts_id, media_parts.file as media_parts_file "
                             "from metadata_items "
                             "join media_items on media_items.metadata_item_id = metadata_items.id "
                             "join media_parts on media_parts.media_item_id = media_items.id");
  ASSERT_EQ(1u, withoutColumns.size());
  EXPECT_TRUE(withoutColumns[0]->media[0]->parts[0]->streams.empty());
}

TEST_F(LoadersTest, EmptyResultLeavesTheListAsItWas)
{
  Item row;
  // Starts with one element, so both possible mistakes would show: clearing the caller's list
  // gives 0, and adding the unfilled row object gives 2.
  std::vector<std::shared_ptr<Item>> list{std::make_shared<Item>()};
  soci::statement st = (db.get()->prepare << "select id as metadata_items_id from metadata_items", soci::into(row));
  Database::GetList(st, list, row);
  EXPECT_EQ(1u, list.size());
}

// The row object is reused from record to record: what belongs to one record
// must not carry over to the next, or a record without a setting would show
// its predecessor's.
TEST_F(LoadersTest, NewRecordDoesNotInheritThePreviousRecordsSetting)
{
  run("insert into metadata_items (id, title) values (1, 'Rated')");
  run("insert into metadata_items (id, title) values (2, 'Unrated')");
  run("insert into metadata_item_settings (id, metadata_item_id, rating) values (7, 1, 8.5)");

  auto items = load(std::string(kJoined) + "order by metadata_items.id");
  ASSERT_EQ(2u, items.size());
  ASSERT_NE(nullptr, items[0]->setting);
  EXPECT_EQ(8.5, items[0]->setting->rating);
  // The row of item 2 has a null settings id, which BelongsTo ignores. Only the reset at the new
  // item id can have removed the pointer to setting 7.
  EXPECT_EQ(nullptr, items[1]->setting);
  EXPECT_EQ("Unrated", items[1]->title);
}

TEST_F(LoadersTest, BelongsToKeepsThePointerWhenALaterRowCarriesNone)
{
  run("insert into metadata_items (id, title) values (1, 'Rated')");
  run("insert into metadata_item_settings (id, metadata_item_id, rating) values (7, 1, 8.5)");
  // Produces two neighbouring rows for item 1, first with setting 7 and then with nulls, and they
  // merge into one item.
  auto items = load("select m.id as metadata_items_id, m.title as metadata_items_title, "
                    "s.id as metadata_item_settings_id, s.rating as metadata_item_settings_rating "
                    "from metadata_items m join metadata_item_settings s on s.metadata_item_id = m.id "
                    "union all select m.id, m.title, null, null from metadata_items m");
  ASSERT_EQ(1u, items.size());
  ASSERT_NE(nullptr, items[0]->setting);
  EXPECT_EQ(7, items[0]->setting->id);
}

TEST_F(LoadersTest, IdsOfDifferentColumnsNeverMixWithinARow)
{
  Pair row;
  soci::statement st = (db.get()->prepare << "select 1 as pair_id, 10 as first_id, 20 as second_id "
                                              "union all select 2, 11, 21",
                        soci::into(row));
  auto pairs = Database::GetList(st, row);
  ASSERT_EQ(2u, pairs.size());
  EXPECT_EQ(10, pairs[0]->first);
  EXPECT_EQ(20, pairs[0]->second);
  EXPECT_EQ(11, pairs[1]->first);
  EXPECT_EQ(21, pairs[1]->second);
}

TEST_F(LoadersTest, ARecordTypeWithItsOwnEmptyRecordIsResetToIt)
{
  Labelled row("unset");
  soci::statement st = (db.get()->prepare << "select 1 as labelled_id, 'one' as label "
                                              "union all select 2, null union all select 3, 'three'",
                        soci::into(row));
  auto records = Database::GetList(st, row);
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ("one", records[0]->label);
  // The null label is not read at all. "one" here would mean that the first record leaked into the
  // second, and an empty string that the reset did not use MakeEmpty.
  EXPECT_EQ("unset", records[1]->label);
  EXPECT_EQ("three", records[2]->label);
}

TEST_F(LoadersTest, ALoadInsideARowConversionLeavesTheOuterColumnsRight)
{
  g_nestedDb = &db;
  Outer row;
  soci::statement st = (db.get()->prepare << "select 1 as outer_id, 'first' as name union all select 2, 'second'",
                        soci::into(row));
  auto records = Database::GetList(st, row);
  // The handle belongs to the fixture and is destroyed with it, so the global must not go on
  // pointing there.
  g_nestedDb = nullptr;
  ASSERT_EQ(2u, records.size());
  for (std::size_t i = 0; i < records.size(); ++i)
  {
    EXPECT_EQ(static_cast<int>(i) + 1, records[i]->id);
    // Both outer records run the same nested query, so each must hold 7 and 8 exactly once, with
    // nothing carried over from the other.
    EXPECT_EQ((std::vector<int>{7, 8}), records[i]->innerIds);
    EXPECT_EQ((std::vector<std::string>{"inner", "inner"}), records[i]->innerNames);
  }
  EXPECT_EQ("first", records[0]->name);
  EXPECT_EQ("second", records[1]->name);
}

TEST_F(LoadersTest, LoadTimingIsReportedForLargeResultsOfTheVerboseConfiguration)
{
  struct Case
  {
    float ms;
    std::size_t count;
    const char* expected; // level and text, or empty for no line
  };
  // The count decides before the time does: 150 items give the plain line even at 250 ms, and the
  // slow-query warning appears for the small result of 20. A result of 20 items in 30 ms is
  // neither large nor slow and leaves no line.
  for (const Case& c : {Case{10, 150, "DEBUG It took 10.000000 ms to retrieve 150 items."},
                        Case{250, 20, "WARN SLOW QUERY: It took 250.000000 ms to retrieve 20 items."},
                        Case{250, 150, "DEBUG It took 250.000000 ms to retrieve 150 items."},
                        Case{30, 20, ""}})
  {
    // The queue may already hold lines from earlier work, so the cases compare its length before
    // and after.
    std::size_t before = zarn_test::QueuedLogLines().size();
    Database::ReportLoadTime(c.ms, c.count);
    auto lines = zarn_test::QueuedLogLines();
    if (*c.expected)
    {
      ASSERT_EQ(before + 1, lines.size()) << c.expected;
      EXPECT_EQ(c.expected, lines.back());
    }
    else
    {
      EXPECT_EQ(before, lines.size());
    }
  }

  // A configuration that is not verbose reports nothing.
  Database::EnableTestMode();
  zarn_test::MakeSqliteFile(sandbox.dir().file("tmp/quiet.db"), "CREATE TABLE t (a integer);");
  DatabaseConfig quiet(1, "quiet.db", "", false, "/q", "quiet");
  // Declared after quiet, so the previous configuration is back in place before quiet is
  // destroyed.
  DatabaseConfigScope scope(quiet);
  std::size_t before = zarn_test::QueuedLogLines().size();
  // The same values produced a line in the table above, so the silence comes from the
  // configuration and not from the numbers.
  Database::ReportLoadTime(250, 150);
  EXPECT_EQ(before, zarn_test::QueuedLogLines().size());
}
