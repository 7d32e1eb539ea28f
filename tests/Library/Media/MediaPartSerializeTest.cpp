// The "Part" element and the part key: the key's file name and time segment,
// the computed attributes in their order and under their conditions, the
// extra data as the request may see it, and the streams (one written as it
// is, several marked by the part's setting and ordered); read back with
// libxml2 and RapidJSON.
#include <gtest/gtest.h>

#include <rapidjson/pointer.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "HTTP/HttpRequest.h"
#include "Library/Media/MediaPart.h"
#include "Library/Records/MediaPartSetting.h"
#include "tests/support/SerializedElement.h"
#include "tests/support/StreamRecords.h"

using zarn_test::SerializedElement;

namespace
{
// The tests write an external subtitle as a stream with the index -1 and a file url. Streams
// inside the file have an index from 0 up and no url.
MediaStreamPtr Stream(int id, MediaStreamType type, int index, const std::string& url = "")
{
  return zarn_test::MakeStream(id, type, index, "", "", -1, url);
}

// A stored part with nothing unknown, from which each test changes only what it needs. The size is
// above 2^32 = 4294967296, so a 32-bit path would cut it. The extension is in capitals to show
// that its case is kept, and no update time is set, which is why the key has a 0.
MediaPart Film()
{
  MediaPart part("", "/media/Film.MKV");
  part.id = 12;
  part.file = "/media/Film.MKV";
  part.duration = 5400000;
  part.size = 5000000000LL;
  return part;
}

// Gives texts like "Stream:5*". The star says only that the attribute "selected" is there and not
// what its value is, so a selected="0" would get a star as well.
std::vector<std::string> ChildNames(const SerializedElement& element)
{
  std::vector<std::string> names;
  for (const SerializedElement& child : element.children)
    names.push_back(child.name + ":" + child["id"] + (child.has("selected") ? "*" : ""));
  return names;
}
} // namespace

TEST(MediaPartKeyTest, TheKeyFileName)
{
  struct Case
  {
    std::string file;
    std::string container;
    std::string name;
  };
  // The name is "file" and what follows the last dot of the last path segment, in its own case:
  // archive.tar.gz gives file.gz, and folder.d/ ends in an empty segment and gives file. The
  // video_ts.ifo names stay whole in either case, and only the lower-case .strm is dropped. The
  // container counts only when the path is empty, so noext with "mkv" stays file, while "mpegts"
  // becomes ts and "jpeg" becomes jpg.
  const std::vector<Case> cases = {
    {"/media/Film.MKV", "", "file.MKV"},
    {"/dvd/VIDEO_TS/video_ts.ifo", "", "video_ts.ifo"},
    {"/dvd/VIDEO_TS/VIDEO_TS.IFO", "mpeg", "VIDEO_TS.IFO"},
    {"/x/channel.strm", "", "file"},
    {"/x/channel.STRM", "", "file.STRM"},
    {"/x/noext", "", "file"},
    {"/x/archive.tar.gz", "", "file.gz"},
    {"/x/.hidden", "", "file.hidden"},
    {"/x/folder.d/", "", "file"},
    {"/x/..", "", "file"},
    {"relative.mp4", "", "file.mp4"},
    {"/x/noext", "mkv", "file"},
    {"", "mpegts", "file.ts"},
    {"", "jpeg", "file.jpg"},
    {"", "mkv", "file.mkv"},
    {"", "", "file"},
  };
  for (const Case& c : cases)
  {
    ExtraDataMap extra;
    // An empty container means that the entry is missing from the map, not that it is present with
    // an empty value.
    if (!c.container.empty())
      extra.set("ma", "container", c.container);
    EXPECT_EQ(c.name, MediaPart::ComputeKeyFilename(c.file, extra)) << c.file << " / " << c.container;
  }
}

TEST(MediaPartKeyTest, TheKeyWithItsTimeOrSyncClient)
{
  MediaPart part = Film();
  EXPECT_EQ("/library/parts/12/0/file.MKV", part.computeKey(12, part.file, part.extraDataMap, ""))
    << "a null time gives 0";
  // A sync client changes the key in two places: its id goes in front, and the time segment is
  // left out.
  EXPECT_EQ("/sync/abc/library/parts/12/file.MKV", part.computeKey(12, part.file, part.extraDataMap, "abc"));
  // An id of -1 is written into the key as it is, so leaving out an unknown part is up to the
  // caller.
  EXPECT_EQ("/library/parts/-1/0/file", part.computeKey(-1, "", part.extraDataMap, ""));

  // The time is the part's own, read as local time.
  const time_t when = 1600000000;
  // Filled with localtime_r and read back as local time, the value gives 1600000000 again in
  // whatever time zone the test runs. Read as UTC, it would be off by the zone's offset.
  localtime_r(&when, &part.updatedAt);
  EXPECT_EQ("/library/parts/7/1600000000/file.mp4", part.computeKey(7, "/a/b.mp4", part.extraDataMap, ""));
  // The part has an update time now, and the sync key still shows none.
  EXPECT_EQ("/sync/c/library/parts/7/file.mp4", part.computeKey(7, "/a/b.mp4", part.extraDataMap, "c"));
}

TEST(MediaPartSerializeTest, ComputedAttributesInOrderThenTheExtraData)
{
  MediaPart part = Film();
  part.extraDataMap.set("ma", "container", "mkv");
  part.extraDataMap.set("ma", "has64bitOffsets", "1");
  part.extraDataMap.set("ma", "packetLength", "188");
  // An entry under "pv" must not reach the reply, in contrast to those under "ma" above.
  part.extraDataMap.set("pv", "secret", "never");
  HttpRequest request{UserPtr()};

  const SerializedElement element = zarn_test::SerializeToXml(part, request);
  EXPECT_EQ("Part", element.name);
  EXPECT_TRUE(element.children.empty());
  // The part's own attributes come first in a fixed order, and the entries of the extra data
  // follow without their prefix.
  EXPECT_EQ((std::vector<std::string>{"id", "key", "duration", "file", "size", "container", "has64bitOffsets",
                                      "packetLength"}),
            element.attributeNames());
  EXPECT_EQ("/library/parts/12/0/file.MKV", element["key"]);
  EXPECT_EQ("5000000000", element["size"]) << "sizes above 32 bits";

  auto json = zarn_test::SerializeToJson(part, request);
  // An ASSERT, because the look-ups below read through pointers that would be null in a document
  // that failed to parse.
  ASSERT_FALSE(json->HasParseError());
  EXPECT_EQ(12, rapidjson::Pointer("/Part/id").Get(*json)->GetInt());
  EXPECT_EQ(5000000000LL, rapidjson::Pointer("/Part/size").Get(*json)->GetInt64());
  EXPECT_STREQ("/media/Film.MKV", rapidjson::Pointer("/Part/file").Get(*json)->GetString());
  // The extra data holds the text "1". In JSON it has to be a boolean, and the packet length below
  // a number, so GetBool and GetInt check the type along with the value.
  EXPECT_TRUE(rapidjson::Pointer("/Part/has64bitOffsets").Get(*json)->GetBool()) << "typed after the schema";
  EXPECT_EQ(188, rapidjson::Pointer("/Part/packetLength").Get(*json)->GetInt());
  EXPECT_STREQ("mkv", rapidjson::Pointer("/Part/container").Get(*json)->GetString());
  EXPECT_FALSE(rapidjson::Pointer("/Part/secret").Get(*json));
  EXPECT_FALSE(rapidjson::Pointer("/Part/Stream").Get(*json));
}

TEST(MediaPartSerializeTest, AttributesByCondition)
{
  // The change is a plain function pointer, so the lambdas cannot capture anything and work only
  // on the part and the request they are given.
  struct Case
  {
    std::string what;
    void (*change)(MediaPart&, HttpRequest&);
    std::vector<std::string> names;
  };
  // An unchanged film gives id, key, duration, file and size, and each case differs from that.
  // Unknown is -1 and leaves the attribute out, while 0 is a known value and is written.
  // Attributes set on the part come before the computed ones, and those from the extra data come
  // last.
  const std::vector<Case> cases = {
    {"nothing known", [](MediaPart& p, HttpRequest&) { p.duration = -1, p.size = -1, p.file.clear(); },
     {"id", "key"}},
    {"not stored", [](MediaPart& p, HttpRequest&) { p.id = -1; }, {"key", "duration", "file", "size"}},
    {"zero duration and size", [](MediaPart& p, HttpRequest&) { p.duration = 0, p.size = 0; },
     {"id", "key", "duration", "file", "size"}},
    {"file excluded", [](MediaPart&, HttpRequest& r) { r.args["excludeFields"] = "file"; },
     {"id", "key", "duration", "size"}},
    {"stored key", [](MediaPart& p, HttpRequest&) { p.extraDataMap.set("at", "key", "/services/x"); },
     {"id", "duration", "file", "size", "key"}},
    {"stored attribute wins", [](MediaPart& p, HttpRequest&) { p.setAttribute("id", 99); },
     {"id", "key", "duration", "file", "size"}},
    {"stored key beside a key entry: one key, the stored one",
     [](MediaPart& p, HttpRequest&) { p.setAttribute("key", "/parts/12"), p.extraDataMap.set("at", "key", "/x"); },
     {"key", "id", "duration", "file", "size"}},
    {"entries named as written attributes are left out",
     [](MediaPart& p, HttpRequest&) { p.extraDataMap.set("ma", "file", "/other"), p.extraDataMap.set("xx", "id", "3"); },
     {"id", "key", "duration", "file", "size"}},
    {"an entry named as an attribute not written stays",
     [](MediaPart& p, HttpRequest&) { p.duration = -1, p.extraDataMap.set("ma", "duration", "7"); },
     {"id", "key", "file", "size", "duration"}},
    {"stored attributes first, by name",
     [](MediaPart& p, HttpRequest&) { p.setAttribute("exists", true), p.setAttribute("accessible", true); },
     {"accessible", "exists", "id", "key", "duration", "file", "size"}},
    {"bandwidths not asked for",
     [](MediaPart& p, HttpRequest&) {
       // Both entries are under "ma" and would normally be shown. These two are held back unless
       // the request asks for bandwidths.
       p.extraDataMap.set("ma", "requiredBandwidths", "1,2"), p.extraDataMap.set("ma", "deepAnalysisVersion", "6");
     },
     {"id", "key", "duration", "file", "size"}},
    {"bandwidths asked for",
     [](MediaPart& p, HttpRequest& r) {
       // They are set in the reverse of the expected order, which shows that the extra data is
       // written by name and not in the order of setting.
       p.extraDataMap.set("ma", "requiredBandwidths", "1,2"), p.extraDataMap.set("ma", "deepAnalysisVersion", "6");
       r.args["includeBandwidths"] = "1";
     },
     {"id", "key", "duration", "file", "size", "deepAnalysisVersion", "requiredBandwidths"}},
    {"bandwidths asked for unreadably",
     [](MediaPart& p, HttpRequest& r) {
       p.extraDataMap.set("ma", "requiredBandwidths", "1,2");
       // The value "true" does not count as a request for bandwidths here, so the entry stays out
       // just as if nothing had been asked.
       r.args["includeBandwidths"] = "true";
     },
     {"id", "key", "duration", "file", "size"}},
  };
  for (const Case& c : cases)
  {
    // Part and request are made anew for each case, as the changes would otherwise add up from one
    // case to the next.
    MediaPart part = Film();
    HttpRequest request{UserPtr()};
    c.change(part, request);
    const SerializedElement element = zarn_test::SerializeToXml(part, request);
    EXPECT_EQ(c.names, element.attributeNames()) << c.what;
    // The list of names cannot tell which of two sources a value came from, so some cases check
    // the value too. They are found by their description, so a changed description has to be
    // changed here as well.
    if (c.what == "stored key")
    {
      EXPECT_EQ("/services/x", element["key"]);
    }
    if (c.what == "stored attribute wins")
    {
      EXPECT_EQ("99", element["id"]);
    }
    // Searching backwards from position 0 and finding the text there means that the description
    // starts with it.
    if (c.what.rfind("stored key beside", 0) == 0)
    {
      EXPECT_EQ("/parts/12", element["key"]);
    }
    if (c.what.rfind("entries named", 0) == 0)
    {
      // The extra data also had a "file" entry with "/other"; the part's own path has to be the
      // one that is written.
      EXPECT_EQ("/media/Film.MKV", element["file"]);
    }
  }
}

TEST(MediaPartSerializeTest, OneStreamIsWrittenSelectedWithoutAnyChoice)
{
  MediaPart part = Film();
  // A lone subtitle is used because nothing else would select it: there is no setting, and it is
  // neither video nor audio.
  part.mediaStreams = {Stream(5, STREAM_SUBTITLE, 2)};
  HttpRequest request{UserPtr()};
  const SerializedElement element = zarn_test::SerializeToXml(part, request);
  EXPECT_EQ((std::vector<std::string>{"Stream:5*"}), ChildNames(element));
  EXPECT_FALSE(part.mediaPartSetting) << "no automatic choice for a single stream";

  auto json = zarn_test::SerializeToJson(part, request);
  ASSERT_FALSE(json->HasParseError());
  const rapidjson::Value* stream = rapidjson::Pointer("/Part/Stream").Get(*json);
  ASSERT_TRUE(stream);
  // Takes the streams either as an array or as a single object, so the test does not depend on how
  // a lone child is written.
  const rapidjson::Value& first = stream->IsArray() ? (*stream)[0] : *stream;
  EXPECT_EQ(5, first["id"].GetInt());
  EXPECT_TRUE(first["selected"].GetBool());
}

TEST(MediaPartSerializeTest, SeveralStreamsAreMarkedFromTheSettingAndOrdered)
{
  MediaPart part = Film();
  // The list is shuffled on purpose. Expected are the video 1, then the audio streams by index, 6
  // before 2, then the subtitle 3 inside the file, and last the external ones by url, A.srt (7)
  // before b.srt (4).
  part.mediaStreams = {Stream(4, STREAM_SUBTITLE, -1, "file:///m/b.srt"), Stream(3, STREAM_SUBTITLE, 3),
                       Stream(2, STREAM_AUDIO, 2),   Stream(6, STREAM_AUDIO, 1),
                       Stream(1, STREAM_VIDEO, 0),   Stream(7, STREAM_SUBTITLE, -1, "file:///m/A.srt")};
  part.mediaPartSetting = std::make_shared<MediaPartSetting>();
  // The chosen audio stream is not the first by index and the chosen subtitle is the last one, so
  // a star on either can only come from the setting.
  part.mediaPartSetting->selectedAudioStreamId = 2;
  part.mediaPartSetting->selectedSubtitleStreamId = 4;
  HttpRequest request{UserPtr()};
  request.args["X-Zarn-Internal-Request"] = "1";

  const SerializedElement element = zarn_test::SerializeToXml(part, request);
  EXPECT_EQ((std::vector<std::string>{"Stream:1", "Stream:6", "Stream:2*", "Stream:3", "Stream:7", "Stream:4*"}),
            ChildNames(element));
  // Index 4 in the written order is stream 7, an external subtitle, which has a key of its own for
  // fetching it.
  EXPECT_EQ("/library/streams/7", element.children[4]["key"]);
  // The part keeps its own order; the flags stay on its streams.
  EXPECT_EQ(4, part.mediaStreams[0]->id);
  // Ordering works on the reply only, but the selection is set on the streams that the part holds,
  // so it can still be read after the reply has been written.
  EXPECT_TRUE(part.mediaStreams[0]->selected);
  EXPECT_FALSE(part.mediaStreams[1]->selected);

  auto json = zarn_test::SerializeToJson(part, request);
  ASSERT_FALSE(json->HasParseError());
  const rapidjson::Value* streams = rapidjson::Pointer("/Part/Stream").Get(*json);
  ASSERT_TRUE(streams && streams->IsArray());
  ASSERT_EQ(6u, streams->Size());
  std::vector<int> ids;
  for (const rapidjson::Value& stream : streams->GetArray())
    ids.push_back(stream["id"].GetInt());
  EXPECT_EQ((std::vector<int>{1, 6, 2, 3, 7, 4}), ids);
  EXPECT_TRUE((*streams)[2]["selected"].GetBool());
  // Index 1 is stream 6, an audio stream, whose type is written as the number 2.
  EXPECT_EQ(2, (*streams)[1]["streamType"].GetInt());
}

// A part whose list holds an empty pointer (a stream that failed to load) is
// written with the streams it has instead of crashing.
TEST(MediaPartSerializeTest, AnEmptyStreamPointerIsSkipped)
{
  MediaPart part = Film();
  // With the empty pointers passed over, one stream is left. It is written as selected, like the
  // only stream of a part.
  part.mediaStreams = {nullptr, Stream(2, STREAM_AUDIO, 1), nullptr};
  HttpRequest request{UserPtr()};
  EXPECT_EQ((std::vector<std::string>{"Stream:2*"}), ChildNames(zarn_test::SerializeToXml(part, request)));
  // A list with nothing but an empty pointer gives the same element as a part without streams.
  part.mediaStreams = {nullptr};
  const SerializedElement empty = zarn_test::SerializeToXml(part, request);
  EXPECT_EQ("Part", empty.name);
  EXPECT_TRUE(empty.children.empty());
}

// Odd file names (markup characters, quotes, bytes that are not UTF-8) still
// give a reply that both readers accept, with the key's name untouched by them.
TEST(MediaPartSerializeTest, OddFileNamesStayReadable)
{
  // The four names cover markup characters with quotes, two bytes that never occur in UTF-8, a
  // control character, and a UTF-8 lead byte that is followed by an ordinary character.
  for (const std::string& file : {std::string("/m/Tom & Jerry's \"<Day>\".mkv"), std::string("/m/\xff\xfe broken.MP4"),
                                 std::string("/m/tab\there.avi"), std::string("/m/\xc3\x28.strm")})
  {
    MediaPart part = Film();
    part.file = file;
    HttpRequest request{UserPtr()};
    const SerializedElement element = zarn_test::SerializeToXml(part, request);
    EXPECT_EQ("Part", element.name) << file;
    EXPECT_TRUE(element.has("file")) << file;
    const std::string key = element["key"];
    // Position 0 makes this a test of the beginning. Only the extension of the file name goes into
    // the key, so the odd characters before it cannot appear there; the .strm name ends right
    // after "file".
    EXPECT_EQ(0u, key.find("/library/parts/12/0/file")) << key;
    auto json = zarn_test::SerializeToJson(part, request);
    EXPECT_FALSE(json->HasParseError()) << file;
  }
  MediaPart quoted = Film();
  quoted.file = "/m/Tom & Jerry's \"<Day>\".mkv";
  HttpRequest request{UserPtr()};
  // This name is valid text, so after the reader has undone the escapes it must come back letter
  // for letter. The names with broken bytes are checked above only for being readable.
  EXPECT_EQ(quoted.file, zarn_test::SerializeToXml(quoted, request)["file"]);
}
