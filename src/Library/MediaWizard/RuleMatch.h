#pragma once
// How a composite condition combines its children: every child must hold
// ("and") or at least one must ("or").

class RuleMatch
{
public:
  enum Enum
  {
    Invalid = 0,
    AllRules = 1,
    AnyRule = 2
  };

  RuleMatch(Enum v = Invalid) : value(v) {}
  bool operator==(const RuleMatch& other) const { return value == other.value; }
  bool operator!=(const RuleMatch& other) const { return value != other.value; }

  Enum value;
};
