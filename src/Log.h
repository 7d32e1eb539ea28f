#pragma once
// The process-wide log.
//
// Any thread may log: Log::Out decides on the calling thread, with the
// preferences as they are at that moment, whether a DEBUG or VERBOSE line is
// kept and whether account tokens are masked, formats the line (time, thread,
// message) and hands it to the queue (LogQueue); it never touches a file,
// takes no lock and allocates nothing once the writer runs. The writer may
// reach a line well after a preference changed: deciding then would drop a
// line logged while its level was on, or write a token logged while masking
// was on.
//
// One writer thread, started by Log::Initialize, takes the lines in the
// order they were handed in and writes them, in large writes, to the current
// log file (LogFile, rotated at 5 MiB) or, with ZARN_MEDIA_SERVER_USE_SYSLOG
// set, to the system log. Lines logged before the writer exists wait and are
// written after the first file's header. Initialize opens that first file on
// the caller's thread; a folder or file that cannot be written leaves the run
// without a file (said once on standard error), never stops it. A fatal
// signal, or a signal that stops the run, still writes the lines logged
// before it that the writer had not written yet (LogQueue, FatalSignals).
//
// Each line handed in has a number: FileHolding tells, once the writer has
// handled it, which file holds it now.
//
// Lock order: m_mutex (the writer's recursive line lock) before
// m_handledMutex, never the reverse.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "LogFile.h"
#include "LogQueue.h"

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

// A line waiting for the writer to start, as Log::queuedItems copies it out.
struct LogItem
{
  LogLevel level = LOG_LEVEL_INFO;
  thread_id threadId = nullptr;
  // At most kLogMessageSize - 1 bytes.
  std::string msg;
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

  // Whether the log is written to a file now: not when its folder or file
  // cannot be written (said once on standard error, "Warning: the log cannot
  // be written to ...; this run keeps no log.", and the run goes on), nor in
  // syslog mode.
  static bool WritesFile();
  // The current file (index 0) or an older one ("<name>.<index>.log").
  boost::filesystem::path getLogPath(std::size_t index) const;

  // The number of the last line the calling thread handed in, 0 before
  // its first (or when the log dropped it).
  static std::uint64_t LastLineOfThisThread();
  // Which file holds the line of that number now; Nowhere in syslog mode or
  // before Initialize. Call it once the writer has handled the line (Flush).
  static LogLineFile FileHolding(std::uint64_t line);

  // Makes the writer rotate right after the next line it handles.
  static void RotateLogs();

  // Networked logging: forwards every written line as a UDP datagram to the
  // endpoint set with SetPapertrailEndpoint, for the given minutes. Refused
  // (false) while "ZarnOnlineMail" is empty. Nothing is sent anywhere unless
  // both an endpoint is set and this is called.
  static bool EnablePapertrail(int minutes);
  static void SetPapertrailEndpoint(const std::string& host, unsigned short port);

  // The lines logged before Log::Initialize, oldest first (tests read them);
  // none once the writer runs.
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
  // Run by a signal handler: async-signal-safe.
  static void WriteOutAtSignal() noexcept;
  bool flush(std::chrono::milliseconds timeout);
  void shutdown(std::chrono::milliseconds timeout);
  bool enablePapertrail(int minutes);
  // Hands a formatted message in: to the queue, or written at once when the
  // writer logs it itself.
  void hand(LogLevel level, std::string_view message);
  bool onWriterThread() const;

  // Writer side: everything below runs on the writer thread only.
  void outputWorker();
  // Writes every line queued so far.
  void writeBatch();
  // Writes the batch's lines from where it stands to its end.
  void writeLines(LogQueue::Batch& batch, LogQueue::Line& last, bool& wrote, bool toSyslog);
  // A line the writer logs itself (the header, a component it calls): written
  // at once, unless it comes while another line is being written.
  void writeOwnLine(LogLevel level, std::string_view time, std::string_view prefix, std::string_view message);
  void writeLine(int level, std::string_view text, std::string_view message, bool toSyslog);
  // A fresh file, to which the queue's lines from firstLine on go.
  void rotate(std::uint64_t firstLine);
  // The header lines and the rotation notice of a file just opened.
  void startFile();
  // The writer has handled the queue's lines up to this position.
  void markHandled(std::uint64_t upTo);
  void sendToPapertrail(LogLevel level, std::string_view message);

  struct Papertrail;

  std::mutex m_logInitOnceMutex;
  std::string m_logName;
  LogQueue m_queue;
  LogFile m_file;
  std::recursive_mutex m_mutex;
  std::unique_ptr<std::thread> m_logThread;
  std::atomic<bool> m_hasWriterThread{false};
  std::atomic<thread_id> m_writerThreadId{nullptr};
  // What the writer has handled, for Flush: the queue's position, whether the
  // first file's header is written, and whether the writer has ended.
  std::mutex m_handledMutex;
  std::condition_variable m_handledCond;
  std::uint64_t m_handled = 0;
  bool m_writerReady = false;
  bool m_writerEnded = false;
  // Set while the writer writes a line: a line logged meanwhile by something
  // it calls is dropped.
  bool m_writing = false;
  // A line that runs over the ring's end is put together here.
  std::unique_ptr<char[]> m_scratch;
  time_t m_papertrailDisableAt = 0;
  std::unique_ptr<Papertrail> m_papertrail;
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
// Where syslog mode delivers each message alone; syslog(3) unless replaced (tests replace it,
// as a machine without /dev/log would swallow the lines).
typedef void (*SysLogSink)(int priority, const char* message);
void SetSysLogSink(SysLogSink sink);

// The networked-log datagram of one line: "<priority>time x name: [user] message",
// at most 1024 bytes.
int PapertrailPriority(LogLevel level);
std::string FormatPapertrailDatagram(LogLevel level, const std::string& logName,
                                     const std::string& user, const std::string& message, time_t now);
