#pragma once
// FFmpeg's libraries are opened on the first call into them, not when the
// program starts. Debian's builds of them pull in some 150 shared libraries
// (every codec, hardware and network library FFmpeg can use): loading and
// relocating those took most of the start-up of every run, and most runs (an
// unchanged re-scan, a listing, adding a section) never open a media file.
//
// The program calls FFmpeg's functions by their own names; the definitions it
// links (FFmpegFunctions.cpp) look the real function up here once and call it.
// The libraries are opened privately (RTLD_LOCAL), so FFmpeg's calls among
// themselves never pass through these definitions.
//
// Threads: any; the libraries are opened once (std::call_once). A library that
// cannot be opened is an error of the installation: the call that needed it
// throws std::runtime_error naming the library and the loader's reason.

#include <cstdarg>
#include <string>

class FFmpegLibraries
{
public:
  enum Library
  {
    Util,
    Codec,
    Format,
    Scale,
    LibraryCount
  };

  // The address of the named function of the library, opening the libraries
  // first when they are not open yet. Throws when either step fails.
  static void* Function(Library library, const char* name);
  // Opens the libraries on a thread of their own, for a run that will call
  // into FFmpeg soon (it has media to analyse): loading some 150 libraries
  // then no longer holds up the first call, nor the threads made for the
  // analysis (LazyLibrary::openAhead).
  static void OpenAhead();
  // Whether the libraries are open (a call into FFmpeg was made).
  static bool Loaded();
  // The file name the library is opened by ("libavformat.so.59": the major
  // version the program was built against).
  static std::string FileName(Library library);

  // FFmpeg's log switches, which the program sets at start-up: kept until the
  // libraries open and handed to them then, so that setting them opens nothing.
  typedef void (*LogCallback)(void*, int, const char*, va_list);
  static void SetLogLevel(int level);
  static int LogLevel();
  static void SetLogCallback(LogCallback callback);
};

// The typed address of a function of FFmpeg.
template <class Function>
Function FFmpegFunction(FFmpegLibraries::Library library, const char* name)
{
  return reinterpret_cast<Function>(FFmpegLibraries::Function(library, name));
}
