// Merging a part's streams: the same-stream rule, carrying ids, extra data and
// the main account's choices over, and the sidecar streams of the bundle's
// subtitle list and of a track's lyrics.
#include "Library/Media/MediaPart.h"

#include <sqlite3.h>

#include <chrono>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "Library/Media/MediaStream.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/MediaPartSetting.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/StreamRecords.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"
#include "HttpClient.h"
#include "PathUtils.h"
#include "XmlUtils.h"

namespace fs = boost::filesystem;
using zarn_test::MakeSqliteFile;
using zarn_test::SqliteRows;
using zarn_test::MediaLibraryTest;
using zarn_test::ScopedEnv;
using zarn_test::StandInServer;
using zarn_test::StatementCounter;
using zarn_test::TempDir;

namespace
{
// Builds an unsaved stream, with id -1. The urlIndex tells apart several streams that share one
// address, such as two subtitle tracks inside the same file.
MediaStreamPtr Stream(MediaStreamType type, int index, const std::string& codec, const std::string& url = "",
                      int urlIndex = -1)
{
  MediaStreamPtr s = zarn_test::MakeStream(-1, type, index, codec, "", -1, url);
  s->urlIndex = urlIndex;
  return s;
}

// Gives every test one stored part, number 1 of media item 10, and a support directory of its own.
// The members are initialised in the order of their declaration: the directory must exist before
// the environment variable can name it, and the variable is set before the server is constructed.
class MediaPartStreamsTest : public MediaLibraryTest
{
protected:
  MediaPartStreamsTest() : support("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", dir.path())
  {
    // The hash decides where the part's bundle lies: 'abcdef' becomes a/bcdef.bundle, which the
    // subtitle addresses expected below contain.
    run("insert into media_parts (id, media_item_id, file, hash, size) values (1, 10, '/m/a.mkv', 'abcdef', 1)");
  }

  // Reads the part anew on each call, so that a check made on the result sees what was stored and
  // not what an earlier object still holds in memory.
  MediaPartPtr load() { return MediaPart::Find(db, 1); }

  // Stores streams through the merge itself, as analysis does.
  MediaPartPtr store(std::vector<MediaStreamPtr> streams, StreamLocation::Enum location)
  {
    MediaPartPtr part = load();
    // The merge only sorts the changes into these two lists and updates the part in memory.
    // Nothing reaches the database until commitStreamChanges gets both.
    std::vector<MediaStreamPtr> save, del;
    part->integrateNewStreams(location, streams, save, del);
    part->commitStreamChanges(db, save, del);
    return load();
  }

  // Inserts the settings row of account 1, the main account, whose choices the merge looks after.
  // An id of -1 means no choice for that kind of stream.
  void chooseForMainAccount(int audioId, int subtitleId)
  {
    run("insert into media_part_settings (account_id, media_part_id, selected_audio_stream_id, "
        "selected_subtitle_stream_id) values (1, 1, " +
        std::to_string(audioId) + ", " + std::to_string(subtitleId) + ")");
  }
  // Returns the column as text, so ids are compared through std::to_string and an empty column
  // appears as "NULL".
  std::string choice(const std::string& column)
  {
    return value("select " + column + " from media_part_settings where account_id=1 and media_part_id=1");
  }

  // Puts the list where loadFromBundle looks for it, replacing an earlier one. Nothing is read
  // until a test calls loadFromBundle itself.
  void writeSubtitleList(const std::string& xml)
  {
    MediaPartPtr part = load();
    std::ofstream((part->getMediaPath() / "Subtitles.xml").string()) << xml;
  }

  // Keep these three in this order, since the constructor passes the directory's path to the
  // variable below it.
  TempDir dir;
  ScopedEnv support;
  StandInServer server;
};
} // namespace

TEST_F(MediaPartStreamsTest, AChangedStreamKeepsItsRowItsPlaceAndItsNonAnalysisData)
{
  MediaStreamPtr video = Stream(STREAM_VIDEO, 0, "h264");
  MediaStreamPtr audio = Stream(STREAM_AUDIO, 1, "aac");
  // Three kinds of extra data: a "ma" value that has to outlive a new analysis, a "ma" value that
  // belongs to the old analysis, and a value under another prefix, which also has to stay.
  audio->extraDataMap.set("ma", "requiredBandwidths", "100,200");
  audio->extraDataMap.set("ma", "profile", "lc");
  audio->extraDataMap.set("at", "note", "kept");
  MediaPartPtr part = store({video, audio}, StreamLocation::Embedded);
  ASSERT_EQ(2u, part->mediaStreams.size());
  int audioId = part->mediaStreams[1]->id;

  // Same type and same index but another codec, so this is the stored audio stream in a changed
  // form and not a new one.
  MediaStreamPtr newAudio = Stream(STREAM_AUDIO, 1, "ac3");
  std::vector<MediaStreamPtr> incoming{Stream(STREAM_VIDEO, 0, "h264"), newAudio};
  std::vector<MediaStreamPtr> save, del;
  part->integrateNewStreams(StreamLocation::Embedded, incoming, save, del);
  // The video is identical to the stored one and is therefore left out of the list. Only the audio
  // needs writing.
  ASSERT_EQ(1u, save.size());
  EXPECT_EQ(newAudio, save[0]);
  EXPECT_TRUE(del.empty());
  // The new object takes over the stored id, and with it the row. Without that the change would be
  // a deletion and an insertion, and a user's choice of the stream would point at nothing.
  EXPECT_EQ(audioId, newAudio->id);
  EXPECT_EQ(newAudio, part->mediaStreams[1]);
  EXPECT_EQ("kept", newAudio->extraDataMap.get("at", "note"));
  EXPECT_EQ("100,200", newAudio->extraDataMap.get("ma", "requiredBandwidths"));
  // The new analysis reported no profile. Keeping the old value would describe an aac track that
  // is now ac3.
  EXPECT_FALSE(newAudio->extraDataMap.has("ma", "profile"));

  part->commitStreamChanges(db, save, del);
  // Still two rows, so the audio was updated in place and not added a second time.
  EXPECT_EQ(2, count("media_streams"));
  EXPECT_EQ("ac3", value("select codec from media_streams where id=" + std::to_string(audioId)));
}

TEST_F(MediaPartStreamsTest, AnUnchangedSetWritesNothingAndOpensNoTransaction)
{
  MediaPartPtr part = store({Stream(STREAM_SUBTITLE, -1, "srt", "file:///s.srt")}, StreamLocation::Sidecar);
  std::vector<MediaStreamPtr> same{Stream(STREAM_SUBTITLE, -1, "srt", "file:///s.srt")};
  // A stored stream carries the ids of its item and part. The incoming one is given the same, so
  // that no difference is left which could count as a change.
  same[0]->mediaItemId = 10;
  same[0]->mediaPartId = 1;
  // Created after the part was loaded, so that only the statements of the merge itself are
  // counted. A begin and commit around an empty change would be counted too.
  StatementCounter statements(db);
  part->loadFromBundle(db, same);
  EXPECT_EQ(0, statements.count());
}

TEST_F(MediaPartStreamsTest, ARemovedStreamIsDeletedAndTheMainAccountsChoiceOfItReset)
{
  // The subtitle with an address of its own is stored in the same call as the embedded streams, so
  // that the later embedded set can show which of the four it may touch.
  MediaPartPtr part = store({Stream(STREAM_VIDEO, 0, "h264"), Stream(STREAM_AUDIO, 1, "aac"),
                             Stream(STREAM_AUDIO, 2, "ac3"), Stream(STREAM_SUBTITLE, -1, "srt", "file:///s.srt")},
                            StreamLocation::Embedded);
  ASSERT_EQ(4u, part->mediaStreams.size());
  int keptAudio = part->mediaStreams[1]->id;
  int goneAudio = part->mediaStreams[2]->id;
  int subtitle = part->mediaStreams[3]->id;
  // The main account's two choices are the track about to disappear and the sidecar that is meant
  // to stay.
  chooseForMainAccount(goneAudio, subtitle);

  // The new set lacks both the second audio track and the sidecar, but only the track is deleted,
  // which leaves three of the four rows.
  part = store({Stream(STREAM_VIDEO, 0, "h264"), Stream(STREAM_AUDIO, 1, "aac")}, StreamLocation::Embedded);
  EXPECT_EQ(3, count("media_streams"));
  EXPECT_EQ("NULL", choice("selected_audio_stream_id")); // no choice
  // Sidecar streams are not touched by an embedded set.
  EXPECT_EQ(std::to_string(subtitle), choice("selected_subtitle_stream_id"));

  // Now the choice is a stream that remains. Both codecs change in the next set, yet type and
  // index match, so the row keeps its id and the choice stays valid.
  run("update media_part_settings set selected_audio_stream_id=" + std::to_string(keptAudio));
  part = store({Stream(STREAM_VIDEO, 0, "hevc"), Stream(STREAM_AUDIO, 1, "opus")}, StreamLocation::Embedded);
  EXPECT_EQ(std::to_string(keptAudio), choice("selected_audio_stream_id"));
}

TEST_F(MediaPartStreamsTest, TheSubtitleListGivesBundleAddressesCodecsAndLanguages)
{
  // The entries cover both kinds of address: media names a file inside the bundle, file an
  // absolute path elsewhere. The second and third share one path and differ only in index, and
  // must still become two streams.
  writeSubtitleList("<MediaContainer>"
                    "<Language code='en'><Subtitle media='sub.srt' default='1'/>"
                    "<Subtitle file='/x/two.ass' index='1' format='ass'/>"
                    "<Subtitle file='/x/two.ass' index='2' forced='1'/></Language>"
                    "<Language code='ger'><Subtitle media='g.vtt' codec='webvtt'/></Language>"
                    "</MediaContainer>");
  // Without an item and a document there are no lyrics to read, so the streams come from the
  // subtitle list alone.
  load()->loadFromBundle(db, MetadataItemPtr(), nullptr);
  MediaPartPtr part = load();
  ASSERT_EQ(4u, part->mediaStreams.size());
  const MediaStreamPtr& sub = part->mediaStreams[0];
  // The address is put together from the bundle path, the language code as written in the list and
  // the media name. The codec is taken from the ending .srt, since the entry names none, and "en"
  // is stored as "eng".
  EXPECT_EQ("media://a/bcdef.bundle/Contents/Subtitles/en/sub.srt", sub->url);
  EXPECT_EQ("srt", sub->codec);
  EXPECT_EQ("eng", sub->language);
  EXPECT_TRUE(sub->isDefault);
  EXPECT_EQ(STREAM_SUBTITLE, sub->streamTypeId);
  EXPECT_EQ(-1, sub->index);
  EXPECT_EQ("file:///x/two.ass", part->mediaStreams[1]->url);
  EXPECT_EQ(1, part->mediaStreams[1]->urlIndex);
  EXPECT_EQ("ass", part->mediaStreams[1]->extraDataMap.get("ma", "format"));
  EXPECT_EQ(2, part->mediaStreams[2]->urlIndex);
  EXPECT_TRUE(part->mediaStreams[2]->isForced);
  EXPECT_EQ("", part->mediaStreams[3]->language);
  EXPECT_EQ("webvtt", part->mediaStreams[3]->codec);
}

// The server's library beside this one, holding the same part (of item 5)
// and streams: an embedded stream, which stays, and a subtitle file no longer
// there. The movie's folder holds subtitle files of every naming kind.
class ServerSubtitleListsTest : public MediaPartStreamsTest
{
protected:
  // The base class has already set the support directory when this runs, so GetZarnDatabasePath
  // points into it. The movie is written before its path goes into both databases.
  ServerSubtitleListsTest()
    : movie(media.write("Film (2020)/Film (2020).mkv", "video")),
      library(GetZarnDatabasePath().string() + "/com.rizoriv.plugins.library.db")
  {
    // The first five belong to the movie by name. The last three must not be taken: one names
    // another part, one another film, and one ends in .txt.
    for (const char* name : {"Film (2020).en.srt", "Film (2020).eng.forced.ass", "Film (2020).English.sdh.vtt",
                             "Film (2020).srt", "Film (2020).fr.smi", "Film (2020) Part 2.srt", "Other.srt",
                             "Film (2020).en.txt"})
      subtitle(name);
    // Starts from the ready-made empty library of the build, so the server finds its whole schema
    // and the script only has to add rows.
    fs::copy_file(std::string(ZARN_BINARY_DIR) + "/Resources/com.rizoriv.plugins.library.db", library);
    const std::vector<std::string> rows = {
      "insert into media_items (id, metadata_item_id, library_section_id) values (10, 5, 1)",
      "insert into media_streams (id, stream_type_id, media_item_id, media_part_id, url, \"index\", codec) values "
      "(7, 2, 10, 1, '', 1, 'aac')",
      "insert into media_streams (id, stream_type_id, media_item_id, media_part_id, url, codec, language, "
      "extra_data) values (8, 3, 10, 1, 'file:///gone.srt', 'srt', 'eng', 'ma%3Aformat=srt')"};
    // The part is inserted only in the server's library. In this one the base class has already
    // stored it, so there its file is updated instead.
    std::string script = "insert into media_parts (id, media_item_id, file, hash, size) values (1, 10, '" + movie +
                         "', 'abcdef', 1);";
    run("update media_parts set file='" + movie + "' where id=1");
    // Each row goes into both databases with the same ids, so the two start out alike and later
    // differences come from the updates.
    for (const std::string& statement : rows)
    {
      run(statement);
      script += statement + ";";
    }
    MakeSqliteFile(library, script);
  }

  void subtitle(const std::string& name) const
  {
    media.write("Film (2020)/" + name, "1\n00:00:01,000 --> 00:00:02,000\nHello\n");
  }

  // The agents' update of item 5; its HTTP status.
  long update() const
  {
    // Stays 0 if the request gets no answer, which no check for 200 can mistake for success.
    long status = 0;
    HttpClient::Get(server.baseUrl() + "/system/agents/update?mediaType=1&force=0&guid=local%3A%2F%2F5&id=5", 20,
                    HttpHeaderList(), &status);
    return status;
  }

  std::vector<std::string> serverStreams() const { return SqliteRows(library, kStreams); }

  // Leaves out the id, because the two libraries may number their new rows differently. Null
  // values are replaced, so that a null index and a stored -1 compare as equal, and the sorting
  // makes the rows comparable one by one.
  static constexpr const char* kStreams =
    "select stream_type_id, url, ifnull(\"index\", -1), ifnull(url_index, -1), codec, ifnull(language, ''), "
    "ifnull(\"default\", 0), ifnull(forced, 0), ifnull(extra_data, '') from media_streams where media_part_id=1 "
    "order by stream_type_id, url";
  // The movie's path is made from this directory when the members are initialised, so the
  // directory has to stay declared first.
  TempDir media;
  const std::string movie;
  const std::string library;
};

// The server's local-media agent lists the subtitle files beside a part in
// the part's bundle and the server applies that list to the library. What it
// stores must be what the library's own reading of the list stores, or the
// next reading would replace every stream (and the user's choice of one).
TEST_F(ServerSubtitleListsTest, TheServersSubtitleListsReachTheLibraryAsItsOwnReadingOfThemWould)
{
  // Runs the server's update first and then the library's own reading of the list the server
  // wrote. The explicit this is needed because the lambda bears the name of the fixture's method.
  // A failed ASSERT leaves only the lambda, not the test.
  auto update = [&] {
    ASSERT_EQ(200, this->update());
    load()->loadFromBundle(db, MetadataItemPtr(), nullptr);
    EXPECT_EQ(SqliteRows(sandbox.databasePath(), kStreams), serverStreams());
  };
  update();
  const std::string folder = "file://" + media.file("Film (2020)") + "/Film (2020)";
  EXPECT_EQ((std::vector<std::string>{"2||1|-1|aac||0|0|",
                                      "3|" + folder + ".English.sdh.vtt|-1|-1|vtt|eng|0|0|ma%3Aformat=vtt",
                                      "3|" + folder + ".en.srt|-1|-1|srt|eng|0|0|ma%3Aformat=srt",
                                      "3|" + folder + ".eng.forced.ass|-1|-1|ass|eng|0|1|ma%3Aformat=ass",
                                      "3|" + folder + ".fr.smi|-1|-1|smi|fre|0|0|ma%3Aformat=smi",
                                      "3|" + folder + ".srt|-1|-1|srt||0|0|ma%3Aformat=srt"}),
            serverStreams());
  const std::string english = "select id from media_streams where url like '%.en.srt'";
  // The row's id is kept for comparison after the next update. An update that deleted and
  // reinserted everything would give the same addresses and languages but could change this
  // number.
  const std::vector<std::string> englishId = SqliteRows(library, english);

  // A file gone and one new: only they change, the others keep their rows.
  fs::remove(media.file("Film (2020)/Film (2020).fr.smi"));
  subtitle("Film (2020).de.srt");
  update();
  EXPECT_EQ(englishId, SqliteRows(library, english));
  EXPECT_EQ(1u, SqliteRows(library, "select id from media_streams where url like '%.de.srt' and language='ger'").size());
  EXPECT_TRUE(SqliteRows(library, "select id from media_streams where url like '%.fr.smi'").empty());

  // No subtitle left: no list, and no sidecar stream.
  for (const char* name : {"Film (2020).en.srt", "Film (2020).eng.forced.ass", "Film (2020).English.sdh.vtt",
                           "Film (2020).srt", "Film (2020).de.srt"})
    fs::remove(media.file(std::string("Film (2020)/") + name));
  update();
  // The list has to be removed, not left in its old state, because a later reading would otherwise
  // bring back streams for files that no longer exist.
  EXPECT_FALSE(fs::exists(load()->getMediaPath() / "Subtitles.xml"));
  // The embedded audio stream has no subtitle file behind it and stays, although every sidecar is
  // gone.
  EXPECT_EQ((std::vector<std::string>{"2||1|-1|aac||0|0|"}), serverStreams());
}

// A scanner may hold the library's write lock while it waits for a change
// stamp from the server, which answers from one thread: the server answers
// at once and applies the lists once the library is free.
TEST_F(ServerSubtitleListsTest, TheServerNeverWaitsForABusyLibraryAndAppliesItsListsOnceItIsFree)
{
  // Taken before the lock, to show later that the server has changed nothing while it could not
  // write.
  const std::vector<std::string> before = serverStreams();
  {
    zarn_test::SqliteConnection holder(library);
    // "begin immediate" takes SQLite's write lock at once, not at the first write. Other
    // connections can still read, which the check of the rows below relies on.
    ASSERT_EQ(SQLITE_OK, holder.exec("begin immediate"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(200, update());
    // A steady clock is used because a correction of the system time must not change the measured
    // span.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the server waited";
    // The list in the bundle is a plain file and does not depend on the library's lock, so it is
    // already written while the rows are still the old ones.
    EXPECT_TRUE(fs::exists(load()->getMediaPath() / "Subtitles.xml"));
    EXPECT_EQ(before, serverStreams());
    // Ends the transaction and frees the lock. The connection itself closes with the block.
    ASSERT_EQ(SQLITE_OK, holder.exec("commit"));
  }
  server.requests(); // a reader of the log reads the library next
  // The audio stream and the five subtitles that belong to the movie, the same result as without
  // the lock.
  EXPECT_EQ(6u, serverStreams().size());
}

// A list read only in part used to delete the sidecar streams it did not
// reach, and the user's subtitle choice with them.
TEST_F(MediaPartStreamsTest, AnUnreadableSubtitleListLeavesStoredStreamsAndChoiceAlone)
{
  writeSubtitleList("<MediaContainer><Language code='en'><Subtitle media='a.srt'/><Subtitle media='b.srt'/>"
                    "</Language></MediaContainer>");
  load()->loadFromBundle(db, MetadataItemPtr(), nullptr);
  MediaPartPtr part = load();
  ASSERT_EQ(2u, part->mediaStreams.size());
  // The second subtitle, b.srt, is chosen because none of the broken lists below mentions it. If a
  // partial reading were merged, this is the stream that would be lost.
  int chosen = part->mediaStreams[1]->id;
  chooseForMainAccount(-1, chosen);

  // Three ways to fail: an entry with an index that is no number after a readable one, XML that
  // breaks off in the middle of a tag, and a name without an ending, from which no codec can be
  // taken.
  for (const char* broken : {"<MediaContainer><Language code='en'><Subtitle media='a.srt'/>"
                             "<Subtitle media='x.srt' index='two'/></Language></MediaContainer>",
                             "<MediaContainer><Language", "<MediaContainer><Language code='en'>"
                                                          "<Subtitle media='noextension'/></Language></MediaContainer>"})
  {
    // Adds the list in use to the message of a failed check, as all three run through the same
    // lines.
    SCOPED_TRACE(broken);
    writeSubtitleList(broken);
    load()->loadFromBundle(db, MetadataItemPtr(), nullptr);
    EXPECT_EQ(2, count("media_streams"));
    EXPECT_EQ(std::to_string(chosen), choice("selected_subtitle_stream_id"));
  }
  // Checked once after the loop, so it shows that the error is logged but not that each of the
  // three lists logged it.
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR, "Couldn't parse subtitles file: "));

  // An empty reading is a reading: the sidecar streams go.
  fs::remove(load()->getMediaPath() / "Subtitles.xml");
  load()->loadFromBundle(db, MetadataItemPtr(), nullptr);
  EXPECT_EQ(0, count("media_streams"));
}

// The guid used to be pasted into the XPath expression, so a guid with an
// apostrophe found no lyrics and a crafted one could select another track's.
TEST_F(MediaPartStreamsTest, LyricsAreTheTrackItsGuidNamesWhateverTheGuidHolds)
{
  // The item is never saved. Its guid alone decides which track of the document supplies the
  // lyrics.
  auto item = std::make_shared<MetadataItem>();
  item->guid = "track://o'neil";
  // Another track comes first, so taking the first lyrics found would give o.lrc. The three
  // entries of the wanted track cover a relative path, an https address and an address with an
  // upper case scheme.
  XmlDocument doc("<MediaContainer><tracks>"
                  "<item guid=\"other\"><lyrics><item url='o.lrc' format='lrc' provider='p'/></lyrics></item>"
                  "<item guid=\"track://o'neil\"><lyrics>"
                  "<item url='lyrics/track.lrc' format='lrc' provider='vev.idiviva.zidozu.razuvarir'/>"
                  "<item url='https://l/x.lrc' format='lrc' provider='other'/>"
                  "<item url='HTTP://l/y.txt' format='txt' provider='other'/>"
                  "</lyrics></item></tracks></MediaContainer>",
                  false);
  load()->loadFromBundle(db, item, &doc);
  MediaPartPtr part = load();
  ASSERT_EQ(3u, part->mediaStreams.size());
  const ExtraDataMap& first = part->mediaStreams[0]->extraDataMap;
  EXPECT_EQ("file://lyrics/track.lrc", part->mediaStreams[0]->url);
  EXPECT_EQ(STREAM_LYRIC, part->mediaStreams[0]->streamTypeId);
  EXPECT_EQ("lrc", first.get("ma", "format"));
  // The lrc format marks the lyrics as timed. The minimum line count next to it is set for the
  // first entry and not for the second, which is also lrc but from another provider.
  EXPECT_EQ("1", first.get("ma", "timed"));
  EXPECT_EQ("3", first.get("ma", "minLines"));
  EXPECT_EQ("https://l/x.lrc", part->mediaStreams[1]->url);
  EXPECT_EQ("1", part->mediaStreams[1]->extraDataMap.get("ma", "timed"));
  EXPECT_FALSE(part->mediaStreams[1]->extraDataMap.has("ma", "minLines"));
  EXPECT_EQ("file://HTTP://l/y.txt", part->mediaStreams[2]->url);
  EXPECT_FALSE(part->mediaStreams[2]->extraDataMap.has("ma", "timed"));

  // Pasted into an XPath condition, this text would be true for every track. Compared as a plain
  // value it equals no guid in the document, so no lyrics are found and the three stored ones are
  // removed.
  item->guid = "x' or '1'='1";
  load()->loadFromBundle(db, item, &doc);
  EXPECT_EQ(0, count("media_streams"));
}
