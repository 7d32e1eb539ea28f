#pragma once
// The process-wide log, seen from its callers.
//
// Any thread may log: Log::Out formats the line (time, thread, message) on the
// calling thread into a LogItem and pushes it onto one FIFO queue; it never
// touches a file and never waits for the disk. One writer thread, started by
// Log::Initialize, drains the queue in order. Lines logged before the writer
// exists stay queued and are written after the first file's header.

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum LogLevel : int32_t
{
  LOG_LEVEL_ERROR = 0,
  LOG_LEVEL_WARNING = 1,
  LOG_LEVEL_INFO = 2,
  LOG_LEVEL_DEBUG = 3,
  LOG_LEVEL_VERBOSE = 4
};

typedef void* thread_id;

// The calling thread's pthread_self(), printed with "%p".
thread_id GetThreadID();

constexpr std::size_t kLogMessageSize = 4096;

struct LogItem
{
  LogLevel level = LOG_LEVEL_INFO;
  thread_id threadId = nullptr;
  char msg[kLogMessageSize] = {0};
  std::string time;
};
typedef std::shared_ptr<LogItem> LogItemPtr;

class Log
{
public:
  static Log* Get();

  static void Out(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
  static void VOut(LogLevel level, const char* format, va_list args);
  [[noreturn]] static void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static std::string LogLevelName(LogLevel level);

  // Pushes a line at the back of the queue; dropped once the writer has shut down.
  void enqueue(const LogItemPtr& item);

  // A copy of the lines still waiting in the queue, oldest first. Before
  // Log::Initialize that is every line logged so far (tests read it).
  std::vector<LogItemPtr> queuedItems() const;

private:
  Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  static Log* GetSingleton();
  static Log* CreateSingletonStatic();
  static Log*& GetSingletonPointerRef();

  // Writer side (the log writer). Returns true when the item was written
  // synchronously because the caller is the writer thread itself.
  bool writeIfWriterThread(const LogItemPtr& item);

  friend class LogWriterAccess;

  std::mutex m_logInitOnceMutex;
  std::string m_logName;
  FILE* m_logFile = nullptr;
  std::recursive_mutex m_mutex;
  std::atomic<bool> m_hasWriterThread{false};
  std::atomic<std::size_t> m_writerThreadId{0};
  mutable std::mutex m_queueMutex;
  std::condition_variable m_queueCond;
  std::deque<LogItemPtr> m_logQueue;
  bool m_writing = false;
  time_t m_papertrailDisableAt = 0;
  std::size_t m_bytesWritten = 0;
  std::size_t m_maxFileSize = 0;
  std::atomic<bool> m_shuttingDown{false};
};
