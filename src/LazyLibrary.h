#pragma once
// A set of shared libraries opened on the first call into them rather than
// when the program starts (see FFmpegLibraries.h for why). The files open in
// the order given, privately (RTLD_LOCAL), each after the ones it depends on.
//
// Threads: any; the files are opened once (std::call_once), and `onOpen` runs
// once, on the thread that opened them, before any function is handed out.
// A file that cannot be opened is an error of the installation: function()
// throws std::runtime_error naming the file and the loader's reason.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LazyLibrary
{
public:
  explicit LazyLibrary(std::vector<std::string> files, std::function<void(LazyLibrary&)> onOpen = {});
  // Waits for an opening begun by openAhead.
  ~LazyLibrary();
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // The named function of the file at this index; opens the files first.
  void* function(std::size_t file, const char* name);
  // Opens the files on a thread of its own (once; later calls do nothing), for
  // a caller that knows a first call comes soon. Opening holds the loader's
  // locks for as long as it takes, and every thread that starts meanwhile
  // waits for them: begun early, it is over before that call, or the threads
  // made for it, would wait. Nothing is reported here; a failure is the first
  // call's, as without it.
  void openAhead();
  // The named function once the files are open (from onOpen); null otherwise.
  void* find(std::size_t file, const char* name) const;
  bool loaded() const { return m_loaded.load(); }
  const std::string& fileName(std::size_t file) const { return m_files.at(file); }

private:
  void open();

  std::vector<std::string> m_files;
  std::function<void(LazyLibrary&)> m_onOpen;
  std::vector<void*> m_handles;
  std::once_flag m_openOnce;
  std::string m_error;
  std::atomic<bool> m_loaded{false};
  std::once_flag m_aheadOnce;
  std::thread m_ahead;
};

// The typed address of a function of a lazily opened library.
template <class Function>
Function LazyFunction(LazyLibrary& library, std::size_t file, const char* name)
{
  return reinterpret_cast<Function>(library.function(file, name));
}
