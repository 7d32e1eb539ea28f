#pragma once
// Typed access to the named values of a row, for the row conversions of the
// library records. SOCI types a column by its declared SQL type (and an
// expression as text), so a reader accepts every representation the column
// can arrive in; a column that is absent or NULL gives the caller's null value.
// Writers bind a value under its name, or NULL when the caller says so.

#include <cstdint>
#include <ctime>
#include <string>

namespace soci
{
class values;
}

namespace RowValues
{
int ReadInt(const soci::values& v, const char* column, int nullValue);
int64_t ReadInt64(const soci::values& v, const char* column, int64_t nullValue);
double ReadDouble(const soci::values& v, const char* column, double nullValue);
std::string ReadText(const soci::values& v, const char* column);
// NULL, or a text that is no time, gives the null time.
tm ReadTime(const soci::values& v, const char* column);
// A stored time text ("%Y-%m-%d %H:%M:%S" local time; a date alone is
// midnight) into value; false, leaving value alone, for any other text.
bool ParseStoredTime(const char* text, tm& value);
// A stored time text as SOCI reads a time column: parsed as above, then
// normalised as timegm normalises (a day 0 is the last of the month before,
// the daylight-saving flag 0). The loaders that step SQLite's statements
// themselves read times so, to give what a load through SOCI gives.
bool ReadStoredTime(const char* text, tm& value);
// Any number other than 0 is true; NULL is false.
bool ReadFlag(const soci::values& v, const char* column);

void WriteInt(soci::values& v, const std::string& name, int value, bool asNull);
void WriteInt64(soci::values& v, const std::string& name, int64_t value, bool asNull);
void WriteDouble(soci::values& v, const std::string& name, double value, bool asNull);
void WriteText(soci::values& v, const std::string& name, const std::string& value);
// The null time is written as NULL.
void WriteTime(soci::values& v, const std::string& name, const tm& value);
} // namespace RowValues
