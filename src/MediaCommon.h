#pragma once
// Process-wide start-up of the FFmpeg libraries and the bridge that carries
// FFmpeg's messages into the log.

#include <cstdarg>
#include <cstdint>
#include <string>

class MediaCommon
{
public:
  // Installs the log bridge and sets FFmpeg's log level from the log's
  // switches as they are now; main calls it once, after the log has started.
  static void Initialize();

  // FFmpeg's log callback; FFmpeg may call it from any of its threads.
  static void HandleFfmpegLog(void* avcl, int level, const char* fmt, va_list vl);

  // The FFmpeg level for the log's switches: debug, else verbose, else info.
  static int FfmpegLogLevel(bool debugEnabled, bool verboseEnabled);

  // FFmpeg's name of a channel layout given as a channel mask ("stereo",
  // "5.1(side)"); for a layout without a name, the bare channel list ("FL+FR+TC").
  static std::string ChannelLayoutToString(uint64_t channelLayout);
};

// FFmpeg's description of an error code (at most 63 characters).
std::string err2str(int errnum);
