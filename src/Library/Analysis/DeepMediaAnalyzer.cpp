/*
 * Condenses a container's packets into a list of sizes and times, then plays that list through a
 * simulated client buffer to find the lowest bitrate that suffices. analyze drives this: its read
 * loop feeds recordPacket and the open group of each video stream, then the list is completed,
 * sorted and passed to analyzeBitrates. The per-stream vectors share the container's stream number
 * as index, and growStreams extends them together when streams turn up midway. Results are
 * appended, so one object serves one analysis.
 */
#include "Library/Analysis/DeepMediaAnalyzer.h"

#include <algorithm>
#include <cfloat>
#include <climits>

// The libavformat headers are plain C and declare no C linkage themselves.
extern "C"
{
#include <libavformat/avformat.h>
}

#include "Library/Analysis/MediaInspector.h"
#include "Log.h"

namespace
{
// "No time yet" in the per-stream time lists.
const double kNoTime = DBL_MAX;
// Both the highest rate tried and the answer when even that one fails.
const int kNoRate = INT_MAX;
// A buffer size in the list is in kilobytes of 900 bytes.
const int kBufferUnit = 900;
// Packets of one stream this close together count as one entry.
const double kCombiningWindow = 0.01;

// Entries with equal times may land in either order. That is harmless, because the buffer gains
// nothing between them and ends equally low.
bool SortPacket(const MediaPacket& a, const MediaPacket& b)
{
  return a.dts < b.dts;
}

// Appends in the order found, so a sorted list stays sorted for the simulation.
void FilterMediaPacketsToStream(const std::vector<MediaPacket>& packets, std::vector<MediaPacket>& filtered,
                                int streamNumber)
{
  for (const MediaPacket& packet : packets)
    if (packet.stream == streamNumber)
      filtered.push_back(packet);
}

// Keeps lowerBound insufficient (or 0) and upperBound sufficient until they are neighbours. This
// relies on every rate above a sufficient one sufficing too.
int BisectLowestBitrate(uint32_t lowerBound, uint32_t upperBound, int bufferByteSize,
                      const std::vector<MediaPacket>& packets)
{
  while (lowerBound + 1 < upperBound)
  {
    const uint32_t testRate = lowerBound + (upperBound - lowerBound) / 2;
    if (DeepMediaAnalyzer::IsSufficientBandwidth(testRate, bufferByteSize, packets))
      upperBound = testRate;
    else
      lowerBound = testRate;
  }
  return static_cast<int>(upperBound);
}
} // namespace

DeepMediaAnalyzer::DeepMediaAnalyzer(AVFormatContext* formatContext) : m_formatContext(formatContext)
{
  if (!m_formatContext)
    return;
  growStreams(m_formatContext->nb_streams);
}

void DeepMediaAnalyzer::growStreams(uint32_t count)
{
  // Starts at the old count, so sets already being filled keep their place and their groups.
  for (uint32_t i = streamCount; i < count; ++i)
    gopSets.push_back(std::make_shared<GoPSet>(m_formatContext->streams[i]));
  streamCount = count;
  m_currentGoPs.resize(count);
  m_lastDts.resize(count, kNoTime);
  m_firstDts.resize(count, kNoTime);
  m_combiningDtsWindow.resize(count, kNoTime);
}

void DeepMediaAnalyzer::recordPacket(int stream, int size, double dts)
{
  if (stream < 0)
    return;
  // The list grows here as well, since this public method also works without a context, when
  // growStreams never ran.
  if (static_cast<std::size_t>(stream) >= m_combiningDtsWindow.size())
    m_combiningDtsWindow.resize(static_cast<std::size_t>(stream) + 1, kNoTime);
  double& window = m_combiningDtsWindow[static_cast<std::size_t>(stream)];
  // The window stays where its entry opened and does not slide: of packets at 0, 0.006 and 0.012
  // s, the second joins the first and the third opens a new entry. A time that goes backwards also
  // opens one. Adding 0.01 to kNoTime leaves it unchanged, so packets without a time stay
  // separate.
  if (dts < window || window + kCombiningWindow <= dts || m_packets.empty())
  {
    window = dts;
    m_packets.emplace_back(size, dts, stream);
    if (m_packets.size() % 10000 == 0)
      Log::Out(LOG_LEVEL_DEBUG, "Deep Analysis: Read %ld packets at %f", static_cast<long>(m_packets.size()), dts);
    return;
  }
  // Other streams may have added entries since, so the search runs backwards to this stream's
  // newest.
  for (auto entry = m_packets.rbegin(); entry != m_packets.rend(); ++entry)
  {
    if (entry->stream == stream)
    {
      entry->size += size;
      return;
    }
  }
}

bool DeepMediaAnalyzer::analyze()
{
  if (!m_formatContext)
    return false;

  AVPacket* packet = av_packet_alloc();
  if (!packet)
    return false;
  while (av_read_frame(m_formatContext, packet) == 0)
  {
    const int i = packet->stream_index;
    if (i < 0)
    {
      Log::Out(LOG_LEVEL_ERROR, "Deep Analysis: Received packet with negative stream index %d", i);
      av_packet_unref(packet);
      continue;
    }
    if (static_cast<uint32_t>(i) >= streamCount)
    {
      Log::Out(LOG_LEVEL_DEBUG, "Deep Analysis: Change in stream count from %d to %d with packet at index %d",
               static_cast<int>(streamCount), static_cast<int>(m_formatContext->nb_streams), i);
      if (m_formatContext->nb_streams > streamCount)
        growStreams(m_formatContext->nb_streams);
      // Checked again because the context may not have gained enough streams; the indexing below
      // needs i in range.
      if (static_cast<uint32_t>(i) >= streamCount)
      {
        Log::Out(LOG_LEVEL_ERROR, "Deep Analysis: Received packet with stream index, %d greater than stream count, %d",
                 i, static_cast<int>(streamCount));
        av_packet_unref(packet);
        continue;
      }
    }

    const AVStream* stream = m_formatContext->streams[i];
    const double timeBase = av_q2d(stream->time_base);
    // Seconds, from dts, else pts, else the stream's previous time. With a time base of 1/90000, a
    // dts of 90000 gives 1.0.
    double t;
    if (packet->dts != AV_NOPTS_VALUE)
      t = packet->dts * timeBase;
    else if (packet->pts != AV_NOPTS_VALUE)
      t = packet->pts * timeBase;
    else
      t = m_lastDts[i];
    if (t != kNoTime)
    {
      m_lastDts[i] = t;
      if (m_firstDts[i] == kNoTime)
        m_firstDts[i] = t;
    }
    recordPacket(i, packet->size, t);

    // Groups are built from every packet, combined or not.
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
    {
      // A reference to the stream's slot, which shares ownership with gopSets, so the sums added
      // below reach the stored group too. A stream that does not begin with a key frame still gets
      // a group for its first packets.
      GoPPtr& group = m_currentGoPs[i];
      if ((packet->flags & AV_PKT_FLAG_KEY) || !group)
      {
        group = std::make_shared<GoP>(packet->pts);
        gopSets[i]->gops.push_back(group);
      }
      group->size += packet->size;
      group->duration += static_cast<int32_t>(packet->duration);
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);

  // Must precede the sort, or packets read before their stream's first known time would move to
  // the end. A stream that never had a time keeps kNoTime and does sort last.
  for (MediaPacket& entry : m_packets)
    if (entry.dts == kNoTime)
      entry.dts = m_firstDts[static_cast<std::size_t>(entry.stream)];
  if (m_packets.empty())
    return true;

  Log::Out(LOG_LEVEL_DEBUG, "Deep Analysis: Sorting packets");
  std::sort(m_packets.begin(), m_packets.end(), SortPacket);

  std::vector<int> bufferSizes;
  for (int32_t kilobytes : MediaInspector::DeepMediaAnalysisBitratesVersion1)
    bufferSizes.push_back(kilobytes * kBufferUnit);
  analyzeBitrates(m_packets, bufferSizes);
  return true;
}

void DeepMediaAnalyzer::analyzeBitrates(const std::vector<MediaPacket>& packets, std::vector<int> bufferSizes)
{
  Log::Out(LOG_LEVEL_DEBUG, "Deep Analysis: Performing file bitrate analysis");
  for (int size : bufferSizes)
    fileBitrates.push_back(FindLowestBitrate(size, packets));

  for (uint32_t s = 0; s < streamCount; ++s)
  {
    Log::Out(LOG_LEVEL_DEBUG, "Deep Analysis: Performing stream bitrate analysis on stream %d", static_cast<int>(s));
    std::vector<MediaPacket> filtered;
    FilterMediaPacketsToStream(packets, filtered, static_cast<int>(s));
    std::vector<int> rates;
    // A stream without packets gets an empty list, which keeps streamBitrates aligned with the
    // stream numbers.
    if (!filtered.empty())
      for (int size : bufferSizes)
        rates.push_back(FindLowestBitrate(size, filtered));
    streamBitrates.push_back(rates);
  }
}

// Doubles the rate until one suffices, then bisects the last gap. If 6 is the lowest, 1, 2 and 4
// fail and 8 passes; between 4 and 8, 6 passes and 5 fails. The result is at least 1, even for an
// empty list.
int DeepMediaAnalyzer::FindLowestBitrate(int bufferByteSize, const std::vector<MediaPacket>& packets)
{
  uint32_t lastLowerBound = 0, lastUpperBound = 1;
  while (!IsSufficientBandwidth(lastUpperBound, bufferByteSize, packets))
  {
    if (lastUpperBound == static_cast<uint32_t>(kNoRate))
      return kNoRate;
    lastLowerBound = lastUpperBound;
    // Doubling 2^30 still fits 32 unsigned bits and is then capped at kNoRate, so the limit itself
    // gets tested.
    lastUpperBound = std::min<uint32_t>(lastUpperBound * 2, static_cast<uint32_t>(kNoRate));
  }
  return BisectLowestBitrate(lastLowerBound, lastUpperBound, bufferByteSize, packets);
}

bool DeepMediaAnalyzer::IsSufficientBandwidth(uint32_t kbitrate, int bufferByteSize,
                                              const std::vector<MediaPacket>& packets)
{
  if (packets.empty())
    return true;
  const double byterate = kbitrate * 1000.0 / 8.0;
  // Playback starts with five seconds of data or a full buffer, whichever is less. At 800 kbit/s
  // that is 500000 bytes, so a buffer of 450000 starts full.
  const int64_t initialFill = static_cast<int64_t>(5.0 * byterate);
  int64_t buffer = std::min<int64_t>(bufferByteSize, initialFill);
  double lastDts = packets.front().dts;
  for (const MediaPacket& packet : packets)
  {
    if (packet.dts > lastDts)
    {
      // Computed in floating point first: across a time that was never known
      // the arrivals exceed any counter, and simply fill the buffer.
      const double arrived = byterate * (packet.dts - lastDts);
      if (arrived >= static_cast<double>(bufferByteSize) - static_cast<double>(buffer))
        buffer = bufferByteSize;
      else
        buffer += static_cast<int64_t>(arrived);
      lastDts = packet.dts;
    }
    // An entry larger than the whole buffer fails at every rate, one way to end at kNoRate.
    buffer -= packet.size;
    if (buffer < 0)
      return false;
  }
  return true;
}
