#pragma once
// Names the file behind FFmpeg's messages. FFmpeg logs without saying which
// input it was reading ("File ended prematurely"), and analyses run on
// several threads at once, so a damaged file could not be found from its
// log lines. While a scope lives on a thread, the warnings and errors FFmpeg
// logs on that thread are counted; when the scope ends after any, one more
// line, at the worst level seen, names the file they came from.
//
// Scopes nest: only the outermost one counts and names. Everything is per
// thread; nothing is shared. Decoders run on the calling thread here (no
// frame threads), so their messages are counted too.

#include <string>

#include "Log.h"

class FfmpegFileScope
{
public:
  explicit FfmpegFileScope(const std::string& file);
  ~FfmpegFileScope();
  FfmpegFileScope(const FfmpegFileScope&) = delete;
  FfmpegFileScope& operator=(const FfmpegFileScope&) = delete;

  // Called by the log bridge for every FFmpeg message it passes on.
  static void Count(LogLevel level);

private:
  bool m_outermost;
};
