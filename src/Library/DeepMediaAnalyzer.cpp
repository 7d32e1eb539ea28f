/*
 * Reads a media container's packets to the end and works out, for a list of buffer sizes, the
 * lowest bitrate that never runs the buffer dry, for the whole file and per stream. analyze()
 * fills one packet list, merging close packets of a stream, and groups video packets by key frame
 * on the way; it then sorts the list by time and passes it to analyzeBitrates().
 * FindLowestBitrate() searches for each rate, testing candidates with the buffer simulation in
 * IsSufficientBandwidth().
 */
#include "Library/DeepMediaAnalyzer.h"

#include <algorithm>
#include <cfloat>
#include <climits>

extern "C"
{
#include <libavformat/avformat.h>
}

#include "Library/MediaInspector.h"
#include "Log.h"

namespace
{
// "No time yet" in the per-stream time lists.
const double kNoTime = DBL_MAX;
// Both the highest rate tried and the result when even that one is too low.
const int kNoRate = INT_MAX;
// A buffer size in the list is in kilobytes of 900 bytes.
const int kBufferUnit = 900;
// Packets of one stream this close together count as one entry.
const double kCombiningWindow = 0.01;

bool SortPacket(const MediaPacket& a, const MediaPacket& b)
{
  return a.dts < b.dts;
}

void FilterMediaPacketsToStream(const std::vector<MediaPacket>& packets, std::vector<MediaPacket>& filtered,
                                int streamNumber)
{
  for (const MediaPacket& packet : packets)
    if (packet.stream == streamNumber)
      filtered.push_back(packet);
}

// Expects lowerBound to fail and upperBound to suffice, and halves the gap until they are
// neighbours. From 4 and 8 with a true minimum of 6: 6 suffices, 5 does not, and 6 is returned.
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
  streamCount = m_formatContext->nb_streams;
  for (uint32_t i = 0; i < streamCount; ++i)
    gopSets.push_back(std::make_shared<GoPSet>(m_formatContext->streams[i]));
}

bool DeepMediaAnalyzer::analyze()
{
  if (!m_formatContext)
    return false;

  std::vector<MediaPacket> packets;
  std::vector<GoPPtr> currentGoPs(streamCount);
  std::vector<double> lastDts(streamCount, kNoTime), firstDts(streamCount, kNoTime),
      combiningDtsWindow(streamCount, kNoTime);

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
      // Some demuxers find streams only while reading; every per-stream list has to grow before i
      // indexes it.
      const uint32_t newCount = m_formatContext->nb_streams;
      for (uint32_t s = streamCount; s < newCount; ++s)
        gopSets.push_back(std::make_shared<GoPSet>(m_formatContext->streams[s]));
      if (newCount > streamCount)
      {
        streamCount = newCount;
        currentGoPs.resize(streamCount);
        lastDts.resize(streamCount, kNoTime);
        firstDts.resize(streamCount, kNoTime);
        combiningDtsWindow.resize(streamCount, kNoTime);
      }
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
    double t;
    // Decode time first, then presentation time, then the stream's last known time; kNoTime
    // remains when the stream has had none.
    if (packet->dts != AV_NOPTS_VALUE)
      t = packet->dts * timeBase;
    else if (packet->pts != AV_NOPTS_VALUE)
      t = packet->pts * timeBase;
    else
      t = lastDts[i];

    if (t != kNoTime)
    {
      lastDts[i] = t;
      if (firstDts[i] == kNoTime)
        firstDts[i] = t;
    }

    // The window does not slide: opened at 2.000, it takes in packets at 2.004 and 2.009, and one
    // at 2.011 opens the next. A step back in time opens one too. Untimed packets get an entry
    // each, as kNoTime plus the window rounds back to kNoTime.
    if (t < combiningDtsWindow[i] || combiningDtsWindow[i] + kCombiningWindow <= t || packets.empty())
    {
      combiningDtsWindow[i] = t;
      packets.emplace_back(packet->size, t, i);
      if (packets.size() % 10000 == 0)
        Log::Out(LOG_LEVEL_DEBUG, "Deep Analysis: Read %ld packets at %f", static_cast<long>(packets.size()), t);
    }
    else
    {
      // The stream's latest entry is the one that opened its window, so the search runs backwards
      // and stops at the first match.
      for (auto entry = packets.rbegin(); entry != packets.rend(); ++entry)
      {
        if (entry->stream == i)
        {
          entry->size += packet->size;
          break;
        }
      }
    }

    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
    {
      GoPPtr& group = currentGoPs[i];
      // Without the second test, a stream that does not start with a key frame would have no group
      // for its first packets.
      if ((packet->flags & AV_PKT_FLAG_KEY) || !group)
      {
        group = std::make_shared<GoP>(packet->pts);
        gopSets[i]->gops.push_back(group);
      }
      group->size += packet->size;
      // Adds up in units of the stream's time base, not in seconds.
      group->duration += static_cast<int32_t>(packet->duration);
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);

  // Entries read before their stream had a time take its first one; if it never had any, they keep
  // kNoTime and sort to the end.
  for (MediaPacket& entry : packets)
    if (entry.dts == kNoTime)
      entry.dts = firstDts[entry.stream];
  if (packets.empty())
    return true;

  Log::Out(LOG_LEVEL_DEBUG, "Deep Analysis: Sorting packets");
  // The simulation lets data arrive only when time moves forward, so it needs time order; until
  // here the entries are in reading order.
  std::sort(packets.begin(), packets.end(), SortPacket);

  std::vector<int> bufferSizes;
  for (int32_t kilobytes : MediaInspector::DeepMediaAnalysisBitratesVersion1)
    bufferSizes.push_back(kilobytes * kBufferUnit);
  analyzeBitrates(packets, bufferSizes);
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
    // A stream without packets still adds its empty list, which keeps streamBitrates indexed by
    // stream number.
    std::vector<int> rates;
    if (!filtered.empty())
      for (int size : bufferSizes)
        rates.push_back(FindLowestBitrate(size, filtered));
    streamBitrates.push_back(rates);
  }
}

// Doubles the rate until one suffices, then bisects between it and the last that failed. With a
// minimum of 700, the rates 1 to 512 fail, 1024 suffices, and the bisection runs between 512 and
// 1024.
int DeepMediaAnalyzer::FindLowestBitrate(int bufferByteSize, const std::vector<MediaPacket>& packets)
{
  uint32_t lastLowerBound = 0, lastUpperBound = 1;
  while (!IsSufficientBandwidth(lastUpperBound, bufferByteSize, packets))
  {
    // A packet larger than the whole buffer fails at every rate and ends here.
    if (lastUpperBound == static_cast<uint32_t>(kNoRate))
      return kNoRate;
    lastLowerBound = lastUpperBound;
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
  // Playback starts with five seconds of data, or with a full buffer if that is less: 800 kbit/s
  // gives 500,000 bytes.
  const int64_t initialFill = static_cast<int64_t>(5.0 * byterate);
  int64_t buffer = std::min<int64_t>(bufferByteSize, initialFill);
  double lastDts = packets.front().dts;
  for (const MediaPacket& packet : packets)
  {
    // Entries with the same time drain the buffer one after another with nothing arriving in
    // between.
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
    buffer -= packet.size;
    if (buffer < 0)
      return false;
  }
  return true;
}
