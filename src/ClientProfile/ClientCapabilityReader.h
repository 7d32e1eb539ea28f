#pragma once
// A client profile from the capability text a client sends (the line that
// ClientProfile::getCapabilityString writes), for example
//   protocols=http-streaming-video;videoDecoders=h264{profile:high&resolution:720&level:41};audioDecoders=aac{channels:2},mp3
//
// The text is read through HttpRequest::ParseCapabilities, the reader the
// server applies to the request header, after a strict check of its shape:
// that reader silently skips what does not fit the grammar, while a profile
// built from a half-read text would play what the client cannot. The
// profile holds one direct-play video collection over "http" with the video
// and audio decoders in text order, and per decoder its bounds as upper-bound
// limitations: "resolution" as the video height and "level" for a video
// decoder, "bitrate" (kbit/s) and "channels" for an audio decoder. The text
// names no containers, so the collection lists none. Written back, the
// profile gives the text it was read from.
//
// Reading never throws. Every fault (a section or value that does not fit
// the grammar, an unknown section or property, a name given twice, a number
// that is not a whole number within its range) is logged as one ERROR line
// naming the source and the fault, and may be collected by the caller; a
// text with any fault gives the empty profile.

#include <string>
#include <vector>

#include "ClientProfile/ClientProfile.h"

class ClientCapabilityReader
{
public:
  // Never an empty pointer.
  static ClientProfilePtr Read(const std::string& text, const std::string& source,
                               std::vector<std::string>* errors = nullptr);

  // A capability text is one request header: longer ones are refused unread,
  // and so are texts of more decoders than any client plays.
  static const size_t kMaxLength = 64 * 1024;
  static const size_t kMaxDecoders = 1000;

  // Ranges of the numbers a text may hold.
  static const int kMaxHeight = 65535;
  static const int kMaxLevel = 255;
  static const int kMaxBitrate = 1000000; // kbit/s
  static const int kMaxChannels = 64;
};
