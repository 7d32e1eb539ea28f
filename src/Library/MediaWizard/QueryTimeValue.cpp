/*
 * Reads a time text into one of four kinds and later renders it as a time string. Parse settles
 * kind, amount and unit without looking at the clock; toTimeString gets the current time from its
 * caller, so one parsed relative value can be rendered for different moments. Calendar units
 * change broken-down fields and go through Normalised, while shorter units are added as plain
 * seconds.
 */
#include "Library/MediaWizard/QueryTimeValue.h"

#include <algorithm>
#include <stdexcept>

#include "Library/Database/Database.h"
#include "Library/MetadataItem/MetadataItem.h"

namespace
{
// The span of the largest relative value and the range of absolute ones:
// years 1 to 9999, which every platform's broken-down time can hold.
const int64_t kMaxSpanSeconds = int64_t(10000) * RuleUnit::Years;
const int64_t kFirstSecond = -62135596800LL;
const int64_t kLastSecond = 253402300799LL;

// Plain ranges keep the result independent of the locale and, unlike isalpha, accept a negative
// char.
bool IsAsciiAlpha(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Decimal digits only, at most 18 of them, so the value fits with room.
bool ReadDigits(const std::string& text, int64_t& value)
{
  if (text.empty() || text.size() > 18)
    return false;
  value = 0;
  for (char c : text)
  {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

[[noreturn]] void Refuse(const std::string& text)
{
  throw std::runtime_error("Invalid time value: " + text);
}

tm Broken(time_t t, bool utc)
{
  tm result{};
  if (utc ? !gmtime_r(&t, &result) : !localtime_r(&t, &result))
    throw std::runtime_error("Invalid time value: " + std::to_string(static_cast<int64_t>(t)));
  return result;
}

tm Normalised(tm t, bool utc)
{
  // -1 lets mktime work out daylight saving for the new date; the flag carried over from now could
  // shift the clock time by an hour.
  t.tm_isdst = -1;
  const time_t instant = utc ? timegm(&t) : mktime(&t);
  return Broken(instant, utc);
}

bool IsLeapYear(int64_t year)
{
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int64_t year, int month)
{
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 1 && IsLeapYear(year) ? 29 : kDays[month];
}

// Moves the calendar month by months, keeping the day within the new month.
tm AddMonths(tm t, int64_t months)
{
  const int64_t total = int64_t(t.tm_year) * 12 + t.tm_mon + months;
  int64_t year = total / 12;
  int64_t month = total % 12;
  // Division rounds towards zero, so months before 1900 need a step back: a total of -1 gives year
  // 0 and month -1, corrected to year -1 and month 11, December 1899.
  if (month < 0)
  {
    month += 12;
    --year;
  }
  t.tm_year = static_cast<int>(year);
  t.tm_mon = static_cast<int>(month);
  // One month after 31 January 2016 is 29 February; left at 31, the day would be normalised to 2
  // March.
  t.tm_mday = std::min(t.tm_mday, DaysInMonth(year + 1900, t.tm_mon));
  return t;
}
} // namespace

QueryTimeValue QueryTimeValue::Parse(const std::string& text, RuleUnit::Enum leafUnits)
{
  QueryTimeValue result;
  result.unit = leafUnits == RuleUnit::Invalid || leafUnits == RuleUnit::Items ? RuleUnit::Seconds : leafUnits;
  // Must come before the search for letters, which would take the word for a unit.
  if (text == "now")
  {
    result.kind = Now;
    return result;
  }

  std::string number = text;
  const auto alpha = std::find_if(text.begin(), text.end(), IsAsciiAlpha);
  // Everything from the first letter on is the unit: "-30d" splits into "-30" and "d", and that
  // unit replaces the leaf's.
  if (alpha != text.end())
  {
    result.unit = RuleUnit::Parse(std::string(alpha, text.end()));
    number.assign(text.begin(), alpha);
  }
  if (!RuleUnit::IsTimeUnit(result.unit))
    Refuse(text);

  if (std::count(number.begin(), number.end(), '-') == 2)
  {
    result.kind = Date;
    result.date = MetadataItem::ParseDate(number, true);
    if (Database::TmIsNull(result.date))
      Refuse(text);
    return result;
  }

  if (!number.empty() && (number[0] == '+' || number[0] == '-'))
  {
    // A unit's enumerator is its length in seconds. Dividing the bound, rather than multiplying
    // the amount, cannot overflow; 10000 years pass, 10001 do not.
    if (!ReadDigits(number.substr(1), result.amount) || result.amount > kMaxSpanSeconds / result.unit)
      Refuse(text);
    if (number[0] == '-')
      result.amount = -result.amount;
    result.kind = Relative;
    return result;
  }

  // A unit needs a sign, so "30d" is refused. Digits alone are never negative, hence only the
  // upper end is tested.
  if (alpha != text.end() || !ReadDigits(number, result.amount) || result.amount > kLastSecond)
    Refuse(text);
  result.kind = Absolute;
  return result;
}

bool QueryTimeValue::IsValid(const std::string& text, RuleUnit::Enum leafUnits)
{
  try
  {
    Parse(text, leafUnits);
    return true;
  }
  catch (const std::runtime_error&)
  {
    return false;
  }
}

std::string QueryTimeValue::toTimeString(time_t now, bool utc) const
{
  switch (kind)
  {
  case Absolute: return Database::TimeString(Broken(static_cast<time_t>(std::max(amount, kFirstSecond)), utc));
  case Date: return Database::TimeString(date);
  case Now: return Database::TimeString(Broken(now, utc));
  case Relative: return Database::TimeString(Offset(now, amount, unit, utc));
  }
  return std::string();
}

tm QueryTimeValue::Offset(time_t now, int64_t amount, RuleUnit::Enum unit, bool utc)
{
  tm t = Broken(now, utc);
  switch (unit)
  {
  // The day may run past the month's end; Normalised carries it over, so 31 January plus 2 days,
  // day 33, becomes 2 February.
  case RuleUnit::Days: t.tm_mday += static_cast<int>(amount); return Normalised(t, utc);
  case RuleUnit::Weeks: t.tm_mday += static_cast<int>(amount * 7); return Normalised(t, utc);
  case RuleUnit::Months: return Normalised(AddMonths(t, amount), utc);
  case RuleUnit::Years:
    t.tm_year += static_cast<int>(amount);
    // 29 February becomes 28 February in a year that is no leap year, instead of rolling over to 1
    // March.
    t.tm_mday = std::min(t.tm_mday, DaysInMonth(int64_t(t.tm_year) + 1900, t.tm_mon));
    return Normalised(t, utc);
  default: return Broken(now + static_cast<time_t>(amount * static_cast<int64_t>(unit)), utc);
  }
}
