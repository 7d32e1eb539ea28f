// Client profiles read from the capability text a client sends: the texts a
// profile writes read back to the same bounds and the same text, and every
// malformed text gives the empty profile with its fault named.
#include "ClientProfile/ClientCapabilityReader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ClientProfile/ClientProfileReader.h"
#include "tests/support/ProfileLimitations.h"
#include "tests/support/TestSupport.h"

using zarn_test::Limitation;

namespace
{
ClientProfilePtr Read(const std::string& text, std::vector<std::string>& errors)
{
  return ClientCapabilityReader::Read(text, "test", &errors);
}

// Looks only at the direct play collections and the two maps of codec bounds; other members of the
// profile are not considered.
bool IsEmpty(const ClientProfile& profile)
{
  return profile.directPlayVideoProfiles.empty() && profile.videoCodecProfiles.empty() &&
         profile.videoAudioCodecProfiles.empty();
}

// "scope attribute operation value" of the limitations of a codec profile.
std::vector<std::string> Bounds(const CodecProfileMap& profiles, const std::string& codec)
{
  // The operation is shown as its opposite, so an upper bound reads as the values it rules out: at
  // most 720 lines gives "video height > 720". The order of the limitations is kept, and a codec
  // without an entry gives an empty list.
  std::vector<std::string> bounds;
  const CodecProfilePtr profile = GetCodecProfile(profiles, codec);
  if (!profile)
    return bounds;
  for (const ProfileLimitationPtr& limitation : profile->limitations)
    bounds.push_back(ToString(limitation->scope) + " " + limitation->attribute + " " +
                     ToOppositeString(limitation->operation) + " " + limitation->value);
  return bounds;
}
} // namespace

TEST(ClientCapabilityReaderTest, WrittenTextsReadBackToTheSameProfile)
{
  // Profiles as the writer meets them: hand-built bounds, and a profile file.
  std::vector<ClientProfilePtr> profiles;
  // No bounds, one inclusive bound, and an exclusive bound with its attribute in capitals beside a
  // level. The order matters: the checks further down use the third profile by its index.
  for (const auto& bounds : std::vector<std::vector<ProfileLimitationPtr>>{
           {},
           {Limitation(VideoScope, "height", LessThanOrEqualsOperation, "720")},
           {Limitation(VideoScope, "HEIGHT", LessThanOperation, "2160"),
            Limitation(VideoScope, "level", LessThanOrEqualsOperation, "51")}})
  {
    auto profile = std::make_shared<ClientProfile>();
    // hevc and the container are there to be lost: the written text names h264 alone and has no
    // place for containers. mp3 gets no entry below, so it is written without properties.
    profile->directPlayVideoProfiles.push_back({"http", {"mkv"}, {"hevc", "h264"}, {"aac", "ac3", "mp3"}, {}});
    profile->videoCodecProfiles["h264"] = std::make_shared<CodecProfile>();
    profile->videoCodecProfiles["h264"]->limitations = bounds;
    profile->videoAudioCodecProfiles["aac"] = std::make_shared<CodecProfile>();
    profile->videoAudioCodecProfiles["aac"]->limitations = {
        Limitation(AudioScope, "channels", LessThanOrEqualsOperation, "2")};
    profile->videoAudioCodecProfiles["ac3"] = std::make_shared<CodecProfile>();
    profile->videoAudioCodecProfiles["ac3"]->limitations = {
        Limitation(AudioScope, "bitrate", LessThanOrEqualsOperation, "640"),
        Limitation(AudioScope, "channels", LessThanOrEqualsOperation, "6")};
    profiles.push_back(profile);
  }
  // This profile comes from XML and lists aac twice, so the writer and reader also have to agree
  // on a repeated codec and on an exclusive bitrate bound.
  profiles.push_back(ClientProfileReader::Read(R"(<Client name="TV"><DirectPlayProfiles>
      <VideoProfile protocol="http" container="mp4" codec="h264" audioCodec="eac3,aac,aac"/></DirectPlayProfiles>
      <CodecProfiles><VideoAudioCodec name="eac3">
        <Limitation scope="audio" name="channels" operator="lessThanOrEquals" value="8"/>
        <Limitation scope="audio" name="bitrate" operator="lessThan" value="1536"/>
      </VideoAudioCodec></CodecProfiles></Client>)",
                                               "tv.xml"));
  // A profile with nothing in it writes only its protocol, and that short text must read back
  // without a fault.
  profiles.push_back(std::make_shared<ClientProfile>());

  for (const ClientProfilePtr& written : profiles)
  {
    // Texts are compared, not profiles, because the text leaves out part of what the first profile
    // holds, such as its containers.
    const std::string text = written->getCapabilityString();
    std::vector<std::string> errors;
    const ClientProfilePtr read = Read(text, errors);
    EXPECT_TRUE(errors.empty()) << text << ": " << (errors.empty() ? "" : errors.front());
    EXPECT_EQ(text, read->getCapabilityString());
  }

  // What a text reads to: one "http" collection of the decoders in text
  // order, and each bound an upper bound of its attribute.
  std::vector<std::string> errors;
  // Index 2 is the profile with the height bound of 2160 and the level bound of 51.
  const ClientProfilePtr read = Read(profiles[2]->getCapabilityString(), errors);
  ASSERT_EQ(1u, read->directPlayVideoProfiles.size());
  const AudioVideoProfileCollection& collection = read->directPlayVideoProfiles[0];
  // The text says "http-streaming-video"; in the profile that becomes the protocol "http", which
  // the writer looks for when it makes the text again.
  EXPECT_EQ("http", collection.protocol);
  EXPECT_TRUE(collection.containers.empty()) << "the text names no containers";
  EXPECT_EQ(std::vector<std::string>{"h264"}, collection.videoCodecs);
  EXPECT_EQ((std::vector<std::string>{"aac", "ac3", "mp3"}), collection.audioCodecs);
  // The height was written with an exclusive "less than 2160", but the text carries only the
  // number. It reads back as an inclusive bound, so 2160 itself is allowed, and the attribute's
  // capitals are gone.
  EXPECT_EQ((std::vector<std::string>{"video height > 2160", "video level > 51"}),
            Bounds(read->videoCodecProfiles, "h264"));
  EXPECT_EQ((std::vector<std::string>{"audio channels > 2"}), Bounds(read->videoAudioCodecProfiles, "aac"));
  EXPECT_EQ((std::vector<std::string>{"audio bitrate > 640", "audio channels > 6"}),
            Bounds(read->videoAudioCodecProfiles, "ac3"));
  // A decoder listed without braces has no bounds at all.
  EXPECT_TRUE(Bounds(read->videoAudioCodecProfiles, "mp3").empty());
  const ProfileLimitationPtr height = read->videoCodecProfiles["h264"]->limitations[0];
  EXPECT_EQ(MediaDecisionCode::DPClientProfileDisallows, height->limitReason);
  // appliesTo tells whether the limitation rules a value out: 2160 lies on the bound and passes,
  // 4320 lies above it and is refused.
  EXPECT_FALSE(height->appliesTo("2160"));
  EXPECT_TRUE(height->appliesTo("4320"));

  // Bounds a client writes of its own, a player section and several protocols.
  errors.clear();
  const ClientProfilePtr client =
      Read("protocols=hls,http-streaming-video;videoPlayer=p{width:1920&height:1080};"
           "videoDecoders=hevc{resolution:2160&level:153},h264{profile:high&level:42};audioDecoders=opus{channels:8}",
           errors);
  // Neither the additional protocol nor the player section is a fault, although the profile's own
  // text will contain neither.
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ((std::vector<std::string>{"hevc", "h264"}), client->directPlayVideoProfiles.at(0).videoCodecs);
  // The property "resolution" of the text is the attribute "height" in the profile.
  EXPECT_EQ((std::vector<std::string>{"video height > 2160", "video level > 153"}),
            Bounds(client->videoCodecProfiles, "hevc"));
  // Written again, hls, the player section and hevc are gone. h264 came without a resolution, so
  // the writer puts in its default of 1080, while the level of 42 is kept.
  EXPECT_EQ("protocols=http-streaming-video;videoDecoders=h264{profile:high&resolution:1080&level:42};"
            "audioDecoders=opus{channels:8}",
            client->getCapabilityString());
}

TEST(ClientCapabilityReaderTest, FaultsGiveTheEmptyProfileAndNameTheFault)
{
  // Ends with a separator on purpose: used alone it has an empty last section, and followed by
  // another ";" it has an empty one in the middle.
  const std::string good = "protocols=http-streaming-video;";
  const struct
  {
    std::string text;
    // A piece of the expected message, looked for anywhere in the first fault.
    const char* error;
  } cases[] = {
      {"", "an empty capability text"},
      {std::string(ClientCapabilityReader::kMaxLength + 1, 'a'), "longer than 65536 bytes"},
      {"videoDecoders=h264", "the \"protocols\" section is missing"},
      {"protocols=hls;videoDecoders=h264", "the protocols do not include http-streaming-video"},
      {good + ";videoDecoders=h264", "an empty section"},
      {good, "an empty section"},
      {good + "videoDecoders", "the section \"videoDecoders\" is not a name, \"=\" and a list of values"},
      {good + "videoDecoders==h264", "is not a name, \"=\" and a list"},
      {good + "VideoDecoders=h264", "unknown section \"VideoDecoders\""},
      {good + "audioDecoders=aac;audioDecoders=mp3", "a second \"audioDecoders\" section"},
      {"protocols=http-streaming-video,,hls", "\"\" in \"protocols\": a value must begin with a name"},
      {"protocols=http-streaming-video{x:1}", "a protocol has no properties"},
      {good + "audioDecoders={channels:2}", "a value must begin with a name"},
      {good + "audioDecoders=aac,", "a value must begin with a name"},
      {good + "audioDecoders=aac{channels:2},aac{channels:6}", "\"aac\" is listed twice, with other properties"},
      {good + "audioDecoders=aac{channels:2", "properties are written as {key:value&key:value}"},
      {good + "audioDecoders=aac{channels:2}x", "properties are written as"},
      {good + "audioDecoders=aac{channels:2}{bitrate:1}", "properties are written as"},
      {good + "audioDecoders=aac{}", "properties are written as"},
      {good + "audioDecoders=aac}", "a value must begin with a name"},
      {good + "audioDecoders=aac{channels}", "the property \"channels\" is not a key, \":\" and a value"},
      {good + "audioDecoders=aac{channels:2&}", "the property \"\" is not a key"},
      {good + "audioDecoders=aac{channels:2:3}", "the property \"channels:2:3\" is not a key"},
      {good + "audioDecoders=aac{channels:}", "is not a key, \":\" and a value"},
      {good + "audioDecoders=aac{channels:2&channels:2}", "the property \"channels\" is given twice"},
      {good + "audioDecoders=aac{profile:lc}", "unknown property \"profile\""},
      {good + "videoDecoders=h264{bitrate:8000}", "unknown property \"bitrate\""},
      {good + "videoPlayer=p{w:1&w:2}", "the property \"w\" is given twice"},
  };
  for (const auto& c : cases)
  {
    std::vector<std::string> errors;
    const ClientProfilePtr profile = Read(c.text, errors);
    // Faulty text must still give a profile object, never null; the checks that follow dereference
    // it.
    ASSERT_TRUE(profile) << c.text;
    EXPECT_TRUE(IsEmpty(*profile)) << c.text;
    // Stops the test here, because front() on an empty list would be undefined.
    ASSERT_FALSE(errors.empty()) << c.text;
    // Only the first fault is compared, so a text may have more than one.
    EXPECT_NE(std::string::npos, errors.front().find(c.error)) << c.text << "\n  gave: " << errors.front();
    // The same fault must also reach the log as an error, after the name "test" that Read() passes
    // as the source of the text.
    EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR, "ClientCapabilityReader: test: " + errors.front()))
        << c.text;
    // Nothing read before the fault may remain: a decoder left in the profile would show up in
    // this text.
    EXPECT_EQ("protocols=http-streaming-video", profile->getCapabilityString()) << c.text;
  }
}

TEST(ClientCapabilityReaderTest, NumbersOutOfRangeAreRefused)
{
  // Pairs on either side of a limit show where it lies: a resolution of 65535 is read and 65536
  // refused, 64 channels are read and 65 refused. Signs, leading zeros, blanks, fractions, units
  // and exponents are refused too, as are numbers too large for an integer type.
  const struct
  {
    const char* decoder;
    const char* error; // "" when read
  } cases[] = {
      {"videoDecoders=h264{resolution:1}", ""},
      {"videoDecoders=h264{resolution:65535}", ""},
      {"videoDecoders=h264{resolution:65536}", "\"resolution\" must be a whole number from 1 to 65535, not \"65536\""},
      {"videoDecoders=h264{resolution:0}", "from 1 to 65535, not \"0\""},
      {"videoDecoders=h264{resolution:-720}", "not \"-720\""},
      {"videoDecoders=h264{resolution:+720}", "not \"+720\""},
      {"videoDecoders=h264{resolution:0720}", "not \"0720\""},
      {"videoDecoders=h264{resolution:720p}", "not \"720p\""},
      {"videoDecoders=h264{resolution: 720}", "not \" 720\""},
      {"videoDecoders=h264{resolution:99999999999999999999}", "not \"99999999999999999999\""},
      {"videoDecoders=h264{level:255}", ""},
      {"videoDecoders=h264{level:4.1}", "\"level\" must be a whole number from 1 to 255, not \"4.1\""},
      {"videoDecoders=h264{level:256}", "from 1 to 255"},
      {"audioDecoders=aac{bitrate:1000000}", ""},
      {"audioDecoders=aac{bitrate:1000001}", "\"bitrate\" must be a whole number from 1 to 1000000"},
      {"audioDecoders=aac{bitrate:2147483648}", "from 1 to 1000000"},
      {"audioDecoders=aac{channels:64}", ""},
      {"audioDecoders=aac{channels:65}", "\"channels\" must be a whole number from 1 to 64"},
      {"audioDecoders=aac{channels:1e1}", "not \"1e1\""},
  };
  for (const auto& c : cases)
  {
    const std::string text = std::string("protocols=http-streaming-video;") + c.decoder;
    std::vector<std::string> errors;
    const ClientProfilePtr profile = Read(text, errors);
    // An empty expected message marks a number that must be read.
    if (*c.error == '\0')
    {
      EXPECT_TRUE(errors.empty()) << text;
      // Shows that something was kept, not which bound; the values themselves are checked in the
      // first test.
      EXPECT_FALSE(IsEmpty(*profile)) << text;
      continue;
    }
    EXPECT_TRUE(IsEmpty(*profile)) << text;
    // One bad number must give exactly one fault, with no further ones following from it.
    ASSERT_EQ(1u, errors.size()) << text;
    EXPECT_NE(std::string::npos, errors.front().find(c.error)) << text << "\n  gave: " << errors.front();
  }

  // Every fault of a text is reported, not only the first.
  std::vector<std::string> errors;
  // Three faults in the order of the text: a section that is not known, 99 channels where 64 is
  // the most, and a bitrate of 0 where 1 is the least.
  Read("protocols=http-streaming-video;colour=red;audioDecoders=aac{channels:99},mp3{bitrate:0}", errors);
  // The count is asserted because the next lines index the list.
  ASSERT_EQ(3u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("unknown section \"colour\""));
  EXPECT_NE(std::string::npos, errors[1].find("\"channels\""));
  EXPECT_NE(std::string::npos, errors[2].find("\"bitrate\""));

  // Too many decoders.
  std::string many = "protocols=http-streaming-video;audioDecoders=";
  // The loop includes the limit itself, so it writes one name too many: c0 to c1000 are 1001
  // decoders. The names all differ, so the count is the only thing wrong with the text.
  for (size_t i = 0; i <= ClientCapabilityReader::kMaxDecoders; ++i)
    many += (i ? ",c" : "c") + std::to_string(i);
  // The list still holds the three faults of the text above, which would spoil the count below.
  errors.clear();
  EXPECT_TRUE(IsEmpty(*Read(many, errors)));
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("more than 1000 decoders"));
}

TEST(ClientCapabilityReaderTest, RandomTextsGiveTheEmptyProfileOrOneThatReadsBackTheSame)
{
  // Texts built from the grammar with names and numbers good and bad, half of
  // them then cut, or given a stray separator or a byte that is not UTF-8:
  // each is either refused whole or read to a profile whose own text reads
  // back to itself.
  const std::vector<std::string> names = {"h264", "hevc", "aac", "ac3", "mp3", "\xff"};
  // Keys for video and audio are mixed, so a video decoder may get a bitrate and an audio decoder
  // a profile, both of which are refused.
  const std::vector<std::string> keys = {"resolution", "level", "bitrate", "channels", "profile"};
  // Whether a number is good depends on its key: 720 fits a resolution or a bitrate but is too
  // high for a level or a channel count.
  const std::vector<std::string> numbers = {"1", "2", "41", "720", "0", "-1", "4.1", "99999999999", "high"};
  const std::string stray = ";=,{}&:\xff";
  // The fixed seed gives the same sequence of random numbers in every run, so a failure can be
  // repeated.
  std::mt19937 random(31);
  // The list must not be empty, as its size is the divisor.
  const auto pick = [&random](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  int read = 0;
  for (int i = 0; i < 20000; ++i)
  {
    std::string text = "protocols=http-streaming-video";
    for (const char* section : {"videoDecoders", "audioDecoders"})
    {
      // Leaves a section out about one time in three. When both are missing, the text is the
      // protocol alone, which is still good.
      if (random() % 3 == 0)
        continue;
      text += std::string(";") + section + "=";
      const int decoders = 1 + int(random() % 3);
      for (int d = 0; d < decoders; ++d)
      {
        text += (d ? "," : "") + pick(names);
        // With none, the name stays bare, since the braces are added with the first and the last
        // property. Two give, for example, "{level:41&channels:2}". The same key may be picked
        // twice, which is a fault.
        const int properties = int(random() % 3);
        for (int p = 0; p < properties; ++p)
          text += (p ? "&" : "{") + pick(keys) + ":" + pick(numbers) + (p + 1 == properties ? "}" : "");
      }
    }
    // Odd rounds damage the text, even rounds leave it as built.
    if (i % 2)
    {
      // The position may be the very end of the text, which both insert and erase accept. The
      // erase removes up to three characters, fewer near the end, and sometimes none.
      const size_t at = random() % (text.size() + 1);
      if (random() % 2)
        text.insert(at, 1, stray[random() % stray.size()]);
      else
        text.erase(at, random() % 4);
    }
    std::vector<std::string> errors;
    const ClientProfilePtr profile = Read(text, errors);
    // Random text has no expected result of its own, so the reader's fault list decides which of
    // the two rules is checked.
    if (!errors.empty())
    {
      EXPECT_TRUE(IsEmpty(*profile)) << text;
      continue;
    }
    ++read;
    // The comparison starts from the profile's own text, not the random one, because the writer
    // drops what it does not use, such as hevc, and adds its defaults.
    const std::string written = profile->getCapabilityString();
    std::vector<std::string> again;
    EXPECT_EQ(written, Read(written, again)->getCapabilityString()) << text;
    EXPECT_TRUE(again.empty()) << written;
  }
  // Without this count the test would also pass if the reader refused everything.
  EXPECT_GT(read, 1000);
}
