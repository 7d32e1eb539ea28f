#pragma once
// The offset of a query: how many leading results to skip. The emitters write
// it only when it is above 0.

#include <cstdint>

class QuerySkip
{
public:
  explicit QuerySkip(uint64_t count = 0) : count(count) {}

  uint64_t count;
};
