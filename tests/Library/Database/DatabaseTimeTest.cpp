/*
 * Checks the time helpers of Database and CommonTime against the C library. Expected values mostly
 * come from localtime_r, gmtime_r, mktime and strftime at run time, so the same assertions hold in
 * whichever zone the process runs. LocalTm builds wall-clock inputs and ZoneOffsetAt supplies the
 * reference offset; the tests share no state and can run in any order.
 */
#include "Library/Database/Database.h"

#include <gtest/gtest.h>

#include "CommonTime.h"

// These run under UTC, America/New_York and Australia/Lord_Howe (half-hour
// daylight saving): every expectation is derived from the zone in force.

namespace
{
// Takes calendar numbers as written, so March is 3 and is stored as 2. The -1 in tm_isdst makes
// mktime work out daylight saving from the zone; a fixed 0 would shift summer times by the saving.
tm LocalTm(int year, int month, int day, int hour, int minute, int second)
{
  tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return t;
}

// Seconds east of UTC at that instant, daylight saving included: -18000 for New York in January,
// -14400 in July.
long ZoneOffsetAt(time_t instant)
{
  tm local;
  localtime_r(&instant, &local);
  return local.tm_gmtoff;
}
} // namespace

TEST(DatabaseTime, NullTime)
{
  tm null = Database::NullTm();
  EXPECT_TRUE(Database::TmIsNull(null));
  EXPECT_EQ("1900-01-01 00:00:00", Database::TimeString(null, true));
  EXPECT_EQ("1900-01-01", Database::TimeString(null, false));
  EXPECT_EQ(-1, Database::ToTime(null, false));
  EXPECT_EQ(-1, Database::ToTime(null, true));

  // Midnight of New Year is a real time: its day of month is 1.
  EXPECT_FALSE(Database::TmIsNull(LocalTm(2016, 1, 1, 0, 0, 0)));
}

TEST(DatabaseTime, TextFormRoundTripsThroughLocalTime)
{
  // 1467331200 is midnight UTC on 2016-07-01, still 30 June in New York, so a mix-up of local and
  // UTC dates shows.
  for (time_t instant : {time_t(0) + 86400 * 365, time_t(1457212029), time_t(1467331200), time_t(1700000000)})
  {
    tm local = Database::ToTm(instant);
    char expected[32];
    strftime(expected, sizeof(expected), "%Y-%m-%d %H:%M:%S", &local);
    EXPECT_EQ(expected, Database::TimeString(instant, true));
    EXPECT_EQ(std::string(expected).substr(0, 10), Database::TimeString(instant, false));
    EXPECT_EQ(instant, Database::ToTime(local, false));
    EXPECT_EQ(instant, Database::ToTime(Database::ToTm(instant), false));

    tm utc;
    ASSERT_TRUE(Database::ToGmtTm(instant, utc));
    // The flag says how the fields are read: true as UTC, false as local time.
    EXPECT_EQ(instant, Database::ToTime(utc, true));
  }
}

TEST(DatabaseTime, ToTmIntoAGivenTime)
{
  tm t;
  Database::ToTm(t, 1457212029);
  EXPECT_EQ(Database::TimeString(time_t(1457212029)), Database::TimeString(t));
}

TEST(DatabaseTime, ServerLocalOffsetFollowsDaylightSaving)
{
  for (const tm& local : {LocalTm(2016, 1, 15, 12, 0, 0), LocalTm(2016, 7, 15, 12, 0, 0),
                          LocalTm(2020, 3, 5, 21, 7, 9)})
  {
    // mktime normalizes its argument in place, so it gets a copy and the helpers still see
    // tm_isdst as -1.
    tm copy = local;
    time_t instant = mktime(&copy);
    EXPECT_EQ(ZoneOffsetAt(instant), Database::ServerLocalTZOffset(local));

    tm converted = local;
    int64_t offset = 0;
    Database::ServerLocalTmToUTCTm(converted, offset);
    EXPECT_EQ(ZoneOffsetAt(instant), offset);
    tm expectedUtc;
    gmtime_r(&instant, &expectedUtc);
    EXPECT_EQ(expectedUtc.tm_hour, converted.tm_hour);
    EXPECT_EQ(expectedUtc.tm_min, converted.tm_min);
    // The day matters when the offset crosses midnight: 21:07:09 on 5 March 2020 in New York is
    // 02:07:09 UTC on the 6th.
    EXPECT_EQ(expectedUtc.tm_mday, converted.tm_mday);
  }
  // Winter and summer differ exactly where the zone observes daylight saving.
  long winter = Database::ServerLocalTZOffset(LocalTm(2016, 1, 15, 12, 0, 0));
  long summer = Database::ServerLocalTZOffset(LocalTm(2016, 7, 15, 12, 0, 0));
  tm january = LocalTm(2016, 1, 15, 12, 0, 0), july = LocalTm(2016, 7, 15, 12, 0, 0);
  // The difference is signed: 3600 in New York, 0 in UTC, -1800 on Lord Howe, where July is
  // winter.
  EXPECT_EQ(ZoneOffsetAt(mktime(&july)) - ZoneOffsetAt(mktime(&january)), summer - winter);
}

TEST(DatabaseTime, TimeDiffIsAbsolute)
{
  tm a = LocalTm(2016, 3, 5, 21, 7, 9);
  tm b = LocalTm(2016, 3, 5, 22, 7, 10);
  EXPECT_EQ(3601, Database::TimeDiff(a, b));
  EXPECT_EQ(3601, Database::TimeDiff(b, a));
}

TEST(DatabaseTime, Durations)
{
  EXPECT_EQ(3600, Database::Hours());
  EXPECT_EQ(86400, Database::Days());
  EXPECT_EQ(604800, Database::Weeks());
}

TEST(DatabaseTime, AnInstantReadsAsTheLocalTimeStoredForIt)
{
  const time_t summer = 1626350400; // 2021-07-15 12:00 UTC
  const time_t winter = 1610712000; // 2021-01-15 12:00 UTC
  for (time_t instant : {summer, winter})
  {
    tm stored;
    localtime_r(&instant, &stored);
    stored.tm_isdst = -1; // as read back from the database
    EXPECT_TRUE(CommonTime::SameLocalTime(instant, stored));
    EXPECT_FALSE(CommonTime::SameLocalTime(instant + 1, stored));
    EXPECT_FALSE(CommonTime::SameLocalTime(instant - 60, stored));
    EXPECT_FALSE(CommonTime::SameLocalTime(instant, Database::NullTm()));
  }

  // Where the clocks go back, two instants read as one local time: each is
  // the time stored for it, where converting the reading back to seconds
  // gives only one of them.
  for (time_t t = winter - 182 * 86400; t < winter + 366 * 86400; t += 900)
  {
    // Half an hour matches Lord Howe's change, an hour New York's.
    for (time_t shift : {1800, 3600})
    {
      tm first;
      tm second;
      localtime_r(&t, &first);
      const time_t later = t + shift;
      localtime_r(&later, &second);
      // Keeps only pairs with the same reading, such as 05:30 and 06:30 UTC on 2021-11-07, both
      // 01:30 in New York.
      if (first.tm_hour != second.tm_hour || first.tm_min != second.tm_min || first.tm_mday != second.tm_mday)
        continue;
      first.tm_isdst = -1;
      EXPECT_TRUE(CommonTime::SameLocalTime(t, first));
      EXPECT_TRUE(CommonTime::SameLocalTime(later, first));
    }
  }
}

