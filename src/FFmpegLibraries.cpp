/*
 * Opens FFmpeg's four libraries on demand through one shared LazyLibrary and finds functions in
 * them by name. Log settings made earlier are kept in globals and replayed by ApplyLogSwitches
 * when the libraries open; later ones go straight to FFmpeg. g_logLock orders the two, so no
 * setting falls between them.
 */
#include "FFmpegLibraries.h"

#include <mutex>
#include <stdexcept>

extern "C"
{
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/log.h>
#include <libavutil/version.h>
#include <libswscale/version.h>
}

#include "LazyLibrary.h"

namespace
{
// The log switches set before the libraries opened, handed to them when they
// open; guarded by g_logLock, under which g_logApplied is also set.
std::mutex g_logLock;
// FFmpeg's own default, so LogLevel reports the same value before and after opening if nobody sets
// one.
int g_logLevel = AV_LOG_INFO;
bool g_logLevelSet = false;
FFmpegLibraries::LogCallback g_logCallback = nullptr;
std::atomic<bool> g_logApplied{false};
void (*g_setLogLevel)(int) = nullptr;
int (*g_getLogLevel)() = nullptr;
void (*g_setLogCallback)(FFmpegLibraries::LogCallback) = nullptr;

template <class Function>
void Resolve(const LazyLibrary& library, Function& function, const char* name)
{
  function = reinterpret_cast<Function>(library.find(FFmpegLibraries::Util, name));
  if (!function)
    throw std::runtime_error(std::string("FFmpeg's libavutil has no function ") + name);
}

void ApplyLogSwitches(LazyLibrary& library)
{
  std::lock_guard<std::mutex> lock(g_logLock);
  Resolve(library, g_setLogLevel, "av_log_set_level");
  Resolve(library, g_getLogLevel, "av_log_get_level");
  Resolve(library, g_setLogCallback, "av_log_set_callback");
  if (g_logCallback)
    g_setLogCallback(g_logCallback);
  // Without an explicit setting FFmpeg's level is left alone.
  if (g_logLevelSet)
    g_setLogLevel(g_logLevel);
  // Set last: LogLevel reads this flag without the lock and then calls g_getLogLevel, which must
  // be resolved by then.
  g_logApplied = true;
}

// In the order they open: each after the ones it depends on.
LazyLibrary& Libraries()
{
  // The entries follow the order of enum Library, whose values are used to pick a library; keep
  // both in step. Being a local static, the object is built on first use.
  static LazyLibrary libraries(
    {FFmpegLibraries::FileName(FFmpegLibraries::Util), FFmpegLibraries::FileName(FFmpegLibraries::Codec),
     FFmpegLibraries::FileName(FFmpegLibraries::Format), FFmpegLibraries::FileName(FFmpegLibraries::Scale)},
    ApplyLogSwitches);
  return libraries;
}
} // namespace

std::string FFmpegLibraries::FileName(Library library)
{
  switch (library)
  {
  case Util: return "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR);
  case Codec: return "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR);
  case Format: return "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR);
  case Scale: return "libswscale.so." + std::to_string(LIBSWSCALE_VERSION_MAJOR);
  case LibraryCount: break;
  }
  throw std::invalid_argument("no such FFmpeg library");
}

void FFmpegLibraries::OpenAhead()
{
  Libraries().openAhead();
}

bool FFmpegLibraries::Loaded()
{
  return Libraries().loaded();
}

void* FFmpegLibraries::Function(Library library, const char* name)
{
  return Libraries().function(library, name);
}

void FFmpegLibraries::SetLogLevel(int level)
{
  std::lock_guard<std::mutex> lock(g_logLock);
  g_logLevel = level;
  g_logLevelSet = true;
  if (g_logApplied)
    g_setLogLevel(level);
}

int FFmpegLibraries::LogLevel()
{
  // Read for every line FFmpeg logs: no lock once the libraries are open.
  if (g_logApplied)
    return g_getLogLevel();
  // Checked again under the lock, as the libraries may have opened since the first test.
  std::lock_guard<std::mutex> lock(g_logLock);
  return g_logApplied ? g_getLogLevel() : g_logLevel;
}

void FFmpegLibraries::SetLogCallback(LogCallback callback)
{
  std::lock_guard<std::mutex> lock(g_logLock);
  g_logCallback = callback;
  if (g_logApplied)
    g_setLogCallback(callback);
}
