// The H.264 level rules.
#include <gtest/gtest.h>

#include <climits>

#include "TranscodeKnowledge.h"

TEST(TranscodeKnowledgeTest, LevelTableAscends)
{
  const auto& levels = TranscodeKnowledge::H264Levels;
  EXPECT_EQ(10, levels.front().level);
  EXPECT_EQ(52, levels.back().level);
  for (size_t i = 1; i < levels.size(); ++i)
  {
    EXPECT_LT(levels[i - 1].level, levels[i].level) << i;
    EXPECT_LE(levels[i - 1].dpbSize, levels[i].dpbSize) << "the walk down relies on this, row " << i;
  }
}

TEST(TranscodeKnowledgeTest, MinLevelForDPB)
{
  struct Case
  {
    int width;
    int height;
    int refFrames;
    int level;
  };
  const Case cases[] = {
      {1920, 1080, 4, 40}, // 8160 macroblocks: level 40 holds 4, level 32 only 2
      {1920, 1080, 2, 31}, {1920, 1080, 16, 51}, {1920, 1080, 22, 51},
      {1920, 1080, 23, 53}, // level 52 holds 22
      {176, 144, 4, 10},     // 99 macroblocks: level 10 holds exactly 4
      {176, 144, 5, 11},     {1, 1, 1, 10},        {1, 1, 0, 10},
      {1280, 720, 5, 31},    {1280, 720, 6, 40},   {1281, 721, 5, 32}, // sizes round up to whole macroblocks
      {7680, 4320, 1, 51},   {7680, 4320, 2, 53},
      {INT_MAX, INT_MAX, 1, 53}, {0, 1080, 1, 53}, {-16, 1080, 1, 53},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.level, TranscodeKnowledge::GetMinLevelForDPB(c.width, c.height, c.refFrames))
        << c.width << "x" << c.height << " refs " << c.refFrames;
}

TEST(TranscodeKnowledgeTest, VBVLimitsOfALevel)
{
  struct Case
  {
    const char* profile;
    int level;
    int maxrate;
    int bufsize;
    int expectedMaxrate;
    int expectedBufsize;
  };
  const Case cases[] = {
      {"high", 31, 50000, 50000, 17500, 17500}, // a quarter above the table's 14000
      {"main", 31, 50000, 50000, 14000, 14000},
      {"High", 31, 50000, 50000, 14000, 14000}, // the profile is compared exactly
      {"high", 31, 8000, 9000, 8000, 9000},     // already below: unchanged
      {"main", 40, 30000, 30000, 20000, 25000},
      {"high", 33, 50000, 50000, 50000, 50000}, // no such level
      {"high", 52, INT_MAX, INT_MAX, 300000, 300000},
  };
  for (const Case& c : cases)
  {
    int maxrate = c.maxrate;
    int bufsize = c.bufsize;
    TranscodeKnowledge::AdjustH264VBVForTranscode(maxrate, bufsize, c.profile, c.level);
    EXPECT_EQ(c.expectedMaxrate, maxrate) << c.profile << " " << c.level;
    EXPECT_EQ(c.expectedBufsize, bufsize) << c.profile << " " << c.level;
  }
}
