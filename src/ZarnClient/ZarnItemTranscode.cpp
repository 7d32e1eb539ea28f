// The server paths that start, stop and keep alive a universal transcode of a
// remote item, and the path of a photo transcode. Arguments go through one
// QueryStringBuilder: in name order, empty values left out, names and values
// URL-encoded.
#include "ZarnClient/ZarnItem.h"

#include <cassert>
#include <climits>

#include "ClientProfile/MediaSettings.h"
#include "TranscodeKnowledge.h"
#include "ZarnClient/MediaResolution.h"
#include "ZarnClient/QueryStringBuilder.h"

namespace
{
// The arguments every start address has: where the server finds the item
// ("path"), the session, and no direct play (the server decides that).
QueryStringBuilder StartArguments(const ZarnItem& item, const std::string& key, const std::string& session,
                                  bool useAbsolutePath)
{
  QueryStringBuilder query;
  // The absolute form includes the host when a client is known, and false is passed for
  // accessToken. The other form is only the path, to be resolved by the server that receives the
  // request.
  query["path"] = useAbsolutePath ? item.makeAbsoluteUrl(key, false) : item.makeAbsolutePath(key);
  query["session"] = session;
  query["directPlay"] = "0";
  return query;
}

// The bases passed in hold no query part; whatever toString returns is appended directly.
std::string Address(const char* base, const QueryStringBuilder& query)
{
  return base + query.toString(true, true);
}
} // namespace

// Needs a "key" and settings. Null settings stop a debug build at the assert; with asserts
// compiled out they give an empty string, just as a missing "key" does, so callers must check for
// an empty address.
std::string ZarnItem::getVideoTranscodeAddress(const std::string& session, const MediaSettingsPtr& settings,
                                               int offsetSeconds, bool useAbsolutePath) const
{
  assert(settings);
  std::string key;
  if (!get("key", key) || !settings)
    return std::string();
  QueryStringBuilder query = StartArguments(*this, key, session, useAbsolutePath);
  query["directStream"] = settings->directStreamVideo ? "1" : "0";
  query["directStreamAudio"] = settings->directStreamAudio ? "1" : "0";
  // From here on an argument is sent only when its setting holds a real value. Each setting has
  // its own mark for "not set": MediaQualityLevel_Unknown, a resolution that is no actual one,
  // INT_MAX for the bitrate, and zero or less for the others.
  if (settings->videoQuality != MediaQualityLevel_Unknown)
    query["videoQuality"] = std::to_string(settings->videoQuality);
  if (settings->videoResolution.isActualResolution())
    query["videoResolution"] = settings->videoResolution.toString();
  if (settings->audioChannelCount > 0)
    query["audioChannelCount"] = std::to_string(settings->audioChannelCount);
  // Only INT_MAX leaves the bitrate out; a bitrate of 0 would be sent as "0".
  if (settings->videoBitrate != INT_MAX)
    query["videoBitrate"] = std::to_string(settings->videoBitrate);
  if (settings->subtitleSize > 0)
    query["subtitleSize"] = std::to_string(settings->subtitleSize);
  if (settings->audioBoost > 0)
    query["audioBoost"] = std::to_string(settings->audioBoost);
  // The offset is in whole seconds: 90 gives offset=90, while 0 or less sends nothing.
  if (offsetSeconds > 0)
    query["offset"] = std::to_string(offsetSeconds);
  return Address("/video/:/transcode/universal/start", query);
}

// Same preconditions and same empty result as getVideoTranscodeAddress. The quality, resolution,
// channel, subtitle and boost settings are not sent for music, and the limit is musicBitrate
// instead of videoBitrate.
std::string ZarnItem::getMusicTranscodeAddress(const std::string& session, const MediaSettingsPtr& settings,
                                               int offsetSeconds, bool useAbsolutePath) const
{
  assert(settings);
  std::string key;
  if (!get("key", key) || !settings)
    return std::string();
  QueryStringBuilder query = StartArguments(*this, key, session, useAbsolutePath);
  query["directStreamAudio"] = settings->directStreamAudio ? "1" : "0";
  if (settings->musicBitrate != INT_MAX)
    query["musicBitrate"] = std::to_string(settings->musicBitrate);
  if (offsetSeconds > 0)
    query["offset"] = std::to_string(offsetSeconds);
  return Address("/music/:/transcode/universal/start", query);
}

// Needs no item, only the session given to the start address; another value would not name the
// same transcode. The path lies under /video/ for music sessions as well, since nothing here tells
// the two apart.
std::string ZarnItem::GetStopTranscodeAddress(const std::string& session)
{
  QueryStringBuilder query;
  query["session"] = session;
  return Address("/video/:/transcode/universal/stop", query);
}

// Takes the same session as the start and stop addresses. Only the path is built; sending it, and
// how often, is up to the caller.
std::string ZarnItem::GetPingTranscodeAddress(const std::string& session)
{
  QueryStringBuilder query;
  query["session"] = session;
  return Address("/video/:/transcode/universal/ping", query);
}

// The resolution must be an actual one, because width and height are always sent. The picture's
// url travels as one argument value, so it is encoded as a whole and its own query cannot mix with
// this one.
std::string ZarnItem::GetPhotoTranscodeAddress(const MediaResolution& resolution,
                                               const std::string& transcodeContainer, const std::string& url,
                                               ChromaSubsampling chroma)
{
  assert(resolution.isActualResolution());
  QueryStringBuilder query;
  query["format"] = TranscodeKnowledge::TranslateContainer(transcodeContainer);
  query["url"] = url;
  query["width"] = std::to_string(resolution.x);
  query["height"] = std::to_string(resolution.y);
  // ChromaSubsampling_444 is expressed by leaving the argument out.
  if (chroma != ChromaSubsampling_444)
    query["chromaSubsampling"] = ToString(chroma);
  return Address("/photo/:/transcode", query);
}
