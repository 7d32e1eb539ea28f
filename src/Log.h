#pragma once
// The process-wide log.
//
// Any thread may log: Log::Out decides on the calling thread, with the
// preferences as they are at that moment, whether a DEBUG or VERBOSE line is
// kept and whether account tokens are masked, formats the line (time, thread,
// message) into a LogItem and pushes it onto one FIFO queue; it never touches
// a file and never waits for the disk. The writer may reach a line well after
// a preference changed: deciding then would drop a line logged while its
// level was on, or write a token logged while masking was on.
//
// One writer thread, started by Log::Initialize, drains the queue in order
// and writes to the current log file (rotated at 5 MiB) or, with
// ZARN_MEDIA_SERVER_USE_SYSLOG set, to the system log. Lines logged before the
// writer exists stay queued and are written after the first file's header.
// Initialize opens that first file on the caller's thread; a folder or file
// that cannot be written leaves the run without a file (said once on standard
// error), never stops it. A fatal signal still writes the lines logged
// before it that the writer had not written yet (LogTail, FatalSignals).
//
// Lock order: m_mutex (the writer's recursive line lock) before m_queueMutex,
// never the reverse.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LogTail;

namespace boost
{
namespace filesystem
{
class path;
}
} // namespace boost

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
  // At most kLogMessageSize - 1 bytes. Kept at its own length: a scan logs
  // tens of thousands of lines, and a buffer of the largest size in every
  // queued line was megabytes of memory to fault in and hand between threads.
  std::string msg;
  std::string time;
  // The line's place in the queue's order (LogTail), from 1 on; 0 for a
  // line the writer logs itself, which is written at once.
  std::uint64_t sequence = 0;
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

  // Starts the writer thread under this name (the file is "<name>.log"). The
  // name must not be empty; later calls with the same name do nothing. At
  // normal process exit the lines still queued are written (bounded wait) and
  // the writer is stopped before the statics it reads are destroyed.
  static void Initialize(const std::string& logName);
  // Waits until every line queued so far has been handled (written or
  // dropped) and any rotation it caused is done, or until the timeout.
  // Returns false on timeout, before Initialize, after Shutdown, and when
  // called on the writer thread itself (which would wait for itself).
  static bool Flush(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Stops the writer after the line it is writing; lines still queued and
  // lines logged afterwards are dropped, the file stays open. Waits at most
  // the timeout for the writer to end. The scanner itself never calls it.
  static void Shutdown(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  static bool DebugEnabled();
  static bool VerboseEnabled();
  static bool LogLevelEnabled(LogLevel level);

  // The log folder; throws the file-system error when it cannot be made.
  static std::string GetLogPath();
  // Whether the log is written to a file now: not when its folder or file
  // cannot be written (said once on standard error, "Warning: the log cannot
  // be written to ...; this run keeps no log.", and the run goes on), nor in
  // syslog mode.
  static bool WritesFile();
  // The current file (index 0) or an older one ("<name>.<index>.log").
  boost::filesystem::path getLogPath(std::size_t index) const;

  // Makes the writer rotate right after the next line it handles.
  static void RotateLogs();

  // Networked logging: forwards every written line as a UDP datagram to the
  // endpoint set with SetPapertrailEndpoint, for the given minutes. Refused
  // (false) while "ZarnOnlineMail" is empty. Nothing is sent anywhere unless
  // both an endpoint is set and this is called.
  static bool EnablePapertrail(int minutes);
  static void SetPapertrailEndpoint(const std::string& host, unsigned short port);

  // Pushes a line at the back of the queue; dropped once the writer has shut down.
  void enqueue(const LogItemPtr& item);

  // A copy of the lines still waiting in the queue, oldest first. Before
  // Log::Initialize that is every line logged so far (tests read it).
  std::vector<LogItemPtr> queuedItems() const;

private:
  Log();
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  static Log* GetSingleton();
  static Log* CreateSingletonStatic();
  static Log*& GetSingletonPointerRef();

  void initialize(const std::string& logName);
  static void StopAtExit();
  // Run by a fatal-signal handler: async-signal-safe.
  static void WriteOutAtCrash() noexcept;
  bool flush(std::chrono::milliseconds timeout);
  void shutdown(std::chrono::milliseconds timeout);
  void forceRotateLogs();
  bool enablePapertrail(int minutes);

  // Writer side: everything below runs on the writer thread only.
  // Returns true when the item was written synchronously because the caller
  // is the writer thread itself.
  bool writeIfWriterThread(const LogItemPtr& item);
  void outputWorker();
  void dequeueAndLog();
  void logItem(const LogItemPtr& item);
  void writeToFile(const LogItem& item, const char* prefix);
  // After a failed write or flush of the file (errno err).
  void noteWriteFailure(int err);
  void rotate();
  void openCurrentFile();
  // The header lines and the rotation notice of a file just opened.
  void startFile();
  // Says once on standard error that the run keeps no log, and where it
  // could not be written (a path and the reason in brackets).
  void tellNoFile(const std::string& where);
  void sendToPapertrail(LogLevel level, const std::string& message);
  void markIdle();

  struct Papertrail;

  std::mutex m_logInitOnceMutex;
  std::string m_logName;
  FILE* m_logFile = nullptr;
  std::recursive_mutex m_mutex;
  std::unique_ptr<std::thread> m_logThread;
  std::atomic<bool> m_hasWriterThread{false};
  std::atomic<thread_id> m_writerThreadId{nullptr};
  mutable std::mutex m_queueMutex;
  std::condition_variable m_queueCond;
  std::deque<LogItemPtr> m_logQueue;
  // Guarded by m_queueMutex: the writer holds an item taken from the queue
  // (or is rotating after it), so the queue being empty is not yet "drained".
  bool m_busy = false;
  // The writer waits for a first line (m_writerWaiting), then lingers a
  // moment for more (m_writerLingering) so that a busy program wakes it once
  // per batch of lines rather than once per line.
  bool m_writerWaiting = false;
  bool m_writerLingering = false;
  // Callers inside Flush: the writer stops lingering for them.
  int m_flushWaiters = 0;
  bool m_writerEnded = false;
  std::condition_variable m_idleCond;
  bool m_writing = false;
  // Set while the writer works through a batch: one flush at its end.
  bool m_deferFlush = false;
  // A failed write of the current file was noted: the lines after it fail
  // alike and say nothing new.
  bool m_writeFailureNoted = false;
  // Whether the current file is open (read by other threads), and whether
  // the run was told that it has none.
  std::atomic<bool> m_hasFile{false};
  bool m_noFileTold = false;
  time_t m_papertrailDisableAt = 0;
  std::atomic<std::size_t> m_bytesWritten{0};
  std::size_t m_maxFileSize = 0;
  std::atomic<bool> m_shuttingDown{false};
  std::unique_ptr<Papertrail> m_papertrail;
  // The queued lines again, for a crash to write.
  std::unique_ptr<LogTail> m_tail;
};

// Sets a bool for the life of a scope (the writer's re-entry guard).
class AutoResetBoolean
{
public:
  explicit AutoResetBoolean(bool& b) : m_b(b) { m_b = true; }
  ~AutoResetBoolean() { m_b = false; }
  AutoResetBoolean(const AutoResetBoolean&) = delete;
  AutoResetBoolean& operator=(const AutoResetBoolean&) = delete;

private:
  bool& m_b;
};

// Whether ZARN_MEDIA_SERVER_USE_SYSLOG is present (any value, even empty).
bool SysLogEnabled();
// The system-log priority of a level: LOG_ERR, LOG_WARNING, LOG_INFO, else LOG_DEBUG.
int SysLogPriority(LogLevel level);
// In syslog mode hands the message alone to the system log and returns true.
bool SendToSyslog(LogLevel level, const std::string& message);
// Where SendToSyslog delivers; syslog(3) unless replaced (tests replace it,
// as a machine without /dev/log would swallow the lines).
typedef void (*SysLogSink)(int priority, const char* message);
void SetSysLogSink(SysLogSink sink);

// The text between a line's time and its message: " [thread] LEVEL - ".
std::string FormatLinePrefix(thread_id threadId, LogLevel level);

// The networked-log datagram of one line: "<priority>time x name: [user] message",
// at most 1024 bytes.
int PapertrailPriority(LogLevel level);
std::string FormatPapertrailDatagram(LogLevel level, const std::string& logName,
                                     const std::string& user, const std::string& message, time_t now);
