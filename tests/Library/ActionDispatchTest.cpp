#include <gtest/gtest.h>

#include <string>

#include "Library/ActionDispatch.h"

TEST(AnalysisPoolSizeTest, FollowsTheSectionTypeAndProcessors)
{
  const struct
  {
    int sectionType;
    int cpus;
    std::size_t threads;
  } cases[] = {
    {-1, 8, 1},  // no section
    {1, 8, 1},   // movies
    {2, 8, 1},   // shows
    {13, 8, 8},  // photos: one per processor
    {13, 1, 2},  // ... but at least two
    {13, 0, 2},  // a machine that cannot tell its processors
    {8, 8, 4},   // music: one per two processors
    {8, 5, 2},
    {8, 1, 2},
    {8, 0, 2},
    {8, 64, 32},
    {13, -3, 2}, // a nonsensical count is no count
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.threads, AnalysisPoolSize(c.sectionType, c.cpus)) << c.sectionType << " on " << c.cpus;
}

TEST(ParseSectionIdTest, WholeIntegersOnly)
{
  const struct
  {
    const char* text;
    bool ok;
    int id;
  } cases[] = {
    {"1", true, 1},          {"+12", true, 12},       {"-3", true, -3},       {"007", true, 7},
    {"2147483647", true, 2147483647},                 {"2147483648", false, 0}, {"12a", false, 0},
    {"", false, 0},          {" 1", false, 0},        {"1 ", false, 0},       {"+", false, 0},
    {"1e3", false, 0},       {"0x1", false, 0},       {"1,2", false, 0},
  };
  for (const auto& c : cases)
  {
    int id = 0;
    EXPECT_EQ(c.ok, ParseSectionId(c.text, id)) << c.text;
    if (c.ok)
    {
      EXPECT_EQ(c.id, id) << c.text;
    }
  }
}
