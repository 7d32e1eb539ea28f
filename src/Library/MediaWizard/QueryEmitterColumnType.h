#pragma once
// The kind of value a field holds, which decides how an emitter writes a value
// compared with it. The numbers appear in "Invalid field type: " errors.

struct QueryEmitterColumnType
{
  enum Enum
  {
    String = 0,
    Integer = 1,
    Float = 2,
    Timestamp = 3,
    Boolean = 4,
    Tag = 5
  };
};
