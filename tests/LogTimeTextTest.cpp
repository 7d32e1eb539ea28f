#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "LogTimeText.h"

namespace
{
// The line's time as strftime writes it, cut to milliseconds.
std::string Expected(time_t second, int microsecond)
{
  struct tm local;
  localtime_r(&second, &local);
  char text[64];
  strftime(text, sizeof(text), "%b %d, %Y %H:%M:%S", &local);
  char milliseconds[16];
  snprintf(milliseconds, sizeof(milliseconds), ".%03d", microsecond / 1000);
  return std::string(text) + milliseconds;
}
} // namespace

// The text is kept from one line to the next: every change of the moment
// that shows in it must make a new one, and only those.
TEST(LogTimeTextTest, EachMomentReadsAsStrftimeWritesIt)
{
  const time_t start = 1797465599; // Dec 16, 2026, 23:59:59 UTC
  const struct
  {
    const char* name;
    time_t second;
    int microsecond;
  } moments[] = {
      {"a first moment", start, 123456},
      {"the same millisecond", start, 123999},
      {"the next millisecond", start, 124000},
      {"the last millisecond of the second", start, 999999},
      {"the next second, its first millisecond", start + 1, 0},
      {"a millisecond seen in the second before", start + 1, 124500},
      {"a minute on, the same millisecond", start + 61, 124500},
      {"a day on", start + 86401, 7000},
      {"a clock set back", start - 3600, 7000},
      {"a year on", start + 366 * 86400, 7000},
  };
  LogTimeText text;
  for (const auto& m : moments)
  {
    const timeval moment = {m.second, m.microsecond};
    EXPECT_EQ(Expected(m.second, m.microsecond), std::string(text.at(moment))) << m.name;
  }
}

TEST(LogTimeTextTest, NowHasTheLinesShape)
{
  LogTimeText text;
  const std::string now(text.now());
  // e.g. "Dec 12, 2026 03:40:16.123"
  ASSERT_EQ(25u, now.size()) << now;
  EXPECT_EQ(',', now[6]);
  EXPECT_EQ('.', now[21]);
}
