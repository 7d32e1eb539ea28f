/*
 * Turns operator texts into comparisons and sorts comparisons into groups, by lookups that keep no
 * state. Equal and NotEqual are no text searches themselves; they become ones once TextSearch has
 * mapped them.
 */
#include "Library/MediaWizard/RuleOperator.h"

RuleOperator::Enum RuleOperator::Parse(const std::string& text)
{
  static const std::pair<const char*, Enum> kTexts[] = {{"=", Equal},    {">=", GreaterThanOrEqual},
                                                        {"<=", LessThanOrEqual}, {"!=", NotEqual},
                                                        {"<", LessThan}, {">", GreaterThan}};
  // The whole text must match, so the table's order does not matter: ">=" cannot stop at ">".
  for (const auto& [operatorText, op] : kTexts)
    if (text == operatorText)
      return op;
  return Invalid;
}

bool RuleOperator::IsNegative(Enum value)
{
  // A negative operator added to the enum must be listed here too, since the default answers
  // false.
  switch (value)
  {
  case NotEqual:
  case DoesNotContain:
  case NotTaggedWith:
  case NotTaggedWithId:
  case DoesNotStartWith:
  case DoesNotEndWith:
  case StringNotEqual: return true;
  default: return false;
  }
}

RuleOperator::Enum RuleOperator::TextSearch(Enum value)
{
  switch (value)
  {
  // On a text field "<=" with "The" means that the text starts with "The", and ">=" that it ends
  // with it.
  case Equal: return Contains;
  case NotEqual: return DoesNotContain;
  case LessThanOrEqual: return StartsWith;
  case GreaterThanOrEqual: return EndsWith;
  default: return value;
  }
}

bool RuleOperator::IsTextSearch(Enum value)
{
  switch (value)
  {
  case Contains:
  case DoesNotContain:
  case StartsWith:
  case EndsWith:
  case DoesNotStartWith:
  case DoesNotEndWith:
  case StringEqual:
  case StringNotEqual: return true;
  default: return false;
  }
}
