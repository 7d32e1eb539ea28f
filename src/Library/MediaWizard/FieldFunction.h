#pragma once
// What a condition tests of its field: the field's value, or (written
// count(field) in request arguments) the number of values a tag field holds.

struct FieldFunction
{
  enum Enum
  {
    None = 0,
    Count = 1
  };
};
