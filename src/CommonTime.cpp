/*
 * Converts between seconds, local clock readings and UTC ones. ToTm turns a failed conversion into
 * the all-zero tm. ToTime and TimeString test for that value first, so there it never reaches the
 * C library as a date.
 */
#include "CommonTime.h"

#include <cstdlib>

namespace CommonTime
{
tm NullTm()
{
  tm t{};
  return t;
}

bool TmIsNull(const tm& t)
{
  // A real date has a tm_mday of at least 1, so midnight on 1 January 1900 is not taken for null.
  return t.tm_sec == 0 && t.tm_min == 0 && t.tm_hour == 0 && t.tm_mday == 0 && t.tm_mon == 0 &&
         t.tm_year == 0;
}

tm NowLocal()
{
  return ToTm(time(nullptr));
}

tm ToTm(time_t time)
{
  tm result;
  ToTm(result, time);
  return result;
}

void ToTm(tm& theTm, time_t time)
{
  if (!localtime_r(&time, &theTm))
    theTm = NullTm();
}

bool ToGmtTm(int64_t time, tm& result)
{
  time_t t = static_cast<time_t>(time);
  return gmtime_r(&t, &result) != nullptr;
}

time_t ToTime(const tm& timeStruct, bool utc)
{
  if (TmIsNull(timeStruct))
    return -1;
  tm copy = timeStruct;
  return utc ? timegm(&copy) : mktime(&copy);
}

std::string TimeString(const tm& theTime, bool includeTime)
{
  if (TmIsNull(theTime))
    return includeTime ? "1900-01-01 00:00:00" : "1900-01-01";
  char buffer[64];
  if (strftime(buffer, sizeof(buffer), includeTime ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%d", &theTime) == 0)
    return std::string();
  return buffer;
}

std::string TimeString(time_t time, bool includeTime)
{
  tm t;
  ToTm(t, time);
  return TimeString(t, includeTime);
}

void ServerLocalTmToUTCTm(tm& t, int64_t& tzOffset)
{
  time_t instant = mktime(&t);
  int isDst = t.tm_isdst;
  ToGmtTm(instant, t);
  // gmtime_r clears the summer-time flag; restoring it makes the mktime below read the UTC clock
  // under the same rule as the input. Summer 14:00 at UTC+2 becomes 12:00, which reads back as
  // 10:00 UTC: offset 7200, not 3600.
  t.tm_isdst = isDst;
  // mktime normalises its argument; t must keep the UTC clock reading.
  tm utcAsLocal = t;
  tzOffset = static_cast<int64_t>(instant - mktime(&utcAsLocal));
}

long ServerLocalTZOffset(const tm& t)
{
  tm copy = t;
  int64_t offset = 0;
  ServerLocalTmToUTCTm(copy, offset);
  return static_cast<long>(offset);
}

long TimeDiff(const tm& a, const tm& b)
{
  return labs(static_cast<long>(ToTime(a, false) - ToTime(b, false)));
}
bool SameLocalTime(time_t time, const tm& stored)
{
  tm local;
  if (!localtime_r(&time, &local))
    return false;
  return local.tm_year == stored.tm_year && local.tm_mon == stored.tm_mon && local.tm_mday == stored.tm_mday &&
         local.tm_hour == stored.tm_hour && local.tm_min == stored.tm_min && local.tm_sec == stored.tm_sec;
}
} // namespace CommonTime
