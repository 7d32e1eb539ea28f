#pragma once
// Container and codec rules of the transcoder.
//
// Every rule here is a pure function over constant tables: no state, any
// thread at any time.

#include <array>
#include <string>

// The limits of one H.264 level (Table A-1 of the standard).
struct H264Level
{
  int level;   // level number times ten: 31 is level 3.1
  int dpbSize; // largest decoded picture buffer, in macroblocks (MaxDpbMbs)
  int maxrate; // largest video bitrate, kbit/s (MaxBR)
  int bufsize; // largest coded picture buffer, kbit (MaxCPB)
};

class TranscodeKnowledge
{
public:
  // Whether this platform can only decode and encode video in hardware
  // (certain NAS distributions and Android builds).
  static bool RequireHardwareVideoCodecs();

  // Levels 1 to 5.2 in ascending order, without level 1b.
  static const std::array<H264Level, 16> H264Levels;

  // Lowers maxrate (kbit/s) and bufsize (kbit) to the limits of the level;
  // the High profile may use a quarter more. A level the table lacks leaves
  // both alone.
  static void AdjustH264VBVForTranscode(int& maxrate, int& bufsize, const std::string& profile, int level);
  // The lowest level whose decoded picture buffer holds refFrames frames of
  // this size; 53 when even level 5.2 cannot. Width and height must be >= 1.
  static int GetMinLevelForDPB(int width, int height, int refFrames);
};
