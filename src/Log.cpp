#include "Log.h"

#include <pthread.h>
#include <signal.h>
#include <syslog.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/filesystem/path.hpp>

#include "AppVersion.h"
#include "CommonMachine.h"
#include "CommonTime.h"
#include "FatalSignals.h"
#include "LinuxPreferences.h"
#include "LogHeader.h"
#include "LogTimeText.h"
#include "LogTokens.h"
#include "PathUtils.h"
#include "Preferences.h"
#include "ServerEventManager.h"
#include "TerminalText.h"

namespace
{
void DefaultSysLogSink(int priority, const char* message)
{
  syslog(priority, "%s", message);
}

std::atomic<SysLogSink> g_sysLogSink{&DefaultSysLogSink};

// How long the writer gathers lines after the first of a batch.
constexpr std::chrono::milliseconds kLogLinger(20);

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

// The number of the last line this thread handed in.
thread_local std::uint64_t t_lastLine = 0;

// The text between a line's time and its message, " [thread] LEVEL - ", made
// once per thread and level.
std::string_view LinePrefix(LogLevel level)
{
  thread_local char t_thread[32] = {};
  thread_local std::size_t t_threadLength = 0;
  if (t_threadLength == 0)
  {
    const int length = snprintf(t_thread, sizeof(t_thread), "%p", GetThreadID());
    t_threadLength = length > 0 ? std::min(static_cast<std::size_t>(length), sizeof(t_thread) - 1) : 0;
  }
  constexpr int kLevels = LOG_LEVEL_VERBOSE + 1;
  thread_local char t_prefixes[kLevels + 1][64] = {};
  thread_local std::size_t t_lengths[kLevels + 1] = {};
  // Every level out of range prints as "?": one slot for all of them.
  const int slot = level >= 0 && level < kLevels ? level : kLevels;
  if (t_lengths[slot] == 0)
  {
    const int length = snprintf(t_prefixes[slot], sizeof(t_prefixes[slot]), " [%.*s] %s - ",
                                static_cast<int>(t_threadLength), t_thread, Log::LogLevelName(level).c_str());
    t_lengths[slot] = length > 0 ? std::min(static_cast<std::size_t>(length), sizeof(t_prefixes[slot]) - 1) : 0;
  }
  return std::string_view(t_prefixes[slot], t_lengths[slot]);
}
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

Log::Log() : m_scratch(new char[LogQueue::kLineBytes]), m_papertrail(new Papertrail)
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

  char text[kLogMessageSize];
  const int length = vsnprintf(text, sizeof(text), format, args);
  std::size_t size = 0;
  if (length > 0)
  {
    if (!g_logTokens.value())
      MaskTokens(text);
    size = std::min(static_cast<std::size_t>(length), sizeof(text) - 1);
  }
  Get()->hand(level, std::string_view(text, size));
}

void Log::hand(LogLevel level, std::string_view message)
{
  // The time is taken when the line is logged, not when it is written.
  thread_local LogTimeText t_time;
  const std::string_view time = t_time.now();
  const std::string_view prefix = LinePrefix(level);
  if (onWriterThread())
  {
    writeOwnLine(level, time, prefix, message);
    return;
  }
  if (const std::uint64_t number = m_queue.push(level, time, prefix, message))
    t_lastLine = number;
}

bool Log::onWriterThread() const
{
  return m_hasWriterThread.load() && m_writerThreadId.load() == GetThreadID();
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

std::vector<LogItemPtr> Log::queuedItems() const
{
  std::vector<LogItemPtr> items;
  for (const LogQueue::WaitingLine& line : m_queue.waiting())
  {
    auto item = std::make_shared<LogItem>();
    item->level = static_cast<LogLevel>(line.level);
    item->msg = line.text.substr(line.messageOffset, line.messageLength);
    const std::string head = line.text.substr(0, line.messageOffset);
    const std::size_t thread = head.find(" [");
    item->time = head.substr(0, thread);
    void* id = nullptr;
    if (thread != std::string::npos && sscanf(head.c_str() + thread, " [%p]", &id) == 1)
      item->threadId = id;
    items.push_back(std::move(item));
  }
  return items;
}

std::uint64_t Log::LastLineOfThisThread()
{
  return t_lastLine;
}

LogLineFile Log::FileHolding(std::uint64_t line)
{
  Log* log = Get();
  {
    std::lock_guard<std::mutex> lock(log->m_logInitOnceMutex);
    if (log->m_logName.empty())
      return LogLineFile();
  }
  if (SysLogEnabled())
    return LogLineFile();
  return log->m_file.holding(line);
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
  m_file.setName(logName);
  // Statics are destroyed in the reverse order of their creation, atexit
  // handlers included: creating the preference store first makes it outlive
  // the handler that stops the writer, which reads it (and every line logged
  // meanwhile reads it too).
  Preferences::Get();
  std::atexit(&Log::StopAtExit);
  FatalSignals::Install(&Log::WriteOutAtSignal);
  // From here on lines go to the ring, after the ones that waited for it.
  m_queue.open();
  // The first file is opened here, before the writer starts, so that a log
  // that cannot be written is told on the caller's thread, ahead of whatever
  // the run says next, rather than at some point of the writer's.
  if (!SysLogEnabled())
  {
    m_file.open(1);
    m_queue.setDescriptor(m_file.descriptor());
  }
  m_logThread.reset(new std::thread([this] { outputWorker(); }));
}

void Log::WriteOutAtSignal() noexcept
{
  // The singleton's pointer is set once and never cleared; before it exists
  // nothing was logged.
  Log* log = GetSingletonPointerRef();
  if (log)
    log->m_queue.writeOut(log->onWriterThread());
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
  const std::uint64_t target = m_queue.handedIn();
  m_queue.hurry();
  bool settled = false;
  {
    std::unique_lock<std::mutex> lock(m_handledMutex);
    settled = m_handledCond.wait_for(
      lock, timeout, [&] { return m_writerEnded || (m_writerReady && m_handled >= target); });
    settled = settled && !m_writerEnded;
  }
  m_queue.calm();
  return settled;
}

void Log::Shutdown(std::chrono::milliseconds timeout)
{
  Get()->shutdown(timeout);
}

void Log::shutdown(std::chrono::milliseconds timeout)
{
  // The lines still queued are dropped: a crash from now on writes none.
  m_queue.close();
  m_queue.setDescriptor(-1);

  std::lock_guard<std::mutex> initLock(m_logInitOnceMutex);
  if (!m_logThread || m_writerThreadId.load() == GetThreadID())
    return;

  std::unique_lock<std::mutex> lock(m_handledMutex);
  bool ended = m_handledCond.wait_for(lock, timeout, [this] { return m_writerEnded; });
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

boost::filesystem::path Log::getLogPath(std::size_t index) const
{
  assert(!m_logName.empty());
  return m_file.path(index);
}

bool Log::WritesFile()
{
  return Get()->m_file.isOpen();
}

void Log::RotateLogs()
{
  Get()->m_file.requestRotation();
  // This line also wakes the writer, which rotates right after handling it.
  Out(LOG_LEVEL_DEBUG, "Log rotation requested.");
}

void Log::outputWorker()
{
  // Known before the first line, so that the header and whatever the writer
  // logs itself are written at once instead of queuing behind older lines.
  m_writerThreadId = GetThreadID();
  m_hasWriterThread = true;
  // A signal that stops the run (Ctrl-C) goes to another thread: its handler
  // has the lines not yet in the file written, and a writer stopped in the
  // middle of a batch would have that batch written twice.
  sigset_t stopping;
  sigemptyset(&stopping);
  for (int signal : {SIGINT, SIGTERM, SIGHUP})
    sigaddset(&stopping, signal);
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);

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
  markHandled(0);

  while (!m_queue.closed())
  {
    // Nothing may escape the writer thread: an exception there would end the
    // whole process, and the log must never do that.
    try
    {
      m_queue.waitForLines(kLogLinger);
      writeBatch();
    }
    catch (const std::exception& e)
    {
      TerminalText::Line(stderr, std::string("Log: error writing the log: ") + e.what());
    }
  }

  std::lock_guard<std::mutex> lock(m_handledMutex);
  m_writerEnded = true;
  m_handledCond.notify_all();
}

void Log::markHandled(std::uint64_t upTo)
{
  std::lock_guard<std::mutex> lock(m_handledMutex);
  m_writerReady = true;
  m_handled = std::max(m_handled, upTo);
  m_handledCond.notify_all();
}

void Log::writeBatch()
{
  LogQueue::Batch batch;
  if (!m_queue.take(batch))
    return; // nothing new, or a crash is writing them

  const bool toSyslog = SysLogEnabled();
  LogQueue::Line last;
  bool wrote = false;
  // A line whose writing fails (a rotation's header, the networked log) is
  // told and the batch goes on: a batch left unfinished would keep its room
  // in the ring, and every thread that logs would wait for it for good.
  bool done = false;
  while (!done)
  {
    try
    {
      writeLines(batch, last, wrote, toSyslog);
      done = true;
    }
    catch (const std::exception& e)
    {
      TerminalText::Line(stderr, std::string("Log: error writing the log: ") + e.what());
    }
  }
  m_file.flush();
  if (batch.at == batch.to)
  {
    m_queue.finish(batch);
    markHandled(batch.to);
  }
}

void Log::writeLines(LogQueue::Batch& batch, LogQueue::Line& last, bool& wrote, bool toSyslog)
{
  LogQueue::Line line;
  while (m_queue.next(batch, line, m_scratch.get()))
  {
    // The file is told to hold the lines before this one only once it does:
    // a crash writes the rest.
    if (wrote && !m_file.hasRoomFor(line.text.size()))
    {
      m_file.flush();
      m_queue.written(last);
    }
    writeLine(line.level, line.text, line.message(), toSyslog);
    wrote = true;
    last = line;
    if (!toSyslog && m_file.full() && !m_queue.closed())
    {
      // The line that reaches the limit stays in the old file.
      m_file.flush();
      m_queue.written(line);
      rotate(line.end + 1);
    }
  }
}

void Log::writeLine(int level, std::string_view text, std::string_view message, bool toSyslog)
{
  AutoResetBoolean writing(m_writing);
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  sendToPapertrail(static_cast<LogLevel>(level), message);
  if (toSyslog)
    g_sysLogSink.load()(SysLogPriority(static_cast<LogLevel>(level)), std::string(message).c_str());
  else
    m_file.append(text);
}

void Log::writeOwnLine(LogLevel level, std::string_view time, std::string_view prefix, std::string_view message)
{
  // A line logged by something the writer calls while writing another line
  // would recurse; it is dropped.
  if (m_writing)
    return;
  std::string text;
  text.reserve(time.size() + prefix.size() + message.size() + 1);
  text.append(time).append(prefix).append(message);
  if (message.empty() || message.back() != '\n')
    text += '\n';
  writeLine(level, text, std::string_view(text).substr(time.size() + prefix.size(), message.size()), SysLogEnabled());
}

void Log::rotate(std::uint64_t firstLine)
{
  m_queue.setDescriptor(-1);
  m_file.close();
  m_file.open(firstLine);
  if (m_file.isOpen() && !m_queue.closed())
    m_queue.setDescriptor(m_file.descriptor());
  startFile();
}

void Log::startFile()
{
  // The header lines are logged on the writer thread outside the writing of
  // another line, so they are written at once: the first lines of the file.
  PrintLogHeader();
  m_file.flush();
  ServerEventManager::Get().notifyLogRotated();
}

// ---------------------------------------------------------------------------
// System log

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

void Log::sendToPapertrail(LogLevel level, std::string_view message)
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
  std::string datagram = FormatPapertrailDatagram(level, m_logName, user, std::string(message), now);
  boost::system::error_code ignored;
  m_papertrail->socket->send_to(boost::asio::buffer(datagram), m_papertrail->endpoint, 0, ignored);
}
