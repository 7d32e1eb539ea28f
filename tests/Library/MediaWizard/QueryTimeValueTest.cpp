// Time values of conditions under several zones (run as TZ=UTC, New York and
// Lord Howe): calendar units keep the wall-clock time across daylight-saving
// changes, elapsed units keep the distance, and a query string read back
// gives the SQL the same instant.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "Library/Database/Database.h"
#include "Library/MediaWizard/Query.h"
#include "Library/MediaWizard/QueryEmitterQueryString.h"
#include "Library/MediaWizard/QueryEmitterSQL.h"
#include "Library/MediaWizard/QueryTimeValue.h"
#include "Library/MediaWizard/RuleLeaf.h"
#include "Library/MetadataItem/MetadataItem.h"

namespace
{
std::string Offset(time_t now, int64_t amount, RuleUnit::Enum unit, bool utc = false)
{
  return Database::TimeString(QueryTimeValue::Offset(now, amount, unit, utc));
}

// Noon UTC a few hours after the daylight-saving changes of New York (10
// March and 3 November 2024) and Lord Howe Island (7 April and 6 October
// 2024), and one ordinary day.
const time_t kInstants[] = {1710090000, 1730653200, 1712491200, 1728216000, 1719835200};

std::string Local(time_t t)
{
  return Database::TimeString(Database::ToTm(t));
}

// The local wall-clock fields of t moved by whole calendar days, computed on
// the civil calendar (UTC arithmetic on the same fields has no gaps).
std::string LocalDaysAway(time_t t, int days)
{
  tm fields = Database::ToTm(t);
  fields.tm_isdst = 0;
  time_t civil = timegm(&fields) + static_cast<time_t>(days) * 86400;
  tm moved{};
  gmtime_r(&civil, &moved);
  return Database::TimeString(moved);
}

std::string Zone()
{
  const char* tz = getenv("TZ");
  return tz ? tz : "";
}
} // namespace

TEST(QueryTimeValueTest, CalendarUnitsKeepTheClockTimeAndElapsedUnitsTheDistance)
{
  for (time_t now : kInstants)
  {
    for (int days : {1, 7, 30, 200})
    {
      EXPECT_EQ(LocalDaysAway(now, -days), Offset(now, -days, RuleUnit::Days))
        << now << " -" << days << "d";
      EXPECT_EQ(LocalDaysAway(now, days), Offset(now, days, RuleUnit::Days))
        << now << " +" << days << "d";
      EXPECT_EQ(Local(now - days * 86400),
                Offset(now, -24 * days, RuleUnit::Hours))
        << now << " -" << 24 * days << "h";
    }
    EXPECT_EQ(LocalDaysAway(now, -14), Offset(now, -2, RuleUnit::Weeks));
    EXPECT_EQ(Local(now - 5400), Offset(now, -90, RuleUnit::Minutes));
    EXPECT_EQ(Local(now - 45), Offset(now, -45, RuleUnit::Seconds));
  }
}

TEST(QueryTimeValueTest, DaylightSavingChangesOfTheZonesInUse)
{
  // 2024-03-10 17:00 UTC, the day New York moved its clocks forward.
  const time_t afterSpringForward = 1710090000;
  const std::string dayBack = Offset(afterSpringForward, -1, RuleUnit::Days);
  const std::string hoursBack =
    Offset(afterSpringForward, -24, RuleUnit::Hours);
  // 2024-10-06 12:00 UTC, the day Lord Howe moved its clocks forward half an hour.
  const time_t lordHoweForward = 1728216000;
  const std::string lordHoweDayBack =
    Offset(lordHoweForward, -1, RuleUnit::Days);
  if (Zone() == "America/New_York")
  {
    EXPECT_EQ("2024-03-09 13:00:00", dayBack);
    EXPECT_EQ("2024-03-09 12:00:00", hoursBack);
  }
  else if (Zone() == "Australia/Lord_Howe")
  {
    EXPECT_EQ("2024-10-05 23:00:00", lordHoweDayBack);
    EXPECT_EQ("2024-10-05 22:30:00",
              Offset(lordHoweForward, -24, RuleUnit::Hours));
  }
  else if (Zone() == "UTC")
  {
    EXPECT_EQ("2024-03-09 17:00:00", dayBack);
    EXPECT_EQ(dayBack, hoursBack);
  }
}

TEST(QueryTimeValueTest, MonthsAndYearsStayWithinTheMonth)
{
  // 2024-03-31 and 2024-02-29 at noon, local time.
  tm march{};
  march.tm_year = 124;
  march.tm_mon = 2;
  march.tm_mday = 31;
  march.tm_hour = 12;
  march.tm_isdst = -1;
  const time_t endOfMarch = mktime(&march);
  EXPECT_EQ("2024-02-29 12:00:00", Offset(endOfMarch, -1, RuleUnit::Months));
  EXPECT_EQ("2023-12-31 12:00:00", Offset(endOfMarch, -3, RuleUnit::Months));
  EXPECT_EQ("2025-03-31 12:00:00", Offset(endOfMarch, 12, RuleUnit::Months));

  tm leap = march;
  leap.tm_mon = 1;
  leap.tm_mday = 29;
  leap.tm_isdst = -1;
  const time_t leapDay = mktime(&leap);
  EXPECT_EQ("2023-02-28 12:00:00", Offset(leapDay, -1, RuleUnit::Years));
  EXPECT_EQ("2028-02-29 12:00:00", Offset(leapDay, 4, RuleUnit::Years));
}

TEST(QueryTimeValueTest, UtcTimesIgnoreTheLocalZone)
{
  const time_t now = 1710090000; // 2024-03-10 17:00:00 UTC
  EXPECT_EQ("2024-03-09 17:00:00", Offset(now, -1, RuleUnit::Days, true));
  EXPECT_EQ("2024-03-10 17:00:00", QueryTimeValue::Parse("now", RuleUnit::Items).toTimeString(now, true));
  EXPECT_EQ("2015-06-01 00:00:00", QueryTimeValue::Parse("2015-06-01", RuleUnit::Items).toTimeString(now, true));
}

TEST(QueryTimeValueTest, ARelativeConditionReadBackMeansTheSameInstant)
{
  for (time_t now : kInstants)
  {
    for (RuleUnit::Enum unit : {RuleUnit::Days, RuleUnit::Weeks, RuleUnit::Hours, RuleUnit::Months})
    {
      Query query;
      query.mediaType = 1;
      query.rule = std::make_shared<RuleLeaf>(MetadataItem::ADDED_AT, RuleOperator::GreaterThan, "-30", unit);
      QueryEmitterQueryString text;
      query.emit(text);
      // The text carries its unit; read back, the value has no leaf unit.
      Query readBack;
      readBack.mediaType = 1;
      const std::string value = text.getCondition().substr(std::string("addedAt>>=").size());
      readBack.rule = std::make_shared<RuleLeaf>(MetadataItem::ADDED_AT, RuleOperator::GreaterThan, value,
                                                 RuleUnit::Items);

      QueryEmitterSQL first(1, QuerySchemaPtr());
      first.setCurrentTime(now);
      query.emit(first);
      QueryEmitterSQL second(1, QuerySchemaPtr());
      second.setCurrentTime(now);
      readBack.emit(second);
      EXPECT_EQ(first.getCondition(), second.getCondition()) << text.getCondition();
    }
  }
}
