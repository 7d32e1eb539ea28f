// Scanned tracks find or create their artist and album.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cctype>
#include <string>
#include <vector>

#include "Library/Database/Database.h"
#include "Library/Database/SqliteSession.h"
#include "Library/MetadataTypes/Track.h"
#include "Serializable.h"
#include "tests/Library/ScannedMediaFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;
using zarn_test::Hints;

namespace
{
class TrackTest : public zarn_test::ScannedMediaTest
{
protected:
  MetadataItemPtr track(const std::string& path, Hints hints) { return file(METADATA_TRACK, Media(8, path), hints); }

  std::string column(int id, const std::string& name)
  {
    return value("select " + name + " from metadata_items where id=" + std::to_string(id));
  }

  int artistOf(const MetadataItemPtr& item) { return std::stoi(column(item->parentId, "parent_id")); }
};
} // namespace

TEST_F(TrackTest, AlbumArtistFilesTheTrackAndTheTrackArtistBecomesItsOriginalTitle)
{
  MetadataItemPtr item = track("Various/Hits/01.mp3", {{"album_artist", "Various"},
                                                       {"artist", "Ann"},
                                                       {"album", "Hits"},
                                                       {"name", "Song"},
                                                       {"index", "1"},
                                                       {"year", "2001"},
                                                       {"album_thumb_url", "http://x/cover.jpg"}});
  ASSERT_TRUE(item);
  EXPECT_EQ("Ann", column(item->id, "original_title"));
  EXPECT_EQ("Song", column(item->id, "title"));
  EXPECT_EQ("1", column(item->id, "\"index\""));
  EXPECT_EQ("1", column(item->id, "absolute_index"));
  EXPECT_EQ("Hits", column(item->parentId, "title"));
  EXPECT_EQ("9", column(item->parentId, "metadata_type"));
  EXPECT_EQ("2001", column(item->parentId, "year"));
  EXPECT_EQ("http://x/cover.jpg", column(item->parentId, "user_thumb_url"));
  EXPECT_EQ("Various", column(artistOf(item), "title"));
  EXPECT_EQ("8", column(artistOf(item), "metadata_type"));

  MetadataItemPtr solo = track("Ann/Solo/01.mp3", {{"artist", "Ann"}, {"album", "Solo"}});
  EXPECT_EQ("Ann", column(artistOf(solo), "title"));
  EXPECT_EQ("", column(solo->id, "original_title"));
}

TEST_F(TrackTest, ArtistIsFoundByTitleOrSortTitle)
{
  run("insert into metadata_items (id, library_section_id, metadata_type, title, title_sort, guid) values "
      "(50, 8, 8, 'Beatles', 'Beatles', 'local://50')");
  EXPECT_EQ(50, artistOf(track("B/1.mp3", {{"artist", "The Beatles"}, {"album", "Help"}})));
  EXPECT_EQ(50, artistOf(track("B/2.mp3", {{"artist", "beatles"}, {"album", "Help"}})));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Found existing artist by name 50"));
}

// Every track looks its artist up by name; a new name is bound to the same
// prepared statement without SQLite preparing it again.
TEST_F(TrackTest, LookingUpNewArtistNamesPreparesNothingAgain)
{
  for (const char* name : {"Ann", "Bob", "Cid", "Dee"})
    track(std::string(name) + "/A/1.mp3", {{"artist", name}, {"album", "A"}});
  EXPECT_EQ(4, count("metadata_items where metadata_type=8"));

  sqlite3* handle = SqliteHandle(*db.get());
  int lookups = 0;
  for (sqlite3_stmt* statement = sqlite3_next_stmt(handle, nullptr); statement;
       statement = sqlite3_next_stmt(handle, statement))
  {
    if (std::string(sqlite3_sql(statement)).find("or title_sort like") == std::string::npos)
      continue;
    ++lookups;
    EXPECT_EQ(0, sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_REPREPARE, 0));
  }
  EXPECT_EQ(1, lookups);
}

// Names reach the LIKE lookup as escaped, bound patterns: "%" and "_" match
// only themselves, and a quote is just a character.
TEST_F(TrackTest, RegressionWildcardsInAnArtistNameMatchOnlyThemselves)
{
  run("insert into metadata_items (id, library_section_id, metadata_type, title, title_sort, guid) values "
      "(51, 8, 8, '100%', '100%', 'local://51'), (52, 8, 8, 'a_b', 'a_b', 'local://52'), "
      "(53, 8, 8, 'O''Brien', 'O''Brien', 'local://53')");
  EXPECT_EQ(51, artistOf(track("C/1.mp3", {{"artist", "100%"}, {"album", "X"}})));
  EXPECT_NE(51, artistOf(track("C/2.mp3", {{"artist", "100"}, {"album", "X"}})));
  EXPECT_NE(51, artistOf(track("C/3.mp3", {{"artist", "1000"}, {"album", "X"}})));
  EXPECT_EQ(52, artistOf(track("D/1.mp3", {{"artist", "A_B"}, {"album", "Y"}})));
  EXPECT_NE(52, artistOf(track("D/2.mp3", {{"artist", "axb"}, {"album", "Y"}})));
  EXPECT_EQ(53, artistOf(track("E/1.mp3", {{"artist", "O'Brien"}, {"album", "Z"}})));
  EXPECT_EQ(6, count("metadata_items where metadata_type=8"));
}

// The artist a track finds is the one that testing every artist of the
// section in turn gives: the lowest id whose title equals the name, or whose
// sort title equals the name's sort key, but for the case of ASCII letters.
// The names cover look-ups whose index ranges stop early (fewer than two
// letters, digits, non-ASCII letters, wildcards) and names that no range
// holds (empty, 0xFF bytes only), which test every artist.
TEST_F(TrackTest, ArtistFoundThroughTheTitleIndexesIsTheOneThatTestingEveryArtistGives)
{
  const std::vector<std::string> stored = {
    "Anna Berg", "ANNA BERG", "anna bErg", "Anna Bergman", "Annb", "\xc3\x89mile", "\xc3\xa9mile", "2Pac", "2pac",
    "112", "1123", "a_b", "A%B", "AB", "x", "X", "\xce\xa9", "", "The Who", "Beatles", "zz\xff", "\xff\xff", "O'Neil",
    "Annabel"};
  // Their sort titles begin with "~", which no name's sort key does: each is
  // found by its title alone. (The sort titles are compared without case by
  // the column itself, and would find most of them whatever the titles do.)
  int id = 200;
  for (const std::string& title : stored)
  {
    const std::string sort = "~" + title;
    run("insert into metadata_items (id, library_section_id, metadata_type, title, title_sort, guid) values (" +
        std::to_string(id) + ", 8, 8, '" + Database::Esc(title) + "', '" + Database::Esc(sort) + "', 'local://" +
        std::to_string(id) + "')");
    ++id;
  }
  // Found by their sort titles alone; an album and another section's artist
  // never match.
  run("insert into metadata_items (id, library_section_id, metadata_type, title, title_sort) values "
      "(150, 8, 9, 'Album Artist', 'Album Artist'), (151, 1, 8, 'Elsewhere', 'Elsewhere'), "
      "(152, 8, 8, 'Beatles, The', 'BEATLES'), (153, 8, 8, '~ Who', 'who'), (154, 8, 8, '~ Emile', 'EMILE')");

  sqlite3* handle = SqliteHandle(*db.get());
  auto everyArtist = [&](const std::string& name) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle,
                       "select id from metadata_items where metadata_type=8 and library_section_id=8 and "
                       "(title like ? escape '\\' or title_sort like ? escape '\\') order by id limit 1",
                       -1, &statement, nullptr);
    const std::string title = Database::LikePattern(name, DbWildcardType::None, false);
    const std::string sort =
      Database::LikePattern(Serializable::NormalizeForSorting(name), DbWildcardType::None, false);
    sqlite3_bind_text(statement, 1, title.data(), static_cast<int>(title.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, sort.data(), static_cast<int>(sort.size()), SQLITE_TRANSIENT);
    int found = -1;
    if (sqlite3_step(statement) == SQLITE_ROW)
      found = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return found;
  };

  const std::vector<std::string> names = {
    "Anna Berg", "anna berg", "ANNA BERGMAN", "Anna Ber", "annb", "Ann", "\xc3\x89mile", "\xc3\xa9MILE", "\xc3\x89MILE",
    "2PAC", "112", "112 ", "a_b", "A_B", "axb", "a%b", "ab", "X", "\xce\xa9", "\xcf\x89", "", "the who", "Who",
    "beatles", "The beatles", "ZZ\xff", "\xff\xff", "\xff", "o'neil", "Album Artist", "Elsewhere", "Nobody",
    "\xc3\xa9mile", "The Whom", "zz\xff", "a%B", "ANNABEL", "annaBEL"};
  int n = 0;
  for (const std::string& name : names)
  {
    const int expected = everyArtist(name);
    MetadataItemPtr item = track("Probe/" + std::to_string(n++) + ".mp3", {{"artist", name}, {"album", "A"}});
    ASSERT_TRUE(item) << name;
    const int artist = artistOf(item);
    if (expected != -1)
      EXPECT_EQ(expected, artist) << name;
    else
      EXPECT_GT(artist, 223) << name;  // a new artist, filed after every stored one
    EXPECT_EQ(artist, everyArtist(name)) << name;
  }
}

// A look-up reads the title indexes around the name, not every artist of the
// section: its work does not grow with the artists.
TEST_F(TrackTest, ArtistLookUpReadsOnlyTheRangesAroundTheName)
{
  // Names with many different beginnings, as a library's artists have.
  auto nameOf = [](int i) {
    return std::string{char('A' + i % 26), char('a' + i / 26 % 26), char('a' + i / 676 % 26)} + "o Project";
  };
  std::string rows;
  for (int i = 0; i < 3000; ++i)
    rows += std::string(rows.empty() ? "" : ", ") + "(" + std::to_string(1000 + i) + ", 8, 8, '" + nameOf(i) +
            "', '" + nameOf(i) + "')";
  run("insert into metadata_items (id, library_section_id, metadata_type, title, title_sort) values " + rows);
  track("Warm/1.mp3", {{"artist", "Nobody Yet"}, {"album", "A"}});

  sqlite3* handle = SqliteHandle(*db.get());
  auto lookUpSteps = [&] {
    int steps = 0;
    for (sqlite3_stmt* statement = sqlite3_next_stmt(handle, nullptr); statement;
         statement = sqlite3_next_stmt(handle, statement))
      if (std::string(sqlite3_sql(statement)).find("or title_sort like") != std::string::npos)
        steps += sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_VM_STEP, 1);
    return steps;
  };
  lookUpSteps();
  std::string probe = nameOf(1999);
  for (char& c : probe)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(2999, artistOf(track("Found/1.mp3", {{"artist", probe}, {"album", "A"}})));
  const int steps = lookUpSteps();
  // Through the section's artists, one look-up takes about 18,000 steps
  // here; through the ranges, a few hundred.
  EXPECT_LT(steps, 2000);
}

TEST_F(TrackTest, GuidsOfArtistsAndAlbums)
{
  run("insert into metadata_items (id, library_section_id, metadata_type, title, guid) values "
      "(60, 8, 8, 'Agent', 'com.agent.music://1'), (61, 8, 8, 'Local', 'local://61'), (62, 8, 8, 'Empty', ''), "
      "(63, 8, 9, 'Kept', '')");
  run("update metadata_items set parent_id=62 where id=63");
  const Hints guids = {{"artist_guid", "com.agent.music://new"},
                       {"album_guid", "com.agent.album://new"},
                       {"artist_thumb_url", "http://x/a.jpg"}};
  auto with = [&](const std::string& artist, const std::string& album) {
    Hints hints = guids;
    hints["artist"] = artist;
    hints["album"] = album;
    return hints;
  };
  track("1/1.mp3", with("Agent", "A"));
  track("2/1.mp3", with("Local", "B"));
  track("3/1.mp3", with("Empty", "Kept"));
  EXPECT_EQ("com.agent.music://1", column(60, "guid"));
  EXPECT_EQ("com.agent.music://new", column(61, "guid"));
  EXPECT_EQ("http://x/a.jpg", column(61, "user_thumb_url"));
  EXPECT_EQ("", column(62, "guid"));
  // An album with an empty guid does take one.
  EXPECT_EQ("com.agent.album://new", column(63, "guid"));

  MetadataItemPtr created = track("4/1.mp3", with("Brand New", "Z"));
  EXPECT_EQ("com.agent.music://new", column(artistOf(created), "guid"));
  EXPECT_EQ("com.agent.album://new", column(created->parentId, "guid"));
}

// A provisional artist or album that takes its agent's guid takes the
// accounts' settings and viewing history with it, in the transaction of the
// track's save; an album without a guid moves nothing (rows under the empty
// guid are no one item's).
TEST_F(TrackTest, AnArtistOrAlbumTakingItsAgentGuidTakesItsSettingsAndViews)
{
  run("insert into metadata_items (id, library_section_id, metadata_type, title, guid) values "
      "(70, 8, 8, 'Local', 'local://70'), (71, 8, 9, 'Old', 'local://71'), (72, 8, 9, 'Blank', '')");
  run("update metadata_items set parent_id=70 where id in (71, 72)");
  for (const char* guid : {"local://70", "local://71", ""})
  {
    run(std::string("insert into metadata_item_settings (account_id, guid, view_count) values (1, '") + guid +
        "', 2)");
    run(std::string("insert into metadata_item_views (account_id, guid, title) values (1, '") + guid + "', 'seen')");
  }

  track("L/Old/1.mp3", {{"artist", "Local"}, {"album", "Old"}, {"artist_guid", "com.agent.music://artist"},
                        {"album_guid", "com.agent.album://old"}});
  track("L/Blank/1.mp3", {{"artist", "Local"}, {"album", "Blank"}, {"album_guid", "com.agent.album://blank"}});

  EXPECT_EQ("com.agent.music://artist", column(70, "guid"));
  EXPECT_EQ("com.agent.album://old", column(71, "guid"));
  EXPECT_EQ("com.agent.album://blank", column(72, "guid"));
  for (const char* table : {"metadata_item_settings", "metadata_item_views"})
    EXPECT_EQ("|com.agent.album://old|com.agent.music://artist",
              value(std::string("select group_concat(guid, '|') from (select guid from ") + table +
                    " order by guid)"))
      << table;
}

TEST_F(TrackTest, AlbumsByKeyFolderAndNumbers)
{
  Hints first = {{"artist", "Band"}, {"album", "Greatest Hits - Vol. 2: Live"}, {"disc", "1"}, {"index", "1"}};
  MetadataItemPtr a = track("Band/GH/01.mp3", first);
  Hints same = {{"artist", "Band"}, {"album", "greatest hits vol. 2 live"}, {"disc", "1"}, {"index", "1"}};
  // In the same folder a track joins whatever its numbers.
  MetadataItemPtr b = track("Band/GH/01b.mp3", same);
  EXPECT_EQ(a->parentId, b->parentId);
  // In another folder a repeated disc and track number start a new album.
  MetadataItemPtr c = track("Band/GH copy/01.mp3", same);
  EXPECT_NE(a->parentId, c->parentId);
  Hints next = same;
  next["index"] = "2";
  MetadataItemPtr d = track("Band/GH other/02.mp3", next);
  EXPECT_EQ(a->parentId, d->parentId);
  EXPECT_EQ("Greatest Hits - Vol. 2: Live", column(a->parentId, "title"));
}

TEST_F(TrackTest, HintsOfATrack)
{
  Track item;
  EXPECT_EQ(-1, item.index);
  EXPECT_EQ(1, item.discNumber);
  item.syncWithHints({{"disc", "x"}, {"year", "199x"}, {"guid", "com.agent.track://9"}});
  EXPECT_EQ(METADATA_TRACK, item.metadataType);
  EXPECT_EQ(1, item.discNumber);
  EXPECT_EQ(1, item.absoluteIndex);
  EXPECT_EQ(-1, item.index);
  EXPECT_EQ(-1, item.albumYear);
  EXPECT_EQ("com.agent.track://9", item.guid);
  EXPECT_EQ(item.getMetadataBundleHash(), item.hash);
  item.syncWithHints({{"disc", "2"}});
  EXPECT_EQ(2, item.discNumber);
  EXPECT_EQ(2, item.absoluteIndex);
}

TEST_F(TrackTest, TrackWithoutArtistHintsGoesUnderAnUntitledArtist)
{
  MetadataItemPtr a = track("x/1.mp3", {});
  MetadataItemPtr b = track("y/1.mp3", {});
  EXPECT_EQ(artistOf(a), artistOf(b));
  EXPECT_EQ("", column(artistOf(a), "title"));
  EXPECT_EQ(1, count("metadata_items where metadata_type=8"));
}

// A track that only its folders name joins the album of its folder's stored
// tracks with its album's name, whoever that album's artist is (a library
// filed by an earlier build named the artist after a lone folder); a track
// whose tags, name or guid say more, another album's name, or another folder
// keeps to its own artist.
TEST_F(TrackTest, ATrackOnlyItsFoldersNameJoinsItsFoldersAlbumOfThatName)
{
  const MetadataItemPtr stored = track("Tin Roof/01.mp3", {{"artist", "Tin Roof"}, {"album", "Tin Roof"}});
  ASSERT_TRUE(stored);
  struct Case
  {
    const char* path;
    Hints hints;
    bool joins;
  };
  const Hints guessed = {{"artist", "Unknown Artist"}, {"album", "Tin Roof"}, {"named_by_folders", "1"}};
  auto with = [&](const std::string& key, const std::string& value) {
    Hints hints = guessed;
    hints[key] = value;
    return hints;
  };
  const Case cases[] = {
    {"Tin Roof/02.mp3", guessed, true},
    {"Tin Roof/03.mp3", with("album", "tin roof:"), true},
    {"Tin Roof/04.mp3", with("named_by_folders", "0"), false},
    {"Tin Roof/05.mp3", {{"artist", "Unknown Artist"}, {"album", "Tin Roof"}}, false},
    {"Tin Roof/06.mp3", with("album", "Other Roof"), false},
    {"Tin Roof/07.mp3", with("album_guid", "com.music://album"), false},
    {"Tin Roof/08.mp3", with("artist_guid", "com.music://artist"), false},
    {"Elsewhere/Tin Roof/01.mp3", guessed, false},
  };
  for (const Case& c : cases)
  {
    const MetadataItemPtr item = track(c.path, c.hints);
    ASSERT_TRUE(item) << c.path;
    EXPECT_EQ(c.joins, item->parentId == stored->parentId) << c.path;
    if (!c.joins)
    {
      EXPECT_NE("Tin Roof", column(artistOf(item), "title")) << c.path;
    }
  }
}
