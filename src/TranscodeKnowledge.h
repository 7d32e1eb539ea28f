#pragma once
// Container and codec rules of the transcoder.

class TranscodeKnowledge
{
public:
  // Whether this platform can only decode and encode video in hardware
  // (certain NAS distributions and Android builds).
  static bool RequireHardwareVideoCodecs();
};
