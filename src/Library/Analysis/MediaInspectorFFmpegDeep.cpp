// MediaInspectorFFmpeg: deep analysis of the open input - required bitrates
// per buffer size, and a group-of-pictures file per video stream.

#include "Library/Analysis/MediaInspectorFFmpeg.h"

// Runs the analyzer over the open input and stores its results in two places: bitrate lists in the
// extra data of the part and its streams, and one XML file per video stream in the part's bundle.
// Old bitrate lists are removed before the analysis starts, so a failed run leaves none behind.
// Stream indexes of the input tie the analyzer's results to the part's streams.
extern "C"
{
#include <libavformat/avformat.h>
}

#include <boost/filesystem/path.hpp>

#include "CommonFiles.h"
#include "CommonStrings.h"
#include "FfmpegFileScope.h"
#include "Library/Analysis/DeepMediaAnalyzer.h"
#include "Library/Analysis/MediaAnalysisPart.h"
#include "Log.h"
#include "UnicodeUtils.h"

namespace
{
const char* const kNs = "ma";
const char* const kRequiredBandwidths = "requiredBandwidths";

void RemoveBitrateAnalysis(MediaAnalysisPart& part)
{
  part.extraDataMap.del(kNs, kRequiredBandwidths);
  for (const MediaAnalysisStreamPtr& stream : part.mediaStreams)
    if (stream)
      stream->extraDataMap.del(kNs, kRequiredBandwidths);
}

void SaveGroupsOfPictures(DeepMediaAnalyzer& analyzer, AVFormatContext* input, const MediaAnalysisPart& part,
                          const std::string& file)
{
  // Only ever inside the part's bundle: a part without one gets no files,
  // rather than files in whatever the working folder happens to be.
  if (part.mediaPath.empty())
  {
    Log::Out(LOG_LEVEL_WARNING, "Deep Analysis: No media bundle for %s, not saving GoP analysis", file.c_str());
    return;
  }
  // The index is used on both the input's streams and the analyzer's sets, so the smallest count
  // ends the loop.
  for (uint32_t i = 0; i < analyzer.streamCount && i < input->nb_streams && i < analyzer.gopSets.size(); ++i)
  {
    if (input->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
      continue;
    Log::Out(LOG_LEVEL_DEBUG, "Deep Analysis: Saving GoP analysis for stream %d", static_cast<int>(i));
    const std::string xml = analyzer.gopSets[i]->toString(SERIALIZATION_XML);
    // The number is the stream's index in the input, not a count of video streams: video at 0 and
    // 2 with audio at 1 gives GoP-0.xml and GoP-2.xml.
    SafelyWriteFile(pathify(part.mediaPath) / StringFormat("GoP-%d.xml", static_cast<int>(i)), xml);
  }
}
} // namespace

bool MediaInspectorFFmpeg::deepMediaInspect(MediaAnalysisPart& part)
{
  FfmpegFileScope naming(m_file);
  RemoveBitrateAnalysis(part);
  DeepMediaAnalyzer analyzer(m_formatCtx);
  if (!analyzer.analyze())
    return false;

  SaveGroupsOfPictures(analyzer, m_formatCtx, part, m_file);

  Log::Out(LOG_LEVEL_DEBUG, "Deep Analysis: Saving bitrate analysis");
  part.extraDataMap.set(kNs, kRequiredBandwidths, IntegersToStringList(analyzer.fileBitrates));
  for (const MediaAnalysisStreamPtr& stream : part.mediaStreams)
  {
    // A stream without a matching analyzer entry is passed over and stays without a list.
    if (!stream || stream->index < 0 || static_cast<uint32_t>(stream->index) >= analyzer.streamCount ||
        static_cast<std::size_t>(stream->index) >= analyzer.streamBitrates.size())
      continue;
    const std::vector<int>& rates = analyzer.streamBitrates[static_cast<std::size_t>(stream->index)];
    // An empty result stores nothing, so the key is absent rather than present with an empty list.
    if (!rates.empty())
      stream->extraDataMap.set(kNs, kRequiredBandwidths, IntegersToStringList(rates));
  }
  return true;
}
