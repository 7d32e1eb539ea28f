#pragma once
// Local and GMT time helpers. Library times are local times of the machine the
// server runs on; a tm whose date and clock fields are all zero is the null
// time. Pure functions over the C library's reentrant calls (localtime_r,
// gmtime_r, mktime, timegm), safe from any thread.

#include <cstdint>
#include <ctime>
#include <string>

namespace CommonTime
{
tm NullTm();
bool TmIsNull(const tm& timeStruct);
tm NowLocal();
tm ToTm(time_t time);
// A time the C library cannot represent gives the null time.
void ToTm(tm& theTm, time_t time);
bool ToGmtTm(int64_t time, tm& result);
// -1 for the null time.
time_t ToTime(const tm& timeStruct, bool utc = false);
// "YYYY-MM-DD HH:MM:SS" (or the date alone); the null time is "1900-01-01 00:00:00".
std::string TimeString(const tm& theTime, bool includeTime = true);
std::string TimeString(time_t time, bool includeTime = true);
// Turns a local clock reading into the UTC reading of the same instant and
// gives the zone's offset (seconds, local minus UTC) at that instant.
void ServerLocalTmToUTCTm(tm& t, int64_t& tzOffset);
long ServerLocalTZOffset(const tm& t);
// Absolute difference in seconds of two local times.
long TimeDiff(const tm& a, const tm& b);
// Whether the instant reads as the stored local time, compared as clock
// readings (year down to second): a time read back from the database carries
// no summer-time flag, so converting it back to seconds would guess, and
// mktime() reads the zone's file again on every call.
bool SameLocalTime(time_t time, const tm& stored);
} // namespace CommonTime
