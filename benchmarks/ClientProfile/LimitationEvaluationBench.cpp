// A server asks a client profile about every item it offers a client: whether
// a container and codecs play directly, then the limitations of the codecs.
// The generic evaluation (texts classified, converted, compared by the
// limitation's operation) side by side with the same checks written by hand
// against the attribute texts, the least any implementation must do; and
// reading a profile file side by side with parsing its XML alone.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <string>

#include "ClientProfile/ClientProfileReader.h"
#include "ClientProfile/LimitationEvaluation.h"
#include "XmlUtils.h"
#include "ZarnClient/MediaInformation.h"
#include "ZarnClient/ZarnObject.h"

namespace
{
// The bounds and names here are repeated by hand in BM_DirectPlayByHand; change both together, or
// the two benchmarks no longer check the same thing.
const char* const kProfile = R"(<Client name="Living room TV">
  <DirectPlayProfiles>
    <VideoProfile protocol="http" container="mkv,mp4,mov" codec="h264,hevc,mpeg4" audioCodec="aac,ac3,eac3,mp3"/>
  </DirectPlayProfiles>
  <CodecProfiles>
    <VideoCodec name="h264">
      <Limitation scope="video" name="width" operator="lessThanOrEquals" value="1920"/>
      <Limitation scope="video" name="height" operator="lessThanOrEquals" value="1080"/>
      <Limitation scope="video" name="level" operator="lessThanOrEquals" value="41"/>
      <Limitation scope="video" name="bitDepth" operator="lessThanOrEquals" value="8"/>
      <Limitation scope="video" name="profile" operator="equals" list="main|high|constrained baseline"/>
    </VideoCodec>
    <VideoAudioCodec name="aac">
      <Limitation scope="audio" name="channels" operator="lessThanOrEquals" value="6"/>
      <Limitation scope="audio" name="samplingRate" operator="lessThanOrEquals" value="48000"/>
    </VideoAudioCodec>
  </CodecProfiles>
</Client>)";

// One item that passes all the checks, several exactly at their bound (width 1920, height 1080,
// level 41, bitDepth 8, samplingRate 48000). No check ends the evaluation early, so the benchmarks
// time the full path.
struct Media
{
  Media()
  {
    auto media = std::make_shared<ZarnMedia>();
    part = std::make_shared<ZarnPart>();
    part->set("container", "mkv");
    auto video = std::make_shared<ZarnStream>(STREAM_VIDEO);
    // The first element spells out the pair type so that the list's type can be deduced; the
    // others are converted to it.
    for (const auto& a : {std::pair<const char*, const char*>{"codec", "h264"}, {"width", "1920"}, {"height", "1080"},
                          {"level", "41"}, {"bitDepth", "8"}, {"profile", "high"}, {"index", "0"}})
      video->set(a.first, a.second);
    auto audio = std::make_shared<ZarnStream>(STREAM_AUDIO);
    for (const auto& a : {std::pair<const char*, const char*>{"codec", "aac"}, {"channels", "2"},
                          {"samplingRate", "48000"}, {"index", "1"}})
      audio->set(a.first, a.second);
    // The order matters: BM_DirectPlayByHand takes the video stream at index 0 and the audio
    // stream at index 1.
    part->streams = {video, audio};
    media->parts = {part};
    // Built last, when the part already has its attributes and streams.
    info = std::make_shared<MediaInformation>(media, part);
  }
  ZarnPartPtr part;
  std::shared_ptr<MediaInformation> info;
};

void BM_DirectPlayByProfile(benchmark::State& state)
{
  // Read once, outside the timed loop: BM_ReadProfile measures that cost by itself.
  const ClientProfilePtr profile = ClientProfileReader::Read(kProfile, "bench");
  const Media media;
  const MediaInformation& info = *media.info;
  for (auto _ : state)
  {
    // The texts are fetched anew in each iteration, as they would be for each item offered; the
    // hand-written loop does the same.
    const std::string container = info.part("container"), video = info.video("codec"), audio = info.audio("codec");
    bool plays = profile->hasDirectPlayVideoProfile("http", container, video, audio, "");
    // The explicit pointer type lets both lookups stand in one list. A codec without a profile
    // gives a null pointer and leaves the answer as it was; limitations that apply turn it to
    // false.
    for (const LimitationProfilePtr& codec :
         {LimitationProfilePtr(GetCodecProfile(profile->videoCodecProfiles, video)),
          LimitationProfilePtr(GetCodecProfile(profile->videoAudioCodecProfiles, audio))})
      plays = plays && !(codec && DoLimitationsApply(codec->limitations, AllScopes, false, info, true));
    // Without this the result would be unused and the compiler could drop work that the loop is
    // meant to time.
    benchmark::DoNotOptimize(plays);
  }
}
BENCHMARK(BM_DirectPlayByProfile);

// Converts without allocating or throwing. "1920" against 1920 passes; an empty text, one that
// starts with no number or one too large for an int fails. Characters after the number are
// ignored, so "8.5" counts as 8.
bool AtMost(const std::string& text, int bound)
{
  int value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && value <= bound;
}

void BM_DirectPlayByHand(benchmark::State& state)
{
  const Media media;
  const ZarnStreamPtr video = media.part->streams[0], audio = media.part->streams[1];
  for (auto _ : state)
  {
    const std::string container = media.part->get("container"), videoCodec = video->get("codec"),
                      audioCodec = audio->get("codec"), profile = video->get("profile");
    // Compares from left to right and stops at the first failure. For the sample item the first
    // name matches in the container and codec groups, the profile matches at the second name, and
    // the numeric checks all run.
    const bool plays = (container == "mkv" || container == "mp4" || container == "mov") &&
                       (videoCodec == "h264" || videoCodec == "hevc" || videoCodec == "mpeg4") &&
                       (audioCodec == "aac" || audioCodec == "ac3" || audioCodec == "eac3" || audioCodec == "mp3") &&
                       AtMost(video->get("width"), 1920) && AtMost(video->get("height"), 1080) &&
                       AtMost(video->get("level"), 41) && AtMost(video->get("bitDepth"), 8) &&
                       (profile == "main" || profile == "high" || profile == "constrained baseline") &&
                       AtMost(audio->get("channels"), 6) && AtMost(audio->get("samplingRate"), 48000);
    benchmark::DoNotOptimize(plays);
  }
}
BENCHMARK(BM_DirectPlayByHand);

void BM_ReadProfile(benchmark::State& state)
{
  // Each iteration builds a profile and releases the returned pointer, so freeing what it alone
  // holds is timed too.
  for (auto _ : state)
    benchmark::DoNotOptimize(ClientProfileReader::Read(kProfile, "bench"));
}
BENCHMARK(BM_ReadProfile);

void BM_ParseProfileXmlOnly(benchmark::State& state)
{
  for (auto _ : state)
  {
    // Constructed inside the loop so that parsing and tearing down the document are both timed.
    // Subtracting this figure from BM_ReadProfile's estimates what turning the XML into a profile
    // costs.
    XmlDocument document(kProfile, false);
    benchmark::DoNotOptimize(document.getRoot());
  }
}
BENCHMARK(BM_ParseProfileXmlOnly);
} // namespace
