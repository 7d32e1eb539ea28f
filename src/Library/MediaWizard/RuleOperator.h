#pragma once
// The comparison of a condition. The numbers are part of the serialised and
// logged form of rules ("Invalid operator: 15"), so they never change. A value
// outside 1 to 19 can only come from code that casts an int; every emitter
// refuses it.

#include <string>

class RuleOperator
{
public:
  enum Enum
  {
    Invalid = 0,
    Equal = 1,
    NotEqual = 2,
    LessThan = 3,
    GreaterThan = 4,
    LessThanOrEqual = 5,
    GreaterThanOrEqual = 6,
    Contains = 7,
    DoesNotContain = 8,
    StartsWith = 9,
    EndsWith = 10,
    TaggedWith = 11,
    TaggedWithId = 12,
    NotTaggedWith = 13,
    NotTaggedWithId = 14,
    In = 15,
    DoesNotStartWith = 16,
    DoesNotEndWith = 17,
    StringEqual = 18,
    StringNotEqual = 19
  };

  RuleOperator(Enum v = Invalid) : value(v) {}
  bool operator==(const RuleOperator& other) const { return value == other.value; }
  bool operator!=(const RuleOperator& other) const { return value != other.value; }

  // The operator of a schema-driven condition name's last character: "=",
  // ">=", "<=", "!=", "<" or ">" exactly; Invalid for any other text.
  static Enum Parse(const std::string& text);
  // Whether the value is one of the nineteen comparisons.
  static bool IsValid(int value) { return value >= Equal && value <= StringNotEqual; }
  // The operator of a field whose equality tests are text searches: Equal
  // becomes Contains, NotEqual DoesNotContain, LessThanOrEqual StartsWith and
  // GreaterThanOrEqual EndsWith; every other operator is returned as it is.
  static Enum TextSearch(Enum value);
  // Whether the operator compares text as a pattern (LIKE).
  static bool IsTextSearch(Enum value);
  // The comparisons that are false where their positive form holds.
  static bool IsNegative(Enum value);

  Enum value;
};
