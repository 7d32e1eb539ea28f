// The capability text a profile writes, and what the server's reader makes of it.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ClientProfile/ClientProfile.h"
#include "HTTP/HttpRequest.h"
#include "tests/support/ProfileLimitations.h"

using zarn_test::Limitation;

namespace
{
CodecProfilePtr Codec(std::vector<ProfileLimitationPtr> limitations)
{
  auto codec = std::make_shared<CodecProfile>();
  codec->limitations = std::move(limitations);
  return codec;
}

// One collection whose defaults are what the writer looks for, the protocol "http" and the codec
// h264. A test that changes one argument therefore shows the effect of that argument alone.
std::shared_ptr<ClientProfile> WithVideo(std::vector<std::string> audioCodecs, const std::string& protocol = "http",
                                         std::vector<std::string> videoCodecs = {"h264"})
{
  auto profile = std::make_shared<ClientProfile>();
  profile->directPlayVideoProfiles.push_back({protocol, {"mp4"}, std::move(videoCodecs), std::move(audioCodecs), {}});
  return profile;
}
} // namespace

TEST(ClientCapabilityStringTest, WithoutASuitableVideoProfileOnlyTheProtocol)
{
  EXPECT_EQ("protocols=http-streaming-video", ClientProfile().getCapabilityString());
  EXPECT_EQ("protocols=http-streaming-video", WithVideo({"aac"}, "hls")->getCapabilityString());
  EXPECT_EQ("protocols=http-streaming-video", WithVideo({"aac"}, "HTTP")->getCapabilityString()) << "exact protocol";
  // A "*" among the video codecs does not stand for h264; the name itself has to be listed.
  EXPECT_EQ("protocols=http-streaming-video", WithVideo({"aac"}, "http", {"hevc", "*"})->getCapabilityString());
}

TEST(ClientCapabilityStringTest, DefaultsAndBounds)
{
  // Without bounds h264 gets a resolution of 1080 and a level of 41. With no audio codecs the
  // whole audio section is left out, not written empty.
  EXPECT_EQ("protocols=http-streaming-video;videoDecoders=h264{profile:high&resolution:1080&level:41}",
            WithVideo({})->getCapabilityString());

  // The worked example: a height bound of 720, no level bound, aac with a
  // channel bound of 2, and mp3.
  auto profile = WithVideo({"aac", "mp3"});
  // Only the resolution changes from its default, to 720; the level stays 41.
  profile->videoCodecProfiles["h264"] = Codec({Limitation(VideoScope, "height", LessThanOrEqualsOperation, "720")});
  profile->videoAudioCodecProfiles["aac"] = Codec({Limitation(AudioScope, "channels", LessThanOrEqualsOperation, "2")});
  EXPECT_EQ("protocols=http-streaming-video;videoDecoders=h264{profile:high&resolution:720&level:41};"
            "audioDecoders=aac{channels:2},mp3",
            profile->getCapabilityString());
}

TEST(ClientCapabilityStringTest, OnlyUpperBoundsOfTheRightScopeCount)
{
  auto profile = WithVideo({"ac3", "aac", "eac3", "dca"});
  // Two of these four count. The first is a lower bound and the second has the audio scope; LEVEL
  // and HEIGHT match whatever their case. The exclusive 42 is written as it stands, not lowered to
  // 41.
  profile->videoCodecProfiles["h264"] = Codec({Limitation(VideoScope, "height", GreaterThanOperation, "240"),
                                               Limitation(AudioScope, "height", LessThanOrEqualsOperation, "100"),
                                               Limitation(VideoScope, "LEVEL", LessThanOperation, "42"),
                                               Limitation(VideoScope, "HEIGHT", LessThanOrEqualsOperation, "576")});
  profile->videoAudioCodecProfiles["ac3"] = Codec({Limitation(AudioScope, "bitrate", LessThanOrEqualsOperation, "640"),
                                                   Limitation(AudioScope, "channels", LessThanOrEqualsOperation, "6")});
  profile->videoAudioCodecProfiles["aac"] = Codec({Limitation(AudioScope, "bitrate", LessThanOrEqualsOperation, "320")});
  // Neither entry may be used: the channels have the video scope, and the bitrate is an exact
  // value, not an upper bound. eac3 is therefore written without braces.
  profile->videoAudioCodecProfiles["eac3"] = Codec({Limitation(VideoScope, "channels", LessThanOrEqualsOperation, "8"),
                                                    Limitation(AudioScope, "bitrate", EqualsOperation, "96")});
  // "*" is no entry of the name: dca stays bare.
  profile->videoAudioCodecProfiles["*"] = Codec({Limitation(AudioScope, "channels", LessThanOrEqualsOperation, "2")});
  EXPECT_EQ("protocols=http-streaming-video;videoDecoders=h264{profile:high&resolution:576&level:42};"
            "audioDecoders=ac3{bitrate:640&channels:6},aac{bitrate:320},eac3,dca",
            profile->getCapabilityString());
}

TEST(ClientCapabilityStringTest, BuiltOnceAndKept)
{
  auto profile = WithVideo({"aac"});
  const std::string first = profile->getCapabilityString();
  // If the text were built again, it would now hold only the protocol. It must stay the same, so a
  // profile has to be complete before its text is first asked for.
  profile->directPlayVideoProfiles.clear();
  profile->videoCodecProfiles["h264"] = Codec({Limitation(VideoScope, "height", LessThanOrEqualsOperation, "480")});
  EXPECT_EQ(first, profile->getCapabilityString());

  // Many threads asking at once all get the one text.
  auto shared = WithVideo({"aac", "mp3", "opus"});
  // Sized before the threads start, so that each writes its own element and the vector never
  // reallocates. The profile is new, so the threads compete for the first build.
  std::vector<std::string> texts(16);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < texts.size(); ++i)
    threads.emplace_back([&, i] { texts[i] = shared->getCapabilityString(); });
  // All threads must have ended before their texts are read.
  for (auto& thread : threads)
    thread.join();
  for (const std::string& text : texts)
    EXPECT_EQ(texts.front(), text);
}

TEST(ClientCapabilityStringTest, ReservedCharactersNeverReachTheText)
{
  // The first name contains ";" and would open a section of its own, and the last is empty; both
  // are left out and mp3 remains.
  auto profile = WithVideo({"aac;videoPlayer=x", "mp3", ""});
  // A bound that is not a plain number is dropped whole, not cut to 720, so the default of 1080 is
  // written. In the same way "320}" leaves mp3 without a bitrate.
  profile->videoCodecProfiles["h264"] = Codec({Limitation(VideoScope, "height", LessThanOrEqualsOperation, "720&x:1")});
  profile->videoAudioCodecProfiles["mp3"] = Codec({Limitation(AudioScope, "bitrate", LessThanOrEqualsOperation, "320}")});
  EXPECT_EQ("protocols=http-streaming-video;videoDecoders=h264{profile:high&resolution:1080&level:41};"
            "audioDecoders=mp3",
            profile->getCapabilityString());
}

TEST(ClientCapabilityStringTest, ParsesBackToTheProfile)
{
  const struct
  {
    const char* name;
    // Empty means that the profile has no such bound, and the default is expected in the text.
    std::string height, level;
    std::vector<std::string> audio;
    // Needs one pair for each audio codec, in the same order, because both lists are read with the
    // same index.
    std::vector<std::pair<std::string, std::string>> bounds; // bitrate, channels per audio codec
  } cases[] = {
      {"defaults", "", "", {}, {}},
      {"bounds", "720", "40", {"aac", "ac3", "mp3"}, {{"", "2"}, {"640", "6"}, {"320", ""}}},
      {"one codec", "2160", "51", {"eac3"}, {{"1536", "8"}}},
  };
  for (const auto& c : cases)
  {
    auto profile = WithVideo(c.audio);
    ProfileLimitationList h264;
    if (!c.height.empty())
      h264.push_back(Limitation(VideoScope, "height", LessThanOrEqualsOperation, c.height));
    if (!c.level.empty())
      h264.push_back(Limitation(VideoScope, "level", LessThanOperation, c.level));
    // Set even when the list is empty: an entry without limitations must give the same defaults as
    // no entry.
    profile->videoCodecProfiles["h264"] = Codec(h264);
    // Built beside the profile in the same codec order, since the parsed list is compared with it
    // element by element.
    HttpRequest::DecoderList expectedAudio;
    for (size_t i = 0; i < c.audio.size(); ++i)
    {
      ProfileLimitationList audio;
      HttpRequest::CodecProperties properties;
      if (!c.bounds[i].first.empty())
      {
        audio.push_back(Limitation(AudioScope, "bitrate", LessThanOrEqualsOperation, c.bounds[i].first));
        properties["bitrate"] = c.bounds[i].first;
      }
      if (!c.bounds[i].second.empty())
      {
        audio.push_back(Limitation(AudioScope, "channels", LessThanOrEqualsOperation, c.bounds[i].second));
        properties["channels"] = c.bounds[i].second;
      }
      profile->videoAudioCodecProfiles[c.audio[i]] = Codec(audio);
      expectedAudio.emplace_back(c.audio[i], properties);
    }

    std::set<std::string> protocols;
    HttpRequest::DecoderList video, audio;
    HttpRequest::CodecProperties player;
    HttpRequest::ParseCapabilities(profile->getCapabilityString(), protocols, &video, &audio, &player, nullptr,
                                   nullptr, nullptr);
    EXPECT_EQ(std::set<std::string>{"http-streaming-video"}, protocols) << c.name;
    // The bounds of the case, or the defaults in their place: "one codec" expects 2160 and 51,
    // "defaults" expects 1080 and 41.
    const HttpRequest::DecoderList expectedVideo = {
        {"h264",
         {{"profile", "high"},
          {"resolution", c.height.empty() ? "1080" : c.height},
          {"level", c.level.empty() ? "41" : c.level}}}};
    EXPECT_EQ(expectedVideo, video) << c.name;
    EXPECT_EQ(expectedAudio, audio) << c.name;
    // A profile writes no player section, so nothing may be read for one.
    EXPECT_TRUE(player.empty()) << c.name;
  }
}

TEST(ClientCapabilityStringTest, HostileTextsAreReadWithoutHarm)
{
  // Texts made of the separators and a few letters, bytes that are not
  // UTF-8 included: the reader keeps what fits the grammar and nothing else.
  const std::string alphabet = std::string(";=,{}&:ab\xff\x00", 11);
  std::mt19937 random(31);
  for (int i = 0; i < 5000; ++i)
  {
    std::string text;
    // From 0 to 39 characters, so the empty text is tried as well.
    const int length = int(random() % 40);
    // The alphabet was made with an explicit length of 11, which keeps its final zero byte; that
    // byte therefore turns up inside the texts too.
    for (int j = 0; j < length; ++j)
      text += alphabet[random() % alphabet.size()];
    std::set<std::string> protocols;
    HttpRequest::DecoderList video, audio;
    HttpRequest::CodecProperties player;
    HttpRequest::ParseCapabilities(text, protocols, &video, &audio, &player, nullptr, nullptr, nullptr);
    // Checks only that a video decoder's name stops at these four separators; the main point of
    // the loop is that the reader gets through each text.
    for (const auto& decoder : video)
      EXPECT_EQ(std::string::npos, decoder.first.find_first_of("{;,=")) << text;
  }

  // A long header: every decoder read, each with its one property.
  std::string many = "protocols=http-streaming-video;audioDecoders=";
  // This reader has to take all 100000 decoders; the limit of 1000 belongs to
  // ClientCapabilityReader.
  for (int i = 0; i < 100000; ++i)
    many += (i ? ",c" : "c") + std::to_string(i) + "{channels:2}";
  std::set<std::string> protocols;
  HttpRequest::DecoderList audio;
  HttpRequest::ParseCapabilities(many, protocols, nullptr, &audio, nullptr, nullptr, nullptr, nullptr);
  // Asserted because back() on an empty list would be undefined.
  ASSERT_EQ(100000u, audio.size());
  EXPECT_EQ("c99999", audio.back().first);
  EXPECT_EQ("2", audio.back().second.at("channels"));
}
