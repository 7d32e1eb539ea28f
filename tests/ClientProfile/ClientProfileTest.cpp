// The profile model: enumeration texts, protocol and context matching,
// direct-play checks, keyed lookups, limitation searches and removal, text
// matching for identification, and the device record.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ClientProfile/ClientIdentification.h"
#include "ClientProfile/ClientProfile.h"
#include "ClientProfile/DeviceInformation.h"
#include "ClientProfile/StringMatch.h"
#include "tests/support/ProfileLimitations.h"

using zarn_test::Limitation;

namespace
{
// Builds a collection by position. The four lists have the same type, so two of them swapped would
// still compile; the order is containers, video, audio, subtitles. Music profiles leave the video
// list empty, and photo profiles leave both codec lists empty.
AudioVideoProfileCollection Collection(const std::string& protocol, std::vector<std::string> containers,
                                       std::vector<std::string> video, std::vector<std::string> audio,
                                       std::vector<std::string> subtitles = {})
{
  return {protocol, std::move(containers), std::move(video), std::move(audio), std::move(subtitles)};
}
} // namespace

TEST(ClientProfileTest, EnumerationTexts)
{
  // The last entry joins two scopes. Such a combination has no text of its own and gives an empty
  // string, not the name of one of its parts.
  const std::pair<LimitationScope, const char*> scopes[] = {
      {AllScopes, "all"},      {PartScope, "part"},   {VideoScope, "video"},         {AudioScope, "audio"},
      {SubtitleScope, "subtitle"}, {MediaScope, "media"}, {SyntheticScope, "synthetic"},
      {static_cast<LimitationScope>(VideoScope | AudioScope), ""}};
  for (const auto& scope : scopes)
    EXPECT_EQ(scope.second, ToString(scope.first)) << scope.first;

  // The opposite is the relation that holds when a limitation is broken: a limit of less than or
  // equals is broken by a value that is >. The combined LessThanAll therefore gives > as well, and
  // GreaterThanAll gives <. AllOperations and the value 64, which is not one of the named
  // operations, have no opposite and give an empty string.
  const std::pair<LimitationOperation, const char*> operations[] = {
      {EqualsOperation, "!="},         {LessThanOperation, ">="},    {LessThanOrEqualsOperation, ">"},
      {LessThanAll, ">"},              {GreaterThanOperation, "<="}, {GreaterThanOrEqualsOperation, "<"},
      {GreaterThanAll, "<"},           {NotEqualsOperation, "=="},   {LessThanOrGreaterThanAll, "<>"},
      {AllOperations, ""},             {static_cast<LimitationOperation>(64), ""}};
  for (const auto& operation : operations)
    EXPECT_EQ(operation.second, ToOppositeString(operation.first)) << operation.first;

  EXPECT_EQ("streaming", ToString(TranscodeContextStreaming));
  EXPECT_EQ("static", ToString(TranscodeContextStatic));
  EXPECT_EQ("all", ToString(TranscodeContextAll));

  // The bit values are part of stored profiles and of searches.
  EXPECT_EQ(6, LessThanOperation | LessThanOrEqualsOperation);
  // The combined values are the bitwise or of their parts, so a search for LessThanAll finds a
  // limitation with either of the two operators. GetLimitationSearchesByBits depends on this.
  EXPECT_EQ(LessThanAll, LessThanOperation | LessThanOrEqualsOperation);
  EXPECT_EQ(GreaterThanAll, GreaterThanOperation | GreaterThanOrEqualsOperation);
  // The six scopes together fill the lowest six bits: 1 + 2 + 4 + 8 + 16 + 32 = 63.
  EXPECT_EQ(63, PartScope | VideoScope | AudioScope | SubtitleScope | MediaScope | SyntheticScope);

  // These defaults show through wherever the code that fills a limitation leaves a member alone.
  const ProfileLimitation fresh;
  EXPECT_EQ(PartScope, fresh.scope);
  EXPECT_EQ(EqualsOperation, fresh.operation);
  EXPECT_EQ(StringType, fresh.valueTypes);
  EXPECT_EQ(MediaDecisionCode::DPClientProfileDisallows, fresh.limitReason);
  EXPECT_FALSE(fresh.hasValue || fresh.isRequired || fresh.allStreams || fresh.onlyTranscodes);
}

TEST(ClientProfileTest, ProtocolAndContextMatching)
{
  // Case is ignored and the wildcard counts on either side, but an empty protocol is not a
  // wildcard.
  EXPECT_TRUE(ClientProfile::ProtocolsMatch("HTTP", "http"));
  EXPECT_TRUE(ClientProfile::ProtocolsMatch("*", "dash"));
  EXPECT_TRUE(ClientProfile::ProtocolsMatch("hls", "*"));
  EXPECT_FALSE(ClientProfile::ProtocolsMatch("hls", "http"));
  EXPECT_FALSE(ClientProfile::ProtocolsMatch("", "http"));

  auto streaming = std::make_shared<TranscodeAudioVideoProfile>();
  streaming->context = TranscodeContextStreaming;
  streaming->protocol = "hls";
  EXPECT_TRUE(ClientProfile::MatchesContextAndProtocol(streaming, TranscodeContextStreaming, "HLS"));
  EXPECT_TRUE(ClientProfile::MatchesContextAndProtocol(streaming, TranscodeContextAll, "hls"));
  // Streaming and static share no bit, so neither stands in for the other, while all matches a
  // profile that has just one of them.
  EXPECT_FALSE(ClientProfile::MatchesContextAndProtocol(streaming, TranscodeContextStatic, "hls"));
  EXPECT_FALSE(ClientProfile::MatchesContextAndProtocol(streaming, TranscodeContextStreaming, "http"));
  // A null profile matches nothing, not even with the widest context and the wildcard protocol.
  EXPECT_FALSE(ClientProfile::MatchesContextAndProtocol(TranscodeAudioVideoProfilePtr(), TranscodeContextAll, "*"));

  ClientProfile profile;
  auto staticTarget = std::make_shared<TranscodeTargetProfile>();
  staticTarget->context = TranscodeContextStatic;
  staticTarget->protocol = "http";
  auto anyTarget = std::make_shared<TranscodeTargetProfile>();
  // A bitwise or of two enumerators gives an int, hence the cast back to the enumeration.
  anyTarget->context = static_cast<TranscodeContext>(TranscodeContextStreaming | TranscodeContextStatic);
  anyTarget->protocol = "*";
  // The order matters. Both targets fit a static request over http, and the first in the list is
  // returned, so a general target placed in front would hide the specific one.
  profile.videoTranscodeTargetProfiles = {staticTarget, anyTarget};
  EXPECT_EQ(staticTarget, profile.getVideoTranscodeTargetProfile(TranscodeContextStatic, "http"));
  // The first target is passed over because it is static only; the second fits through its
  // streaming bit and its wildcard protocol.
  EXPECT_EQ(anyTarget, profile.getVideoTranscodeTargetProfile(TranscodeContextStreaming, "http"));
  // Music targets have their own list, which is empty here, so the video targets are not
  // consulted.
  EXPECT_EQ(nullptr, profile.getMusicTranscodeTargetProfile(TranscodeContextAll, "http"));
}

TEST(ClientProfileTest, DirectPlayChecks)
{
  ClientProfile profile;
  // The second collection has the wildcard both as a container and as a video codec, so that the
  // table below can show that the two are treated differently.
  profile.directPlayVideoProfiles = {Collection("http", {"mp4", "mov"}, {"h264", "hevc"}, {"aac", "ac3"}, {"mov_text"}),
                                     Collection("hls", {"*"}, {"*"}, {"aac"})};
  // Music codecs are in the audio list, as the reader stores them.
  profile.directPlayMusicProfiles = {Collection("http", {"mp3"}, {}, {"mp3"}), Collection("*", {"flac"}, {}, {"*"})};
  // The protocol stays empty because the photo check takes a container only.
  profile.directPlayPhotoProfiles = {Collection("", {"jpeg", "png"}, {}, {})};
  profile.directPlaySubtitleProfiles = {Collection("http", {"srt"}, {}, {}, {"srt", "subrip"})};

  // An empty codec in a question means that it is not asked about. Under hls the codec vp9 passes
  // through the "*" in the codec list, so the mkv case fails on the container alone. The dash case
  // fails because neither collection has that protocol, though the first lists the rest.
  const struct
  {
    const char* protocol;
    const char* container;
    const char* video;
    const char* audio;
    const char* subtitle;
    bool plays;
  } video[] = {
      {"http", "mp4", "h264", "aac", "mov_text", true},
      {"HTTP", "mov", "hevc", "ac3", "", true},
      {"http", "mp4", "h264", "", "", true},       // only protocol, container and video asked
      {"http", "mp4", "h264", "dca", "", false},   // audio codec not listed
      {"http", "mp4", "mpeg4", "aac", "", false},  // video codec not listed
      {"http", "mkv", "h264", "aac", "", false},   // container not listed
      {"http", "mp4", "*", "*", "*", true},        // a "*" codec is accepted by any list
      {"hls", "mkv", "vp9", "aac", "", false},     // "*" in containers is no wildcard
      {"hls", "*", "vp9", "aac", "", true},        // ... only the text "*" itself
      {"dash", "mp4", "h264", "aac", "", false},
  };
  for (const auto& c : video)
    EXPECT_EQ(c.plays, profile.hasDirectPlayVideoProfile(c.protocol, c.container, c.video, c.audio, c.subtitle))
        << c.protocol << " " << c.container << " " << c.video << " " << c.audio << " " << c.subtitle;

  EXPECT_TRUE(profile.hasDirectPlayMusicProfile("http", "mp3", "mp3"));
  // For music an empty codec is not skipped as it is for video: it is looked up in the list, fails
  // against mp3 and passes where the list has the wildcard.
  EXPECT_FALSE(profile.hasDirectPlayMusicProfile("http", "mp3", ""));
  EXPECT_TRUE(profile.hasDirectPlayMusicProfile("dash", "flac", "")) << "the list holds \"*\"";
  EXPECT_FALSE(profile.hasDirectPlayMusicProfile("http", "ogg", "vorbis"));

  EXPECT_TRUE(profile.hasDirectPlayPhotoProfile("png"));
  // Container names are compared with their case, unlike protocols.
  EXPECT_FALSE(profile.hasDirectPlayPhotoProfile("PNG"));

  EXPECT_TRUE(profile.hasDirectPlaySubtitleProfile("http", "srt", "subrip"));
  EXPECT_FALSE(profile.hasDirectPlaySubtitleProfile("http", "srt", "ass"));
  // Container and codec are both listed, so the protocol alone decides here.
  EXPECT_FALSE(profile.hasDirectPlaySubtitleProfile("hls", "srt", "srt"));
}

TEST(ClientProfileTest, KeyedLookupFallsBackToTheWildcard)
{
  CodecProfileMap codecs;
  // An empty map has no wildcard entry to fall back to, so the result is null and callers have to
  // check for it.
  EXPECT_EQ(nullptr, GetCodecProfile(codecs, "hevc"));
  auto any = std::make_shared<CodecProfile>();
  codecs["*"] = any;
  EXPECT_EQ(any, GetCodecProfile(codecs, "hevc"));
  auto h264 = std::make_shared<CodecProfile>();
  codecs["h264"] = h264;
  // The exact name wins over the wildcard, which is still in the map.
  EXPECT_EQ(h264, GetCodecProfile(codecs, "h264"));
  EXPECT_EQ(any, GetCodecProfile(codecs, "H264")) << "names are exact";

  ContainerProfileMap containers{{"mp4", std::make_shared<ContainerProfile>()}};
  // operator[] would insert a missing key, but mp4 is present, so the map is unchanged when the
  // next line looks for mkv.
  EXPECT_EQ(containers["mp4"], GetContainerProfile(containers, "mp4"));
  EXPECT_EQ(nullptr, GetContainerProfile(containers, "mkv"));
  ProtocolProfileMap protocols{{"*", std::make_shared<ProtocolProfile>()}};
  EXPECT_EQ(protocols["*"], GetProtocolProfile(protocols, "hls"));
}

TEST(ClientProfileTest, GetLimitationSearchesByBits)
{
  LimitationProfile profile;
  const ProfileLimitationPtr audioHeight = Limitation(AudioScope, "height", LessThanOrEqualsOperation, "1");
  const ProfileLimitationPtr lowerBound = Limitation(VideoScope, "height", GreaterThanOperation, "1");
  const ProfileLimitationPtr upperBound = Limitation(VideoScope, "height", LessThanOrEqualsOperation, "720");
  const ProfileLimitationPtr strictBound = Limitation(VideoScope, "width", LessThanOperation, "1280");
  // The order decides which limitation a broad search returns. The first one has the wrong scope
  // for the video searches, and the second has the wrong direction for an upper bound.
  profile.limitations = {audioHeight, lowerBound, upperBound, strictBound};

  // Traced through the list: the audio entry fails on scope, the lower bound on its operation, and
  // the third entry fits, with the case of the attribute ignored.
  EXPECT_EQ(upperBound, profile.getLimitation(VideoScope, LessThanAll, "Height"));
  EXPECT_EQ(strictBound, profile.getLimitation(VideoScope, LessThanAll, "WIDTH"));
  EXPECT_EQ(lowerBound, profile.getLimitation(VideoScope, GreaterThanAll, "height"));
  // With every scope allowed, the audio entry and the video upper bound both fit, and the earlier
  // one is returned.
  EXPECT_EQ(audioHeight, profile.getLimitation(AllScopes, LessThanAll, "height"));
  EXPECT_EQ(nullptr, profile.getLimitation(SubtitleScope, AllOperations, "height"));
  EXPECT_EQ(nullptr, profile.getLimitation(VideoScope, EqualsOperation, "height"));

  // True means that the value breaks a limitation. The video scope has two for height, greater
  // than 1 and at most 720, and breaking either is enough: 1080 breaks the second, 0 breaks the
  // first, and 720 meets both.
  EXPECT_TRUE(profile.doLimitationsApply(VideoScope, "HEIGHT", "1080")) << "1080 > 720";
  EXPECT_FALSE(profile.doLimitationsApply(VideoScope, "height", "720"));
  EXPECT_TRUE(profile.doLimitationsApply(VideoScope, "height", "0")) << "0 is not above the lower bound 1";
  // No limitation has this scope, so there is nothing to break, however large the value.
  EXPECT_FALSE(profile.doLimitationsApply(SubtitleScope, "height", "1080"));
}

TEST(ClientProfileTest, RemoveMatchingLimitationsOfScopeAndAttribute)
{
  const ProfileLimitationPtr videoMax = Limitation(VideoScope, "bitrate", LessThanOrEqualsOperation, "1");
  const ProfileLimitationPtr videoEq = Limitation(VideoScope, "bitrate", EqualsOperation, "1");
  const ProfileLimitationPtr videoUpper = Limitation(VideoScope, "Bitrate", LessThanOrEqualsOperation, "1");
  const ProfileLimitationPtr audio = Limitation(AudioScope, "bitrate", LessThanOrEqualsOperation, "1");
  const ProfileLimitationPtr height = Limitation(VideoScope, "height", LessThanOrEqualsOperation, "1");
  // Each entry that stays differs from the first in one respect: audio in scope, height in the
  // attribute, and the last one in the capital letter of its attribute.
  ProfileLimitationList list = {videoMax, audio, videoEq, height, videoUpper};
  // The operation is not compared, so the equals limitation goes too. Case counts here, whereas
  // getLimitation ignores it.
  ClientProfile::RemoveMatchingLimitations(list, *videoMax);
  EXPECT_EQ((ProfileLimitationList{audio, height, videoUpper}), list) << "any operation; the attribute is exact";

  // The limitation handed in may be the list's last reference to itself.
  ProfileLimitationList own = {Limitation(PartScope, "container", EqualsOperation, "1"),
                               Limitation(PartScope, "container", NotEqualsOperation, "1")};
  // A raw pointer keeps nothing alive, so the list holds the one reference. Erasing that entry
  // destroys the limitation while the second entry has yet to be compared, so the function must
  // not read its argument after that point. The pointer itself is not to be used after the call.
  const ProfileLimitation* first = own.front().get();
  ClientProfile::RemoveMatchingLimitations(own, *first);
  EXPECT_TRUE(own.empty());
}

TEST(ClientProfileTest, StringMatchRules)
{
  // A default-constructed expression is empty and counts as none given, so the next criterion
  // decides.
  const boost::regex none;
  EXPECT_TRUE(StringMatch("aac-lc", "AAC", none, {}, ""));
  // The last argument equals the text, yet the result is false, because a substring that was given
  // settles the matter. The substring and the single text at the end ignore case; list entries do
  // not.
  EXPECT_FALSE(StringMatch("mp3", "AAC", none, {}, "mp3")) << "a substring decides alone";
  EXPECT_FALSE(StringMatch("AAC", "", none, {"mp3", "aac"}, "")) << "lists compare exactly";
  EXPECT_TRUE(StringMatch("aac", "", none, {"mp3", "aac"}, ""));
  EXPECT_TRUE(StringMatch("Matroska", "", none, {}, "matroska"));
  EXPECT_FALSE(StringMatch("matroska", "", none, {}, "mkv"));
  EXPECT_TRUE(StringMatch("Roku/DVP-9.10", "", boost::regex("DVP-[0-9]+"), {}, "")) << "found anywhere";
  EXPECT_FALSE(StringMatch("Roku", "", boost::regex("^DVP"), {"Roku"}, "")) << "an expression decides alone";
  // With nothing to compare against, the final comparison is between two empty texts.
  EXPECT_TRUE(StringMatch("", "", none, {}, ""));
}

TEST(ClientProfileTest, IdentificationMechanisms)
{
  ClientIdentificationHeaderMechanism agent;
  agent.name = "User-Agent";
  agent.substring = "Xbox";
  EXPECT_TRUE(agent.match("Mozilla/5.0 (XBOX One)"));
  EXPECT_FALSE(agent.match("Mozilla/5.0"));
  // A missing header arrives as a null pointer and does not match a substring.
  EXPECT_FALSE(agent.match(nullptr));

  ClientIdentificationDeviceDescriptionMechanism model;
  model.field = DeviceDescriptionModelName;
  model.regex = boost::regex("^BRAVIA KDL-[0-9]+");
  EXPECT_TRUE(model.match("BRAVIA KDL-40"));
  // An expression keeps its case, whereas the substring Xbox above also finds XBOX.
  EXPECT_FALSE(model.match("bravia KDL-40"));

  // Neither a substring nor an expression: only the empty text.
  ClientIdentificationMechanism empty;
  EXPECT_TRUE(empty.match(""));
  // A null text is treated like an empty one.
  EXPECT_TRUE(empty.match(nullptr));
  EXPECT_FALSE(empty.match("anything"));

  // Catastrophic backtracking gives up with no match instead of hanging.
  ClientIdentificationMechanism costly;
  // Forty letters a can be cut into groups in 2^39 ways, and with no b at the end each of them
  // fails. Boost.Regex stops such a search by throwing, so match() has to turn that into false; an
  // exception that got out would fail the test.
  costly.regex = boost::regex("(a+)+b");
  EXPECT_FALSE(costly.match(std::string(40, 'a').c_str()));
}

TEST(ClientProfileTest, DeviceInformationSerialisesEveryFieldButLastSeen)
{
  DeviceInformation device;
  // The angle brackets have to come out escaped, or the name would break the attribute and the
  // document around it.
  device.name = "Living <room>";
  device.userId = 7;
  device.model = "m";
  device.device = "d";
  device.platformVersion = "14";
  device.platform = "iOS";
  device.productVersion = "1.2";
  device.product = "Player";
  // Set to a value other than its default, so that its absence from the text below is the
  // serialiser's doing and not that of an unset member.
  device.lastSeenAt = 1234;
  // The whole text is compared, including the order of the attributes, the space before the
  // closing slash and the line break at the end.
  EXPECT_EQ("<Device name=\"Living &lt;room&gt;\" userID=\"7\" model=\"m\" device=\"d\" platformVersion=\"14\" "
            "platform=\"iOS\" productVersion=\"1.2\" product=\"Player\" />\n",
            device.toString(SERIALIZATION_XML));

  DeviceInformation empty;
  // Empty members are still written as empty attributes and the user as 0, so a reader finds the
  // same set of attributes for each device.
  EXPECT_EQ("<Device name=\"\" userID=\"0\" model=\"\" device=\"\" platformVersion=\"\" platform=\"\" "
            "productVersion=\"\" product=\"\" />\n",
            empty.toString(SERIALIZATION_XML));
}
