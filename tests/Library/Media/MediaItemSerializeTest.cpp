/*
 * Fills a media item in memory, writes it out with toReply and parses the reply back, so the
 * checks see what a client would receive. Most tests start from the same complete item and change
 * one thing, so a differing attribute can be traced to that change. The request matters too: its
 * headers decide on playable, its arguments can leave out children, and it remembers which codec
 * flags it has looked up. The last test needs no item and checks the static conversions between
 * frame rates, sizes and their names.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "HTTP/HttpReply.h"
#include "HTTP/HttpRequest.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/ParsedDocument.h"

using zarn_test::ParseJson;
using zarn_test::ParseXml;
using zarn_test::XmlElement;

namespace
{
// The fields of tm count years from 1900 and months from 0, so 2020 and 1 become 120 and 0.
// Minutes and seconds stay zero.
tm Utc(int year, int month, int day, int hour)
{
  tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  return t;
}

// The values sit where a conversion shows: bitrate 1500 is written as 2, ratio 2.4 as 2.35, and
// 23.976 frames per second as 24p.
MediaItemPtr Item()
{
  auto item = std::make_shared<MediaItem>();
  item->id = 7;
  item->duration = 5400000;
  item->bitrate = 1500;
  item->width = 1920;
  item->height = 800;
  item->displayAspectRatio = 2.4;
  item->audioChannels = 6;
  item->audioCodec = "dca";
  item->videoCodec = "h264";
  item->container = "matroska,webm";
  item->framesPerSecond = 23.976;
  item->optimizedForStreaming = 1;
  auto part = std::make_shared<MediaPart>("", "/movies/A.mkv");
  part->id = 70;
  part->setAttribute("key", "/parts/70");
  part->file = "/movies/A.mkv";
  item->mediaParts.push_back(part);
  return item;
}

// Takes the request from the caller, for tests that set headers or arguments, or that need what
// the request remembers from one reply to the next.
XmlElement Xml(const MediaItemPtr& item, HttpRequest& request)
{
  std::stringstream stream;
  return ParseXml(item->toReply(request, SERIALIZATION_XML, stream)->content);
}

XmlElement Xml(const MediaItemPtr& item)
{
  // A fresh request without a user, so nothing remembered by an earlier reply can affect this one.
  HttpRequest request{UserPtr()};
  return Xml(item, request);
}

class MediaItemSerializeTest : public ::testing::Test
{
protected:
  zarn_test::DatabaseSandbox sandbox;
};
} // namespace

TEST_F(MediaItemSerializeTest, AttributesInTheirOrderWithPartChildren)
{
  MediaItemPtr item = Item();
  item->extraDataMap.set("ma", "has64bitOffsets", "1");
  // This key does not appear in the expected list below, so not all extra data is written out.
  item->extraDataMap.set("pv", "hidden", "x");
  item->channelId = 3;
  // The fields are set in a different order from the one expected, so the order must come from the
  // writer.
  item->proxyType = ProxyType::Version;
  item->displayOffset = 12;
  item->emitTitles = true;
  item->extraDataMap.set("sr", "target", "Mobile");
  item->beginsAt = Utc(2020, 1, 2, 3);
  item->endsAt = Utc(2020, 1, 2, 4);
  const XmlElement media = Xml(item);
  EXPECT_EQ("Media", media.name);
  EXPECT_EQ((std::vector<std::string>{"id", "duration", "bitrate", "width", "height", "aspectRatio",
                                      "audioChannels", "audioCodec", "videoCodec", "container", "videoFrameRate",
                                      "optimizedForStreaming", "displayOffset", "proxyType", "has64bitOffsets",
                                      "target", "beginsAt", "endsAt", "channelID", "title"}),
            media.attributeNames());
  // The stored 1500 is divided by 1000 and rounded to the nearest whole number. The table in the
  // next test has 1499 giving 1.
  EXPECT_EQ("2", media.attribute("bitrate"));
  EXPECT_EQ("2.35", media.attribute("aspectRatio"));
  EXPECT_EQ("mkv", media.attribute("container"));
  EXPECT_EQ("24p", media.attribute("videoFrameRate"));
  EXPECT_EQ("42", media.attribute("proxyType"));
  // 2 January 2020, 03:00 UTC, in seconds since 1970.
  EXPECT_EQ("1577934000", media.attribute("beginsAt"));
  // A version is titled after its target, here Mobile.
  EXPECT_EQ("Mobile", media.attribute("title"));
  ASSERT_EQ(1u, media.children.size());
  EXPECT_EQ("Part", media.children[0].name);
  // Item() never sets this pointer, so it is serializing that ties the part to its owner. It is a
  // raw pointer and holds only as long as the item lives.
  EXPECT_EQ(item.get(), item->mediaParts[0]->mediaItem);

  // JSON keeps the same members, typed after the analysis attributes.
  HttpRequest request{UserPtr()};
  std::stringstream stream;
  rapidjson::Document doc = ParseJson(item->toReply(request, SERIALIZATION_JSON, stream)->content);
  const rapidjson::Value& json = doc["Media"];
  EXPECT_EQ(7, json["id"].GetInt());
  // The value was stored as the text 1 but has to arrive as a JSON boolean.
  EXPECT_TRUE(json["has64bitOffsets"].IsBool());
  EXPECT_DOUBLE_EQ(2.35, json["aspectRatio"].GetDouble());
  ASSERT_TRUE(json["Part"].IsArray());
  EXPECT_EQ(1u, json["Part"].Size());
}

TEST_F(MediaItemSerializeTest, ValuesAndTheRulesOfWhenTheyAreWritten)
{
  struct Case
  {
    const char* what;
    // A plain function pointer is enough because none of the lambdas captures anything.
    void (*change)(MediaItem&);
    const char* attribute;
    const char* expected; // "<absent>" when not written
  };
  // The ratio is not rounded but sorted into classes: 1.5 and 1.72 both give 1.66, and 1.7777
  // gives 1.78. Zero is treated field by field: a duration of 0 is written, a bitrate of 0 is left
  // out.
  const Case cases[] = {
    {"no aspect ratio hides the size", [](MediaItem& m) { m.displayAspectRatio = -1; }, "width", "<absent>"},
    {"no aspect ratio hides the class", [](MediaItem& m) { m.displayAspectRatio = -1; }, "aspectRatio", "<absent>"},
    {"1.72 is below the float bound", [](MediaItem& m) { m.displayAspectRatio = 1.72; }, "aspectRatio", "1.66"},
    {"1.5 starts 1.66", [](MediaItem& m) { m.displayAspectRatio = 1.5; }, "aspectRatio", "1.66"},
    {"1.33", [](MediaItem& m) { m.displayAspectRatio = 1.3333; }, "aspectRatio", "1.33"},
    {"1.78", [](MediaItem& m) { m.displayAspectRatio = 1.7777; }, "aspectRatio", "1.78"},
    {"1.85", [](MediaItem& m) { m.displayAspectRatio = 1.85; }, "aspectRatio", "1.85"},
    {"2.2 with two decimals", [](MediaItem& m) { m.displayAspectRatio = 2.2; }, "aspectRatio", "2.20"},
    {"duration 0 is written", [](MediaItem& m) { m.duration = 0; }, "duration", "0"},
    {"bitrate 0 is not", [](MediaItem& m) { m.bitrate = 0; }, "bitrate", "<absent>"},
    {"bitrate 1499", [](MediaItem& m) { m.bitrate = 1499; }, "bitrate", "1"},
    {"no id", [](MediaItem& m) { m.id = -1; }, "id", "<absent>"},
    {"optimized -1", [](MediaItem& m) { m.optimizedForStreaming = -1; }, "optimizedForStreaming", "<absent>"},
    {"mp4 by the part's name", [](MediaItem& m) {
       // The same container text stands for both mov and mp4, so the ending of the first part's
       // file decides. The comparison is case-sensitive: a.mp4 gives mp4, a.MP4 gives mov.
       m.container = "mov,mp4,m4a,3gp,3g2,mj2";
       m.mediaParts[0]->file = "/a.mp4";
     }, "container", "mp4"},
    {"upper-case MP4 is mov", [](MediaItem& m) {
       m.container = "mov,mp4,m4a,3gp,3g2,mj2";
       m.mediaParts[0]->file = "/a.MP4";
     }, "container", "mov"},
    {"mov without parts", [](MediaItem& m) {
       m.container = "mov,mp4,m4a,3gp,3g2,mj2";
       m.mediaParts.clear();
     }, "container", "mov"},
    {"other containers stay", [](MediaItem& m) { m.container = "avi"; }, "container", "avi"},
    {"25 fps", [](MediaItem& m) { m.framesPerSecond = 25; }, "videoFrameRate", "PAL"},
    {"12 fps", [](MediaItem& m) { m.framesPerSecond = 12; }, "videoFrameRate", "<absent>"},
    {"the original's title", [](MediaItem& m) { m.emitTitles = true; }, "title", "Original"},
    {"no title unless asked", [](MediaItem& m) { m.emitTitles = false; }, "title", "<absent>"},
    {"a version without target", [](MediaItem& m) {
       m.emitTitles = true;
       m.proxyType = ProxyType::Version;
     }, "title", "Version"},
    {"deleted, as local time", [](MediaItem& m) { m.deletedAt = Utc(2001, 2, 3, 4); }, "deletedAt", "set"},
    {"a stored id wins", [](MediaItem& m) { m.setAttribute("id", 99); }, "id", "99"},
    {"premium media", [](MediaItem& m) { m.mediaParts[0]->extraDataMap.set("at", "key", "/services/iva/x"); },
     "premium", "1"},
    {"premium only at the start", [](MediaItem& m) { m.mediaParts[0]->extraDataMap.set("at", "key", "x/services/iva/"); },
     "premium", "<absent>"},
    {"on air now", [](MediaItem& m) {
       // An hour on either side keeps the present well inside the window, however slowly the test
       // runs.
       const time_t now = time(nullptr);
       tm begin{}, end{};
       const time_t from = now - 3600, to = now + 3600;
       gmtime_r(&from, &begin);
       gmtime_r(&to, &end);
       m.beginsAt = begin;
       m.endsAt = end;
     }, "onAir", "1"},
  };
  for (const Case& c : cases)
  {
    // Each case gets its own item, so no change leaks into the next one.
    MediaItemPtr item = Item();
    c.change(*item);
    std::string got = Xml(item).attribute(c.attribute);
    // The text depends on the time zone of the machine, so only its presence is compared. A
    // missing attribute still fails.
    if (std::string(c.expected) == "set" && got != "<absent>")
      got = "set";
    EXPECT_EQ(c.expected, got) << c.what;
  }
}

// Each row that fails breaks one condition: no mp4 streaming among the capabilities, six channels
// instead of two, or a platform that isn't spelled exactly iOS or Android.
TEST_F(MediaItemSerializeTest, PlayableOnlyForMobileClientsThatStreamMp4)
{
  struct Case
  {
    const char* platform;
    const char* capabilities;
    int channels;
    const char* expected;
  };
  const Case cases[] = {
    {"iOS", "protocols=http-live-streaming,http-mp4-streaming", 2, "1"},
    {"Android", "protocols=http-mp4-streaming", 2, "1"},
    {"iOS", "protocols=http-live-streaming", 2, "<absent>"},
    {"iOS", "protocols=http-mp4-streaming", 6, "<absent>"},
    {"ios", "protocols=http-mp4-streaming", 2, "<absent>"},
    {"", "protocols=http-mp4-streaming", 2, "<absent>"},
  };
  for (const Case& c : cases)
  {
    MediaItemPtr item = Item();
    item->container = "mov,mp4,m4a,3gp,3g2,mj2";
    item->mediaParts[0]->file = "/a.mov";
    item->audioCodec = "aac";
    item->audioChannels = c.channels;
    HttpRequest request{UserPtr()};
    request.m_headers.emplace_back("X-Zarn-Platform", c.platform);
    request.m_headers.emplace_back("X-Zarn-Client-Capabilities", c.capabilities);
    EXPECT_EQ(c.expected, Xml(item, request).attribute("playable")) << c.platform << " " << c.capabilities;
  }
}

TEST_F(MediaItemSerializeTest, ExcludedPartsAreCountedInstead)
{
  MediaItemPtr item = Item();
  item->mediaParts.push_back(std::make_shared<MediaPart>("", "/movies/B.mkv"));
  HttpRequest request{UserPtr()};
  // Part is the second name in the list, so the argument has to be split at the comma.
  request.args["excludeElements"] = "Stream,Part";
  const XmlElement media = Xml(item, request);
  EXPECT_EQ("2", media.attribute("partCount"));
  EXPECT_TRUE(media.children.empty());
  EXPECT_FALSE(Xml(item).has("partCount"));
}

// The flag's name is the codec and the profile joined by a hyphen. If an image of that name
// exists, the name replaces the codec; otherwise the plain codec is written.
TEST_F(MediaItemSerializeTest, AudioProfileFlagsAreLookedUpOncePerName)
{
  const std::string flags = sandbox.resourcesDir() + "/Plug-ins/Media-Flags.bundle/Contents/Resources/Audio Codec/";
  // The image has to exist before the first reply, since the request keeps the answer it gets
  // then.
  sandbox.dir().write("home/Resources/Plug-ins/Media-Flags.bundle/Contents/Resources/Audio Codec/dca-ma.png", "png");
  MediaItemPtr item = Item();
  HttpRequest request{UserPtr()};
  item->extraDataMap.set("ma", "audioProfile", "ma");
  EXPECT_EQ("dca-ma", Xml(item, request).attribute("audioCodec"));

  // There is no image for dca-hra yet. This negative answer is remembered as well.
  item->extraDataMap.set("ma", "audioProfile", "hra");
  EXPECT_EQ("dca", Xml(item, request).attribute("audioCodec"));
  // A flag added later is not seen: the answer was remembered.
  sandbox.dir().write("home/Resources/Plug-ins/Media-Flags.bundle/Contents/Resources/Audio Codec/dca-hra.png", "png");
  EXPECT_EQ("dca", Xml(item, request).attribute("audioCodec"));
  // Asking directly with the same request gives the remembered answer too, although the file now
  // exists.
  EXPECT_FALSE(MediaItem::checkMediaFlagExists(request, "dca-hra"));
}

// Each request remembers its own answers: a flag added while the program
// runs is seen by the next request, whatever the one before remembered.
TEST_F(MediaItemSerializeTest, AudioProfileFlagsAreLookedUpAgainForTheNextRequest)
{
  MediaItemPtr item = Item();
  item->extraDataMap.set("ma", "audioProfile", "hra");
  HttpRequest first{UserPtr()};
  // Makes the first request remember that the flag is missing, before the image is written.
  EXPECT_EQ("dca", Xml(item, first).attribute("audioCodec"));

  sandbox.dir().write("home/Resources/Plug-ins/Media-Flags.bundle/Contents/Resources/Audio Codec/dca-hra.png", "png");
  HttpRequest second{UserPtr()};
  EXPECT_EQ("dca-hra", Xml(item, second).attribute("audioCodec"));
  // The second request's discovery doesn't reach the first, which stays consistent for as long as
  // it lives.
  EXPECT_EQ("dca", Xml(item, first).attribute("audioCodec"));
}

TEST(MediaItemVideoNamesTest, FrameRatesAndResolutions)
{
  // Each name covers a band of rates, not a single value: 24.2 is still 24p, while 24.5 is already
  // PAL. Rates between or outside the bands, such as 23 and 26, have no name.
  const struct
  {
    double fps;
    const char* name;
  } rates[] = {{24.2, "24p"}, {25, "PAL"}, {24.5, "PAL"}, {30, "NTSC"}, {60, "60p"}, {12, ""}, {23, ""}, {26, ""}};
  for (const auto& r : rates)
    EXPECT_EQ(r.name, MediaItem::FpsToVideoFrameRate(r.fps)) << r.fps;
  // Turning a name into a rate and back must give the same name, so each rate returned has to fall
  // inside its own band.
  for (const char* name : {"24p", "NTSC", "60p", "PAL"})
    EXPECT_EQ(name, MediaItem::FpsToVideoFrameRate(MediaItem::VideoFrameRateToFps(name))) << name;
  EXPECT_DOUBLE_EQ(24.97, MediaItem::VideoFrameRateToFps("PAL"));
  // Names are matched case-sensitively, and an unknown one gives 0.
  EXPECT_EQ(0, MediaItem::VideoFrameRateToFps("pal"));

  // Without a width there is no resolution, whatever the height.
  EXPECT_EQ("", MediaItem::SizeToResolution(0, 1080));
  EXPECT_EQ("1080", MediaItem::SizeToResolution(1920, 1080));
  EXPECT_EQ("720", MediaItem::SizeToResolution(1280, 720));
  EXPECT_EQ("sd", MediaItem::SizeToResolution(320, 240));
  EXPECT_EQ("4k", MediaItem::SizeToResolution(3840, 2160));
  // One side reaching its lower bound is enough, but both must stay below the upper ones. A size
  // of 1280 by 720 passes, while 1920 by 1080 fails because 1920 is not below 1904.
  EXPECT_EQ("(media_items.width>=1264 or media_items.height>=704) and media_items.width<1904 and "
            "media_items.height<1072",
            MediaItem::ResolutionToConstraints("720", "media_items."));
  // An unknown name doesn't narrow the search beyond asking for a width, and this condition comes
  // without the prefix.
  EXPECT_EQ("width>0", MediaItem::ResolutionToConstraints("huge", "m."));
}
