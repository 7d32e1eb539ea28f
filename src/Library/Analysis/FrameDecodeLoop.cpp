/*
 * Reads packets through the injected calls, sends those of one stream to the decoder and turns its
 * answers into a Step that continues or ends the loop. run() owns the packet and the loop,
 * receiveFrames() empties the decoder after a send, and considerFrame() judges each decoded frame.
 * The frame budget, the kept reference and the chosen frame are members that run() does not reset,
 * so they carry over between calls.
 */
#include "Library/Analysis/FrameDecodeLoop.h"

#include <unistd.h>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "Log.h"
#include "MediaCommon.h"

FrameDecodeLoop::FrameDecodeLoop(Io io, int streamIndex, const std::string& file, int maxFramesWithoutKeyframe)
    : m_io(std::move(io)), m_streamIndex(streamIndex), m_file(file), m_framesLeft(maxFramesWithoutKeyframe),
      m_frame(av_frame_alloc()), m_kept(av_frame_alloc())
{
}

FrameDecodeLoop::~FrameDecodeLoop()
{
  // av_frame_free() accepts a null frame, so a failed allocation needs no check. m_chosen is not
  // freed because it belongs to run()'s caller.
  av_frame_free(&m_frame);
  av_frame_free(&m_kept);
}

AVFrame* FrameDecodeLoop::run()
{
  AVPacket* packet = av_packet_alloc();
  // The constructor's frame allocations are first checked here.
  if (!packet || !m_frame || !m_kept)
  {
    av_packet_free(&packet);
    return nullptr;
  }

  Step step = Step::NeedInput;
  bool endOfFile = false;
  while (step == Step::NeedInput)
  {
    const int r = m_io.readPacket(packet);
    if (r == AVERROR_EOF)
    {
      endOfFile = true;
      // Drained once: the decoder then hands out every frame it still holds.
      const int s = m_io.sendPacket(nullptr);
      if (s < 0 && s != AVERROR_EOF)
      {
        Log::Out(LOG_LEVEL_ERROR, "[MI] Error sending packet: %s", err2str(s).c_str());
        step = Step::Failed;
        break;
      }
    }
    else if (r < 0)
    {
      Log::Out(LOG_LEVEL_ERROR, "[MI] Error reading frame: %s", err2str(r).c_str());
      step = Step::Failed;
      break;
    }
    else if (packet->stream_index != m_streamIndex)
    {
      // The reader filled the packet with a reference, which must be released before the next
      // read.
      av_packet_unref(packet);
      continue;
    }
    else
    {
      int s = m_io.sendPacket(packet);
      // A full decoder takes no more input until its frames are taken out.
      while (s == AVERROR(EAGAIN) && step == Step::NeedInput)
      {
        const int before = m_framesDecoded;
        step = receiveFrames(false);
        if (step != Step::NeedInput)
          break;
        // A decoder that neither takes input nor gives output would spin forever.
        if (m_framesDecoded == before)
        {
          Log::Out(LOG_LEVEL_ERROR, "[MI] Error sending packet: %s", err2str(s).c_str());
          step = Step::Failed;
          break;
        }
        // EAGAIN means the packet was not consumed, so the same one is sent again; it stays
        // referenced until this loop ends.
        s = m_io.sendPacket(packet);
      }
      av_packet_unref(packet);
      if (step != Step::NeedInput)
        break;
      if (s < 0 && s != AVERROR_EOF)
      {
        Log::Out(LOG_LEVEL_ERROR, "[MI] Error sending packet: %s", err2str(s).c_str());
        step = Step::Failed;
        break;
      }
    }

    // With endOfFile set this never returns NeedInput, so nothing is read after the end.
    step = receiveFrames(endOfFile);
  }
  av_packet_free(&packet);

  if (step == Step::Drained)
  {
    Log::Out(LOG_LEVEL_ERROR, "[MI] Read to end of file without finding a keyframe");
    if (m_haveKept)
      m_chosen = av_frame_clone(m_kept);
  }
  return m_chosen;
}

FrameDecodeLoop::Step FrameDecodeLoop::receiveFrames(bool endOfFile)
{
  for (;;)
  {
    const int r = m_io.receiveFrame(m_frame);
    // After the drain request the decoder has nothing more to wait for.
    if (r == AVERROR(EAGAIN))
      return endOfFile ? Step::Drained : Step::NeedInput;
    if (r == AVERROR_EOF)
      return Step::Drained;
    if (r < 0)
    {
      Log::Out(LOG_LEVEL_ERROR, "[MI] Error receiving frame: %s", err2str(r).c_str());
      return Step::Failed;
    }
    const Step step = considerFrame();
    av_frame_unref(m_frame);
    if (step != Step::NeedInput)
      return step;
  }
}

FrameDecodeLoop::Step FrameDecodeLoop::considerFrame()
{
  ++m_framesDecoded;
  // Bounds the decoder's CPU while it looks for a key frame.
  usleep(500);

  // av_frame_ref() needs an empty destination, so the previous frame is released first.
  av_frame_unref(m_kept);
  m_haveKept = av_frame_ref(m_kept, m_frame) >= 0;

  // A limit of 200 gives up on the 200th frame, a limit of 1 or less on the first.
  const bool giveUp = --m_framesLeft <= 0;
  if (giveUp)
    Log::Out(LOG_LEVEL_WARNING, "[MI] Gave up waiting for keyframe for %s", m_file.c_str());
  if (giveUp || (m_frame->key_frame && m_frame->pict_type != AV_PICTURE_TYPE_NONE))
  {
    m_chosen = av_frame_clone(m_frame);
    return m_chosen ? Step::Chosen : Step::Failed;
  }
  return Step::NeedInput;
}
