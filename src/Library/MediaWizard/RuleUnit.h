#pragma once
// The unit of a condition's value or of a limit. Each value is the unit's
// size in its base unit (seconds for time, 1024 and 1048576 for the two size
// units), and Items (0) means the value carries no unit.

#include <string>

class RuleUnit
{
public:
  enum Enum
  {
    Invalid = -1,
    Items = 0,
    Seconds = 1,
    Minutes = 60,
    Hours = 3600,
    Days = 86400,
    Weeks = 604800,
    Months = 2628000,
    Years = 31556926,
    Megabytes = 1024,
    Gigabytes = 1048576
  };

  RuleUnit(Enum v = Items) : value(v) {}
  bool operator==(const RuleUnit& other) const { return value == other.value; }
  bool operator!=(const RuleUnit& other) const { return value != other.value; }

  // The unit of an exact, case-sensitive text ("d", "days", "MB" ...). Any
  // other text, the empty one included, throws std::runtime_error
  // "Unknown unit: " followed by the text.
  static Enum Parse(const std::string& text);
  // The short text of a unit ("m", "h", "d", "w", "mon", "y", "MB", "GB");
  // empty for Seconds, Items and Invalid.
  static std::string ToString(const Enum& unit);
  static bool IsTimeUnit(Enum unit);

  Enum value;
};
