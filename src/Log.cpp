#include "Log.h"

#include <pthread.h>
#include <sys/time.h>
#include <syslog.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "AppVersion.h"
#include "CommonFiles.h"
#include "CommonMachine.h"
#include "CommonTime.h"
#include "FatalSignals.h"
#include "LinuxPreferences.h"
#include "LogHeader.h"
#include "LogTail.h"
#include "LogTokens.h"
#include "Preferences.h"
#include "ServerEventManager.h"
#include "PathUtils.h"
#include "RunProblems.h"
#include "TerminalText.h"
#include "UnicodeUtils.h"

namespace
{
// How long the writer gathers lines after the first of a batch, and how many
// waiting lines wake it before that.
constexpr std::chrono::milliseconds kLogLinger(20);
constexpr std::size_t kLogWakeBatch = 256;

std::string FormatLogTime()
{
  struct timeval tv;
  gettimeofday(&tv, nullptr);

  // localtime_r takes glibc's process-wide time-zone lock, which serialised
  // every logging thread; the text of the current second is kept per thread.
  thread_local time_t t_second = -1;
  thread_local char t_secondText[48];
  if (tv.tv_sec != t_second)
  {
    struct tm local;
    localtime_r(&tv.tv_sec, &local);
    // "%b %d, %Y %H:%M:%S" with month names fixed in English: the process
    // never changes its C locale.
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    snprintf(t_secondText, sizeof(t_secondText), "%s %02d, %04d %02d:%02d:%02d", kMonths[local.tm_mon % 12],
             local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    t_second = tv.tv_sec;
  }

  // ".%f" cut to milliseconds.
  int ms = static_cast<int>(tv.tv_usec / 1000);
  std::string text(t_secondText);
  text += '.';
  text += static_cast<char>('0' + ms / 100);
  text += static_cast<char>('0' + ms / 10 % 10);
  text += static_cast<char>('0' + ms % 10);
  return text;
}

// A preference a line is decided by, at the moment it is logged. Reading the
// store for every line made every logging thread queue on its locks: the
// value is kept until the store counts a change. Before the store is made
// (the program makes it first thing; a test may never), the preference's
// default decides: making it for a line would bind it to whatever folder the
// environment names at that moment, and a line the store logs while it is
// being made would come back for it. Log::Out never fails towards its caller:
// when the definitions fail, the default decides too.
struct LogSwitch
{
  const char* key;
  bool fallback;
  // (the change count it was read at + 1) * 2, plus 1 when on; 0 unread.
  std::atomic<std::uint64_t> seen{0};

  bool value() noexcept
  {
    if (!LinuxPreferences::IsMade())
      return fallback;
    try
    {
      const Preferences& prefs = Preferences::Get();
      // The count is taken before the value: a change between the two only
      // makes the next line read the value again.
      const std::uint64_t stamp = (prefs.changeCount() + 1) * 2;
      const std::uint64_t known = seen.load(std::memory_order_acquire);
      if ((known & ~std::uint64_t(1)) == stamp)
        return (known & 1) != 0;
      const bool on = prefs.getBoolValue(key);
      seen.store(stamp | (on ? 1 : 0), std::memory_order_release);
      return on;
    }
    catch (const std::exception&)
    {
      return fallback;
    }
  }
};

LogSwitch g_logDebug{"logDebug", true};
LogSwitch g_logVerbose{"LogVerbose", false};
LogSwitch g_logTokens{"logTokens", false};
} // namespace

thread_id GetThreadID()
{
  return reinterpret_cast<thread_id>(pthread_self());
}

// The networked log's connection; the service object only owns the socket.
// The asio objects are made only when networked logging is switched on: a
// socket's service opens epoll and event descriptors in every process that
// merely logs.
struct Log::Papertrail
{
  std::unique_ptr<boost::asio::io_context> ioService;
  std::unique_ptr<boost::asio::ip::udp::socket> socket;
  boost::asio::ip::udp::endpoint endpoint;
  std::string host;
  unsigned short port = 0;
};

Log::Log() : m_maxFileSize(5242880), m_papertrail(new Papertrail), m_tail(new LogTail)
{
  if (SysLogEnabled())
    openlog("ZarnMediaServer", 0, LOG_USER);
}

Log::~Log() = default;

Log*& Log::GetSingletonPointerRef()
{
  static Log* s_log = nullptr;
  return s_log;
}

Log* Log::CreateSingletonStatic()
{
  GetSingletonPointerRef() = new Log();
  return GetSingletonPointerRef();
}

Log* Log::GetSingleton()
{
  static std::once_flag s_once;
  std::call_once(s_once, [] { CreateSingletonStatic(); });
  return GetSingletonPointerRef();
}

Log* Log::Get()
{
  return GetSingleton();
}

std::string Log::LogLevelName(LogLevel level)
{
  switch (level)
  {
  case LOG_LEVEL_ERROR: return "ERROR";
  case LOG_LEVEL_WARNING: return "WARN";
  case LOG_LEVEL_INFO: return "INFO";
  case LOG_LEVEL_DEBUG: return "DEBUG";
  case LOG_LEVEL_VERBOSE: return "VERBOSE";
  }
  return "?";
}

void Log::Out(LogLevel level, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  VOut(level, format, args);
  va_end(args);
}

void Log::VOut(LogLevel level, const char* format, va_list args)
{
  // Decided here, not when the writer reaches the line (see Log.h); a line
  // dropped now is not even formatted.
  if ((level == LOG_LEVEL_DEBUG && !DebugEnabled()) || (level == LOG_LEVEL_VERBOSE && !VerboseEnabled()))
    return;

  Log* log = Get();
  auto item = std::make_shared<LogItem>();
  item->level = level;
  item->threadId = GetThreadID();
  item->time = FormatLogTime();
  char text[kLogMessageSize];
  const int length = vsnprintf(text, sizeof(text), format, args);
  if (length > 0)
  {
    if (!g_logTokens.value())
      MaskTokens(text);
    item->msg.assign(text, std::min(static_cast<std::size_t>(length), sizeof(text) - 1));
  }

  if (!log->writeIfWriterThread(item))
    log->enqueue(item);
}

void Log::FatalError(const char* format, ...)
{
  char message[kLogMessageSize];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof(message), format, args);
  va_end(args);

  Out(LOG_LEVEL_ERROR, "FATAL ERROR: %s", message);
  throw std::runtime_error(message);
}

void Log::enqueue(const LogItemPtr& item)
{
  const std::string prefix = FormatLinePrefix(item->threadId, item->level);
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_shuttingDown)
      return;
    item->sequence = m_tail->record(item->time, prefix.c_str(), item->msg);
    m_logQueue.push_back(item);
    // A writer that is busy will find the line without a wake-up, and one
    // that lingers for more lines is woken only when a whole batch waits:
    // sparing the futex calls keeps busy callers off the kernel.
    wake = !m_hasWriterThread || (m_writerWaiting && m_logQueue.size() == 1) ||
           (m_writerLingering && m_logQueue.size() == kLogWakeBatch);
  }
  if (wake)
    m_queueCond.notify_one();
}

std::vector<LogItemPtr> Log::queuedItems() const
{
  std::lock_guard<std::mutex> lock(m_queueMutex);
  return std::vector<LogItemPtr>(m_logQueue.begin(), m_logQueue.end());
}

// ---------------------------------------------------------------------------
// Writer

void Log::Initialize(const std::string& logName)
{
  assert(!logName.empty());
  Get()->initialize(logName);
}

void Log::initialize(const std::string& logName)
{
  if (logName.empty())
    return;
  std::lock_guard<std::mutex> lock(m_logInitOnceMutex);
  if (!m_logName.empty())
  {
    assert(m_logName == logName);
    return;
  }
  m_logName = logName;
  // Statics are destroyed in the reverse order of their creation, atexit
  // handlers included: creating the preference store first makes it outlive
  // the handler that stops the writer, which reads it (and every line logged
  // meanwhile reads it too).
  Preferences::Get();
  std::atexit(&Log::StopAtExit);
  FatalSignals::Install(&Log::WriteOutAtCrash);
  // The first file is opened here, before the writer starts, so that a log
  // that cannot be written is told on the caller's thread, ahead of whatever
  // the run says next, rather than at some point of the writer's.
  if (!SysLogEnabled())
    openCurrentFile();
  m_logThread.reset(new std::thread([this] { outputWorker(); }));
}

void Log::WriteOutAtCrash() noexcept
{
  // The singleton's pointer is set once and never cleared; before it exists
  // nothing was logged.
  Log* log = GetSingletonPointerRef();
  if (log)
    log->m_tail->writeOut(log->m_hasWriterThread.load() && log->m_writerThreadId.load() == GetThreadID());
}

void Log::StopAtExit()
{
  // The last lines of a run (often the reason it ended) are still queued.
  Log* log = Get();
  log->flush(std::chrono::seconds(5));
  log->shutdown(std::chrono::seconds(2));
}

bool Log::Flush(std::chrono::milliseconds timeout)
{
  return Get()->flush(timeout);
}

bool Log::flush(std::chrono::milliseconds timeout)
{
  {
    std::lock_guard<std::mutex> lock(m_logInitOnceMutex);
    if (m_logName.empty())
      return false;
  }
  if (m_writerThreadId.load() == GetThreadID())
    return false;
  std::unique_lock<std::mutex> lock(m_queueMutex);
  ++m_flushWaiters;
  if (m_writerLingering)
    m_queueCond.notify_all();
  bool settled = m_idleCond.wait_for(lock, timeout, [this] {
    return m_writerEnded || (m_hasWriterThread && m_logQueue.empty() && !m_busy);
  });
  --m_flushWaiters;
  return settled && !m_writerEnded;
}

void Log::Shutdown(std::chrono::milliseconds timeout)
{
  Get()->shutdown(timeout);
}

void Log::shutdown(std::chrono::milliseconds timeout)
{
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_shuttingDown = true;
  }
  // The lines still queued are dropped: a crash from now on writes none.
  m_tail->setDescriptor(-1);
  m_queueCond.notify_all();

  std::lock_guard<std::mutex> initLock(m_logInitOnceMutex);
  if (!m_logThread || m_writerThreadId.load() == GetThreadID())
    return;

  std::unique_lock<std::mutex> lock(m_queueMutex);
  bool ended = m_idleCond.wait_for(lock, timeout, [this] { return m_writerEnded; });
  lock.unlock();
  // A writer stuck in a write (a hung network file system) is left behind
  // rather than hanging the caller; the singleton it uses is never destroyed.
  if (ended)
    m_logThread->join();
  else
    m_logThread->detach();
  m_logThread.reset();
}

bool Log::DebugEnabled()
{
  return g_logDebug.value();
}

bool Log::VerboseEnabled()
{
  return g_logVerbose.value();
}

bool Log::LogLevelEnabled(LogLevel level)
{
  switch (level)
  {
  case LOG_LEVEL_ERROR:
  case LOG_LEVEL_WARNING:
  case LOG_LEVEL_INFO: return true;
  case LOG_LEVEL_DEBUG: return DebugEnabled();
  case LOG_LEVEL_VERBOSE: return VerboseEnabled();
  }
  return false;
}

std::string Log::GetLogPath()
{
  return GetZarnLogPath();
}

boost::filesystem::path Log::getLogPath(std::size_t index) const
{
  assert(!m_logName.empty());
  std::string name = m_logName + ".log";
  if (index > 0)
  {
    char buffer[64];
    snprintf(buffer, sizeof(buffer), ".%zu.log", index);
    name = m_logName + buffer;
  }
  return pathify(GetLogPath() + name, false);
}

void Log::RotateLogs()
{
  Get()->forceRotateLogs();
}

void Log::forceRotateLogs()
{
  m_bytesWritten = m_maxFileSize + 1;
  // This line also wakes the writer, which rotates right after handling it.
  Out(LOG_LEVEL_DEBUG, "Log rotation requested.");
}

bool Log::writeIfWriterThread(const LogItemPtr& item)
{
  if (!m_hasWriterThread.load() || m_writerThreadId.load() != GetThreadID())
    return false;
  logItem(item);
  return true;
}

void Log::outputWorker()
{
  // Known before the first line, so that the header and whatever the writer
  // logs itself are written at once instead of queuing behind older lines.
  {
    // Busy until the first file and its header are written, so that a Flush
    // right after Initialize waits for them.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_busy = true;
  }
  m_writerThreadId = GetThreadID();
  m_hasWriterThread = true;

  try
  {
    // The first file was opened by Initialize.
    if (!SysLogEnabled())
      startFile();
  }
  catch (const std::exception& e)
  {
    TerminalText::Line(stderr, std::string("Log: error starting the log file: ") + e.what());
  }
  markIdle();

  while (!m_shuttingDown)
  {
    // Nothing may escape the writer thread: an exception there would end the
    // whole process, and the log must never do that.
    try
    {
      dequeueAndLog();
      if (!m_shuttingDown && m_bytesWritten >= m_maxFileSize)
        rotate();
    }
    catch (const std::exception& e)
    {
      TerminalText::Line(stderr, std::string("Log: error writing the log: ") + e.what());
    }
    markIdle();
  }

  std::lock_guard<std::mutex> lock(m_queueMutex);
  m_writerEnded = true;
  m_idleCond.notify_all();
}

void Log::markIdle()
{
  std::lock_guard<std::mutex> lock(m_queueMutex);
  m_busy = false;
  if (m_logQueue.empty())
    m_idleCond.notify_all();
}

void Log::dequeueAndLog()
{
  std::deque<LogItemPtr> batch;
  {
    std::unique_lock<std::mutex> lock(m_queueMutex);
    m_writerWaiting = true;
    m_queueCond.wait(lock, [this] { return !m_logQueue.empty() || m_shuttingDown; });
    m_writerWaiting = false;
    if (m_logQueue.empty())
      return;
    // More lines usually follow the first: they are gathered for a moment
    // and written together (the time of each line is taken when it is
    // logged, not when it is written).
    m_writerLingering = true;
    m_queueCond.wait_for(lock, kLogLinger, [this] {
      return m_logQueue.size() >= kLogWakeBatch || m_flushWaiters > 0 || m_shuttingDown;
    });
    m_writerLingering = false;
    batch.swap(m_logQueue);
    m_busy = true;
  }
  // Queued lines all carry a number, in the queue's order.
  const std::uint64_t last = batch.back()->sequence;
  if (!m_tail->claim(last))
    return; // a crash is writing them

  // Everything queued is written in one go and flushed once: a busy caller's
  // lines would otherwise cost the writer a lock and a write call each.
  {
    AutoResetBoolean deferring(m_deferFlush);
    for (const LogItemPtr& item : batch)
    {
      logItem(item);
      if (!m_shuttingDown && m_bytesWritten >= m_maxFileSize)
      {
        try
        {
          rotate();
        }
        catch (const std::exception& e)
        {
          TerminalText::Line(stderr, std::string("Log: error writing the log: ") + e.what());
        }
      }
    }
  }
  if (m_logFile && fflush(m_logFile) != 0)
    noteWriteFailure(errno);
  m_tail->written(last);
}

void Log::logItem(const LogItemPtr& item)
{
  // A line logged by something the writer calls while writing another line
  // would recurse; it is dropped.
  if (m_writing)
    return;
  AutoResetBoolean writing(m_writing);
  std::lock_guard<std::recursive_mutex> lock(m_mutex);

  sendToPapertrail(item->level, item->msg);
  if (SendToSyslog(item->level, item->msg))
    return;
  writeToFile(*item, FormatLinePrefix(item->threadId, item->level).c_str());
}

std::string FormatLinePrefix(thread_id threadId, LogLevel level)
{
  char prefix[128];
  snprintf(prefix, sizeof(prefix), " [%p] %s - ", threadId, Log::LogLevelName(level).c_str());
  return prefix;
}

void Log::writeToFile(const LogItem& item, const char* prefix)
{
  if (!m_logFile)
    return;

  std::size_t messageLength = item.msg.size();
  std::size_t prefixLength = strlen(prefix);
  std::size_t written = fwrite(item.time.data(), 1, item.time.size(), m_logFile);
  written += fwrite(prefix, 1, prefixLength, m_logFile);
  written += fwrite(item.msg.data(), 1, messageLength, m_logFile);
  std::size_t expected = item.time.size() + prefixLength + messageLength;
  if (messageLength == 0 || item.msg[messageLength - 1] != '\n')
  {
    written += fwrite("\n", 1, 1, m_logFile);
    ++expected;
  }
  if (written < expected || (!m_deferFlush && fflush(m_logFile) != 0))
    noteWriteFailure(errno);
  m_bytesWritten += written;
}

void Log::noteWriteFailure(int err)
{
  // A full disk fails every line after it: tell the run's summary, which
  // reaches the user on standard error, since the log cannot.
  clearerr(m_logFile);
  if (m_writeFailureNoted)
    return;
  m_writeFailureNoted = true;
  try
  {
    RunProblems::NoteIfDiskFull(err, getLogPath(0).string());
  }
  catch (const std::exception&) // the log path is unknown: the summary names no file
  {
    RunProblems::NoteIfDiskFull(err, "the log file");
  }
}

namespace
{
// A value a user typed into the preference file must not turn a rotation
// into millions of renames on the writer thread.
const int kMaxLogNumFiles = 1000;
} // namespace

void Log::rotate()
{
  if (SysLogEnabled())
    return;

  if (m_logFile)
  {
    m_tail->setDescriptor(-1);
    fclose(m_logFile);
    m_logFile = nullptr;
  }
  openCurrentFile();
  startFile();
}

void Log::startFile()
{
  // The header lines are logged on the writer thread outside the writing of
  // another line, so they are written at once: the first lines of the file.
  PrintLogHeader();
  ServerEventManager::Get().notifyLogRotated();
}

namespace
{
// Why a folder of the log's path could not be made.
std::string FolderReason(const boost::filesystem::filesystem_error& e)
{
  boost::system::error_code ec;
  const boost::filesystem::path& folder = e.path1();
  if (!folder.empty() && boost::filesystem::exists(folder, ec) && !boost::filesystem::is_directory(folder, ec))
    return "it is a file, not a folder";
  return e.code().message();
}
} // namespace

void Log::openCurrentFile()
{
  // The log folder may be unusable (a file where the folder should be, no
  // permission) and the name impossible (a suffix with a "/" in it, or too
  // long): that is caught here so that logging carries on without a file,
  // the run with it, and a later RotateLogs can try again.
  m_bytesWritten = 0;
  try
  {
    int count = Preferences::Get().getIntValue("LogNumFiles");
    std::size_t keep = count > 0 ? static_cast<std::size_t>(std::min(count, kMaxLogNumFiles)) : 0;

    DeleteFile(getLogPath(keep), true);
    for (std::size_t i = keep; i-- > 0;)
      MoveFile(getLogPath(i), getLogPath(i + 1), true);

    boost::filesystem::path current = getLogPath(0);
    m_logFile = safe_fopen(current, "wb", false);
    m_writeFailureNoted = false;
    if (m_logFile && !m_shuttingDown)
      m_tail->setDescriptor(fileno(m_logFile));
    if (!m_logFile)
    {
      const int err = errno;
      tellNoFile(current.string() + " (" + strerror(err) + ")");
    }
  }
  catch (const boost::filesystem::filesystem_error& e)
  {
    m_logFile = nullptr;
    tellNoFile(e.path1().string() + " (" + FolderReason(e) + ")");
  }
  catch (const std::exception& e)
  {
    m_logFile = nullptr;
    tellNoFile(std::string("its folder (") + e.what() + ")");
  }
  m_hasFile = m_logFile != nullptr;
}

void Log::tellNoFile(const std::string& where)
{
  // The log is the program's diary, not its work: the run goes on without
  // it, and the user hears of it once, however often a rotation fails again.
  if (m_noFileTold)
    return;
  m_noFileTold = true;
  TerminalText::Line(stderr, "Warning: the log cannot be written to " + where + "; this run keeps no log.");
  std::fflush(stderr);
}

bool Log::WritesFile()
{
  return Get()->m_hasFile.load();
}

// ---------------------------------------------------------------------------
// System log

namespace
{
void DefaultSysLogSink(int priority, const char* message)
{
  syslog(priority, "%s", message);
}

std::atomic<SysLogSink> g_sysLogSink{&DefaultSysLogSink};
} // namespace

bool SysLogEnabled()
{
  return getenv("ZARN_MEDIA_SERVER_USE_SYSLOG") != nullptr;
}

int SysLogPriority(LogLevel level)
{
  switch (level)
  {
  case LOG_LEVEL_ERROR: return LOG_ERR;
  case LOG_LEVEL_WARNING: return LOG_WARNING;
  case LOG_LEVEL_INFO: return LOG_INFO;
  default: return LOG_DEBUG;
  }
}

bool SendToSyslog(LogLevel level, const std::string& message)
{
  if (!SysLogEnabled())
    return false;
  g_sysLogSink.load()(SysLogPriority(level), message.c_str());
  return true;
}

void SetSysLogSink(SysLogSink sink)
{
  g_sysLogSink = sink ? sink : &DefaultSysLogSink;
}

// ---------------------------------------------------------------------------
// Networked logging

int PapertrailPriority(LogLevel level)
{
  // Facility 16 (local use 0) times 8, plus a syslog severity; VERBOSE is
  // debug too, as 8 is no severity and 136 would read as local1.emerg.
  switch (level)
  {
  case LOG_LEVEL_ERROR: return 128 + 0;
  case LOG_LEVEL_WARNING: return 128 + 4;
  case LOG_LEVEL_INFO: return 128 + 6;
  case LOG_LEVEL_DEBUG:
  case LOG_LEVEL_VERBOSE: return 128 + 7;
  }
  return 128;
}

std::string FormatPapertrailDatagram(LogLevel level, const std::string& logName,
                                     const std::string& user, const std::string& message, time_t now)
{
  struct tm local;
  CommonTime::ToTm(local, now);
  char timeText[64];
  if (strftime(timeText, sizeof(timeText), "%b %d %H:%M:%S", &local) == 0)
    timeText[0] = '\0';

  std::string name;
  for (char c : logName)
    if (c != ' ')
      name += c;

  std::string datagram = "<" + std::to_string(PapertrailPriority(level)) + ">" + timeText + " x " +
                         name + ": [" + user + "] " + message;
  const std::size_t kMaxDatagram = 1024;
  if (datagram.size() > kMaxDatagram)
    datagram.resize(kMaxDatagram);
  return datagram;
}

void Log::SetPapertrailEndpoint(const std::string& host, unsigned short port)
{
  Log* log = Get();
  std::lock_guard<std::recursive_mutex> lock(log->m_mutex);
  log->m_papertrail->host = host;
  log->m_papertrail->port = port;
}

bool Log::EnablePapertrail(int minutes)
{
  return Get()->enablePapertrail(minutes);
}

bool Log::enablePapertrail(int minutes)
{
  if (Preferences::Get().getStringValue("ZarnOnlineMail").empty())
    return false;

  Out(LOG_LEVEL_DEBUG, "Enabling networked logging for %d minutes.", minutes);

  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_papertrailDisableAt != 0)
    return true;

  m_papertrailDisableAt = time(nullptr) + static_cast<time_t>(minutes) * 60;
  try
  {
    using boost::asio::ip::udp;
    if (m_papertrail->host.empty())
      throw std::runtime_error("no networked log endpoint is configured");
    if (!m_papertrail->ioService)
      m_papertrail->ioService.reset(new boost::asio::io_context);
    udp::resolver resolver(*m_papertrail->ioService);
    // Not address_configured: it ignores loopback, so a host whose only
    // address is 127.0.0.1 could never reach an endpoint on that address.
    auto results = resolver.resolve(udp::v4(), m_papertrail->host, std::to_string(m_papertrail->port),
                                    udp::resolver::numeric_service);
    if (results.empty())
      throw std::runtime_error("no address for " + m_papertrail->host);
    m_papertrail->endpoint = *results.begin();
    m_papertrail->socket.reset(new udp::socket(*m_papertrail->ioService));
    m_papertrail->socket->open(udp::v4());
    Out(LOG_LEVEL_DEBUG, "Zarn Media Server v%s (%s %s)", GetAppVersion(), GetMachinePlatform().c_str(),
        GetMachinePlatformVersion().c_str());
  }
  catch (const std::exception& e)
  {
    Out(LOG_LEVEL_ERROR, "Error enabling networked logging: %s.", e.what());
  }
  return true;
}

void Log::sendToPapertrail(LogLevel level, const std::string& message)
{
  if (m_papertrailDisableAt == 0)
    return;

  time_t now = time(nullptr);
  if (now > m_papertrailDisableAt)
  {
    m_papertrailDisableAt = 0;
    m_papertrail->socket.reset();
    Out(LOG_LEVEL_DEBUG, "Time is up, disabling networked logging.");
    return;
  }

  if (!m_papertrail->socket || !m_papertrail->socket->is_open())
    return;
  std::string user = Preferences::Get().getStringValue("ZarnOnlineUsername");
  std::string datagram = FormatPapertrailDatagram(level, m_logName, user, message, now);
  boost::system::error_code ignored;
  m_papertrail->socket->send_to(boost::asio::buffer(datagram), m_papertrail->endpoint, 0, ignored);
}
