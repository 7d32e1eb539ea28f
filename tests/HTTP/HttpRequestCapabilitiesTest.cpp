/*
 * Feeds capability strings to the parser of HttpRequest and checks the protocols, decoder maps,
 * player properties and raw texts that come out. The ParseCapabilitiesTest cases call the static
 * parser, mostly through a helper that gathers its outputs in one struct. The
 * ClientCapabilitiesTest cases go through a request's getters instead, which take the same text
 * from an argument and keep the first result.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "HTTP/HttpRequest.h"

namespace
{
using Props = HttpRequest::CodecProperties;
using Decoders = HttpRequest::DecoderList;

struct Parsed
{
  std::set<std::string> protocols;
  Decoders video;
  Decoders audio;
  Props player;
  std::string videoText, audioText, playerText;
};

// Starts from empty outputs and passes a destination for each one, so whatever a test finds in the
// result came from this text alone.
Parsed ParseAll(const std::string& text)
{
  Parsed p;
  HttpRequest::ParseCapabilities(text, p.protocols, &p.video, &p.audio, &p.player, &p.videoText, &p.audioText,
                                 &p.playerText);
  return p;
}
} // namespace

TEST(ParseCapabilitiesTest, FullExample)
{
  const Parsed p = ParseAll("protocols=http-streaming-video;videoDecoders=h264{profile:high&resolution:1080&level:41};"
                            "audioDecoders=aac{bitrate:160&channels:2},ac3");
  EXPECT_EQ(std::set<std::string>{"http-streaming-video"}, p.protocols);
  // The properties sit in a map sorted by name, so level comes first here although the text names
  // it last; the raw text below keeps the order of the input.
  EXPECT_EQ((Decoders{{"h264", {{"level", "41"}, {"profile", "high"}, {"resolution", "1080"}}}}), p.video);
  EXPECT_EQ((Decoders{{"aac", {{"bitrate", "160"}, {"channels", "2"}}}, {"ac3", {}}}), p.audio);
  EXPECT_EQ("h264{profile:high&resolution:1080&level:41}", p.videoText);
  EXPECT_EQ("aac{bitrate:160&channels:2},ac3", p.audioText);
  EXPECT_TRUE(p.player.empty());
}

TEST(ParseCapabilitiesTest, MalformedPiecesAreSkipped)
{
  // Damage costs as little as possible. A second '=' drops the whole field, a second brace group
  // is ignored, and in a{b&c:1:2&d:4} the pieces b and c:1:2 go because they do not have exactly
  // one colon, which leaves d=4. An empty decoder name between two commas is kept, text after a
  // closing brace joins the last value, a repeated property takes its last value, and field names
  // must match in case.
  const struct
  {
    const char* text;
    Decoders video;
    Decoders audio;
  } cases[] = {
      {"videoDecoders=h264{level:4=1}", {}, {}},
      {"audioDecoders=aac,,mp3", {}, {{"aac", {}}, {"", {}}, {"mp3", {}}}},
      {"videoDecoders=h264{profile:high}x", {{"h264", {{"profile", "highx"}}}}, {}},
      {"videoDecoders=a{b:1}{c:2}", {{"a", {{"b", "1"}}}}, {}},
      {"videoDecoders=a{b&c:1:2&d:4}", {{"a", {{"d", "4"}}}}, {}},
      {"videoDecoders=a{b:1&b:2}", {{"a", {{"b", "2"}}}}, {}},
      {"VideoDecoders=a;decoders=b;=c;videoDecoders", {}, {}},
      {"", {}, {}},
  };
  for (const auto& c : cases)
  {
    const Parsed p = ParseAll(c.text);
    EXPECT_EQ(c.video, p.video) << c.text;
    EXPECT_EQ(c.audio, p.audio) << c.text;
    EXPECT_TRUE(p.protocols.empty()) << c.text;
  }
}

// Both videoPlayer fields write into the same map: width goes from 1920 to 1280, while height
// survives from the first field. The raw text is replaced instead of merged, so it shows only the
// second field.
TEST(ParseCapabilitiesTest, PlayerPropertiesMergeIntoOneMap)
{
  const Parsed p = ParseAll("videoPlayer=p{width:1920&height:1080};videoPlayer=q{width:1280}");
  EXPECT_EQ((Props{{"height", "1080"}, {"width", "1280"}}), p.player);
  EXPECT_EQ("q{width:1280}", p.playerText);
  EXPECT_TRUE(p.video.empty());
}

TEST(ParseCapabilitiesTest, ProtocolsFormASet)
{
  EXPECT_EQ((std::set<std::string>{"x", "y"}), ParseAll("protocols=x;protocols=y,x").protocols);
  // An empty value still counts as one name, so the set holds the empty string and is not itself
  // empty.
  EXPECT_EQ(std::set<std::string>{""}, ParseAll("protocols=").protocols);
}

// The parser does not clear its destinations, so a caller that wants only the new values must pass
// empty ones. The h264 and p{w:1} fields are well formed here and are dropped just because their
// destinations are null.
TEST(ParseCapabilitiesTest, ResultsAddToWhatIsThereAndNullDestinationsAreSkipped)
{
  std::set<std::string> protocols{"old"};
  Decoders audio{{"old", {}}};
  HttpRequest::ParseCapabilities("protocols=new;audioDecoders=mp3;videoDecoders=h264;videoPlayer=p{w:1}", protocols,
                                 nullptr, &audio, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ((std::set<std::string>{"new", "old"}), protocols);
  EXPECT_EQ((Decoders{{"old", {}}, {"mp3", {}}}), audio);
}

TEST(ClientCapabilitiesTest, RequestReadsArgumentOrHeaderOnce)
{
  HttpRequest r{UserPtr()};
  r.m_headers.emplace_back("x-zarn-platform", "Android");
  r.args["X-Zarn-Client-Capabilities"] = "protocols=hls;audioDecoders=aac{channels:6}";
  EXPECT_EQ("Android", r.getClientPlatform());
  EXPECT_TRUE(r.hasProtocol("hls"));
  EXPECT_FALSE(r.hasProtocol("dash"));
  EXPECT_EQ((Decoders{{"aac", {{"channels", "6"}}}}), r.getClientAudioDecoderMap());

  // The getters above have already parsed the client data, so neither the later header nor the
  // replaced argument is seen. Without the kept result this header would win, since the last one
  // of a name counts.
  r.m_headers.emplace_back("X-Zarn-Platform", "iOS");
  r.args["X-Zarn-Client-Capabilities"] = "protocols=dash";
  EXPECT_EQ("Android", r.getClientPlatform());
  EXPECT_FALSE(r.hasProtocol("dash"));
}

TEST(ClientCapabilitiesTest, RequestWithoutCapabilitiesHasNone)
{
  HttpRequest r{UserPtr()};
  EXPECT_EQ("", r.getClientPlatform());
  // Having looked and found nothing also counts as parsed, so later getters do not search again.
  EXPECT_TRUE(r.m_parsedClient);
  EXPECT_TRUE(r.getClientAudioDecoderMap().empty());
  EXPECT_FALSE(r.hasProtocol(""));
}
