#pragma once
// The library's own media records seen the way client profiles see media:
// "Media", "Part" and "Stream" objects carrying the attributes a server reply
// gives them (the record's fields under their element names, bitrates in
// kbit/s, then the analysis attributes of the extra data without their
// namespace), wrapped as MediaInformation. Limitations written for server
// replies therefore apply unchanged to files the scanner analysed.
//
// A value that is unknown (a count, bitrate, size or rate of 0 or less, an
// empty text) is left out, so that it reads as missing: only a required
// limitation counts a missing value as a violation.
//
// Builds new objects on every call; the records are only read.

#include <cstddef>

#include "Library/Media/MediaItem.h"
#include "ZarnClient/MediaInformation.h"
#include "ZarnClient/ZarnObject.h"

class MediaPart;
class MediaStream;

class LocalMediaInformation
{
public:
  // The item with every part and stream.
  static ZarnMediaPtr MakeMedia(const MediaItem& item);
  static ZarnPartPtr MakePart(const MediaPart& part);
  static ZarnStreamPtr MakeStream(const MediaStream& stream);

  // The media of the item and its part at partIndex with that part's
  // selected streams; a part index beyond the parts gives no part and no
  // streams.
  static MediaInformation Make(const MediaItem& item, std::size_t partIndex = 0);
};
