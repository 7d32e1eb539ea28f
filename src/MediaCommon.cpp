#include "MediaCommon.h"

#include <cstdio>

extern "C"
{
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include "FfmpegFileScope.h"
#include "Log.h"

namespace
{
LogLevel LogLevelForFfmpeg(int level)
{
  switch (level)
  {
  case AV_LOG_WARNING: return LOG_LEVEL_WARNING;
  case AV_LOG_INFO: return LOG_LEVEL_INFO;
  case AV_LOG_VERBOSE: return LOG_LEVEL_VERBOSE;
  case AV_LOG_DEBUG: return LOG_LEVEL_DEBUG;
  default: return LOG_LEVEL_ERROR;
  }
}
} // namespace

void MediaCommon::Initialize()
{
  av_log_set_callback(&MediaCommon::HandleFfmpegLog);
  // The log's switches, read once: later changes do not reach FFmpeg in this run.
  av_log_set_level(FfmpegLogLevel(Log::DebugEnabled(), Log::VerboseEnabled()));
  // FFmpeg 5 registers its formats and codecs by itself; there is no
  // registration call left to make.
}

int MediaCommon::FfmpegLogLevel(bool debugEnabled, bool verboseEnabled)
{
  if (debugEnabled)
    return AV_LOG_DEBUG;
  if (verboseEnabled)
    return AV_LOG_VERBOSE;
  return AV_LOG_INFO;
}

void MediaCommon::HandleFfmpegLog(void* /*avcl*/, int level, const char* fmt, va_list vl)
{
  // Dropped before formatting: decoders log a great deal at debug level.
  if (level > av_log_get_level())
    return;

  char message[kLogMessageSize];
  vsnprintf(message, sizeof(message), fmt, vl);
  // FFmpeg's lines carry their own line feeds; the text goes on unchanged.
  const LogLevel logLevel = LogLevelForFfmpeg(level);
  Log::Out(logLevel, "[FFMPEG] - %s", message);
  FfmpegFileScope::Count(logLevel);
}

std::string MediaCommon::ChannelLayoutToString(uint64_t channelLayout)
{
  AVChannelLayout layout;
  if (av_channel_layout_from_mask(&layout, channelLayout) < 0)
  {
    // An empty mask names no channel: describe it as FFmpeg describes a
    // layout of no known channels.
    layout = AVChannelLayout();
    layout.order = AV_CHANNEL_ORDER_UNSPEC;
    layout.nb_channels = 0;
  }
  char buffer[256] = {0};
  av_channel_layout_describe(&layout, buffer, sizeof(buffer));
  av_channel_layout_uninit(&layout);

  // Unnamed layouts read "3 channels (FL+FR+TC)": keep the list. Named ones
  // such as "5.1(side)" open their parenthesis before the ninth character.
  const std::string description(buffer);
  const std::size_t open = description.find('(', 8);
  if (open == std::string::npos)
    return description;
  const std::size_t close = description.find(')', open);
  if (close == std::string::npos)
    return description;
  return description.substr(open + 1, close - open - 1);
}

std::string err2str(int errnum)
{
  char buffer[64] = {0};
  av_strerror(errnum, buffer, sizeof(buffer));
  return buffer;
}
