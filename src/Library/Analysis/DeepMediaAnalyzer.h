#pragma once
// Deep analysis of one open media file: for each client buffer size, the
// lowest constant bitrate at which the whole file, and each of its streams,
// plays from start to end without the buffer running dry; and the groups of
// pictures of every video stream.
//
// The analyzer borrows the inspector's format context (never closes it) and
// reads the file once from start to end; it lives for one deepMediaInspect
// call on the caller's thread and takes no lock.

#include <cstdint>
#include <vector>

#include "Library/Analysis/GoPSet.h"

struct AVFormatContext;

// One entry of the packet list: a packet, or several packets of one stream
// that arrived within 10 ms of each other.
struct MediaPacket
{
  MediaPacket(int size_, double dts_, int stream_) : size(size_), stream(stream_), dts(dts_) {}

  int32_t size; // bytes
  int32_t stream; // index in the container
  double dts; // decoding time in seconds
};

class DeepMediaAnalyzer
{
public:
  explicit DeepMediaAnalyzer(AVFormatContext* formatContext);

  // False at once without a context; otherwise reads every packet, fills the
  // group sets and the bitrate lists, and succeeds (a read error ends the
  // reading like the end of the file).
  bool analyze();
  // Adds one packet's bytes to the packet list: a new entry, or the newest
  // entry of its stream when that was opened less than 10 ms earlier.
  void recordPacket(int stream, int size, double dts);
  const std::vector<MediaPacket>& packets() const { return m_packets; }

  // Fills fileBitrates and streamBitrates from a list sorted by time.
  void analyzeBitrates(const std::vector<MediaPacket>& packets, std::vector<int> bufferSizes);

  // Kilobits per second; 2147483647 when no rate suffices.
  static int FindLowestBitrate(int bufferByteSize, const std::vector<MediaPacket>& packets);
  static bool IsSufficientBandwidth(uint32_t kbitrate, int bufferByteSize, const std::vector<MediaPacket>& packets);

  uint32_t streamCount = 0;
  std::vector<GoPSetPtr> gopSets;
  std::vector<int> fileBitrates;
  std::vector<std::vector<int>> streamBitrates;

private:
  void growStreams(uint32_t count);

  AVFormatContext* m_formatContext;
  // Working state of one analysis, one entry per stream where indexed.
  std::vector<MediaPacket> m_packets;
  std::vector<GoPPtr> m_currentGoPs;
  std::vector<double> m_lastDts;
  std::vector<double> m_firstDts;
  std::vector<double> m_combiningDtsWindow;
};
