#include "TranscodeKnowledge.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include <boost/algorithm/string/predicate.hpp>

#include "AppVersion.h"
#include "CommonMachine.h"

const std::array<H264Level, 16> TranscodeKnowledge::H264Levels = {{
    {10, 396, 64, 175},
    {11, 900, 192, 500},
    {12, 2376, 384, 1000},
    {13, 2376, 768, 2000},
    {20, 2376, 2000, 2000},
    {21, 4752, 4000, 4000},
    {22, 8100, 4000, 4000},
    {30, 8100, 10000, 10000},
    {31, 18000, 14000, 14000},
    {32, 20480, 20000, 20000},
    {40, 32768, 20000, 25000},
    {41, 32768, 50000, 62500},
    {42, 34816, 50000, 62500},
    {50, 110400, 135000, 135000},
    {51, 184320, 240000, 240000},
    {52, 184320, 240000, 240000},
}};

bool TranscodeKnowledge::RequireHardwareVideoCodecs()
{
  return boost::algorithm::starts_with(GetDistribution(), "wd-pr") ||
         boost::algorithm::starts_with(std::string(GetBuildType()), "android");
}

void TranscodeKnowledge::AdjustH264VBVForTranscode(int& maxrate, int& bufsize, const std::string& profile, int level)
{
  const int factor = profile == "high" ? 5 : 4;
  for (const H264Level& row : H264Levels)
  {
    if (row.level != level)
      continue;
    maxrate = std::min(maxrate, row.maxrate * factor / 4);
    bufsize = std::min(bufsize, row.bufsize * factor / 4);
    return;
  }
}

int TranscodeKnowledge::GetMinLevelForDPB(int width, int height, int refFrames)
{
  // 64-bit: a hostile stream header may claim any size.
  const int64_t frameSize = ((int64_t(width) + 15) / 16) * ((int64_t(height) + 15) / 16);
  int minLevel = 53;
  if (frameSize < 1)
    return minLevel; // no frame size, no level that can be vouched for
  // The buffer never grows toward lower levels, so the walk down stops at the
  // first level too small.
  for (auto row = H264Levels.rbegin(); row != H264Levels.rend(); ++row)
  {
    if (refFrames > row->dpbSize / frameSize)
      break;
    minLevel = row->level;
  }
  return minLevel;
}
