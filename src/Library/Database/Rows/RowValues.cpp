/*
 * Converts between SOCI's named values and plain C++ values for the record mappings. A reader
 * finds the column and its indicator, picks the getter by the column's described type, and falls
 * back to the caller's null value, empty text or the null time when nothing fits. Times held as
 * text go through ParseStoredTime, which tries a fixed-position parse before sscanf. Writers pass
 * the value with an indicator that decides whether NULL is stored.
 */
#include "Library/Database/Rows/RowValues.h"

#include <cstdlib>
#include <cstring>

#include <soci/soci.h>

#include "Library/Database/Database.h"

namespace
{
// The column's position when the row has it and it is not NULL.
bool Present(const soci::values& v, const char* column, std::size_t& position)
{
  // The order matters: the position may be used to ask for the indicator only once the lookup has
  // found the column.
  return Database::ColumnPosition(v, column, position) && v.get_indicator(position) != soci::i_null;
}

bool ParseInteger(const std::string& text, long long& value)
{
  if (text.empty())
    return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so a stale error would reject
  // a good number.
  errno = 0;
  value = strtoll(text.c_str(), &end, 10);
  // The whole text must be the number: "42" passes, "42a" stops at the a and fails.
  return errno == 0 && *end == '\0';
}

} // namespace

namespace RowValues
{
int64_t ReadInt64(const soci::values& v, const char* column, int64_t nullValue)
{
  std::size_t i = 0;
  if (!Present(v, column, i))
    return nullValue;
  // SOCI's get throws when asked for another type than the column holds, so each type has its own
  // getter.
  switch (v.get_properties(i).get_data_type())
  {
  case soci::dt_integer: return v.get<int>(i);
  case soci::dt_long_long: return v.get<long long>(i);
  case soci::dt_unsigned_long_long: return static_cast<int64_t>(v.get<unsigned long long>(i));
  case soci::dt_double: return static_cast<int64_t>(v.get<double>(i));
  case soci::dt_string:
  {
    long long value = 0;
    return ParseInteger(v.get<std::string>(i), value) ? value : nullValue;
  }
  default: return nullValue;
  }
}

int ReadInt(const soci::values& v, const char* column, int nullValue)
{
  return static_cast<int>(ReadInt64(v, column, nullValue));
}

double ReadDouble(const soci::values& v, const char* column, double nullValue)
{
  std::size_t i = 0;
  if (!Present(v, column, i))
    return nullValue;
  switch (v.get_properties(i).get_data_type())
  {
  case soci::dt_double: return v.get<double>(i);
  case soci::dt_integer: return v.get<int>(i);
  case soci::dt_long_long: return static_cast<double>(v.get<long long>(i));
  case soci::dt_unsigned_long_long: return static_cast<double>(v.get<unsigned long long>(i));
  case soci::dt_string:
  {
    std::string text = v.get<std::string>(i);
    char* end = nullptr;
    double value = strtod(text.c_str(), &end);
    // strtod stops on the terminator for an empty text too, so the emptiness test keeps it from
    // reading as 0.
    return (!text.empty() && *end == '\0') ? value : nullValue;
  }
  default: return nullValue;
  }
}

std::string ReadText(const soci::values& v, const char* column)
{
  std::size_t i = 0;
  if (!Present(v, column, i))
    return std::string();
  switch (v.get_properties(i).get_data_type())
  {
  case soci::dt_string: return v.get<std::string>(i);
  case soci::dt_integer: return std::to_string(v.get<int>(i));
  case soci::dt_long_long: return std::to_string(v.get<long long>(i));
  case soci::dt_unsigned_long_long: return std::to_string(v.get<unsigned long long>(i));
  default: return std::string();
  }
}

tm ReadTime(const soci::values& v, const char* column)
{
  std::size_t i = 0;
  tm value = Database::NullTm();
  if (!Present(v, column, i))
    return value;
  switch (v.get_properties(i).get_data_type())
  {
  case soci::dt_date: value = v.get<std::tm>(i); break;
  case soci::dt_string: ParseStoredTime(v.get<std::string>(i).c_str(), value); break;
  default: break;
  }
  return value;
}

bool ReadFlag(const soci::values& v, const char* column)
{
  return ReadInt64(v, column, 0) != 0;
}

void WriteInt(soci::values& v, const std::string& name, int value, bool asNull)
{
  v.set(name, value, asNull ? soci::i_null : soci::i_ok);
}

void WriteInt64(soci::values& v, const std::string& name, int64_t value, bool asNull)
{
  v.set(name, static_cast<long long>(value), asNull ? soci::i_null : soci::i_ok);
}

void WriteDouble(soci::values& v, const std::string& name, double value, bool asNull)
{
  v.set(name, value, asNull ? soci::i_null : soci::i_ok);
}

// Empty text is stored as empty text, not as NULL; ReadText returns the same for both.
void WriteText(soci::values& v, const std::string& name, const std::string& value)
{
  v.set(name, value, soci::i_ok);
}

void WriteTime(soci::values& v, const std::string& name, const tm& value)
{
  v.set(name, static_cast<std::tm>(value), Database::TmIsNull(value) ? soci::i_null : soci::i_ok);
}
} // namespace RowValues

namespace
{
// The value of count digits at text, or -1 when one of them is no digit.
int Digits(const char* text, int count)
{
  int value = 0;
  for (int i = 0; i < count; ++i)
  {
    // A sign or a space counts as no digit here; such text is left to sscanf, which accepts them.
    if (text[i] < '0' || text[i] > '9')
      return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The stored form "YYYY-MM-DD HH:MM:SS" (what follows is ignored) or a bare
// "YYYY-MM-DD": the fields, as the general parse below gives them, without
// its cost (a load of many rows reads two or three times a row).
int ParseCanonicalTime(const char* text, int& year, int& month, int& day, int& hour, int& minute, int& second)
{
  // Ten characters must exist before fixed positions are read; text[10] is then at worst the
  // terminator.
  for (int i = 0; i < 10; ++i)
    if (text[i] == '\0')
      return 0;
  if (text[4] != '-' || text[7] != '-')
    return 0;
  year = Digits(text, 4);
  month = Digits(text + 5, 2);
  day = Digits(text + 8, 2);
  if (year < 0 || month < 0 || day < 0)
    return 0;
  // The results 3 and 6 are the counts sscanf would return. For a bare date the caller's zeroed
  // hour, minute and second stay, which makes midnight.
  if (text[10] == '\0')
    return 3;
  if (text[10] != ' ')
    return 0;
  for (int i = 11; i < 19; ++i)
    if (text[i] == '\0')
      return 0;
  if (text[13] != ':' || text[16] != ':')
    return 0;
  hour = Digits(text + 11, 2);
  minute = Digits(text + 14, 2);
  second = Digits(text + 17, 2);
  if (hour < 0 || minute < 0 || second < 0)
    return 0;
  return 6;
}
} // namespace

bool RowValues::ParseStoredTime(const char* text, tm& value)
{
  tm parsed = Database::NullTm();
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int fields = ParseCanonicalTime(text, year, month, day, hour, minute, second);
  // "2024-5-1 7:03:09" misses the fixed positions and is read here with 6 fields; "2024-05-01
  // 12:30" gives 5 and is refused below.
  if (fields == 0)
    fields = sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d", &year, &month, &day, &hour, &minute, &second);
  if (fields != 3 && fields != 6)
    return false;
  // 2024-05-01 becomes tm_year 124 and tm_mon 4.
  parsed.tm_year = year - 1900;
  parsed.tm_mon = month - 1;
  parsed.tm_mday = day;
  parsed.tm_hour = hour;
  parsed.tm_min = minute;
  parsed.tm_sec = second;
  // -1 leaves it to mktime to work out daylight saving.
  parsed.tm_isdst = -1;
  value = parsed;
  return true;
}

bool RowValues::ReadStoredTime(const char* text, tm& value)
{
  if (!ParseStoredTime(text, value))
    return false;
  // Called for its effect on value, not for its result: 2024-03-00 becomes 29 February 2024.
  timegm(&value);
  return true;
}
