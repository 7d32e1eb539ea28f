/*
 * Tests a media value against one limitation and supplies the words for reason texts. The test
 * narrows the kinds of comparison by the characters of the media value and by the limitation's own
 * types, then tries int, double and text in that order. The remaining functions name the scope,
 * the operator of a violation and the comparand.
 */
#include "ClientProfile/ProfileLimitation.h"

#include <cmath>

#include <boost/algorithm/string/join.hpp>

#include "ClientProfile/StringMatch.h"
#include "Log.h"
#include "UnicodeUtils.h"

std::string ToString(LimitationScope scope)
{
  switch (scope)
  {
  case AllScopes: return "all";
  case PartScope: return "part";
  case VideoScope: return "video";
  case AudioScope: return "audio";
  case SubtitleScope: return "subtitle";
  case MediaScope: return "media";
  case SyntheticScope: return "synthetic";
  }
  return std::string();
}

std::string ToOppositeString(LimitationOperation operation)
{
  switch (operation)
  {
  case EqualsOperation: return "!=";
  case LessThanOperation: return ">=";
  case LessThanOrEqualsOperation:
  case LessThanAll: return ">";
  case GreaterThanOperation: return "<=";
  case GreaterThanOrEqualsOperation:
  case GreaterThanAll: return "<";
  case LessThanOrGreaterThanAll: return "<>";
  case NotEqualsOperation: return "==";
  case AllOperations: break;
  }
  return std::string();
}

TypeComparisonFlags ComputeTypesForComparison(const std::string& mediaValue)
{
  if (mediaValue.empty())
    return StringType;
  // Starts with every kind and takes some away: "5.1" loses IntegerType at the point and ends as
  // string and double, while "-5" is string only from its first character.
  int types = StringType | DoubleType | IntegerType;
  for (char c : mediaValue)
  {
    if (types == StringType)
      break;
    if (c >= '0' && c <= '9')
      continue;
    if (c == '.')
      types &= ~IntegerType;
    else
      types &= ~(IntegerType | DoubleType);
  }
  return static_cast<TypeComparisonFlags>(types);
}

namespace
{
bool ToFiniteDouble(const std::string& text, double& number)
{
  // Infinity and NaN count as not converted, so the caller goes on to the text comparison.
  return safe_lexical_cast(text, number) && std::isfinite(number);
}
} // namespace

bool ProfileLimitation::appliesTo(const std::string& mediaValue) const
{
  const TypeComparisonFlags types = ComputeTypesForComparison(mediaValue) & valueTypes;
  if (types & IntegerType)
  {
    int media = 0, limit = 0;
    // compare tells whether the limitation is kept, hence the negation: 1080 against "at most 720"
    // compares false, and the limitation applies.
    if (safe_lexical_cast(mediaValue, media) && safe_lexical_cast(value, limit))
      return !compare<int>(media, limit);
  }
  if (types & (DoubleType | IntegerType))
  {
    // Integers that do not fit an int still compare correctly as doubles.
    double media = 0, limit = 0;
    if (ToFiniteDouble(mediaValue, media) && ToFiniteDouble(value, limit))
      return !compare<double>(media, limit);
  }

  // A limitation carries no expression; the empty one makes StringMatch pass over that rule.
  static const boost::regex kNoExpression;
  const bool match = StringMatch(mediaValue, substring, kNoExpression, list, value);
  if (operation == EqualsOperation)
    return !match;
  if (operation == NotEqualsOperation)
    return match;
  Log::Out(LOG_LEVEL_ERROR,
           "ProfileLimitation evaluation for %s.%s fell back to string for non-matched comparison. Limitation was "
           "ignored.",
           ToString(scope).c_str(), attribute.c_str());
  return false;
}

std::string ProfileLimitation::comparandText() const
{
  if (hasValue)
    return value;
  if (!substring.empty())
    return substring + " [substring]";
  return boost::algorithm::join(list, "|") + " [list]";
}
