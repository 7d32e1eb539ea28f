// Completing a remote item's media description before its media are
// analysed, so that a MediaInformation over a part finds a video stream for
// video items and an audio stream for video and music items wherever the
// "Media" element names their codecs.
#include "ZarnClient/ZarnItem.h"

#include <boost/filesystem/path.hpp>

#include "TranscodeKnowledge.h"
#include "ZarnClient/MediaResolution.h"

namespace
{
// Ids of streams that no reply had: high enough never to meet a real one.
const char* const kMadeVideoStreamId = "2147483633";
const char* const kMadeAudioStreamId = "2147483634";
// A track listed as AAC in MP4 with more bytes per unit of play time than
// this is no plain AAC file (it is likely lossless): its codec is not guessed.
constexpr long long kMaxAacBytesPerTimeUnit = 75;

void CompletePart(const ZarnItem& item, const ZarnMediaPtr& media, const ZarnPartPtr& part)
{
  ZarnStreamPtr video, audio, subtitle;
  part->getSelectedStreams(video, audio, subtitle);
  if (item.isVideoItem() && !video)
  {
    auto made = std::make_shared<ZarnStream>(STREAM_VIDEO);
    made->set("id", kMadeVideoStreamId);
    CopyProperty(media, part, "container", "");
    CopyProperty(media, part, "optimizedForStreaming", "");
    CopyProperty(media, made, "videoCodec", "codec");
    if (made->has("codec"))
      part->streams.push_back(made);
    video = made;
  }
  if ((item.isVideoItem() || item.isMusicItem()) && !audio)
  {
    auto made = std::make_shared<ZarnStream>(STREAM_AUDIO);
    made->set("id", kMadeAudioStreamId);
    CopyProperty(media, made, "audioCodec", "codec");
    CopyProperty(media, made, "audioChannels", "channels");
    if (made->has("codec"))
      part->streams.push_back(made);
  }
  if (video && (!video->has("width") || !video->has("height")))
  {
    MediaResolution resolution;
    media->getResolution(resolution);
    if (resolution.isActualResolution())
    {
      video->set("width", resolution.x);
      video->set("height", resolution.y);
    }
  }
}

// A media, part and stream guessed from the extension of a track's key.
void GuessTrackMedia(ZarnItem& item)
{
  const std::string key = item.get("key");
  if (key.empty())
    return;
  const std::string extension = boost::filesystem::path(key).filename().extension().string();
  if (extension.empty())
    return;
  const std::string container = TranscodeKnowledge::GuessContainerForExtension(extension);
  std::string codec = TranscodeKnowledge::GuessCodecForExtension(STREAM_AUDIO, extension);
  if (container == "mp4" && codec == "aac")
  {
    long long size = 0, totalTime = 0;
    item.get("size", size);
    item.get("totalTime", totalTime);
    if (totalTime < 1 || size / totalTime > kMaxAacBytesPerTimeUnit)
      codec.clear();
  }
  if (codec.empty() || container.empty())
    return;

  auto media = std::make_shared<ZarnMedia>();
  auto part = std::make_shared<ZarnPart>();
  for (const PropertyContainerPtr& element : {PropertyContainerPtr(media), PropertyContainerPtr(part)})
  {
    element->set("container", container);
    element->set("audioCodec", codec);
    element->set("audioChannels", "2");
  }
  auto stream = std::make_shared<ZarnStream>(STREAM_NONE);
  stream->set("codec", codec);
  part->streams.push_back(stream);
  media->parts.push_back(part);
  item.media.push_back(media);
}
} // namespace

void ZarnItem::fixupForMediaAnalysis()
{
  for (const ZarnMediaPtr& oneMedia : media)
    for (const ZarnPartPtr& part : oneMedia->parts)
      CompletePart(*this, oneMedia, part);
  if (isMusicItem() && media.empty())
    GuessTrackMedia(*this);
}
