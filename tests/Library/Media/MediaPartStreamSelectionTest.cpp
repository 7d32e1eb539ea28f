// Automatic stream selection: the client's channel limits, the best audio
// stream, the subtitle rules of every mode, the order of a part's streams
// (a strict weak ordering, also over many equal streams and mixed stream
// identifiers), and the choices on a real file with streams in several
// languages for accounts with different preferences.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "HTTP/HttpRequest.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/Records/Account.h"
#include "Library/Records/MediaPartSetting.h"
#include "Network/User.h"
#include "HTTP/HttpReply.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ParsedDocument.h"
#include "tests/support/StreamRecords.h"
#include "tests/support/TestSupport.h"

using zarn_test::ParseXml;
using zarn_test::XmlElement;

namespace
{
// Each entry pairs a codec name with that codec's limits as text, for example {"aac",
// {{"channels", "2"}}}. An empty second part declares the codec without stating a limit.
typedef std::vector<ClientAudioDecoderPair> Decoders;

using zarn_test::MakeStream;

MediaStreamPtr Sidecar(int id, const std::string& url, const std::string& language = "")
{
  return zarn_test::MakeStream(id, STREAM_SUBTITLE, -1, "srt", language, -1, url);
}

// Builds the account in memory without saving it, which is enough for the pick methods because
// they take the account as an argument. The tests on a real file have to save theirs first.
AccountPtr MakeAccount(bool autoSelectAudio, const std::string& audio, const std::string& subtitles, int mode)
{
  auto account = std::make_shared<Account>();
  account->autoSelectAudio = autoSelectAudio;
  account->defaultAudioLanguage = audio;
  account->defaultSubtitleLanguage = subtitles;
  account->subtitleMode = mode;
  return account;
}

// Copies the list of pointers, not the streams, so the part and the caller share the same stream
// objects.
MediaPart PartWith(const std::vector<MediaStreamPtr>& streams)
{
  MediaPart part("", "");
  part.id = 1;
  part.mediaStreams = streams;
  return part;
}

// Turns "no stream chosen" into -1, so that a table row can state it as a plain number. The
// streams in the tables have positive ids and cannot be mistaken for it.
int IdOf(const MediaStreamPtr& stream)
{
  return stream ? stream->id : -1;
}
} // namespace

TEST(StreamSelectionChannelsTest, TheClientsLimitAndEachStreamsCap)
{
  // A client that declares no decoder at all is limited to stereo, while one that declares a codec
  // without a bound, such as mp3 below, gets the largest int and so no practical limit.
  EXPECT_EQ(2, GetMaximumTranscodeChannelCount({}));
  EXPECT_EQ(2, GetMaximumTranscodeChannelCount({{"aac", {{"channels", "2"}}}}));
  EXPECT_EQ(6, GetMaximumTranscodeChannelCount({{"ac3", {}}}));
  EXPECT_EQ(2147483647, GetMaximumTranscodeChannelCount({{"mp3", {}}}));
  EXPECT_EQ(2147483647, GetMaximumTranscodeChannelCount({{"AAC", {}}})) << "the bound lookup is case-sensitive";
  EXPECT_EQ(6, GetMaximumTranscodeChannelCount({{"ac3", {{"channels", "six"}}}})) << "an unreadable cap is ignored";

  // The last member is the expected result for a stream of that codec and channel count, given the
  // decoders of the row.
  struct Case
  {
    std::string codec;
    int channels;
    Decoders decoders;
    int capped;
  };
  // The smallest applicable number wins. Six flac channels stay 6 when only mp3 is declared,
  // because the client's limit is then the largest int, but drop to 2 with no decoders. A declared
  // cap of 8 does not raise a six channel stream. The "AAC" row has no client-wide limit either,
  // so its 2 comes from the cap for the stream's own codec. Counts of 0 and -1 both give 0, so an
  // unknown count never turns negative.
  const std::vector<Case> cases = {
    {"ac3", 6, {{"ac3", {}}}, 6},
    {"eac3", 6, {{"eac3", {}}}, 2},
    {"aac", 6, {{"AAC", {}}}, 2},
    {"aac", 6, {{"aac", {{"channels", "8"}}}}, 6},
    {"dca", 8, {{"dca", {}}}, 6},
    {"flac", 6, {{"mp3", {}}}, 6},
    {"flac", 6, {}, 2},
    {"aac", 0, {}, 0},
    {"aac", -1, {{"aac", {}}}, 0},
  };
  for (const Case& c : cases)
  {
    MediaStreamPtr stream = MakeStream(1, STREAM_AUDIO, 1, c.codec, "", c.channels);
    // The client-wide limit is worked out from the same decoder list as the stream's cap, so each
    // row runs both steps together, as a real selection would.
    EXPECT_EQ(c.capped, GetCappedChannelCount(stream, c.decoders, GetMaximumTranscodeChannelCount(c.decoders)))
      << c.codec << "/" << c.channels;
  }
}

TEST(StreamSelectionAudioTest, TheBestAudioStream)
{
  // A chosen id of -1 stands for no stream, and match is the value expected in the out parameter
  // that reports whether the language was found.
  struct Case
  {
    std::string what;
    AccountPtr account;
    std::vector<MediaStreamPtr> streams;
    Decoders decoders;
    int chosen;
    bool match;
  };
  // Accounts use two-letter codes and streams three-letter ones, so "fr" has to match "fre".
  // Without a language match the capped counts are compared and a later stream must be strictly
  // better. With nothing declared, counts of 1, 2 and 6 become 1, 2 and 2: the second stream beats
  // the first, and the third only ties with it. Counts of 0 and -1 tie at 0, so the first stream
  // is kept rather than none.
  const std::vector<Case> cases = {
    {"language wins over channels", MakeAccount(true, "fr", "", 1),
     {MakeStream(1, STREAM_AUDIO, 1, "ac3", "eng", 6), MakeStream(2, STREAM_AUDIO, 2, "aac", "fre", 2)}, {}, 2, true},
    {"no language match: channels decide", MakeAccount(true, "de", "", 1),
     {MakeStream(1, STREAM_AUDIO, 1, "ac3", "eng", 6), MakeStream(2, STREAM_AUDIO, 2, "aac", "fre", 2)}, {{"ac3", {}}}, 1,
     false},
    {"both capped to 2: the earlier stays", MakeAccount(false, "", "", 1),
     {MakeStream(1, STREAM_AUDIO, 1, "ac3", "eng", 6), MakeStream(2, STREAM_AUDIO, 2, "aac", "eng", 2)},
     {{"aac", {{"channels", "2"}}}}, 1, false},
    {"nothing declared: stereo beats mono", MakeAccount(false, "", "", 1),
     {MakeStream(1, STREAM_AUDIO, 1, "aac", "", 1), MakeStream(2, STREAM_AUDIO, 2, "aac", "", 2),
      MakeStream(3, STREAM_AUDIO, 3, "aac", "", 6)},
     {}, 2, false},
    {"a stream without channels still comes first when nothing beats it", MakeAccount(false, "", "", 1),
     {MakeStream(1, STREAM_AUDIO, 1, "aac", "", 0), MakeStream(2, STREAM_AUDIO, 2, "aac", "", -1)}, {}, 1, false},
    {"no audio", MakeAccount(true, "en", "", 1), {MakeStream(1, STREAM_VIDEO, 0)}, {}, -1, false},
  };
  for (const Case& c : cases)
  {
    MediaPart part = PartWith(c.streams);
    // Starts as true so that the rows expecting false show that the call itself writes the result,
    // even when the part has no audio at all.
    bool match = true;
    EXPECT_EQ(c.chosen, IdOf(part.pickBestAudioStream(c.account, c.decoders, match, true))) << c.what;
    EXPECT_EQ(c.match, match) << c.what;
  }
}

TEST(StreamSelectionSubtitleTest, TheSubtitleRulesOfEachMode)
{
  // For the accounts below whose audio language is "en", this stream is the foreign audio and the
  // next one the native audio.
  const MediaStreamPtr japanese = MakeStream(1, STREAM_AUDIO, 1, "aac", "jpn", 2);
  const MediaStreamPtr english = MakeStream(2, STREAM_AUDIO, 2, "aac", "eng", 2);
  // foundAudioMatch is passed in by hand here. In a full selection it is the match result of the
  // audio choice, so the subtitle rules depend on the audio having been chosen first.
  struct Case
  {
    std::string what;
    AccountPtr account;
    bool foundAudioMatch;
    MediaStreamPtr audio;
    std::vector<MediaStreamPtr> subtitles;
    int chosen;
  };
  const std::vector<Case> cases = {
    {"mode 1, foreign audio: a sidecar in the language beats an earlier embedded one",
     MakeAccount(false, "en", "en", 1), false, japanese,
     {MakeStream(10, STREAM_SUBTITLE, 3, "srt", "eng"), Sidecar(11, "file:///m/a.eng.srt", "eng")}, 11},
    {"mode 1, foreign audio: the only embedded subtitle when no file is beside the media",
     MakeAccount(false, "en", "en", 1), false, japanese,
     {MakeStream(10, STREAM_SUBTITLE, 3, "srt", "fre"), Sidecar(11, "media://a/b.bundle/Contents/x.srt", "fre")}, 10},
    {"mode 1, foreign audio: the only file beside the media", MakeAccount(false, "en", "en", 1), false, japanese,
     {MakeStream(10, STREAM_SUBTITLE, 3, "srt", "fre"), Sidecar(11, "file:///m/a.fre.srt", "fre")}, 11},
    {"mode 1, audio in the account's language: nothing", MakeAccount(false, "en", "en", 1), false, english,
     {MakeStream(10, STREAM_SUBTITLE, 3, "srt", "eng")}, -1},
    {"mode 1, autoselect and no audio match: the native subtitle", MakeAccount(true, "en", "en", 1), false,
     japanese, {MakeStream(10, STREAM_SUBTITLE, 3, "srt", "fre"), MakeStream(11, STREAM_SUBTITLE, 4, "srt", "eng")}, 11},
    {"a single unknown subtitle for foreign audio", MakeAccount(false, "en", "en", 3), false, japanese,
     {MakeStream(10, STREAM_SUBTITLE, 3, "srt", "")}, -1},
    {"mode 2: the first sidecar", MakeAccount(false, "en", "de", 2), false, english,
     {MakeStream(10, STREAM_SUBTITLE, 3, "srt", "fre"), Sidecar(11, "file:///m/b.srt", "fre"),
      Sidecar(12, "file:///m/a.srt", "fre")},
     11},
    {"mode 2: else the first embedded", MakeAccount(false, "en", "de", 2), false, english,
     {MakeStream(10, STREAM_SUBTITLE, 3, "srt", "fre"), MakeStream(11, STREAM_SUBTITLE, 4, "srt", "spa")}, 10},
    {"mode 0: none", MakeAccount(false, "en", "en", 0), false, japanese,
     {MakeStream(10, STREAM_SUBTITLE, 3, "srt", "eng")}, -1},
    {"mode 3: a forced subtitle in the language after an audio match", MakeAccount(true, "en", "en", 3), true,
     english, {MakeStream(10, STREAM_SUBTITLE, 3, "srt", "eng"), MakeStream(11, STREAM_SUBTITLE, 4, "srt", "eng")}, -1},
  };
  for (const Case& c : cases)
  {
    // Both audio streams are in every part. Which one counts as playing is decided by the audio
    // argument of the call, not by the part's contents.
    std::vector<MediaStreamPtr> streams = {japanese, english};
    streams.insert(streams.end(), c.subtitles.begin(), c.subtitles.end());
    MediaPart part = PartWith(streams);
    EXPECT_EQ(c.chosen, IdOf(part.pickBestSubtitleStream(c.account, c.foundAudioMatch, c.audio))) << c.what;
  }

  // The forced rule needs an audio match and a forced stream in the language.
  MediaStreamPtr forced = MakeStream(12, STREAM_SUBTITLE, 5, "srt", "eng");
  forced->isForced = true;
  // The forced stream stands behind an ordinary subtitle in the same language, so getting 12 shows
  // that the flag decides and not the position. The three calls differ in one input at a time:
  // first the audio match is taken away, then the mode is changed to 0.
  MediaPart part = PartWith({english, MakeStream(10, STREAM_SUBTITLE, 3, "srt", "eng"), forced});
  EXPECT_EQ(12, IdOf(part.pickBestSubtitleStream(MakeAccount(true, "en", "en", 3), true, english)));
  EXPECT_EQ(-1, IdOf(part.pickBestSubtitleStream(MakeAccount(true, "en", "en", 3), false, english)));
  EXPECT_EQ(-1, IdOf(part.pickBestSubtitleStream(MakeAccount(true, "en", "en", 0), true, english)))
    << "mode 0 chooses no subtitle, not even a forced one";
}

TEST(CompareStreamsTest, TheOrderOfAPartsStreams)
{
  // Listed in exactly the reverse of the expected order, so every stream has to move or be
  // compared with its neighbours. The sidecar must end up last even though its index of -1 is the
  // lowest of all.
  std::vector<MediaStreamPtr> streams = {Sidecar(5, "file:///m/sub.srt"), MakeStream(4, STREAM_SUBTITLE, 3),
                                         MakeStream(3, STREAM_AUDIO, 2), MakeStream(2, STREAM_AUDIO, 1),
                                         MakeStream(1, STREAM_VIDEO, 0)};
  std::sort(streams.begin(), streams.end(), CompareStreams);
  std::vector<int> ids;
  for (const MediaStreamPtr& stream : streams)
    ids.push_back(stream->id);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), ids);

  // 'B' is byte 66 and 'a' is byte 97, and '/' (47) also comes before '\' (92), so byte order
  // gives this answer whether the file names or the whole addresses are compared.
  EXPECT_TRUE(CompareStreams(Sidecar(1, "file:///m/B.srt"), Sidecar(2, "file:///m\\a.srt")))
    << "byte order puts upper case first";
  // Among lyrics, those from the local provider come first, then timed ones, then the rest. The
  // two comparisons below check neighbouring ranks; that local also precedes plain follows from
  // the order being transitive, which the next test checks.
  MediaStreamPtr localLyric = MakeStream(1, STREAM_LYRIC, -1);
  localLyric->extraDataMap.set("ma", "provider", "zav.ivezavo.vivido.localmedia");
  MediaStreamPtr timedLyric = MakeStream(2, STREAM_LYRIC, -1);
  timedLyric->extraDataMap.set("ma", "timed", "1");
  MediaStreamPtr plainLyric = MakeStream(3, STREAM_LYRIC, -1);
  EXPECT_TRUE(CompareStreams(localLyric, timedLyric));
  EXPECT_TRUE(CompareStreams(timedLyric, plainLyric));
}

// Mixed and equal streams: every pair and triple keeps the rules of a strict
// weak ordering, and sorting thousands of equal streams stays in bounds.
TEST(CompareStreamsTest, AStrictWeakOrderingWhateverTheStreams)
{
  // Three types, three indexes, three identifiers and two addresses give 54 streams, and so 157464
  // triples for the loops below.
  std::vector<MediaStreamPtr> streams;
  int id = 0;
  for (MediaStreamType type : {STREAM_AUDIO, STREAM_SUBTITLE, STREAM_LYRIC})
    for (int index : {-1, 1, 2})
      for (int identifier : {-1, 3, 7})
        for (const char* url : {"file:///a.srt", "file:///b.srt"})
        {
          MediaStreamPtr stream = MakeStream(++id, type, index);
          stream->url = url;
          // For -1 the key is left out altogether, so streams with and without an identifier meet
          // in one set. Such mixtures are where an order easily stops being transitive: if two
          // streams are compared by identifier only when both have one, a third stream without it
          // can close a circle.
          if (identifier != -1)
            stream->extraDataMap.set("ma", "streamIdentifier", identifier);
          streams.push_back(stream);
        }
  // Two streams are equivalent when neither comes before the other, which is the notion of
  // equality that std::sort works with.
  auto equivalent = [](const MediaStreamPtr& a, const MediaStreamPtr& b) {
    return !CompareStreams(a, b) && !CompareStreams(b, a);
  };
  for (const MediaStreamPtr& a : streams)
  {
    // No stream may come before itself. A comparison built on <= instead of < would fail here.
    EXPECT_FALSE(CompareStreams(a, a));
    for (const MediaStreamPtr& b : streams)
    {
      // At most one direction may hold for any pair.
      EXPECT_FALSE(CompareStreams(a, b) && CompareStreams(b, a)) << a->id << " " << b->id;
      for (const MediaStreamPtr& c : streams)
      {
        if (CompareStreams(a, b) && CompareStreams(b, c))
        {
          EXPECT_TRUE(CompareStreams(a, c)) << a->id << " " << b->id << " " << c->id;
        }
        if (equivalent(a, b) && equivalent(b, c))
        {
          // Equivalence must carry over as well. This is what separates a strict weak ordering
          // from a mere partial order, and a comparison can pass the checks above and still fail
          // this one.
          EXPECT_TRUE(equivalent(a, c)) << a->id << " " << b->id << " " << c->id;
        }
      }
    }
  }

  // The streams differ in id but share type, index and codec. Thousands are used because std::sort
  // implementations commonly treat short ranges differently, so a small list might not reach the
  // code that relies on the ordering rules to stop.
  std::vector<MediaStreamPtr> equal;
  for (int i = 0; i < 5000; ++i)
    equal.push_back(MakeStream(i, STREAM_SUBTITLE, 3));
  std::sort(equal.begin(), equal.end(), CompareStreams);
  // Sorting cannot change the size of the vector, so the real test is that the call above returns
  // without having run outside the range.
  EXPECT_EQ(5000u, equal.size());
}

// A file with several audio and subtitle languages, analysed as the scan does,
// then chosen for accounts with different preferences; twice, to show the
// choices do not move between runs.
class StreamSelectionFileTest : public zarn_test::MediaLibraryTest
{
protected:
  std::string makeFile()
  {
    const std::string english = m_dir.write("en.srt", "1\n00:00:00,000 --> 00:00:01,000\nHello\n");
    const std::string french = m_dir.write("fr.srt", "1\n00:00:00,000 --> 00:00:01,000\nBonjour\n");
    const std::string file = m_dir.file("languages.mkv");
    // Input 0 is the video, inputs 1 to 3 are the tones and inputs 4 and 5 the subtitle files, and
    // the -map options keep that order. The result holds a video stream, English stereo aac,
    // French six channel ac3, Japanese stereo aac, then a forced English and an ordinary French
    // subtitle. The expectations below depend on this order and on the French track being the only
    // one with more than two channels.
    const std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=160x90:rate=5:duration=1 "
      "-f lavfi -i sine=frequency=440:duration=1 -f lavfi -i sine=frequency=550:duration=1 "
      "-f lavfi -i sine=frequency=660:duration=1 -i " +
      zarn_test::Quote(english) + " -i " + zarn_test::Quote(french) +
      " -map 0:v -map 1:a -map 2:a -map 3:a -map 4 -map 5 -c:v libx264 -preset ultrafast -c:a:0 aac -ac:a:0 2 "
      "-c:a:1 ac3 -ac:a:1 6 -c:a:2 aac -ac:a:2 2 -c:s srt -metadata:s:a:0 language=eng "
      "-metadata:s:a:1 language=fre -metadata:s:a:2 language=jpn -metadata:s:s:0 language=eng "
      "-metadata:s:s:1 language=fre -disposition:s:0 forced " +
      zarn_test::Quote(file);
    // ASSERT_TRUE would not compile here, since it returns without a value and this method returns
    // a string. After a failure the test carries on until the stream count is asserted.
    EXPECT_TRUE(zarn_test::RunCommand(command));
    return file;
  }

  // The part as analysis finds it, its streams stored.
  MediaPartPtr analysedPart(const std::string& file)
  {
    run("insert into media_parts (id, media_item_id, file, size) values (1, 10, '" + file + "', 1)");
    MediaPartPtr part = MediaPart::Find(db, 1);
    MediaItem media;
    // No metadata item belongs to this media, so analysis runs on the part alone.
    media.metadataItemId = -1;
    std::vector<MediaStreamPtr> streams;
    EXPECT_TRUE(part->analyze(db, &media, 1, streams));
    for (const MediaStreamPtr& stream : streams)
    {
      // The owner's ids are set before saving, so that the stored row belongs to the part. Saving
      // comes before the selection, because a selection is recorded as a stream id.
      stream->mediaPartId = 1;
      stream->mediaItemId = 10;
      stream->save(db);
    }
    part->mediaStreams = streams;
    return part;
  }

  std::string choose(const MediaPartPtr& stored, int accountId, const std::string& decoders)
  {
    // Works on a copy so that a choice is not left behind in the stored part. Dropping the copied
    // setting on the next line matters because an existing choice is never replaced. The streams
    // themselves are still shared with the stored part through their pointers.
    MediaPart part = *stored;
    part.mediaPartSetting.reset();
    HttpRequest request{std::make_shared<User>(accountId)};
    // Without decoders the argument is left out altogether, which is the case of a client that
    // declares nothing.
    if (!decoders.empty())
      request.args["X-Zarn-Client-Capabilities"] = "protocols=http-video;audioDecoders=" + decoders;
    part.autoselectStreams(request, true);
    // Audio is written as language and codec, such as "fre/ac3", and a subtitle as its language
    // alone. An id that belongs to no stream of the part gives "none".
    auto describe = [&part](int id) -> std::string {
      MediaStreamPtr stream = part.getStream(id);
      return stream ? stream->language + (stream->streamTypeId == STREAM_AUDIO ? "/" + stream->codec : "") : "none";
    };
    // The setting was reset above and is used here without a check, so autoselectStreams has to
    // create one even when it chooses nothing, as for account 99 further down.
    return describe(part.mediaPartSetting->selectedAudioStreamId) + " + " +
           describe(part.mediaPartSetting->selectedSubtitleStreamId);
  }

  zarn_test::TempDir m_dir;
};

TEST_F(StreamSelectionFileTest, AccountsWithDifferentLanguagesGetTheirStreams)
{
  MediaPartPtr part = analysedPart(makeFile());
  // One video, three audio and two subtitle streams. The test stops here if the file was not built
  // or analysed in full.
  ASSERT_EQ(6u, part->mediaStreams.size());

  struct Case
  {
    int account;
    bool autoSelectAudio;
    std::string audio, subtitles;
    int mode;
    std::string decoders;
    std::string chosen;
  };
  // Account 4 finds no German audio and declares nothing, so all tracks count as two channels and
  // the first one wins. Account 5 differs only in declaring ac3, which lets the French track count
  // as six. Both get the English subtitle because autoselection found no audio match. Account 7
  // has autoselection off and gets the first track, but English is foreign to its "ja", so it gets
  // subtitles too.
  const std::vector<Case> cases = {
    {2, true, "fr", "fr", 1, "", "fre/ac3 + none"},
    {3, true, "ja", "en", 1, "", "jpn/aac + eng"},
    {4, true, "de", "en", 1, "", "eng/aac + eng"},
    {5, true, "de", "en", 1, "ac3", "fre/ac3 + eng"},
    {6, false, "en", "fr", 2, "", "eng/aac + fre"},
    {7, false, "ja", "en", 1, "", "eng/aac + eng"},
    {8, true, "en", "en", 0, "", "eng/aac + none"},
  };
  for (int run = 0; run < 2; ++run)
    for (const Case& c : cases)
    {
      // On the second run this finds the account created by the first one, so the same preferences
      // are written and read again.
      AccountPtr account = Account::FindOrCreate(db, c.account, "user" + std::to_string(c.account));
      account->autoSelectAudio = c.autoSelectAudio;
      account->defaultAudioLanguage = c.audio;
      account->defaultSubtitleLanguage = c.subtitles;
      account->subtitleMode = c.mode;
      // The request carries nothing but the account's id, so the preferences have to be in the
      // database before the choice is made.
      account->save(db);
      EXPECT_EQ(c.chosen, choose(part, c.account, c.decoders)) << "account " << c.account << ", run " << run;
    }

  // The same choice through the "Media" element a reply lists the part in:
  // the chosen streams are marked, the streams in their order.
  MediaPart listed = *part;
  listed.mediaPartSetting.reset();
  // The calls above worked on copies that share these stream objects, so marks from earlier
  // choices are cleared before the reply is checked for its own.
  for (const MediaStreamPtr& stream : part->mediaStreams)
    stream->selected = false;
  MediaItem media;
  media.id = 10;
  media.mediaParts.push_back(std::make_shared<MediaPart>(listed));
  HttpRequest request5{std::make_shared<User>(5)};
  request5.args["X-Zarn-Client-Capabilities"] = "protocols=http-video;audioDecoders=ac3";
  std::stringstream out;
  // The reply writes into the stream passed to it, so that stream has to outlive the reply. The
  // content is then parsed back, to compare elements instead of raw text.
  const XmlElement element = ParseXml(media.toReply(request5, SERIALIZATION_XML, out)->content);
  ASSERT_EQ(1u, element.children.size());
  const XmlElement& partElement = element.children[0];
  EXPECT_EQ("Part", partElement.name);
  // Each entry reads type:language, with a star for a selected stream. "2:fre*" is thus the chosen
  // French audio, and the video has no language attribute.
  std::vector<std::string> streams;
  for (const XmlElement& stream : partElement.children)
    streams.push_back(stream.attribute("streamType") + ":" + stream.attribute("languageCode") +
                      (stream.attribute("selected") == "1" ? "*" : ""));
  EXPECT_EQ((std::vector<std::string>{"1:<absent>", "2:eng", "2:fre*", "2:jpn", "3:eng*", "3:fre"}), streams);

  // Without an account nothing is chosen; a chosen stream is never replaced.
  EXPECT_EQ("none + none", choose(part, 99, ""));
  MediaPart chosenAlready = *part;
  chosenAlready.mediaPartSetting = std::make_shared<MediaPartSetting>();
  // 0 is the id of no stream here but still counts as a choice already made, unlike -1, which
  // stands for nothing chosen. It therefore has to survive the call.
  chosenAlready.mediaPartSetting->selectedSubtitleStreamId = 0;
  HttpRequest request{std::make_shared<User>(2)};
  chosenAlready.autoselectStreams(request, true);
  EXPECT_EQ(0, chosenAlready.mediaPartSetting->selectedSubtitleStreamId);

  // With subtitles only when forced, the forced English subtitle follows the
  // matched Japanese audio only when this call chose the audio: with the
  // audio chosen before, no language matched in this call.
  AccountPtr forcedOnly = Account::FindOrCreate(db, 9, "user9");
  forcedOnly->autoSelectAudio = true;
  forcedOnly->defaultAudioLanguage = "ja";
  forcedOnly->defaultSubtitleLanguage = "en";
  forcedOnly->subtitleMode = 3;
  forcedOnly->save(db);
  EXPECT_EQ("jpn/aac + eng", choose(part, 9, ""));
  // at() throws if the part has no Japanese audio, so the test fails here and not later on a bad
  // pointer.
  const MediaStreamPtr japanese = part->getLanguageStreams(STREAM_AUDIO, "jpn").at(0);
  MediaPart audioChosen = *part;
  audioChosen.mediaPartSetting = std::make_shared<MediaPartSetting>();
  audioChosen.mediaPartSetting->selectedAudioStreamId = japanese->id;
  HttpRequest request9{std::make_shared<User>(9)};
  audioChosen.autoselectStreams(request9, true);
  // The audio is the same stream as in the choice before, yet the subtitle stays at -1. Only the
  // moment at which the audio was chosen differs between the two cases.
  EXPECT_EQ(japanese->id, audioChosen.mediaPartSetting->selectedAudioStreamId);
  EXPECT_EQ(-1, audioChosen.mediaPartSetting->selectedSubtitleStreamId);
}
