// The "Stream" element: the attributes of the stream's own fields in their
// order and under their conditions, and its extra data as the request and
// the stream's kind allow; read back with libxml2 and RapidJSON.
#include <gtest/gtest.h>

#include <rapidjson/pointer.h>

#include <string>
#include <vector>

#include "HTTP/HttpRequest.h"
#include "Library/Media/MediaStream.h"
#include "tests/support/SerializedElement.h"

using zarn_test::SerializedElement;

namespace
{
// Base record for the first two tests. It has an id, an index and most optional fields set, but
// neither isForced nor urlIndex, so a test can change one or two fields and see just their effect
// on the attributes.
MediaStream EmbeddedAudio()
{
  MediaStream stream;
  stream.id = 31;
  stream.index = 1;
  stream.streamTypeId = STREAM_AUDIO;
  stream.codec = "ac3";
  stream.language = "fre";
  stream.channels = 6;
  // Lies exactly on a half: 384500 / 1000 is 384.5, which must come out as 385. Truncation or
  // rounding halves to even would give 384, so a rounder value would not tell these apart.
  stream.bitrate = 384500;
  stream.isDefault = true;
  stream.selected = true;
  stream.extraDataMap.set("ma", "audioChannelLayout", "5.1(side)");
  stream.extraDataMap.set("ma", "samplingRate", "48000");
  // Set under "pv" where the two entries above use "ma". Neither output may contain it: the exact
  // attribute list catches it in XML, and a pointer lookup catches it in JSON.
  stream.extraDataMap.set("pv", "secret", "never");
  return stream;
}
} // namespace

TEST(MediaStreamSerializeTest, AnEmbeddedStreamWritesItsFieldsInOrderThenItsExtraData)
{
  MediaStream stream = EmbeddedAudio();
  HttpRequest request{UserPtr()};
  SerializedElement element = zarn_test::SerializeToXml(stream, request);
  EXPECT_EQ("Stream", element.name);
  EXPECT_TRUE(element.children.empty());
  // Compares the whole list, so a wrong order fails and so does any surplus attribute, such as
  // "key", "forced" or "secret".
  EXPECT_EQ((std::vector<std::string>{"id", "streamType", "selected", "default", "codec", "index", "channels",
                                      "bitrate", "language", "languageCode", "audioChannelLayout", "samplingRate"}),
            element.attributeNames());
  EXPECT_EQ("31", element["id"]);
  EXPECT_EQ("2", element["streamType"]);
  EXPECT_EQ("1", element["selected"]);
  EXPECT_EQ("385", element["bitrate"]) << "kilobits, halves away from zero";
  // The literal is split because a hex escape takes in every hex digit that follows. Written in
  // one piece, the "a" of "ais" would become part of \xa7.
  EXPECT_EQ("Fran\xc3\xa7" "ais", element["language"]);
  EXPECT_EQ("fre", element["languageCode"]);

  auto json = zarn_test::SerializeToJson(stream, request);
  ASSERT_FALSE(json->HasParseError());
  EXPECT_EQ(31, rapidjson::Pointer("/Stream/id").Get(*json)->GetInt());
  EXPECT_TRUE(rapidjson::Pointer("/Stream/default").Get(*json)->GetBool());
  // The map holds the text "48000", yet JSON must carry a number, since GetInt is only valid on a
  // numeric value.
  EXPECT_EQ(48000, rapidjson::Pointer("/Stream/samplingRate").Get(*json)->GetInt()) << "typed after the schema";
  EXPECT_STREQ("Fran\xc3\xa7" "ais", rapidjson::Pointer("/Stream/language").Get(*json)->GetString());
  // Pointer::Get returns a null pointer for a path that does not exist, so this tests absence. The
  // lookups above dereference the result and therefore need their paths to exist.
  EXPECT_FALSE(rapidjson::Pointer("/Stream/secret").Get(*json));
}

TEST(MediaStreamSerializeTest, AttributesByCondition)
{
  struct Case
  {
    std::string what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(MediaStream&);
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Zero is treated differently from field to field: urlIndex 0 is a real value and gets written,
  // while channels 0 is left out. "key" needs both an id and a missing index, so the unstored
  // stream, whose index is still 1, has neither "id" nor "key".
  const std::vector<Case> cases = {
    {"sidecar", [](MediaStream& s) { s.id = 57, s.index = -1; }, {"key"}, {"index"}},
    {"not stored", [](MediaStream& s) { s.id = -1; }, {"streamType"}, {"id", "key"}},
    {"no type", [](MediaStream& s) { s.streamTypeId = STREAM_NONE; }, {"streamType"}, {}},
    {"flags off",
     [](MediaStream& s) { s.isDefault = false, s.selected = false, s.isForced = false; },
     {},
     {"default", "selected", "forced"}},
    {"forced", [](MediaStream& s) { s.isForced = true; }, {"forced"}, {}},
    {"sub index 0", [](MediaStream& s) { s.urlIndex = 0; }, {"subIndex"}, {}},
    {"no counts", [](MediaStream& s) { s.channels = 0, s.bitrate = -1; }, {}, {"channels", "bitrate"}},
    {"no codec or language", [](MediaStream& s) { s.codec.clear(), s.language.clear(); }, {},
     {"codec", "language", "languageCode"}},
  };
  for (const Case& c : cases)
  {
    // Built afresh for each case, so that a change made by one case cannot leak into the next.
    MediaStream stream = EmbeddedAudio();
    c.change(stream);
    HttpRequest request{UserPtr()};
    SerializedElement element = zarn_test::SerializeToXml(stream, request);
    for (const std::string& name : c.present)
      EXPECT_TRUE(element.has(name)) << c.what << ": " << name;
    for (const std::string& name : c.absent)
      EXPECT_FALSE(element.has(name)) << c.what << ": " << name;
    // These three cases also pin the value. The table can only say that an attribute is there, not
    // what it holds.
    if (c.what == "sidecar")
    {
      EXPECT_EQ("/library/streams/57", element["key"]);
    }
    // A stream without a type still writes the attribute, with the enum's number -1, instead of
    // dropping it.
    if (c.what == "no type")
    {
      EXPECT_EQ("-1", element["streamType"]);
    }
    if (c.what == "sub index 0")
    {
      EXPECT_EQ("0", element["subIndex"]);
    }
  }

  // A code with no known name is written unchanged as the language too, whereas "fre" above became
  // a French display name with the code beside it.
  MediaStream unknownLanguage = EmbeddedAudio();
  unknownLanguage.language = "xx9";
  HttpRequest request{UserPtr()};
  SerializedElement element = zarn_test::SerializeToXml(unknownLanguage, request);
  EXPECT_EQ("xx9", element["language"]);
  EXPECT_EQ("xx9", element["languageCode"]);
}

TEST(MediaStreamSerializeTest, ExtraDataIsFilteredByKindValueAndRequest)
{
  struct Case
  {
    MediaStreamType type;
    int index;
    const char* includeBandwidths; // nullptr: no argument
    // Whether the extra data's "codec" entry and its two bandwidth entries are expected in the
    // output.
    bool codecEntry, bandwidths;
  };
  // Only the embedded subtitle (index 2) loses the codec entry; the same kind with index -1 keeps
  // it. The bandwidth entries need the argument to be exactly "1": "true" counts as little as "0"
  // or no argument.
  const std::vector<Case> cases = {
    {STREAM_SUBTITLE, 2, nullptr, false, false}, {STREAM_SUBTITLE, -1, nullptr, true, false},
    {STREAM_AUDIO, 1, nullptr, true, false},     {STREAM_VIDEO, 0, "1", true, true},
    {STREAM_VIDEO, 0, "true", true, false},      {STREAM_VIDEO, 0, "0", true, false},
  };
  for (const Case& c : cases)
  {
    // The stream's own codec stays empty, so a "codec" attribute can only come from the extra
    // data.
    MediaStream stream;
    stream.id = 3;
    stream.index = c.index;
    stream.streamTypeId = c.type;
    stream.extraDataMap.set("ma", "codec", "analysed");
    // A width of "-1" must be missing in every case while the height of "1080" is written, so the
    // value itself decides here, not the kind or the request.
    stream.extraDataMap.set("ma", "width", "-1");
    stream.extraDataMap.set("ma", "height", "1080");
    stream.extraDataMap.set("ma", "requiredBandwidths", "4000,3000");
    stream.extraDataMap.set("ma", "deepAnalysisVersion", "6");
    HttpRequest request{UserPtr()};
    // Skipping the assignment leaves the argument out of the request altogether, which is a
    // different case from an argument with an empty value.
    if (c.includeBandwidths)
      request.args["includeBandwidths"] = c.includeBandwidths;
    // A copy made before serialising still points its map at the original.
    MediaStream copy = stream;
    SerializedElement element = zarn_test::SerializeToXml(copy, request);
    // Labels a failure with type, index and argument, for example "2/1/none" for the audio case.
    const std::string what = std::to_string(c.type) + "/" + std::to_string(c.index) + "/" +
                             (c.includeBandwidths ? c.includeBandwidths : "none");
    EXPECT_EQ(c.codecEntry, element.has("codec")) << what;
    EXPECT_FALSE(element.has("width")) << what;
    EXPECT_EQ("1080", element["height"]) << what;
    EXPECT_EQ(c.bandwidths, element.has("requiredBandwidths")) << what;
    EXPECT_EQ(c.bandwidths, element.has("deepAnalysisVersion")) << what;
  }
}
