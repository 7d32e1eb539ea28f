// The "Media" element of the server's replies, and the names of video
// properties that browsing and filtering use.

#include <string>

#include <boost/locale/message.hpp>

#include "CommonStrings.h"
#include "HTTP/HttpRequest.h"
#include "Library/Database/Database.h"
#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/DbType.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "SerializationFormatter.h"
#include "UnicodeUtils.h"
#include "ZarnClient/MediaResolution.h"

namespace
{
// The aspect-ratio classes clients show. The upper bounds are the float
// constants the classes were defined with, widened to double, so that a
// ratio stored as exactly 1.72 still falls in the class below it.
double AspectRatioClass(double ratio)
{
  // Bounds are exclusive: 1.5 itself already gives 1.66, and 16:9, about 1.778, fails the 1.72
  // test but passes 1.815 and gives 1.78.
  if (ratio < 1.5)
    return 1.33;
  if (ratio < static_cast<double>(1.72f))
    return 1.66;
  if (ratio < static_cast<double>(1.815f))
    return 1.78;
  if (ratio < static_cast<double>(2.025f))
    return 1.85;
  if (ratio < static_cast<double>(2.275f))
    return 2.2;
  return 2.35;
}
} // namespace

// Attributes belong to the opening tag, so doSerialize has to finish before emitTagEnd; the parts
// then follow as child elements until the class end.
void MediaItem::serialize(const SerializationFormatterPtr& formatter)
{
  serializeClassStart(formatter, "Media");
  doSerialize(formatter);
  formatter->emitTagEnd();
  HttpRequest& req = formatter->getRequest();
  if (!req.excludesChildElement("Part") && !Database::GetConfig()->isEpg())
  {
    // The back reference is set before the list is written, so a part can reach this item while it
    // is serialized. Null parts are skipped.
    for (const MediaPartPtr& part : mediaParts)
      if (part)
        part->mediaItem = this;
    SerializeList(formatter, mediaParts);
  }
  formatter->emitFullClassEnd("Media");
}

// Writes attributes only, and leaves out those whose value is unset. The test for "unset" differs
// by field: -1 for ids, negative for duration, zero or less for bitrate.
void MediaItem::doSerialize(const SerializationFormatterPtr& formatter)
{
  HttpRequest& req = formatter->getRequest();

  if (id != -1)
    serializeAttribute(formatter, "id", id);
  if (duration >= 0)
    serializeAttribute(formatter, "duration", duration);
  if (bitrate > 0)
    serializeAttribute(formatter, "bitrate", SerializeBitrate(bitrate));
  // The stored size depends on the ratio too: without a positive ratio, width and height are not
  // sent even when they are known.
  if (displayAspectRatio > 0)
  {
    serializeAttribute(formatter, "width", width);
    serializeAttribute(formatter, "height", height);
    serializeFloatAttribute(formatter, "aspectRatio", AspectRatioClass(displayAspectRatio), 2);
  }
  if (audioChannels > 0)
    serializeAttribute(formatter, "audioChannels", audioChannels);

  if (!audioCodec.empty())
  {
    // The profile is added only when a flag image exists under the combined name: codec "dca" with
    // profile "ma" is sent as "dca-ma" if there is such an image, otherwise as "dca".
    std::string codec = audioCodec;
    const std::string profile = extraDataMap.get("ma", "audioProfile");
    if (!profile.empty())
    {
      const std::string nameWithProfile = StringFormat("%s-%s", audioCodec.c_str(), profile.c_str());
      if (checkMediaFlagExists(req, nameWithProfile))
        codec = nameWithProfile;
    }
    serializeAttribute(formatter, "audioCodec", codec);
  }
  if (!videoCodec.empty())
    serializeAttribute(formatter, "videoCodec", videoCodec);

  // One demuxer name covers a whole family of formats, so the first part's file name decides
  // between mp4 and mov. The shortened name is also what the playable test below compares.
  std::string theContainer = container;
  if (theContainer == "matroska,webm")
    theContainer = "mkv";
  else if (theContainer == "mov,mp4,m4a,3gp,3g2,mj2")
    theContainer = !mediaParts.empty() && mediaParts[0] && EndsWith(mediaParts[0]->file, ".mp4") ? "mp4" : "mov";
  if (!theContainer.empty())
    serializeAttribute(formatter, "container", theContainer);

  const std::string frameRate = FpsToVideoFrameRate(framesPerSecond);
  if (!frameRate.empty())
    serializeAttribute(formatter, "videoFrameRate", frameRate);
  if (optimizedForStreaming >= 0)
    serializeAttribute(formatter, "optimizedForStreaming", optimizedForStreaming);

  const std::string platform = req.getClientPlatform();
  // Only an explicit 0 in optimizedForStreaming rules this out; a negative, unknown value still
  // passes.
  if ((platform == "iOS" || platform == "Android") && theContainer == "mov" && videoCodec == "h264" &&
      (audioCodec == "aac" || audioCodec == "mp3") && audioChannels == 2 && optimizedForStreaming != 0 &&
      req.hasProtocol("http-mp4-streaming"))
    serializeAttribute(formatter, "playable", true);

  if (displayOffset > 0)
    serializeAttribute(formatter, "displayOffset", displayOffset);
  if (proxyType != ProxyType::Normal)
    serializeAttribute(formatter, "proxyType", static_cast<int>(proxyType));

  extraDataMap.serialize(formatter, "");

  if (!IsTmNull(deletedAt))
    serializeAttribute(formatter, "deletedAt", static_cast<long>(Database::ToTime(deletedAt, false)));
  if (!IsTmNull(beginsAt))
    serializeAttribute(formatter, "beginsAt", static_cast<long>(Database::ToTime(beginsAt, true)));
  if (!IsTmNull(endsAt))
    serializeAttribute(formatter, "endsAt", static_cast<long>(Database::ToTime(endsAt, true)));
  if (isOnAir())
    serializeAttribute(formatter, "onAir", true);
  if (channelId != -1)
    serializeAttribute(formatter, "channelID", channelId);
  // rfind with position 0 can match only at the start, which makes this a prefix test that does
  // not scan the rest of the key.
  if (!mediaParts.empty() && mediaParts[0] &&
      mediaParts[0]->extraDataMap.getWithDefault("at", "key", std::string()).rfind("/services/iva/", 0) == 0)
    serializeAttribute(formatter, "premium", true);
  if (emitTitles)
  {
    const std::string title = getTitle(req);
    if (!title.empty())
      serializeAttribute(formatter, "title", title);
  }
  // Stands in for the part list that serialize omits under the same condition. In EPG mode the
  // list is omitted as well, but no count is sent for it.
  if (req.excludesChildElement("Part"))
    serializeAttribute(formatter, "partCount", static_cast<unsigned>(mediaParts.size()));
}

// Proxy types other than Normal and Version get an empty title, which doSerialize then leaves out.
std::string MediaItem::getTitle(const HttpRequest& req) const
{
  if (proxyType == ProxyType::Normal)
    return boost::locale::translate("Original").str(req.locale);
  if (proxyType == ProxyType::Version)
    return extraDataMap.getWithDefault("sr", "target", std::string("Version"));
  return std::string();
}

bool MediaItem::checkMediaFlagExists(HttpRequest& req, const std::string& name)
{
  return req.mediaFlagImages.exists(name);
}

// The order matters because the 24p and PAL ranges overlap between 24 and 24.5: 24.2 is named 24p,
// while 25 falls through to PAL. Rates outside the ranges, such as 50, give an empty name.
std::string MediaItem::FpsToVideoFrameRate(double fps)
{
  if (fps > 23 && fps < 24.5)
    return "24p";
  if (fps > 29 && fps < 31)
    return "NTSC";
  if (fps > 59 && fps < 61)
    return "60p";
  if (fps > 24 && fps < 26)
    return "PAL";
  return std::string();
}

// Each rate returned lies inside the range that FpsToVideoFrameRate gives the same name, so a name
// survives the round trip: 24.97 is above 24.5 and comes back as PAL. Unknown names give 0, which
// maps back to an empty name.
double MediaItem::VideoFrameRateToFps(const std::string& videoFrameRate)
{
  if (videoFrameRate == "24p")
    return 23.976;
  if (videoFrameRate == "NTSC")
    return 29.97;
  if (videoFrameRate == "60p")
    return 59.94;
  if (videoFrameRate == "PAL")
    return 24.97;
  return 0;
}

std::string MediaItem::SizeToResolution(int width, int height)
{
  // An unknown size gets no class at all instead of being counted among the smallest.
  if (width <= 0 || height <= 0)
    return std::string();
  return MediaResolution(width, height).toResolutionString();
}
