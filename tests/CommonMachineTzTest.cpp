#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "CommonMachine.h"
#include "tests/support/TestSupport.h"

namespace
{
// localtime_r does not re-read TZ by itself; tzset does, before and after.
class TzOffsetTest : public ::testing::Test
{
protected:
  void SetUp() override { tzset(); }
  void TearDown() override { tzset(); }
};

std::string ExpectedOffsetNow()
{
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  long offset = local.tm_gmtoff;
  char buffer[64];
  snprintf(buffer, sizeof(buffer), "%s%02ld:%02ld", offset < 0 ? "-" : "", labs(offset) / 3600,
           labs(offset) % 3600 / 60);
  return buffer;
}
} // namespace

// Runs under UTC, America/New_York and Australia/Lord_Howe (a half-hour zone
// whose daylight saving moves by 30 minutes).
TEST_F(TzOffsetTest, OffsetOfTheProcessZone)
{
  std::string offset = GetTZOffsetString();
  EXPECT_EQ(ExpectedOffsetNow(), offset);
  EXPECT_EQ(std::string::npos, offset.find('+'));

  const std::string zone = getenv("TZ") ? getenv("TZ") : "";
  if (zone == "UTC")
  {
    EXPECT_EQ("00:00", offset);
  }
  else if (zone == "America/New_York")
  {
    EXPECT_TRUE(offset == "-05:00" || offset == "-04:00") << offset;
  }
  else if (zone == "Australia/Lord_Howe")
  {
    EXPECT_TRUE(offset == "10:30" || offset == "11:00") << offset;
  }
}

TEST_F(TzOffsetTest, FixedZonesEastAndWest)
{
  // POSIX TZ strings count hours west of UTC, so "-2" is UTC+02:00.
  const struct
  {
    const char* tz;
    const char* offset;
  } cases[] = {{"UTC0", "00:00"},       {"XXX-2", "02:00"},      {"EST5", "-05:00"},
               {"IST-5:30", "05:30"},   {"NPT-5:45", "05:45"},   {"MART9:30", "-09:30"},
               {"LINT-14", "14:00"},    {"XXX12", "-12:00"}};
  for (const auto& c : cases)
  {
    zarn_test::ScopedEnv env("TZ", c.tz);
    tzset();
    EXPECT_EQ(c.offset, GetTZOffsetString()) << c.tz;
  }
}
