#pragma once
// Feeds one stream's packets to a decoder until it holds a picture worth
// keeping: the first key frame, or after maxFramesWithoutKeyframe decoded
// frames the last one, or at the end of the file the last frame decoded.
//
// The three library calls are passed in, so the loop's handling of the
// decoder's states (a full decoder answering EAGAIN, draining once at the end
// of the file and taking every frame it still holds) does not depend on a
// file that happens to provoke them.

#include <functional>
#include <string>

struct AVFrame;
struct AVPacket;

class FrameDecodeLoop
{
public:
  struct Io
  {
    // av_read_frame: 0, AVERROR_EOF, or another negative error.
    std::function<int(AVPacket*)> readPacket;
    // avcodec_send_packet; a null packet starts draining.
    std::function<int(const AVPacket*)> sendPacket;
    // avcodec_receive_frame.
    std::function<int(AVFrame*)> receiveFrame;
  };

  FrameDecodeLoop(Io io, int streamIndex, const std::string& file, int maxFramesWithoutKeyframe = 200);
  ~FrameDecodeLoop();
  FrameDecodeLoop(const FrameDecodeLoop&) = delete;
  FrameDecodeLoop& operator=(const FrameDecodeLoop&) = delete;

  // The chosen frame (the caller frees it with av_frame_free), or null.
  AVFrame* run();

  int framesDecoded() const { return m_framesDecoded; }

private:
  enum class Step
  {
    NeedInput,
    Drained,
    Chosen,
    Failed
  };

  // Takes every frame the decoder has ready.
  Step receiveFrames(bool endOfFile);
  Step considerFrame();

  Io m_io;
  int m_streamIndex;
  std::string m_file;
  int m_framesLeft;
  int m_framesDecoded = 0;
  AVFrame* m_frame = nullptr;
  // A reference to the last decoded frame, for the end of the file.
  AVFrame* m_kept = nullptr;
  bool m_haveKept = false;
  AVFrame* m_chosen = nullptr;
};
