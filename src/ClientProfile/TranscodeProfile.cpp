/*
 * Names a transcode context; a value outside the enumerators gives the empty text.
 */
#include "ClientProfile/TranscodeProfile.h"

std::string ToString(TranscodeContext context)
{
  switch (context)
  {
  case TranscodeContextStreaming: return "streaming";
  case TranscodeContextStatic: return "static";
  case TranscodeContextAll: return "all";
  }
  return std::string();
}
