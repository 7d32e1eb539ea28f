#pragma once
// Limitations as tests write them: one call per condition, comparing as
// numbers where the value allows unless the types say otherwise.

#include <memory>
#include <string>

#include "ClientProfile/ProfileLimitation.h"

namespace zarn_test
{
inline ProfileLimitationPtr Limitation(LimitationScope scope, const std::string& attribute,
                                       LimitationOperation operation, const std::string& value,
                                       TypeComparisonFlags types = StringType | DoubleType | IntegerType)
{
  auto limitation = std::make_shared<ProfileLimitation>();
  limitation->scope = scope;
  limitation->attribute = attribute;
  limitation->operation = operation;
  limitation->value = value;
  limitation->hasValue = true;
  limitation->valueTypes = types;
  return limitation;
}
} // namespace zarn_test
