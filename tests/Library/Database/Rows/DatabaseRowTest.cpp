/*
 * Loads albums with their tracks from one joined query along two paths, Database::GetList and
 * DatabaseRow::GetList, and checks that both give the same records. The two Read conversions turn
 * the columns of a row into an Album and its nested Tracks, and Describe writes the result as text
 * so that whole loads can be compared. The last test checks on its own how stored time texts are
 * parsed.
 */
#include "Library/Database/Rows/DatabaseRow.h"

#include <gtest/gtest.h>

#include <sstream>

#include "Library/Database/Rows/RowValues.h"
#include "tests/support/DatabaseSandbox.h"

namespace row_test
{
struct Track
{
  int id = -1;
  std::string title;
  int64_t size = 0;
  double rating = 0;
  tm addedAt = Database::NullTm();
  // Tells a NULL title from an empty one, as tracks 11 and 12 have, since the text alone may look
  // the same.
  bool titleNull = false;
};
struct Album
{
  int id = -1;
  std::string name;
  int64_t key = 0;
  std::vector<std::shared_ptr<Track>> tracks;
};
} // namespace row_test

template <>
struct DatabaseRowConversion<row_test::Track>
{
  static void Read(const DatabaseRow& row, row_test::Track& track)
  {
    if (!row.begin("track_id", track))
      return;
    track.title = row.text("title");
    track.titleNull = row.isNull("title");
    // The fallbacks -7 and -1.5 differ from 0, so NULL columns, as in track 11, cannot pass for
    // the stored zeros of track 12.
    track.size = row.integer64("size", -7);
    track.rating = row.real("rating", -1.5);
    track.addedAt = row.time("added_at");
  }
};
template <>
struct DatabaseRowConversion<row_test::Album>
{
  static void Read(const DatabaseRow& row, row_test::Album& album)
  {
    if (row.begin("album_id", album))
    {
      album.name = row.text("album_name");
      album.key = row.integer64("album_key", 0);
    }
    // This stands outside the condition so that it runs for every joined row, also when begin
    // returns false. Album 1 comes as three rows, one for each of its tracks 10, 11 and 12.
    row.children("track_id", album.tracks);
  }
};

using row_test::Album;

namespace
{
std::string Describe(const std::vector<std::shared_ptr<Album>>& albums)
{
  std::ostringstream out;
  for (const auto& album : albums)
  {
    out << "album " << album->id << " [" << album->name << "] " << album->key << "\n";
    for (const auto& track : album->tracks)
      out << "  track " << track->id << " [" << track->title << "] null=" << track->titleNull << " " << track->size
          << " " << track->rating << " " << Database::TimeString(track->addedAt) << " "
          << Database::TmIsNull(track->addedAt) << "\n";
  }
  return out.str();
}

// The left join keeps an album without tracks as one row whose track columns are NULL. The
// ordering keeps the rows of an album together and gives both loads the same sequence to compare.
const char* const kQuery =
  "select albums.id as album_id, albums.name as album_name, albums.key as album_key, tracks.id as track_id, "
  "tracks.title as title, tracks.size as size, tracks.rating as rating, tracks.added_at as added_at "
  "from albums left join tracks on tracks.album_id = albums.id where albums.id >= ? "
  "order by albums.id, tracks.id";

class DatabaseRowTest : public ::testing::Test
{
protected:
  // 64-bit values sit in bigint columns, as in the library: SOCI reads a
  // column declared integer as 32 bits, the direct load keeps all 64.
  void SetUp() override
  {
    run("create table albums (id integer primary key, name text, key bigint)");
    run("create table tracks (id integer primary key, album_id integer, title text, size bigint, rating real, "
        "added_at datetime)");
  }
  void run(const std::string& sql) { *db.get() << sql; }

  std::vector<std::shared_ptr<Album>> load(bool direct, int fromId)
  {
    // The statement refers to row and fromId instead of copying them, so both must outlive it.
    Album row;
    soci::statement st = (db.get()->prepare << kQuery, soci::use(fromId), soci::into(row));
    return direct ? DatabaseRow::GetList(st, row) : Database::GetList(st, row);
  }

  zarn_test::DatabaseSandbox sandbox;
  Database db;
};
} // namespace

TEST_F(DatabaseRowTest, DirectLoadGivesTheRecordsOfTheSociLoad)
{
  // This key is 2^53 + 1, which a double cannot hold, so a detour through floating point would
  // change it.
  run("insert into albums (id, name, key) values (1, 'Plain', 9007199254740993)");
  run("insert into albums (id, name, key) values (2, NULL, NULL)");
  // The key is -2^32, whose low 32 bits are all zero: cut to 32 bits it would read as 0.
  run("insert into albums (id, name, key) values (3, cast(X'C3A9C3A0E280942DF09F8EB5' as text), -4294967296)");
  // The id is 2^32 + 5, too wide for the int in Album; the test asks only that both loads treat it
  // alike.
  run("insert into albums (id, name, key) values (4294967301, 'Wide id', 1)");
  run("insert into tracks values (10, 1, 'One', 5000000000, 4.5, '2024-02-29 23:59:58')");
  run("insert into tracks values (11, 1, NULL, NULL, NULL, NULL)");
  run("insert into tracks values (12, 1, '', 0, 0, '1999-12-31')");
  // The title is not valid UTF-8, and its bytes must come through unchanged.
  run("insert into tracks values (13, 3, cast(X'FFFE4180C0' as text), -1, -2.25, '2000-01-01 00:00:00')");
  // The id is one past the largest 32-bit int, and the size is the largest 64-bit value.
  run("insert into tracks values (2147483648, 3, 'Past int', 9223372036854775807, 1e300, '2038-01-19 03:14:08')");
  run("insert into tracks values (15, 4294967301, 'Under wide', 1, 1, '1970-01-01 00:00:00')");

  std::string viaSoci = Describe(load(false, 0));
  std::string direct = Describe(load(true, 0));
  EXPECT_EQ(viaSoci, direct);
  // The table really reached both loads: four albums, odd bytes kept as they are.
  EXPECT_NE(std::string::npos, direct.find("album 2 [] 0"));
  // The literal is split before the A because A is a hex digit and would otherwise be read as part
  // of the \xFE escape.
  EXPECT_NE(std::string::npos, direct.find("[\xFF\xFE" "A\x80\xC0]"));
  EXPECT_NE(std::string::npos, direct.find("9223372036854775807"));
  EXPECT_NE(std::string::npos, direct.find("null=1"));

  // The bound parameter takes effect on the direct load too.
  EXPECT_EQ(Describe(load(false, 3)), Describe(load(true, 3)));
  // With 3 as the lower bound album 1, named Plain, must be gone; comparing the two loads alone
  // would not show a bound that both ignored.
  EXPECT_EQ(std::string::npos, Describe(load(true, 3)).find("Plain"));
}

TEST_F(DatabaseRowTest, DirectLoadOfNoRowsIsEmptyAndTheStatementIsReusable)
{
  EXPECT_TRUE(load(true, 0).empty());

  run("insert into albums (id, name, key) values (1, 'A', 1)");
  run("insert into tracks (id, album_id, title) values (10, 1, 'x')");
  run("insert into tracks (id, album_id, title) values (11, 1, 'y')");
  int fromId = 0;
  Album row;
  soci::statement st = (db.get()->prepare << kQuery, soci::use(fromId), soci::into(row));
  for (int pass = 0; pass < 2; ++pass)
  {
    // The second pass runs the same statement again after it was read to its end, and must give
    // the full list once more.
    auto albums = DatabaseRow::GetList(st, row);
    ASSERT_EQ(1u, albums.size());
    // Two joined rows must fold into one album with two tracks.
    ASSERT_EQ(2u, albums[0]->tracks.size());
    EXPECT_EQ("y", albums[0]->tracks[1]->title);
    // A used-up statement yields nothing more instead of starting over.
    EXPECT_FALSE(st.fetch());
    // The statement stays bound to this variable, so it is reset in place; otherwise the next pass
    // could start with the id and tracks of the last one.
    row = Album();
  }
}

// Stored times come as "YYYY-MM-DD HH:MM:SS" (read without a general parse)
// and in looser forms, which must read as they always did.
TEST(StoredTimeTextTest, EveryFormReadsToItsFields)
{
  struct Case
  {
    const char* text;
    bool parsed;
    int year, month, day, hour, minute, second;
  };
  // Text after the seconds is ignored, so "59:587" gives 58 seconds. A T in place of the blank
  // keeps the date but leaves the time at midnight, while a time without seconds is refused
  // altogether.
  const Case cases[] = {
    {"2024-02-29 23:59:58", true, 2024, 2, 29, 23, 59, 58},
    {"1999-12-31", true, 1999, 12, 31, 0, 0, 0},
    {"2024-02-29 23:59:58.250", true, 2024, 2, 29, 23, 59, 58},
    {"2024-02-29 23:59:587", true, 2024, 2, 29, 23, 59, 58},
    {"2024-02-29T10:11:12", true, 2024, 2, 29, 0, 0, 0},
    {"2024-2-9 1:2:3", true, 2024, 2, 9, 1, 2, 3},
    {" 2024-01-02 03:04:05", true, 2024, 1, 2, 3, 4, 5},
    {"2024-01-02 03:04", false, 0, 0, 0, 0, 0, 0},
    {"2024-01", false, 0, 0, 0, 0, 0, 0},
    {"soon", false, 0, 0, 0, 0, 0, 0},
    {"", false, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.text);
    tm value = Database::NullTm();
    ASSERT_EQ(c.parsed, RowValues::ParseStoredTime(c.text, value));
    if (!c.parsed)
    {
      // A refused text must leave the value null, not filled with the fields read before the
      // failure.
      EXPECT_TRUE(Database::TmIsNull(value));
      continue;
    }
    // A tm counts years from 1900 and months from 0, so February 2024 is held as 124 and 1.
    EXPECT_EQ(c.year - 1900, value.tm_year);
    EXPECT_EQ(c.month - 1, value.tm_mon);
    EXPECT_EQ(c.day, value.tm_mday);
    EXPECT_EQ(c.hour, value.tm_hour);
    EXPECT_EQ(c.minute, value.tm_min);
    EXPECT_EQ(c.second, value.tm_sec);
    // A value of -1 means that daylight saving is unknown, which leaves mktime to work it out.
    EXPECT_EQ(-1, value.tm_isdst);
  }
}
