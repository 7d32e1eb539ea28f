#pragma once
// What analysis finds out about one media file (a part of a media item). The
// caller fills the identity fields (hash, bundle folder) and, for deep
// analysis, the streams it has stored; the inspectors fill the rest and
// append the streams they find. The media model copies the result into its
// part record, so analysis does not depend on how parts are stored.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ExtraDataMap.h"
#include "Library/Analysis/MediaAnalysisStream.h"

struct MediaAnalysisPart
{
  // Identity, set by the caller.
  std::string hash;
  // The part's bundle folder ("Contents"), where deep analysis writes its
  // group-of-pictures files. Empty when the part has no bundle: then no file
  // is written anywhere.
  std::string mediaPath;

  // Results.
  int64_t size = 0;
  int bitrate = 0; // bits per second
  int duration = 0; // milliseconds
  int width = 0;
  int height = 0;
  float displayAspectRatio = 0;
  float fps = 0;
  std::string format; // the container
  std::string videoCodec;
  std::string audioCodec;
  int audioChannels = 0;
  // Analysis results under namespace "ma".
  ExtraDataMap extraDataMap;
  // Appended to by inspect, in container order.
  std::vector<MediaAnalysisStreamPtr> mediaStreams;
  // MP4 track ids that carry chapters rather than content.
  std::map<unsigned, unsigned> chapterStreamIds;
};
