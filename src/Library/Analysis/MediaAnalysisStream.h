#pragma once
// What analysis finds out about one elementary stream of a media file. The
// inspectors fill it; the media model copies it into its stream record, so
// analysis does not depend on how streams are stored.

#include <memory>
#include <string>

#include "ExtraDataMap.h"
#include "MediaStreamType.h"

struct MediaAnalysisStream
{
  MediaStreamType streamTypeId = STREAM_NONE;
  // Index in the container; -1 for a stream that lives in a side file.
  int index = -1;
  std::string codec;
  std::string language;
  int channels = -1;
  // Bits per second; -1 when neither the file nor an estimate gives one.
  int bitrate = -1;
  bool isDefault = false;
  bool isForced = false;
  // Analysis results under namespace "ma".
  ExtraDataMap extraDataMap;
};

typedef std::shared_ptr<MediaAnalysisStream> MediaAnalysisStreamPtr;
