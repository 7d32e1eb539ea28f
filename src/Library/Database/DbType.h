#pragma once
// Column types as the library model tells them apart, and the year-only null
// test used where first-insert times are filled in.

#include <ctime>

namespace DbType
{
enum Enum
{
  None = 0,
  String = 1,
  Date = 2,
  Double = 3,
  Integer = 4
};
}

// True when the year field is zero. Weaker than Database::TmIsNull on purpose:
// it decides whether a time counts as unset before a first save fills it in,
// while TmIsNull decides whether NULL is written.
inline bool IsTmNull(const tm& t)
{
  return t.tm_year == 0;
}
