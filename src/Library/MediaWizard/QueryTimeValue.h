#pragma once
// The value of a condition on a time field: a number of seconds since the
// epoch, a date ("2015-06-01" or "2015-06-01 10:30:00", local wall-clock
// time), "now", or a time relative to now: a sign, a whole number and an
// optional unit ("-30d", "+2h", "-90" in the leaf's units or else seconds).
//
// Days, weeks, months and years are counted on the calendar, so "-30d" keeps
// the clock time across a daylight-saving change and "-1mon" on 31 March is
// the last day of February; seconds, minutes and hours are elapsed time.
// Values whose span passes 10,000 years are refused.

#include <cstdint>
#include <ctime>
#include <string>

#include "Library/MediaWizard/RuleUnit.h"

class QueryTimeValue
{
public:
  enum Kind
  {
    Absolute,
    Date,
    Now,
    Relative
  };

  // Throws std::runtime_error "Unknown unit: " followed by the unit text for
  // a unit RuleUnit::Parse does not know, and "Invalid time value: "
  // followed by the text for anything else that is no time value (a size
  // unit included).
  static QueryTimeValue Parse(const std::string& text, RuleUnit::Enum leafUnits);
  static bool IsValid(const std::string& text, RuleUnit::Enum leafUnits);

  // "%Y-%m-%d %H:%M:%S" of the value measured from now, as local time or as
  // UTC. A date is its own wall-clock text whatever the zone.
  std::string toTimeString(time_t now, bool utc) const;

  // The broken-down time amount units after now (before it when negative),
  // in local time or UTC.
  static tm Offset(time_t now, int64_t amount, RuleUnit::Enum unit, bool utc);

  Kind kind = Now;
  int64_t amount = 0;
  RuleUnit::Enum unit = RuleUnit::Seconds;
  tm date{};
};
