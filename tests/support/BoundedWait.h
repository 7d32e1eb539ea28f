#pragma once
// Bounded waits for tests of threaded code: a bug must fail the test, never
// hang the run.

#include <chrono>
#include <functional>
#include <string>

namespace zarn_test
{
// Polls the condition until it holds or the time is up; returns its last value.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs the action on another thread and waits for it. When it has not returned
// within the time, the process reports the action as hung and ends with status
// 1 (a hung thread cannot be cancelled, and the test would otherwise hang).
void RunWithin(const std::string& what, const std::function<void()>& action,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
} // namespace zarn_test
