#pragma once
// Results of operations handed from a task to whoever waits for it.

#include <cstdint>

enum ErrorCode : int32_t
{
  SUCCESS = 0,
  ERROR_FAILURE = 1,
  ERROR_EXCEPTION = 2
};
