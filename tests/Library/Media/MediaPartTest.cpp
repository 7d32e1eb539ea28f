// Media parts: the row mapping, finders, saving and deleting, bundle paths and
// hashes, stream queries and lyric tests.
#include "Library/Media/MediaPart.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <boost/filesystem.hpp>

#include "Crypto/CryptoHash.h"
#include "Library/Database/DatabaseLoaders.h"
#include "Library/Records/MediaPartSetting.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/StreamRecords.h"

namespace fs = boost::filesystem;
using zarn_test::MediaLibraryTest;
using zarn_test::StatementCounter;

namespace
{
// Rows are put in and read back with plain SQL here, so a finder or a save is checked against the
// table itself and not against another method of the part.
class MediaPartTest : public MediaLibraryTest
{
protected:
  // The text columns are built from the id: part 1 gets the file "/m/1.mkv", the hash "h1" and the
  // size 1000. Columns not named here, such as directory_id, are left to the table.
  void insertPart(int id, int mediaItemId)
  {
    run("insert into media_parts (id, media_item_id, file, hash, size) values (" + std::to_string(id) + ", " +
        std::to_string(mediaItemId) + ", '/m/" + std::to_string(id) + ".mkv', 'h" + std::to_string(id) + "', 1000)");
  }
  void insertStream(int id, int partId, int type, int index = 0, const std::string& language = "")
  {
    // The column name index is an SQL keyword and has to stand in double quotes.
    run("insert into media_streams (id, media_part_id, stream_type_id, \"index\", language) values (" +
        std::to_string(id) + ", " + std::to_string(partId) + ", " + std::to_string(type) + ", " +
        std::to_string(index) + ", '" + language + "')");
  }
  // Tests below compare the result with two special texts: "NULL" for a column that is null, and
  // "none" when no row has the id. The name goes into the statement as it is, so a keyword must be
  // passed with its quotes, as in "\"index\"".
  std::string column(int id, const std::string& name)
  {
    return value("select " + name + " from media_parts where id=" + std::to_string(id));
  }
};

// An index of -1 makes a sidecar stream, while 0 and above stands for a stream inside the media
// file; the stream queries below depend on this difference.
MediaStreamPtr Stream(int id, MediaStreamType type, int index, const std::string& language = "")
{
  return zarn_test::MakeStream(id, type, index, "", language);
}

// The order of the list is kept, so comparing the result checks the order of the streams as well
// as which ones are there.
std::vector<int> Ids(const std::vector<MediaStreamPtr>& streams)
{
  std::vector<int> ids;
  for (const auto& s : streams)
    ids.push_back(s->id);
  return ids;
}
} // namespace

TEST_F(MediaPartTest, ConstructorAndCreateGiveTheDefaults)
{
  MediaPart part("Films/A.mkv", "/lib/Films/A.mkv");
  EXPECT_EQ(-1, part.id);
  EXPECT_EQ(-1, part.mediaItemId);
  EXPECT_EQ(-1, part.directoryId);
  // A fresh part has index and size 0, but the same fields read back from a null column are -1, as
  // the test of zero values shows. Code that tests for "unset" meets both.
  EXPECT_EQ(0, part.index);
  EXPECT_EQ(0, part.size);
  EXPECT_EQ(-1, part.duration);
  EXPECT_EQ("/lib/Films/A.mkv", part.file);
  EXPECT_EQ("Films/A.mkv", part.relativePath.string());
  EXPECT_EQ(nullptr, part.mediaItem);
  EXPECT_EQ("Part", part.className());
  // A null remote part is accepted and gives a part with an empty file and the id -1.
  MediaPartPtr remote = MediaPart::Create(ZarnPartPtr());
  EXPECT_EQ("", remote->file);
  EXPECT_EQ(-1, remote->id);
}

TEST_F(MediaPartTest, FindLoadsThePartWithAllItsStreams)
{
  insertPart(1, 10);
  insertPart(2, 10);
  // The streams 100, 101 and 102 get the indexes 0, 1 and 2, so order by id and order by index
  // agree.
  for (int s : {100, 101, 102})
    insertStream(s, 1, 2, s - 100);
  MediaPartPtr part = MediaPart::Find(db, 1);
  ASSERT_TRUE(part);
  EXPECT_EQ("/m/1.mkv", part->file);
  EXPECT_EQ((std::vector<int>{100, 101, 102}), Ids(part->mediaStreams));
  EXPECT_FALSE(part->mediaPartSetting);

  // A part without streams must still be found; a query that demanded a stream row would lose it.
  MediaPartPtr bare = MediaPart::Find(db, 2);
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->mediaStreams.empty());
  EXPECT_FALSE(MediaPart::Find(db, 3));
}

TEST_F(MediaPartTest, RowsOfOnePartFillItOnceAndAddTheirStreams)
{
  // The part's columns differ on the second row: only the first counts.
  MediaPart row("", "");
  // Columns are matched by their prefixed names, so a made-up select can stand in for the tables.
  // Its three rows all belong to part 1 and carry the streams 7, 8 and 8. The result is one part
  // with the streams 7 and 8: the repeated stream is added once.
  soci::statement st =
    (db.get()->prepare << "select 1 as media_parts_id, 'first' as media_parts_file, 7 as media_streams_id "
                          "union all select 1, 'second', 8 union all select 1, 'third', 8",
     soci::into(row));
  std::vector<MediaPartPtr> parts = Database::GetList(st, row);
  ASSERT_EQ(1u, parts.size());
  EXPECT_EQ("first", parts[0]->file);
  EXPECT_EQ((std::vector<int>{7, 8}), Ids(parts[0]->mediaStreams));
}

TEST_F(MediaPartTest, ARowObjectDoesNotCarryASettingIntoTheNextPart)
{
  // Part 1 gets a setting and part 2 gets none, so a value left over from the first row would show
  // on the second part.
  run("insert into media_part_settings (id, account_id, media_part_id, selected_audio_stream_id) values (5, 1, 1, 9)");
  insertPart(1, 10);
  insertPart(2, 10);
  MediaPart row("", "");
  // The left join keeps part 2, with nulls in its setting columns. Both rows are fetched through
  // the same row object, which therefore has to drop the first setting. The order by id makes
  // parts[0] the part with the setting.
  soci::statement st =
    (db.get()->prepare << std::string("select ") + MediaPart::SelectColumns() + ", " +
                            MediaPartSetting::SelectColumns() +
                            " from media_parts left join media_part_settings on "
                            "media_part_settings.media_part_id=media_parts.id order by media_parts.id",
     soci::into(row));
  std::vector<MediaPartPtr> parts = Database::GetList(st, row);
  ASSERT_EQ(2u, parts.size());
  ASSERT_TRUE(parts[0]->mediaPartSetting);
  EXPECT_EQ(9, parts[0]->mediaPartSetting->selectedAudioStreamId);
  EXPECT_FALSE(parts[1]->mediaPartSetting);
}

TEST_F(MediaPartTest, ZeroAndUnsetValuesAreStoredAsNullAndReadBackAsMinusOne)
{
  MediaPart part("", "/m/zero.mkv");
  // A hash set beforehand keeps save from hashing "/m/zero.mkv", a file this test never writes.
  part.hash = "preset";
  part.index = 0;
  part.size = 0;
  part.duration = 0;
  part.save(db);
  // The zeros given for index, size and duration and the untouched -1 ids all end up as null.
  for (const char* name : {"\"index\"", "size", "duration", "directory_id", "media_item_id", "created_at"})
    EXPECT_EQ("NULL", column(part.id, name)) << name;
  // The round trip is not symmetric: what was saved as 0 comes back as -1, so 0 can't be told from
  // unset after a reload.
  MediaPartPtr back = MediaPart::Find(db, part.id);
  EXPECT_EQ(-1, back->index);
  EXPECT_EQ(-1, back->size);
  EXPECT_EQ(-1, back->duration);
  EXPECT_EQ(-1, back->directoryId);
  EXPECT_EQ("preset", back->hash);
}

TEST_F(MediaPartTest, SavingANewPartHashesItsFileOnlyWhenItHasNoHash)
{
  // 70000 bytes is enough for the plain form of the hash, 40 characters long, and for a subtitle
  // hash of 16. A file of 65535 bytes gets other forms, as a later test shows.
  std::string file = sandbox.dir().write("media/a.mkv", std::string(70000, 'x'));
  MediaPart hashed("a.mkv", file);
  hashed.save(db);
  EXPECT_EQ(40u, hashed.hash.size());
  EXPECT_EQ(16u, hashed.openSubtitleHash.size());
  EXPECT_EQ(hashed.hash, column(hashed.id, "hash"));

  // The file is the same as before, so the preset hash alone makes the difference. The empty
  // subtitle hash shows that the hashing was skipped as a whole, not just its result for the hash
  // field.
  MediaPart preset("b.mkv", file);
  preset.hash = "given";
  preset.save(db);
  EXPECT_EQ("given", column(preset.id, "hash"));
  EXPECT_EQ("", preset.openSubtitleHash);
}

TEST_F(MediaPartTest, UpdatesWriteEveryColumnAndAVanishedRowIsReported)
{
  insertPart(1, 10);
  MediaPartPtr part = MediaPart::Find(db, 1);
  part->file = "/m/renamed.mkv";
  // Group and key are joined by a colon and encoded, so "mi" and "indexes" with the value "sd" are
  // stored as "mi%3Aindexes=sd".
  part->extraDataMap.set("mi", "indexes", "sd");
  part->save(db);
  EXPECT_EQ("/m/renamed.mkv", column(1, "file"));
  EXPECT_EQ("mi%3Aindexes=sd", column(1, "extra_data"));

  // The object still has the id 1 but its row is gone. Saving must throw and must not insert the
  // part again, which the count of 0 confirms.
  run("delete from media_parts where id=1");
  EXPECT_THROW(part->save(db), std::runtime_error);
  EXPECT_EQ(0, count("media_parts"));
}

TEST_F(MediaPartTest, DestroyRemovesSettingsAndStreamsTooOrNothing)
{
  insertPart(1, 10);
  insertPart(2, 10);
  insertStream(100, 1, 1);
  insertStream(200, 2, 1);
  run("insert into media_part_settings (account_id, media_part_id) values (1, 1)");
  MediaPartPtr part = MediaPart::Find(db, 1);
  part->destroy(db);
  EXPECT_EQ("none", column(1, "id"));
  EXPECT_EQ(0, count("media_part_settings"));
  // The remaining stream ids are joined into one text; "200" means that stream 100 went with part
  // 1 and the stream of part 2 was left alone.
  EXPECT_EQ("200", value("select group_concat(id) from media_streams"));
  // The object keeps its id after its row is deleted, so the id is no sign that the part is still
  // stored.
  EXPECT_EQ(1, part->id);

  // The last statement fails: the first two must not stay applied.
  run("insert into media_part_settings (account_id, media_part_id) values (1, 2)");
  // The trigger aborts the delete on media_streams, which makes destroy fail after its other
  // deletes have run.
  run("create trigger refuse before delete on media_streams begin select raise(abort, 'refused'); end");
  MediaPartPtr other = MediaPart::Find(db, 2);
  EXPECT_THROW(other->destroy(db), std::exception);
  EXPECT_EQ("2", column(2, "id"));
  EXPECT_EQ(1, count("media_part_settings"));
  // The transaction has to be closed on the error path too, or later statements on this connection
  // would still run inside it.
  EXPECT_FALSE(Database::IsInsideTransaction());
}

TEST_F(MediaPartTest, SoftDeletionIsMarkedOnceAndClearedOnce)
{
  insertPart(1, 10);
  MediaPartPtr part = MediaPart::Find(db, 1);
  part->resuscitate(db);
  {
    // A count of 0 shows that the live state is judged from the object, without asking the
    // database.
    StatementCounter statements(db);
    part->resuscitate(db); // a live part: nothing to do
    EXPECT_EQ(0, statements.count());
  }
  part->destroyGently(db);
  std::string first = column(1, "deleted_at");
  EXPECT_NE("NULL", first);
  // An old time is written behind the object's back. A second marking would replace it visibly,
  // whereas two marks made within the same second could look alike.
  run("update media_parts set deleted_at='2000-01-01 00:00:00' where id=1");
  {
    StatementCounter statements(db);
    part->destroyGently(db);
    EXPECT_EQ(0, statements.count());
  }
  EXPECT_EQ("2000-01-01 00:00:00", column(1, "deleted_at"));
  part->resuscitate(db);
  EXPECT_EQ("NULL", column(1, "deleted_at"));
  // The object is cleared along with the row; otherwise its next destroyGently would take it for
  // deleted and do nothing.
  EXPECT_TRUE(Database::TmIsNull(part->deletedAt));
}

TEST_F(MediaPartTest, FindByHashAndMatchesBySizeAndHash)
{
  run("insert into directories (id, library_section_id, path) values (1, 3, ''), (2, 4, '')");
  run("insert into media_items (id, library_section_id, display_offset) values (10, 3, 0), (11, 3, 50), "
      "(12, 4, 0)");
  // For a probe with id 1 in section 3, each row but one is ruled out: part 1 is the probe itself,
  // part 3 lies in a folder of section 4 and part 4 has no folder. Part 2 is left.
  run("insert into media_parts (id, media_item_id, directory_id, hash, size, file) values "
      "(1, 10, 1, 'same', 500, '/a'), (2, 11, 1, 'same', 500, '/b'), (3, 12, 2, 'same', 500, '/c'), "
      "(4, 10, null, 'same', 500, '/d')");
  // This stream gives the hash finder something to leave out: it returns a part without loading
  // streams.
  insertStream(100, 1, 1);

  MediaPartPtr byHash = MediaPart::FindByHash(db, "same");
  ASSERT_TRUE(byHash);
  EXPECT_TRUE(byHash->mediaStreams.empty());
  EXPECT_FALSE(MediaPart::FindByHash(db, "other"));

  // The probe is never saved; just the fields that the finders compare are filled in.
  auto probe = std::make_shared<MediaPart>("", "");
  probe->id = 1;
  probe->size = 500;
  probe->hash = "same";
  MediaPartPtr bySize = MediaPart::FindMatchBySize(db, 3, probe);
  ASSERT_TRUE(bySize);
  EXPECT_EQ(2, bySize->id); // not itself, not another section, not a part without folder
  EXPECT_FALSE(MediaPart::FindMatchBySize(db, 5, probe));

  // The offset is that of the media item, 50 for item 11, which holds part 2. With 0 the
  // candidates of section 3 are parts 1 and 4, the probe and the part without folder, so nothing
  // is found.
  MediaPartPtr offsetMatch = MediaPart::FindMatchByHash(db, 3, probe, 50);
  ASSERT_TRUE(offsetMatch);
  EXPECT_EQ(2, offsetMatch->id);
  EXPECT_FALSE(MediaPart::FindMatchByHash(db, 3, probe, 0));
}

// The part the caller names (the walk's size match found before) is tried
// first; it counts only while it still is a match.
TEST_F(MediaPartTest, ASizeMatchNamedFirstCountsOnlyWhileItStillMatches)
{
  // Each case makes the part found first stop being a match in one way, either by changing its row
  // or by giving the probe its id.
  struct Case
  {
    const char* name;
    std::string change; // applied to the part found first, "%" standing for its id
    bool probeIsThatPart;
  };
  const Case cases[] = {
    {"deleted", "delete from media_parts where id=%", false},
    {"other size", "update media_parts set size=501 where id=%", false},
    {"moved to another section's folder", "update media_parts set directory_id=2 where id=%", false},
    {"folder gone", "update media_parts set directory_id=null where id=%", false},
    {"its own file asks", "", true},
  };
  run("insert into directories (id, library_section_id, path) values (1, 3, ''), (2, 4, '')");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The previous case left its changes in the table, so the parts are made anew for each one.
    run("delete from media_parts");
    // Parts of the size in another section come first in the size's index.
    for (int id = 1; id <= 20; ++id)
      run("insert into media_parts (id, directory_id, size, file) values (" + std::to_string(id) + ", 2, 500, '/o')");
    run("insert into media_parts (id, directory_id, size, file) values (30, 1, 500, '/a'), (31, 1, 500, '/b')");
    auto probe = std::make_shared<MediaPart>("", "");
    probe->size = 500;
    // No part is named yet and the probe's id is -1, so 30 and 31 match equally well. Either may
    // come back, and the rest of the test works with whichever it was.
    MediaPartPtr first = MediaPart::FindMatchBySize(db, 3, probe);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->id == 30 || first->id == 31);
    const int other = first->id == 30 ? 31 : 30;
    // Naming the other part must bring that one, which shows that the named part is really tried
    // before the search.
    EXPECT_EQ(other, MediaPart::FindMatchBySize(db, 3, probe, other)->id);
    EXPECT_EQ(first->id, MediaPart::FindMatchBySize(db, 3, probe, first->id)->id);
    // A part of another section named first is no match.
    EXPECT_EQ(first->id, MediaPart::FindMatchBySize(db, 3, probe, 5)->id);

    std::string change = c.change;
    // The empty change of the last case has no "%" and passes through untouched.
    if (const auto at = change.find('%'); at != std::string::npos)
      change.replace(at, 1, std::to_string(first->id));
    if (!change.empty())
      run(change);
    if (c.probeIsThatPart)
      probe->id = first->id;
    // The part named here no longer counts, so the finder must go on to the ordinary search and
    // come to the other one.
    MediaPartPtr next = MediaPart::FindMatchBySize(db, 3, probe, first->id);
    ASSERT_TRUE(next);
    EXPECT_EQ(other, next->id);
    EXPECT_EQ(500, next->size);

    // With the other part gone, nothing in section 3 matches, and the twenty parts of section 4
    // must not be taken instead.
    run("delete from media_parts where id=" + std::to_string(other));
    // Left: the part found first, changed or the probe's own.
    MediaPartPtr last = MediaPart::FindMatchBySize(db, 3, probe, first->id);
    // The streamed text is evaluated only when the check fails, so last is not dereferenced while
    // it is null.
    EXPECT_FALSE(last) << "found part " << last->id;
  }
}

TEST_F(MediaPartTest, HashMatchesAreTheFullMatchesInTheirOrder)
{
  run("insert into directories (id, library_section_id, path) values (1, 3, ''), (2, 4, '')");
  run("insert into media_items (id, library_section_id, display_offset) values (10, 3, 0), (11, 3, 0), "
      "(12, 4, 0), (13, 3, 50)");
  // Ids out of insertion order, a part without file, one of another section,
  // offset and folder, and the probe itself.
  run("insert into media_parts (id, media_item_id, directory_id, hash, size, file) values "
      "(9, 11, 1, 'same', 500, '/late'), (1, 10, 1, 'same', 500, '/probe'), (5, 10, 1, 'same', 500, null), "
      "(3, 11, 1, 'same', 500, '/early'), (4, 12, 2, 'same', 500, '/other-section'), "
      "(6, 13, 1, 'same', 500, '/other-offset'), (7, 10, null, 'same', 500, '/no-folder'), "
      "(8, 10, 1, 'else', 500, '/else')");

  // The probe's size stays 0 although the rows have 500: these finders go by the hash and do not
  // compare sizes.
  auto probe = std::make_shared<MediaPart>("", "");
  probe->id = 1;
  probe->hash = "same";
  std::vector<MediaPartPtr> full = MediaPart::FindMatchesByHash(db, 3, probe, 0);
  std::vector<MediaPart::HashMatch> lean = MediaPart::FindHashMatches(db, 3, probe, 0);
  // Of the eight rows, 1 is the probe, 4 is in another section, 6 has another offset, 7 has no
  // folder and 8 another hash. That leaves 3, 5 and 9, in order of id and not of insertion.
  ASSERT_EQ(3u, full.size());
  ASSERT_EQ(full.size(), lean.size());
  for (std::size_t i = 0; i < full.size(); ++i)
  {
    EXPECT_EQ(full[i]->id, lean[i].id);
    EXPECT_EQ(full[i]->mediaItemId, lean[i].mediaItemId);
    EXPECT_EQ(full[i]->file, lean[i].file);
  }
  EXPECT_EQ(3, lean[0].id);
  // The second match is part 5, whose null file is read as an empty string.
  EXPECT_EQ("", lean[1].file);

  MediaPartPtr whole = MediaPart::FindWithoutStreams(db, 3);
  ASSERT_TRUE(whole);
  EXPECT_EQ("/early", whole->file);
  EXPECT_FALSE(MediaPart::FindWithoutStreams(db, 99));
}

TEST_F(MediaPartTest, CopiesShareStreamsButNotTheList)
{
  MediaPart source("", "");
  source.mediaStreams.push_back(Stream(1, STREAM_AUDIO, 0));
  MediaPart copy = source;
  // Copying a part copies the pointers to its streams, so a change to a stream through the copy is
  // seen in the source.
  copy.mediaStreams[0]->codec = "aac";
  EXPECT_EQ("aac", source.mediaStreams[0]->codec);
  // The vector itself is separate, and adding to the copy leaves the source with one stream.
  copy.mediaStreams.push_back(Stream(2, STREAM_AUDIO, 1));
  EXPECT_EQ(1u, source.mediaStreams.size());
}

TEST_F(MediaPartTest, HashToPathSplitsTheFirstCharacter)
{
  // An empty hash gives an empty path and not "/", and a single character still gets its slash,
  // with nothing behind it.
  const std::pair<const char*, const char*> cases[] = {{"abcdef", "a/bcdef"}, {"", ""}, {"a", "a/"}};
  for (const auto& c : cases)
  {
    MediaPart part("", "");
    part.hash = c.first;
    EXPECT_EQ(c.second, part.hashToPath()) << c.first;
  }
}

TEST_F(MediaPartTest, BundleFoldersAreNamedByTheHashAndMadeOnDemand)
{
  fs::path localhost = fs::path(sandbox.supportDir()) / "Zarn Media Server" / "Media" / "localhost";
  MediaPart part("", "");
  part.hash = "abcdef";
  // Asking for the bundle path creates the folder "a" above it but not the bundle. Asking for the
  // media path below creates the bundle and its Contents folder as well.
  EXPECT_EQ((localhost / "a" / "bcdef.bundle").string(), part.getBundlePath().string());
  EXPECT_TRUE(fs::is_directory(localhost / "a"));
  EXPECT_FALSE(fs::exists(localhost / "a" / "bcdef.bundle"));

  EXPECT_EQ((localhost / "a" / "bcdef.bundle" / "Contents").string(), part.getMediaPath().string());
  EXPECT_TRUE(fs::is_directory(localhost / "a" / "bcdef.bundle" / "Contents"));

  MediaPart unhashed("", "");
  EXPECT_TRUE(unhashed.getBundlePath().empty());
  EXPECT_TRUE(unhashed.getMediaPath().empty());
  EXPECT_TRUE(MediaPart::GetBundlePath("").empty());
  // One entry, the folder "a", shows that the calls without a hash made nothing next to it.
  EXPECT_EQ(1, std::distance(fs::directory_iterator(localhost), fs::directory_iterator()));
}

TEST_F(MediaPartTest, UrlsAreHashedByTheirTextWithoutTouchingTheDisk)
{
  // The scheme is recognised in either case, but the text is hashed as written, so the "https" and
  // "HTTPS" forms of one address get different hashes.
  for (const char* url : {"https://example.invalid/a.mkv", "HTTPS://example.invalid/a.mkv", "http://x/y"})
  {
    MediaPart part("", url);
    part.computeHashes();
    EXPECT_EQ(CryptoHash::GetText(ALG_SHA1, url), part.hash) << url;
    // There is no file content to read for a URL, so both fields get the digest of the text.
    EXPECT_EQ(part.hash, part.openSubtitleHash);
  }
}

TEST_F(MediaPartTest, TinyAndMissingFilesGetTheirHashForms)
{
  // One byte less than 65536, the largest size that still takes the short form.
  std::string tiny = sandbox.dir().write("media/tiny.srt", std::string(65535, 's'));
  MediaPart part("", tiny);
  part.computeHashes();
  // The stored form of a file under one block: its size, then its digest.
  EXPECT_EQ(45u, part.hash.size());
  EXPECT_EQ("65535", part.hash.substr(0, 5));
  EXPECT_EQ("", part.openSubtitleHash);

  MediaPart missing("", sandbox.dir().file("media/none.mkv"));
  // The old value must be cleared when the file can't be read; kept, it would pass for the hash of
  // a file that is not there.
  missing.hash = "old";
  missing.computeHashes();
  EXPECT_EQ("", missing.hash);
}

TEST_F(MediaPartTest, CreateDirectoriesGivesTheRowOfTheFilesFolder)
{
  // A file directly in the library's root belongs to a directory row with an empty path.
  MediaPart atRoot("a.mkv", "/lib/a.mkv");
  int root = atRoot.createDirectories(db, 3);
  EXPECT_EQ("", value("select path from directories where id=" + std::to_string(root)));

  MediaPart nested("Films/2001/b.mkv", "/lib/Films/2001/b.mkv");
  int folder = nested.createDirectories(db, 3);
  EXPECT_EQ("Films/2001", value("select path from directories where id=" + std::to_string(folder)));
  // Folders between the root and the file get rows of their own, and the root row made by the
  // first call is used again.
  EXPECT_EQ(3, count("directories")); // the root, "Films" and "Films/2001"
  // Repeating the call gives the existing row's id instead of adding another.
  EXPECT_EQ(folder, nested.createDirectories(db, 3));
  EXPECT_EQ(-1, nested.directoryId); // the part is not changed
  EXPECT_EQ(0, count("media_parts"));
}

TEST_F(MediaPartTest, StreamQueriesPickTheirStreamsInListOrder)
{
  MediaPart part("", "");
  EXPECT_TRUE(part.getStreams(STREAM_AUDIO).empty());
  EXPECT_FALSE(part.getStream(1));

  // The list holds the awkward cases: the id 2 twice, languages that differ in case or length, a
  // sidecar lyric stream, and a stream without type whose id is -1.
  part.mediaStreams = {Stream(1, STREAM_VIDEO, 0),         Stream(2, STREAM_AUDIO, 1, "eng"),
                       Stream(3, STREAM_AUDIO, 2, "ENG"),  Stream(4, STREAM_SUBTITLE, -1, "eng"),
                       Stream(5, STREAM_AUDIO, 3, "en"),   Stream(2, STREAM_LYRIC, -1),
                       Stream(-1, STREAM_NONE, 4)};
  EXPECT_EQ((std::vector<int>{2, 3, 5}), Ids(part.getStreams(STREAM_AUDIO)));
  EXPECT_EQ((std::vector<int>{-1}), Ids(part.getStreams(STREAM_NONE)));
  // The index alone decides: streams at 0 and above are taken whatever their type, the one without
  // type included.
  EXPECT_EQ((std::vector<int>{1, 2, 3, 5, -1}), Ids(part.getEmbeddedStreams()));
  EXPECT_EQ((std::vector<int>{4}), Ids(part.getSidecarStreams(STREAM_SUBTITLE)));
  EXPECT_TRUE(part.getSidecarStreams(STREAM_AUDIO).empty());
  // The language is compared exactly, so "ENG" and "en" do not count as "eng".
  EXPECT_EQ((std::vector<int>{2}), Ids(part.getLanguageStreams(STREAM_AUDIO, "eng")));
  EXPECT_EQ(STREAM_AUDIO, part.getStream(2)->streamTypeId); // the earlier of two with id 2
  // -1 means "no id" and finds nothing, even though a stream in the list carries it.
  EXPECT_FALSE(part.getStream(-1));

  // The queries return the same stream objects, not copies, so selecting one in the result changes
  // the part's own stream.
  part.getStreams(STREAM_VIDEO)[0]->selected = true;
  EXPECT_TRUE(part.mediaStreams[0]->selected);
}

TEST_F(MediaPartTest, LyricTestsCountOnlyLyricStreamsOfTheExactProvider)
{
  const std::string premium = "vev.idiviva.zidozu.razuvarir";
  const std::string local = "zav.ivezavo.vivido.localmedia";
  // An empty provider leaves the key out altogether, which gives a lyric stream that names no
  // provider.
  auto withProvider = [](MediaStreamType type, const std::string& provider) {
    MediaStreamPtr s = Stream(1, type, -1);
    if (!provider.empty())
      s->extraDataMap.set("ma", "provider", provider);
    return s;
  };
  struct Case
  {
    std::vector<MediaStreamPtr> streams;
    bool premium, local;
  };
  // In turn: no streams, the right provider on a subtitle, the provider in capitals, a lyric
  // stream without provider, and one stream of each provider, where both tests must hold at once.
  const Case cases[] = {
    {{}, false, false},
    {{withProvider(STREAM_SUBTITLE, local)}, false, false},
    {{withProvider(STREAM_LYRIC, "ZAV.IVEZAVO.VIVIDO.LOCALMEDIA")}, false, false},
    {{withProvider(STREAM_LYRIC, "")}, false, false},
    {{withProvider(STREAM_LYRIC, premium), withProvider(STREAM_LYRIC, local)}, true, true},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
  {
    MediaPart part("", "");
    part.mediaStreams = cases[i].streams;
    EXPECT_EQ(cases[i].premium, part.hasPremiumLyricStream()) << i;
    EXPECT_EQ(cases[i].local, part.hasLocalLyricStream()) << i;
  }
}

TEST_F(MediaPartTest, ExistsTellsWhetherTheFileIsThere)
{
  EXPECT_TRUE(MediaPart("", sandbox.dir().write("media/here.mkv", "x")).exists());
  // This path lies in the same sandbox but is never written, so the missing file is the sole
  // difference between the two checks.
  EXPECT_FALSE(MediaPart("", sandbox.dir().file("media/gone.mkv")).exists());
}
