/*
 * Tallies into one thread-local record: the outermost scope's constructor opens it, Count adds to
 * it while it is open, and the destructor logs the total and resets it.
 */
#include "FfmpegFileScope.h"

namespace
{
struct ThreadScope
{
  bool active = false;
  std::string file;
  int messages = 0;
  LogLevel worst = LOG_LEVEL_WARNING;
};

thread_local ThreadScope t_scope;

bool IsWorse(LogLevel a, LogLevel b)
{
  // ERROR is the lowest value of the scale: the most severe.
  return static_cast<int>(a) < static_cast<int>(b);
}
} // namespace

// The initialiser reads the flag before the body sets it, so a nested scope stores false here and
// does nothing at either end.
FfmpegFileScope::FfmpegFileScope(const std::string& file) : m_outermost(!t_scope.active)
{
  if (!m_outermost)
    return;
  t_scope.active = true;
  t_scope.file = file;
  t_scope.messages = 0;
  t_scope.worst = LOG_LEVEL_WARNING;
}

FfmpegFileScope::~FfmpegFileScope()
{
  if (!m_outermost)
    return;
  if (t_scope.messages > 0)
    Log::Out(t_scope.worst, "[MI] The %d FFmpeg message%s above came from reading %s", t_scope.messages,
             t_scope.messages == 1 ? "" : "s", t_scope.file.c_str());
  t_scope = ThreadScope();
}

void FfmpegFileScope::Count(LogLevel level)
{
  if (!t_scope.active || (level != LOG_LEVEL_ERROR && level != LOG_LEVEL_WARNING))
    return;
  ++t_scope.messages;
  if (IsWorse(level, t_scope.worst))
    t_scope.worst = level;
}
