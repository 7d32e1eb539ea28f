/*
 * Turns a time into the text that heads a log line, redoing only the part that changed since the
 * last call. at() rebuilds the date and seconds when the second changes, then patches the
 * milliseconds behind them, and now() feeds it the current time.
 */
#include "LogTimeText.h"

#include <algorithm>
#include <cstdio>

#include "CommonTime.h"

std::string_view LogTimeText::at(const timeval& moment)
{
  if (moment.tv_sec != m_second)
  {
    struct tm local;
    CommonTime::ToTm(local, moment.tv_sec);
    // The process never changes its C locale, but the names are fixed here
    // all the same: the log reads alike on every machine.
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int length = snprintf(m_text, sizeof(m_text) - 4, "%s %02d, %04d %02d:%02d:%02d",
                                kMonths[(local.tm_mon % 12 + 12) % 12], local.tm_mday, local.tm_year + 1900,
                                local.tm_hour, local.tm_min, local.tm_sec);
    // When the text is cut, snprintf returns the length it wanted, so the length is held to 59 of
    // the 64 bytes; four more for ".mmm" still leave the closing zero.
    m_secondLength = length < 0 ? 0 : std::min(static_cast<std::size_t>(length), sizeof(m_text) - 5);
    m_second = moment.tv_sec;
    // No real millisecond equals -1, so the digits are written again behind the new second.
    m_millisecond = -1;
  }
  const int millisecond = static_cast<int>(moment.tv_usec / 1000);
  if (millisecond != m_millisecond)
  {
    char* digits = m_text + m_secondLength;
    digits[0] = '.';
    digits[1] = static_cast<char>('0' + millisecond / 100 % 10);
    digits[2] = static_cast<char>('0' + millisecond / 10 % 10);
    digits[3] = static_cast<char>('0' + millisecond % 10);
    m_millisecond = millisecond;
  }
  return std::string_view(m_text, m_secondLength + 4);
}

std::string_view LogTimeText::now()
{
  timeval moment;
  gettimeofday(&moment, nullptr);
  return at(moment);
}
