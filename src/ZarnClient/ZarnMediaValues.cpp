// Typed values of the "Media", "Part" and "Stream" elements of a server reply,
// as media decisions read them. Attributes stay text in the objects; every
// call converts them again, so a value never goes stale.

#include <algorithm>
#include <cassert>
#include <climits>

#include "TranscodeKnowledge.h"
#include "UnicodeUtils.h"
#include "ZarnClient/MediaResolution.h"
#include "ZarnClient/ZarnObject.h"

namespace
{
// Missing, unreadable and zero all give false, so a flag must be stated to count.
bool ReadsNonZero(const PropertyContainer& object, const char* name)
{
  int value = 0;
  return object.get(name, value) && value != 0;
}
} // namespace

std::string ToString(MediaStreamType type)
{
  switch (type)
  {
  case STREAM_VIDEO: return "video";
  case STREAM_AUDIO: return "audio";
  case STREAM_SUBTITLE: return "subtitle";
  default: return std::string();
  }
}

// Without a readable "streamType" the stream is STREAM_NONE and the searches by type below pass it
// over.
MediaStreamType ZarnStream::getType() const
{
  int type = 0;
  return get("streamType", type) ? static_cast<MediaStreamType>(type) : STREAM_NONE;
}

// A missing index also gives 0, which is a valid index too; isEmbedded tells the two apart.
int ZarnStream::getIndex() const
{
  int index = 0;
  get("index", index);
  return index;
}

bool ZarnStream::isSelected() const
{
  return ReadsNonZero(*this, "selected");
}

// A stream counts as embedded when it has an "index". The output is written only on true, and
// index may be null when just the answer is wanted.
bool ZarnStream::isEmbedded(int* index) const
{
  int value = 0;
  if (!get("index", value))
    return false;
  if (index)
    *index = value;
  return true;
}

// Width and height count only as a pair; with one missing the resolution is cleared, not half
// filled.
void ZarnStream::getResolution(MediaResolution& resolution) const
{
  int width = 0, height = 0;
  if (get("width", width) && get("height", height))
  {
    resolution.x = width;
    resolution.y = height;
  }
  else
    resolution.clear();
}

std::string ZarnStream::getCodec() const
{
  return getType() == STREAM_SUBTITLE ? getSubtitleCodec() : get("codec");
}

// "format" comes before "codec" for subtitles, which is why getCodec sends them here.
std::string ZarnStream::getSubtitleCodec() const
{
  std::string codec;
  getFirstOf("format", "codec", codec);
  return codec;
}

// The stream's own "container" comes first. An embedded stream lies inside the part and so has the
// part's container, or an empty one if no part is given. A separate subtitle file is its own
// container, so its codec names it.
std::string ZarnStream::getSubtitleContainer(const ZarnPartPtr& part) const
{
  std::string container;
  if (get("container", container))
    return container;
  if (isEmbedded())
    return part ? part->get("container") : std::string();
  return getSubtitleCodec();
}

bool ZarnStream::isBitmappedSubtitle() const
{
  return getType() == STREAM_SUBTITLE && TranscodeKnowledge::IsBitmappedSubtitleCodec(getSubtitleCodec());
}

int64_t ZarnPart::getSize() const
{
  long long size = 0;
  return get("size", size) ? size : 0;
}

// Both attributes must be present and nonzero; a part whose reply lacks either one counts as
// unavailable.
bool ZarnPart::isAvailable() const
{
  return ReadsNonZero(*this, "exists") && ReadsNonZero(*this, "accessible");
}

// Appends to found without clearing it, so a caller can collect several types in one vector.
void ZarnPart::getStreams(MediaStreamType type, std::vector<ZarnStreamPtr>& found) const
{
  for (const ZarnStreamPtr& stream : streams)
    if (stream && stream->getType() == type)
      found.push_back(stream);
}

// One pass finds both the selected streams and the first video and audio as fallbacks. Subtitles
// have no fallback: null means that none is selected. With a video, two audio streams of which the
// second is selected, and an unselected subtitle, the result is the video, the second audio and
// null.
void ZarnPart::getSelectedStreams(ZarnStreamPtr& video, ZarnStreamPtr& audio, ZarnStreamPtr& subtitle) const
{
  video.reset();
  audio.reset();
  subtitle.reset();
  ZarnStreamPtr firstVideo, firstAudio;
  for (const ZarnStreamPtr& stream : streams)
  {
    if (!stream)
      continue;
    const MediaStreamType type = stream->getType();
    if (!firstVideo && type == STREAM_VIDEO)
      firstVideo = stream;
    else if (!firstAudio && type == STREAM_AUDIO)
      firstAudio = stream;

    if (!stream->isSelected())
      continue;
    // A later selected stream of the same type replaces an earlier one, until all three types are
    // found and the loop ends.
    if (type == STREAM_VIDEO)
      video = stream;
    else if (type == STREAM_AUDIO)
      audio = stream;
    else if (type == STREAM_SUBTITLE)
      subtitle = stream;
    // Stopping early loses nothing, as the fallbacks matter only for a type that is still missing.
    if (video && audio && subtitle)
      break;
  }
  if (!video)
    video = firstVideo;
  if (!audio)
    audio = firstAudio;
}

// Appends at most three streams, in the order video, audio, subtitle, and leaves out the missing
// ones.
void ZarnPart::getSelectedStreams(std::vector<ZarnStreamPtr>& found) const
{
  ZarnStreamPtr video, audio, subtitle;
  getSelectedStreams(video, audio, subtitle);
  for (const ZarnStreamPtr& stream : {video, audio, subtitle})
    if (stream)
      found.push_back(stream);
}

// Follows the same fallback rules, so a video or audio stream returned here need not be marked as
// selected.
ZarnStreamPtr ZarnPart::getSelectedStream(MediaStreamType type) const
{
  ZarnStreamPtr video, audio, subtitle;
  getSelectedStreams(video, audio, subtitle);
  switch (type)
  {
  case STREAM_VIDEO: return video;
  case STREAM_AUDIO: return audio;
  case STREAM_SUBTITLE: return subtitle;
  default: assert(!"getSelectedStream takes a video, audio or subtitle type"); return ZarnStreamPtr();
  }
}

ZarnStreamPtr ZarnPart::getStream(int streamID) const
{
  // -1 is also the default used below for a stream without a readable "id"; without this test,
  // asking for -1 would return such a stream.
  if (streamID == -1)
    return ZarnStreamPtr();
  for (const ZarnStreamPtr& stream : streams)
    if (stream && stream->get("id", -1) == streamID)
      return stream;
  return ZarnStreamPtr();
}

// Looks at every subtitle stream, selected or not.
bool ZarnPart::hasEmbeddedSubtitleStreams() const
{
  for (const ZarnStreamPtr& stream : streams)
    if (stream && stream->getType() == STREAM_SUBTITLE && stream->isEmbedded())
      return true;
  return false;
}

bool ZarnPart::hasSelectedSubtitleStream() const
{
  for (const ZarnStreamPtr& stream : streams)
    if (stream && stream->getType() == STREAM_SUBTITLE && stream->isSelected())
      return true;
  return false;
}

bool ZarnMedia::isIndirect() const
{
  return ReadsNonZero(*this, "indirect");
}

// Parts that are null or have no readable size add nothing, so 0 can also mean that no size is
// known.
int64_t ZarnMedia::getSize() const
{
  int64_t total = 0;
  for (const ZarnPartPtr& part : parts)
  {
    long long size = 0;
    if (part && part->get("size", size))
      total += size;
  }
  return total;
}

int64_t ZarnMedia::getTotalSize() const
{
  int64_t total = 0;
  for (const ZarnPartPtr& part : parts)
    if (part)
      total += part->getSize();
  return total;
}

int ZarnMedia::getPartIndex(const ZarnPartPtr& part) const
{
  for (size_t i = 0; i < parts.size(); ++i)
    if (parts[i] == part)
      return static_cast<int>(i);
  return -1;
}

// An exact width and height win. Otherwise the size is derived from the "videoResolution" text,
// and it stays cleared when that is missing or is neither "sd" nor a number.
void ZarnMedia::getResolution(MediaResolution& resolution) const
{
  resolution.clear();
  int width = 0, height = 0;
  const bool hasWidth = get("width", width);
  if (hasWidth && get("height", height))
  {
    resolution = MediaResolution(width, height);
    return;
  }

  std::string text;
  if (!get("videoResolution", text))
    return;
  if (EqualsNoCaseAscii(text, "sd"))
  {
    resolution = MediaResolution::Resolution320p;
    return;
  }
  int lines = 0;
  if (!safe_lexical_cast(text, lines))
    return;
  switch (lines)
  {
  case 360: resolution = MediaResolution(640, 360); break;
  case 480: resolution = MediaResolution(720, 480); break;
  case 720: resolution = MediaResolution(1280, 720); break;
  case 1080: resolution = MediaResolution(1920, 1080); break;
  // 64-bit and capped: a reply may claim any number of lines.
  default:
    // Other line counts are taken as 16:9: 576 lines give 576 * 16 / 9 = 1024, so 1024x576. The
    // listed cases are needed where this would differ, as 480 would give a width of 853 instead of
    // 720.
    resolution = MediaResolution(static_cast<int>(std::min<int64_t>(int64_t(lines) * 16 / 9, INT_MAX)), lines);
    break;
  }
  // A width without a height still replaces the derived one: width 1916 with "1080" gives
  // 1916x1080.
  if (hasWidth)
    resolution.x = width;
}
