/*
 * Turns a log call into a queued LogItem: Out passes its arguments to VOut, which stamps level,
 * thread and time, formats the text and enqueues the item unless writeIfWriterThread has dealt
 * with it. The queue and its shutdown check share m_queueMutex, and the one Log object is created
 * on first use.
 */
#include "Log.h"

#include <pthread.h>
#include <sys/time.h>

#include <cstdio>
#include <stdexcept>

namespace
{
std::string FormatLogTime()
{
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm local;
  time_t seconds = tv.tv_sec;
  localtime_r(&seconds, &local);

  // "%b %d, %Y %H:%M:%S.%f" cut to milliseconds. Month names are fixed in
  // English: the process never changes its C locale.
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buffer[64];
  // tm_mon counts from 0 and tm_year from 1900. The microseconds are cut, not rounded: 987654
  // prints as 987.
  snprintf(buffer, sizeof(buffer), "%s %02d, %04d %02d:%02d:%02d.%03d", kMonths[local.tm_mon % 12],
           local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
           static_cast<int>(tv.tv_usec / 1000));
  return buffer;
}
} // namespace

thread_id GetThreadID()
{
  return reinterpret_cast<thread_id>(pthread_self());
}

Log::Log() : m_maxFileSize(5242880) {}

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
  // Threads that log first at the same moment wait here until one of them has built the object, so
  // the pointer read below is set.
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
  Log* log = Get();
  auto item = std::make_shared<LogItem>();
  item->level = level;
  item->threadId = GetThreadID();
  item->time = FormatLogTime();
  // A longer message is cut to 4095 characters and its terminating zero.
  vsnprintf(item->msg, sizeof(item->msg), format, args);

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

  // The finished text goes through "%s", so a percent sign in it isn't read as a format again. The
  // exception carries the text without the prefix.
  Out(LOG_LEVEL_ERROR, "FATAL ERROR: %s", message);
  throw std::runtime_error(message);
}

void Log::enqueue(const LogItemPtr& item)
{
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_shuttingDown)
      return;
    m_logQueue.push_back(item);
  }
  // Notified after the lock is released, so a woken thread needn't wait for this one to let go of
  // it.
  m_queueCond.notify_one();
}

std::vector<LogItemPtr> Log::queuedItems() const
{
  std::lock_guard<std::mutex> lock(m_queueMutex);
  // Copies the pointers only: the items themselves are shared with the queue.
  return std::vector<LogItemPtr>(m_logQueue.begin(), m_logQueue.end());
}

bool Log::writeIfWriterThread(const LogItemPtr&)
{
  // The writer thread arrives with the log writer; until then every line queues.
  return false;
}
