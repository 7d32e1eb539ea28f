#include "Library/Analysis/FrameDecodeLoop.h"

#include <deque>

#include <gtest/gtest.h>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;

namespace
{
const int kVideo = 0;
const int kAudio = 1;

// A decoder on a script: each packet of the video stream turns into the frames
// listed for it (true for a key frame), which come out after `delay` more
// packets or when draining. At most `capacity` frames wait inside it; a
// packet that would not fit is refused with EAGAIN, as libavcodec does.
class ScriptedDecoder
{
public:
  struct Packet
  {
    int stream;
    std::vector<bool> frames;
  };

  ScriptedDecoder(std::vector<Packet> packets, std::size_t delay, std::size_t capacity = 16)
      : m_packets(std::move(packets)), m_delay(delay), m_capacity(capacity)
  {
  }

  FrameDecodeLoop::Io io()
  {
    FrameDecodeLoop::Io io;
    io.readPacket = [this](AVPacket* packet) { return read(packet); };
    io.sendPacket = [this](const AVPacket* packet) { return send(packet); };
    io.receiveFrame = [this](AVFrame* frame) { return receive(frame); };
    return io;
  }

  int drainRequests = 0;
  int refusedSends = 0;

private:
  int read(AVPacket* packet)
  {
    if (m_next >= m_packets.size())
      return AVERROR_EOF;
    packet->stream_index = m_packets[m_next].stream;
    packet->pts = static_cast<int64_t>(m_next++);
    return 0;
  }

  int send(const AVPacket* packet)
  {
    if (!packet)
    {
      if (m_draining)
        return AVERROR_EOF;
      ++drainRequests;
      m_draining = true;
      return 0;
    }
    const std::vector<bool>& frames = m_packets[static_cast<std::size_t>(packet->pts)].frames;
    if (m_waiting.size() + frames.size() > m_capacity)
    {
      // Refused input means output is ready: the caller must take it first.
      ++refusedSends;
      m_full = true;
      return AVERROR(EAGAIN);
    }
    m_full = false;
    for (bool key : frames)
      m_waiting.push_back({m_frameNumber++, key});
    ++m_sent;
    return 0;
  }

  int receive(AVFrame* frame)
  {
    const bool ready = !m_waiting.empty() && (m_draining || m_full || m_waiting.size() > m_delay);
    if (!ready)
      return m_draining ? AVERROR_EOF : AVERROR(EAGAIN);
    frame->pts = m_waiting.front().first;
    frame->key_frame = m_waiting.front().second ? 1 : 0;
    frame->pict_type = m_waiting.front().second ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_P;
    // av_frame_ref needs a buffer to count references on.
    frame->width = 16;
    frame->height = 16;
    frame->format = AV_PIX_FMT_GRAY8;
    if (av_frame_get_buffer(frame, 0) < 0)
      return AVERROR(ENOMEM);
    m_waiting.pop_front();
    return 0;
  }

  std::vector<Packet> m_packets;
  std::size_t m_next = 0;
  std::size_t m_delay;
  std::size_t m_capacity;
  std::deque<std::pair<int64_t, bool>> m_waiting;
  int64_t m_frameNumber = 0;
  std::size_t m_sent = 0;
  bool m_draining = false;
  bool m_full = false;
};

std::vector<ScriptedDecoder::Packet> VideoPackets(const std::vector<bool>& keys)
{
  std::vector<ScriptedDecoder::Packet> packets;
  for (bool key : keys)
    packets.push_back({kVideo, {key}});
  return packets;
}

struct Result
{
  int64_t pts = -1;
  bool found = false;
  int decoded = 0;
};

Result Search(ScriptedDecoder& decoder, int maxFramesWithoutKeyframe = 200)
{
  FrameDecodeLoop loop(decoder.io(), kVideo, "/media/clip.m4v", maxFramesWithoutKeyframe);
  AVFrame* frame = loop.run();
  Result result;
  result.decoded = loop.framesDecoded();
  if (frame)
  {
    result.found = true;
    result.pts = frame->pts;
    av_frame_free(&frame);
  }
  return result;
}
} // namespace

TEST(FrameDecodeLoopTest, TakesTheFirstKeyFrameAndSkipsOtherStreams)
{
  std::vector<ScriptedDecoder::Packet> packets = {
      {kAudio, {}}, {kVideo, {false}}, {kAudio, {}}, {kVideo, {false}}, {kVideo, {true}}, {kVideo, {false}}};
  ScriptedDecoder decoder(packets, 0);
  const Result result = Search(decoder);
  ASSERT_TRUE(result.found);
  EXPECT_EQ(2, result.pts);
  EXPECT_EQ(3, result.decoded);
  EXPECT_EQ(0, decoder.drainRequests);
}

TEST(FrameDecodeLoopTest, GivesUpWaitingForAKeyFrameAfterTheLimit)
{
  ScriptedDecoder decoder(VideoPackets(std::vector<bool>(250, false)), 0);
  const Result result = Search(decoder);
  ASSERT_TRUE(result.found);
  EXPECT_EQ(199, result.pts);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "[MI] Gave up waiting for keyframe for /media/clip.m4v"));
}

TEST(FrameDecodeLoopTest, FrameExtractionDrainsTheDecoderOnceAndKeepsItsBufferedFrames)
{
  // Three frames still inside the decoder at the end of the file, none of
  // them a key frame: one drain request hands them all out, and the last one
  // is the picture. Asking to drain again ended the search with nothing.
  ScriptedDecoder decoder(VideoPackets({false, false, false, false, false}), 3);
  const Result result = Search(decoder);
  ASSERT_TRUE(result.found);
  EXPECT_EQ(4, result.pts);
  EXPECT_EQ(5, result.decoded);
  EXPECT_EQ(1, decoder.drainRequests);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "[MI] Read to end of file without finding a keyframe"));
}

TEST(FrameDecodeLoopTest, KeyFrameFoundWhileDrainingIsTaken)
{
  ScriptedDecoder decoder(VideoPackets({false, false, true, false}), 3);
  const Result result = Search(decoder);
  ASSERT_TRUE(result.found);
  EXPECT_EQ(2, result.pts);
}

TEST(FrameDecodeLoopTest, FrameExtractionTreatsEagainFromAFullDecoderAsNotFatal)
{
  // Every packet holds two pictures and the decoder holds at most two: the
  // second packet is refused until the first one's pictures are taken out.
  std::vector<ScriptedDecoder::Packet> packets = {
      {kVideo, {false, false}}, {kVideo, {false, false}}, {kVideo, {false, true}}};
  ScriptedDecoder decoder(packets, 1, 2);
  const Result result = Search(decoder);
  EXPECT_GT(decoder.refusedSends, 0);
  ASSERT_TRUE(result.found);
  EXPECT_EQ(5, result.pts);
}

TEST(FrameDecodeLoopTest, EndOfFileWithoutAnyFrame)
{
  ScriptedDecoder decoder({{kAudio, {}}}, 0);
  EXPECT_FALSE(Search(decoder).found);
  EXPECT_EQ(1, decoder.drainRequests);
}

TEST(FrameDecodeLoopTest, ReadErrorEndsTheSearch)
{
  FrameDecodeLoop::Io io;
  io.readPacket = [](AVPacket*) { return AVERROR(EIO); };
  io.sendPacket = [](const AVPacket*) { return 0; };
  io.receiveFrame = [](AVFrame*) { return AVERROR(EAGAIN); };
  FrameDecodeLoop loop(io, 0, "/media/clip.mkv");
  EXPECT_EQ(nullptr, loop.run());
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR, "[MI] Error reading frame: "));
}

TEST(FrameDecodeLoopTest, DecoderThatNeitherTakesNorGivesIsAFailureNotAHang)
{
  int reads = 0;
  FrameDecodeLoop::Io io;
  io.readPacket = [&reads](AVPacket* packet) {
    packet->stream_index = 0;
    return ++reads < 1000 ? 0 : AVERROR_EOF;
  };
  io.sendPacket = [](const AVPacket*) { return AVERROR(EAGAIN); };
  io.receiveFrame = [](AVFrame*) { return AVERROR(EAGAIN); };
  FrameDecodeLoop loop(io, 0, "/media/clip.mkv");
  EXPECT_EQ(nullptr, loop.run());
  EXPECT_EQ(1, reads);
}
