// Client media settings: reading query arguments, writing them back as query
// text and as element attributes, equality, and the limitations they imply.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>

#include "ClientProfile/MediaSettings.h"
#include "ClientProfile/SimpleQueryStringParser.h"
#include "ZarnClient/QueryStringParser.h"
#include "tests/support/TestSupport.h"

namespace
{
using Arguments = std::map<std::string, std::string>;

// Takes a non-const reference, so a caller needs a named settings object and can't pass a
// temporary.
std::string Xml(MediaSettings& settings)
{
  return settings.toString(SERIALIZATION_XML);
}

// Puts a list on one line so that a test can compare content and order at once. Each entry ends
// with a space, hence the trailing space in the expected texts. The "<=" is fixed text and not
// read from the limitation, so the operation has to be checked separately.
std::string Describe(const ProfileLimitationList& list)
{
  std::string text;
  for (const auto& l : list)
    text += ToString(l->scope) + "." + l->attribute + "<=" + l->value + "(" + std::to_string(l->limitReason) + ") ";
  return text;
}
} // namespace

TEST(MediaSettingsTest, DefaultsAndTheirTexts)
{
  // No arguments at all must give the same settings as a default-constructed object; the checks
  // after it pin down the individual defaults.
  const MediaSettingsPtr settings = MediaSettings::FromQueryString({});
  ASSERT_TRUE(settings);
  EXPECT_TRUE(*settings == MediaSettings());
  EXPECT_EQ(MediaQualityLevel_Unknown, settings->videoQuality);
  // INT_MAX means that no bitrate limit was given. Such a value is left out of both output texts
  // and produces no limitation.
  EXPECT_EQ(INT_MAX, settings->videoBitrate);
  EXPECT_EQ(INT_MAX, settings->musicBitrate);
  EXPECT_EQ(INT_MAX, settings->peakBitrate);
  EXPECT_FALSE(settings->videoResolution.isActualResolution());
  EXPECT_EQ(100, settings->subtitleSize);
  EXPECT_EQ(SubtitleMediaSetting::Auto, settings->subtitles);
  EXPECT_EQ(AdvancedSubtitlesMediaSetting::Burn, settings->advancedSubtitles);
  EXPECT_EQ(MediaSelectionPreference::Compatibility, settings->mediaSelection);
  EXPECT_EQ(ClientLocation::Unknown, settings->clientLocation);
  EXPECT_EQ(-1, settings->bandwidth);
  EXPECT_EQ(5000, settings->mediaBufferSizeInKB);
  EXPECT_TRUE(settings->directPlay && settings->directStreamVideo && settings->directStreamAudio);

  // The element leaves out values that equal their default, apart from the two subtitle settings,
  // which are written even so.
  EXPECT_EQ("<MediaSettings subtitles=\"auto\" advancedSubtitles=\"burn\" />\n", Xml(*settings));
  // The query text also writes the four playback flags at their defaults, as 0 or 1, and its keys
  // come in alphabetical order.
  EXPECT_EQ("?advancedSubtitles=burn&autoAdjustQuality=0&directPlay=1&directStream=1&directStreamAudio=1&subtitles=auto",
            settings->toQueryString());
}

TEST(MediaSettingsTest, EnumerationTexts)
{
  // The position in this array is cast to the enumeration below, so the order must follow the
  // enumerator values 0 to 5.
  const char* subtitles[] = {"auto", "burn", "none", "sidecar", "embedded", "segmented"};
  for (int i = 0; i < 6; ++i)
  {
    EXPECT_EQ(i, SubtitleMediaSetting::Parse(subtitles[i]));
    EXPECT_EQ(subtitles[i], ToString(static_cast<SubtitleMediaSetting::Enum>(i)));
  }
  // Parsing is case-sensitive: "Burn" is not "burn" and gives Unknown instead of an error.
  EXPECT_EQ(SubtitleMediaSetting::Unknown, SubtitleMediaSetting::Parse("Burn"));
  EXPECT_EQ(AdvancedSubtitlesMediaSetting::Text, AdvancedSubtitlesMediaSetting::Parse("text"));
  EXPECT_EQ(AdvancedSubtitlesMediaSetting::Unknown, AdvancedSubtitlesMediaSetting::Parse(""));
  EXPECT_EQ("burn", ToString(AdvancedSubtitlesMediaSetting::Burn));
  EXPECT_EQ(ClientLocation::Cellular, ClientLocation::Parse("cellular"));
  EXPECT_EQ(ClientLocation::Unknown, ClientLocation::Parse("wifi"));
  EXPECT_EQ("wan", ToString(ClientLocation::Wan));
  EXPECT_EQ("", ToString(ClientLocation::Unknown));
  // A number outside the enumeration gives an empty text, just like Unknown.
  EXPECT_EQ("", ToString(static_cast<ClientLocation::Enum>(17)));
}

TEST(MediaSettingsTest, EveryKeyIsRead)
{
  // Values are chosen away from the defaults, such as 150 against 100 for subtitleSize or 7000
  // against 5000 for mediaBufferSize, so that a key which is not read shows up below. The unknown
  // key at the end must be ignored.
  const MediaSettingsPtr s = MediaSettings::FromQueryString({{"directPlay", "0"},
                                                             {"directStream", "0"},
                                                             {"directStreamAudio", "0"},
                                                             {"autoAdjustQuality", "1"},
                                                             {"videoResolution", "1280x720"},
                                                             {"videoQuality", "74"},
                                                             {"videoBitrate", "4000"},
                                                             {"maxVideoBitrate", "8000"},
                                                             {"audioChannelCount", "6"},
                                                             {"musicBitrate", "192"},
                                                             {"peakBitrate", "12000"},
                                                             {"photoResolution", "1920:1080"},
                                                             {"photoQuality", "90"},
                                                             {"subtitles", "burn"},
                                                             {"advancedSubtitles", "text"},
                                                             {"subtitleSize", "150"},
                                                             {"audioBoost", "200"},
                                                             {"secondsPerSegment", "4"},
                                                             {"disableResolutionRotation", "1"},
                                                             {"location", "wan"},
                                                             {"bandwidth", "20000"},
                                                             {"hasMDE", "1"},
                                                             {"mediaBufferSize", "7000"},
                                                             {"audioSamplingRate", "44100"},
                                                             {"unknownKey", "x"}});
  EXPECT_FALSE(s->directPlay);
  // The query key is directStream, while the field it fills is directStreamVideo; the audio flag
  // has a key of its own.
  EXPECT_FALSE(s->directStreamVideo);
  EXPECT_FALSE(s->directStreamAudio);
  EXPECT_TRUE(s->autoAdjustQuality);
  EXPECT_EQ(MediaResolution(1280, 720), s->videoResolution);
  EXPECT_EQ(74, s->videoQuality);
  EXPECT_EQ(4000, s->videoBitrate) << "a valid videoBitrate wins";
  EXPECT_EQ(6, s->audioChannelCount);
  EXPECT_EQ(192, s->musicBitrate);
  EXPECT_EQ(12000, s->peakBitrate);
  // The argument was "1920:1080": a colon is accepted between the sides as well as an "x". Both
  // output texts below write it with "x".
  EXPECT_EQ(MediaResolution(1920, 1080), s->photoResolution);
  EXPECT_EQ(90, s->photoQuality);
  EXPECT_EQ(SubtitleMediaSetting::Burn, s->subtitles);
  EXPECT_EQ(AdvancedSubtitlesMediaSetting::Text, s->advancedSubtitles);
  EXPECT_EQ(150, s->subtitleSize);
  EXPECT_EQ(200, s->audioBoost);
  EXPECT_EQ(4, s->secondsPerSegment);
  EXPECT_TRUE(s->disableResolutionRotation);
  EXPECT_EQ(ClientLocation::Wan, s->clientLocation);
  EXPECT_EQ(20000, s->bandwidth);
  EXPECT_TRUE(s->hasMDE);
  EXPECT_EQ(7000, s->mediaBufferSizeInKB);
  // The argument was 44100 but the field stays at 0; this setting can be set in code and still
  // counts for equality and limitations.
  EXPECT_EQ(0, s->audioSamplingRate) << "not a query key";

  // maxVideoBitrate repeats the bitrate in effect, 4000, and not the 8000 that was passed in.
  // Location, bandwidth, hasMDE and the buffer size were read but are not written.
  EXPECT_EQ("<MediaSettings directPlay=\"0\" directStream=\"0\" directStreamAudio=\"0\" autoAdjustQuality=\"1\" "
            "videoQuality=\"74\" videoBitrate=\"4000\" maxVideoBitrate=\"4000\" musicBitrate=\"192\" "
            "peakBitrate=\"12000\" photoQuality=\"90\" subtitles=\"burn\" advancedSubtitles=\"text\" "
            "videoResolution=\"1280x720\" photoResolution=\"1920x1080\" audioChannelCount=\"6\" "
            "subtitleSize=\"150\" audioBoost=\"200\" secondsPerSegment=\"4\" disableResolutionRotation=\"1\" />\n",
            Xml(*s));
  // Unlike the element, the query text has no maxVideoBitrate; videoBitrate alone carries the
  // value.
  EXPECT_EQ("?advancedSubtitles=text&audioBoost=200&audioChannelCount=6&autoAdjustQuality=1&directPlay=0&"
            "directStream=0&directStreamAudio=0&disableResolutionRotation=1&musicBitrate=192&peakBitrate=12000&"
            "photoQuality=90&photoResolution=1920x1080&secondsPerSegment=4&subtitleSize=150&subtitles=burn&"
            "videoBitrate=4000&videoQuality=74&videoResolution=1280x720",
            s->toQueryString());

  // The query text reads back to equal settings (except what it does not carry).
  {
    const QueryStringParser back(s->toQueryString());
    MediaSettingsPtr reread = MediaSettings::FromQueryString(back);
    // These four fields are not part of the query text, so they are copied by hand before
    // comparing. A difference that remains then comes from writing or reading the text.
    reread->clientLocation = s->clientLocation;
    reread->bandwidth = s->bandwidth;
    reread->hasMDE = s->hasMDE;
    reread->mediaBufferSizeInKB = s->mediaBufferSizeInKB;
    EXPECT_TRUE(*reread == *s) << s->toQueryString();
  }
}

TEST(MediaSettingsTest, BadValuesKeepTheDefaultAndAreLogged)
{
  // Each row passes a single bad value and the error it must log. A flag takes 0 or 1 but not
  // "true", 99999999999 does not fit an int, and a leading space is not trimmed, which is why the
  // audioBoost message has two spaces. A resolution needs two sides above zero with one separator.
  const struct
  {
    Arguments arguments;
    const char* logged;
  } cases[] = {
      {{{"directPlay", "true"}}, "Invalid value for directPlay property: true"},
      {{{"videoQuality", "99999999999"}}, "Invalid value for videoQuality property: 99999999999"},
      {{{"audioBoost", " 100"}}, "Invalid value for audioBoost property:  100"},
      {{{"subtitles", "Burn"}}, "Invalid value for 'subtitles' subtitle attribute: Burn"},
      {{{"advancedSubtitles", "image"}}, "Invalid value for 'advancedSubtitles' advanced subtitle attribute: image"},
      {{{"location", "wifi"}}, "Invalid value for 'location' client location attribute: wifi"},
      {{{"videoResolution", "1280x0"}}, "Invalid value for 'videoResolution' resolution attribute: 1280x0"},
      {{{"photoResolution", "1080"}}, "Invalid value for 'photoResolution' resolution attribute: 1080"},
      {{{"videoResolution", "1280xx720"}}, "Invalid value for 'videoResolution' resolution attribute: 1280xx720"},
  };
  const MediaSettings defaults;
  for (const auto& c : cases)
  {
    const MediaSettingsPtr settings = MediaSettings::FromQueryString(c.arguments);
    // Equality leaves advancedSubtitles out, so for that row it is the log line that shows the
    // value was refused.
    EXPECT_TRUE(*settings == defaults) << c.logged;
    EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, c.logged)) << c.logged;
  }
  // Empty values are taken as absent, silently.
  EXPECT_TRUE(*MediaSettings::FromQueryString({{"videoQuality", ""}, {"subtitles", ""}}) == defaults);
}

TEST(MediaSettingsTest, VideoBitrateAndItsFallback)
{
  // videoBitrate wins if it is a positive number; otherwise maxVideoBitrate is tried, under the
  // same condition. So "0" and "abc" both lead to 8000, while 4000 is kept. If neither is usable,
  // as with "-5" or "-1", the setting stays unlimited.
  const struct
  {
    Arguments arguments;
    int videoBitrate;
  } cases[] = {
      {{{"videoBitrate", "0"}, {"maxVideoBitrate", "8000"}}, 8000},
      {{{"videoBitrate", "4000"}, {"maxVideoBitrate", "8000"}}, 4000},
      {{{"videoBitrate", "abc"}, {"maxVideoBitrate", "8000"}}, 8000},
      {{{"maxVideoBitrate", "-5"}}, INT_MAX},
      {{{"videoBitrate", "-1"}}, INT_MAX},
  };
  for (const auto& c : cases)
  {
    const MediaSettingsPtr settings = MediaSettings::FromQueryString(c.arguments);
    // The map is sorted by key, so in rows that have maxVideoBitrate the failure message prints
    // its value, not that of videoBitrate.
    EXPECT_EQ(c.videoBitrate, settings->videoBitrate) << c.arguments.begin()->second;
  }
  // Unreadable text is reported even though the fallback supplied a usable value.
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_ERROR, "Invalid value for videoBitrate property: abc"));
  // The music and peak bitrates treat zero and negative numbers as no limit too, but here there is
  // no second key to fall back on.
  EXPECT_EQ(INT_MAX, MediaSettings::FromQueryString({{"musicBitrate", "0"}})->musicBitrate);
  EXPECT_EQ(INT_MAX, MediaSettings::FromQueryString({{"peakBitrate", "-3"}})->peakBitrate);
}

TEST(MediaSettingsTest, ElementAttributes)
{
  MediaSettings directPlayOff;
  // The flag is written when it is off. On is the default and is left out, even if the query gave
  // it explicitly, as the next case shows.
  directPlayOff.directPlay = false;
  EXPECT_EQ("<MediaSettings directPlay=\"0\" subtitles=\"auto\" advancedSubtitles=\"burn\" />\n", Xml(directPlayOff));

  const MediaSettingsPtr one = MediaSettings::FromQueryString({{"directPlay", "1"}});
  EXPECT_EQ("<MediaSettings subtitles=\"auto\" advancedSubtitles=\"burn\" />\n", Xml(*one));

  MediaSettings unknownSubtitles;
  // Unknown has no text, so the subtitles attribute disappears from the element and from the query
  // text, instead of being written empty.
  unknownSubtitles.subtitles = SubtitleMediaSetting::Unknown;
  unknownSubtitles.advancedSubtitles = AdvancedSubtitlesMediaSetting::Text;
  unknownSubtitles.musicBitrate = 320;
  EXPECT_EQ("<MediaSettings musicBitrate=\"320\" advancedSubtitles=\"text\" />\n", Xml(unknownSubtitles));
  EXPECT_EQ("?advancedSubtitles=text&autoAdjustQuality=0&directPlay=1&directStream=1&directStreamAudio=1&"
            "musicBitrate=320",
            unknownSubtitles.toQueryString());

  // A preset attribute of the same name wins over the computed one.
  MediaSettings preset;
  // Writing the element must not replace an attribute that is already there. The computed value
  // would be "auto", but "none" stays, while advancedSubtitles is still added.
  preset.setAttribute("subtitles", std::string("none"));
  EXPECT_EQ("<MediaSettings subtitles=\"none\" advancedSubtitles=\"burn\" />\n", Xml(preset));
}

TEST(MediaSettingsTest, Equality)
{
  MediaSettings a, b;
  // Three differences are made together, and the objects must still be equal. Two settings that
  // compare equal can therefore produce different query texts, since advancedSubtitles is written
  // there.
  b.bandwidth = 999;
  b.advancedSubtitles = AdvancedSubtitlesMediaSetting::Text;
  b.copyAllStreams = true;
  EXPECT_TRUE(a == b) << "bandwidth, advancedSubtitles and copyAllStreams do not count";
  b.audioSamplingRate = 44100;
  EXPECT_TRUE(a != b);
  // Starting again from the defaults leaves one difference per check, so that each field is proved
  // to count by itself.
  b = MediaSettings();
  b.photoResolution = MediaResolution(640, 480);
  EXPECT_TRUE(a != b);
  b = MediaSettings();
  b.mediaSelection = MediaSelectionPreference::Quality;
  EXPECT_FALSE(a == b);
}

TEST(MediaSettingsTest, Limitations)
{
  // The conversion functions append to the list they are given, so it is cleared before each new
  // case.
  ProfileLimitationList list;
  MediaSettings video;
  video.videoResolution = MediaResolution(1280, 720);
  video.videoBitrate = 4000;
  // The peak is below the video bitrate of 4000, so the smaller value, 3000, becomes the single
  // bitrate limit. That entry carries the code 3001, while the others have 3000.
  video.peakBitrate = 3000;
  video.audioChannelCount = 2;
  video.audioSamplingRate = 48000;
  video.toVideoLimitations(list);
  EXPECT_EQ("video.width<=1280(3000) video.height<=720(3000) video.bitrate<=3000(3001) audio.channels<=2(3000) "
            "audio.samplingRate<=48000(3000) ",
            Describe(list));
  // Checks what Describe does not show. The value types are 7, the number
  // ComputeTypesForComparison gives for plain digits, so the bounds can be compared as ints. None
  // is required, so media that lacks the attribute is not refused.
  for (const auto& l : list)
  {
    EXPECT_EQ(LessThanOrEqualsOperation, l->operation);
    EXPECT_EQ(7, l->valueTypes);
    EXPECT_TRUE(l->hasValue);
    EXPECT_FALSE(l->isRequired || l->allStreams || l->onlyTranscodes);
  }

  list.clear();
  // Unset values add no entry, so default settings restrict nothing.
  MediaSettings().toVideoLimitations(list);
  EXPECT_TRUE(list.empty());

  MediaSettings peakOnly;
  // For music the peak alone is enough to give a limit. It is placed on audio.bitrate, with the
  // code 3000 and not the 3001 seen for video.
  peakOnly.peakBitrate = 320;
  list.clear();
  peakOnly.toMusicLimitations(list);
  EXPECT_EQ("audio.bitrate<=320(3000) ", Describe(list));

  MediaSettings music;
  // The music bitrate is not used as it stands but with half as much again: 192 * 1.5 = 288.
  music.musicBitrate = 192;
  list.clear();
  music.toMusicLimitations(list);
  EXPECT_EQ("audio.bitrate<=288(3000) ", Describe(list)) << "192 times 1.5";

  // The peak is compared with the raised limit and the smaller one is used: 256 is above 192 but
  // below 288, so it wins.
  music.peakBitrate = 256;
  list.clear();
  music.toMusicLimitations(list);
  EXPECT_EQ("audio.bitrate<=256(3000) ", Describe(list));

  MediaSettings huge;
  // 2147483646 * 1.5 is about 3221225469, above the int maximum of 2147483647. The product must
  // not wrap to a small or negative limit, so only the peak of 900 remains.
  huge.musicBitrate = INT_MAX - 1; // times 1.5 is beyond int: no music cap
  huge.peakBitrate = 900;
  list.clear();
  huge.toMusicLimitations(list);
  EXPECT_EQ("audio.bitrate<=900(3000) ", Describe(list));

  MediaSettings photo;
  photo.photoResolution = MediaResolution(1920, 1080);
  // The list starts with an entry from elsewhere, which must stay in first place. Photo limits go
  // to the media scope, unlike the video case, which puts width and height on the video stream.
  list = {MediaSettings::CreateUpperBound(PartScope, "size", 5)};
  photo.toPhotoLimitations(list);
  EXPECT_EQ("part.size<=5(3000) media.width<=1920(3000) media.height<=1080(3000) ", Describe(list))
      << "appends, removes nothing";
}

TEST(MediaSettingsTest, SimpleQueryStringParserReadsTypedValues)
{
  const Arguments arguments = {{"flag", "1"}, {"number", "-12"}, {"empty", ""}, {"size", "640x480"}};
  const SimpleQueryStringParser parser(arguments);
  // A key with an empty value is present for has, but get treats it as absent: "empty" returns the
  // fallback 7 further down.
  EXPECT_TRUE(parser.has("empty"));
  EXPECT_FALSE(parser.has("missing"));
  // A missing key gives an empty text, so getValue can't tell it from an empty value; has can.
  EXPECT_EQ("", parser.getValue("missing"));
  EXPECT_TRUE(parser.get<bool>("flag", false));
  EXPECT_EQ(-12, parser.get<int>("number", 0));
  EXPECT_EQ(7, parser.get<int>("empty", 7));
  // The fallback differs from 640x480, so the two checks show whether the value was parsed or the
  // fallback returned.
  MediaResolution fallback(1, 1);
  EXPECT_EQ(MediaResolution(640, 480), parser.get("size", fallback));
  EXPECT_EQ(fallback, parser.get("missing", fallback));
  // Lan is used because a failed parse would give Unknown. Getting Lan back shows that a missing
  // key returns the caller's fallback without parsing anything.
  EXPECT_EQ(ClientLocation::Lan, parser.get("missing", ClientLocation::Lan));
}
