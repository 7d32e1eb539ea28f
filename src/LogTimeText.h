#pragma once
// The time at the head of every log line: the local time as
// "%b %d, %Y %H:%M:%S.%f" cut to milliseconds ("Dec 16, 2026 07:00:00.123"),
// the month's name in English whatever the locale.
//
// A walk logs a line per file it lists, tens of them within one millisecond:
// the text is made once per millisecond and handed out again to the lines
// after it, and the local conversion (localtime_r, which takes the C
// library's process-wide time-zone lock) runs once per second. One object per
// thread: no lock.

#include <sys/time.h>

#include <ctime>
#include <string_view>

class LogTimeText
{
public:
  // The text of the moment; it stays valid until the next call.
  std::string_view at(const timeval& moment);
  // The text of the current time.
  std::string_view now();

private:
  // The second whose text (up to the seconds) is in m_text, and the
  // millisecond written after it.
  time_t m_second = -1;
  int m_millisecond = -1;
  // "Mmm dd, yyyy hh:mm:ss" of the second, then ".mmm"; a year of more than
  // four digits makes it longer.
  char m_text[64] = {};
  std::size_t m_secondLength = 0;
};
