// MediaInspectorFFmpeg: one still picture of the main video stream, handed to
// the image processor as a PPM image at square-pixel size.

#include "Library/Analysis/MediaInspectorFFmpeg.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "CommonStrings.h"
#include "FfmpegFileScope.h"
#include "ImageProcessor.h"
#include "Library/Analysis/FrameDecodeLoop.h"
#include "Library/Analysis/MediaInspectorServices.h"
#include "Log.h"
#include "MediaCommon.h"

namespace
{
// The stretched picture may not exceed this on either side: the sample aspect
// ratio comes from the file, and the image buffer must not be its choice.
const int64_t kMaxPictureSide = 8192;

// Frees every exit's decoder context; closing it happens under the monitor.
struct AutoFreeCodecContext
{
  explicit AutoFreeCodecContext(const AVCodec* codec) : ctx(avcodec_alloc_context3(codec)) {}
  ~AutoFreeCodecContext()
  {
    if (!ctx)
      return;
    std::lock_guard<std::mutex> lock(MediaInspectorFFmpeg::Monitor());
    avcodec_free_context(&ctx);
  }
  AVCodecContext* ctx;
};

struct FrameFree
{
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
typedef std::unique_ptr<AVFrame, FrameFree> FramePtr;

struct ScalerFree
{
  void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

// The picture's size with its pixels made square: only ever stretched, then
// bounded (keeping the shape) so that a wild ratio cannot ask for a huge image.
void SquarePixelSize(int width, int height, AVRational sar, int& outWidth, int& outHeight)
{
  int64_t w = width, h = height;
  if (sar.num > 0 && sar.den > 0)
  {
    if (sar.num >= sar.den)
      w = w * sar.num / sar.den;
    else
      h = h * sar.den / sar.num;
  }
  if (w > kMaxPictureSide || h > kMaxPictureSide)
  {
    const double scale = std::min(double(kMaxPictureSide) / double(w), double(kMaxPictureSide) / double(h));
    w = std::max<int64_t>(1, static_cast<int64_t>(double(w) * scale));
    h = std::max<int64_t>(1, static_cast<int64_t>(double(h) * scale));
  }
  outWidth = static_cast<int>(w);
  outHeight = static_cast<int>(h);
}

// The picture only needs to be as large as the thumbnail it becomes: scaled
// down uniformly (never up) until it just covers the box, after the turn the
// orientation asks for, it crops and scales to the same thumbnail while the
// converter, the PPM and the image processor handle a fraction of the pixels.
void ShrinkToCoverBox(int maxWidth, int maxHeight, int orientation, int& width, int& height)
{
  const bool turned = orientation >= 5 && orientation <= 8;
  const double boxWidth = maxWidth > 0 ? maxWidth : 256;
  const double boxHeight = maxHeight > 0 ? maxHeight : 256;
  const double uprightWidth = turned ? height : width;
  const double uprightHeight = turned ? width : height;
  const double scale = std::max(boxWidth / uprightWidth, boxHeight / uprightHeight);
  if (scale >= 1.0)
    return;
  width = std::max(1, static_cast<int>(std::ceil(width * scale)));
  height = std::max(1, static_cast<int>(std::ceil(height * scale)));
}
} // namespace

bool MediaInspectorFFmpeg::PictureToPpm(const AVFrame* picture, int width, int height, std::string& ppm,
                                        const std::string& file)
{
  FramePtr rgb(av_frame_alloc());
  if (!rgb)
    return false;
  rgb->width = width;
  rgb->height = height;
  rgb->format = AV_PIX_FMT_RGB24;
  const int r = av_frame_get_buffer(rgb.get(), 32);
  if (r < 0)
  {
    Log::Out(LOG_LEVEL_ERROR, "[MI] Error allocating a %dx%d picture for %s: %s", width, height, file.c_str(),
             err2str(r).c_str());
    return false;
  }
  // Size and pixel format are the picture's own: a stream may change them
  // after the decoder was opened.
  std::unique_ptr<SwsContext, ScalerFree> scaler(
      sws_getContext(picture->width, picture->height, static_cast<AVPixelFormat>(picture->format), width, height,
                     AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!scaler)
  {
    Log::Out(LOG_LEVEL_ERROR, "[MI] Unable to convert the picture of %s to RGB", file.c_str());
    return false;
  }
  sws_scale(scaler.get(), picture->data, picture->linesize, 0, picture->height, rgb->data, rgb->linesize);

  ppm = StringFormat("P6\n%d %d\n255\n", width, height);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  ppm.reserve(ppm.size() + rowBytes * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    ppm.append(reinterpret_cast<const char*>(rgb->data[0] + static_cast<std::ptrdiff_t>(y) * rgb->linesize[0]),
               rowBytes);
  return true;
}

const AVCodec* MediaInspectorFFmpeg::findFrameDecoder(unsigned index) const
{
  const AVCodecParameters* par = m_formatCtx->streams[index]->codecpar;
  const std::string codecName = getCodecName(index);
  if (m_services->chooseAndPrepareDecoder(codecName, getProfile(index)).empty())
  {
    Log::Out(LOG_LEVEL_ERROR, "[MI] Failed to install codec %s", codecName.c_str());
    return nullptr;
  }
  const AVCodec* decoder = nullptr;
  const std::string decoderName = m_services->chooseDecoder(codecName);
  if (!decoderName.empty())
    decoder = avcodec_find_decoder_by_name(decoderName.c_str());
  if (!decoder)
    decoder = avcodec_find_decoder(par->codec_id);
  if (!decoder)
  {
    Log::Out(LOG_LEVEL_ERROR, "[MI] Unsupported codec '%s' for file '%s'", avcodec_get_name(par->codec_id),
             m_file.c_str());
    return nullptr;
  }
  if (par->width == 0 || par->height == 0)
  {
    Log::Out(LOG_LEVEL_ERROR, "[MI] Zero height/width for %s", m_file.c_str());
    return nullptr;
  }
  return decoder;
}

bool MediaInspectorFFmpeg::seekToPercent(double seekPercent)
{
  // AVI and ASF index by bytes more reliably than by time; so does a file
  // whose duration is unknown.
  const char* formatName = m_formatCtx->iformat ? m_formatCtx->iformat->name : "";
  const bool seekByTime =
      m_formatCtx->duration != AV_NOPTS_VALUE && strcmp(formatName, "avi") != 0 && strcmp(formatName, "asf") != 0;
  if (seekByTime)
  {
    int64_t target = static_cast<int64_t>(seekPercent * static_cast<double>(m_formatCtx->duration) / 100.0);
    if (m_formatCtx->start_time != AV_NOPTS_VALUE)
      target += m_formatCtx->start_time;
    const int r = avformat_seek_file(m_formatCtx, -1, INT64_MIN, target, target, 0);
    if (r < 0)
      Log::Out(LOG_LEVEL_ERROR, "[MI] Error seeking to position %0.3f: %s", target / 1000000.0, err2str(r).c_str());
    return r >= 0;
  }
  const int64_t offset = static_cast<int64_t>(seekPercent * static_cast<double>(avio_size(m_formatCtx->pb)) / 100.0);
  const int r = avformat_seek_file(m_formatCtx, -1, INT64_MIN, offset, offset, AVSEEK_FLAG_BYTE);
  if (r < 0)
    Log::Out(LOG_LEVEL_ERROR, "[MI] Error seeking to byte %lld: %s", static_cast<long long>(offset),
             err2str(r).c_str());
  return r >= 0;
}

int MediaInspectorFFmpeg::extractFrame(const std::string& path, double seekPercent, int maxWidth, int maxHeight,
                                       bool forceAspectRatio, bool rotate, int orientation)
{
  FfmpegFileScope naming(m_file);
  if (!m_formatCtx || m_videoStream < 0 || static_cast<unsigned>(m_videoStream) >= m_formatCtx->nb_streams)
    return -1;
  if (!m_lastPicture || m_lastPercent != seekPercent)
  {
    av_frame_free(&m_lastPicture);
    m_lastPercent = -1.0;
    int sarNum = 0, sarDen = 1;
    FramePtr picture(decodeFrameAt(seekPercent, sarNum, sarDen));
    if (!picture)
      return -1;
    m_lastPicture = picture.release();
    m_lastSarNum = sarNum;
    m_lastSarDen = sarDen;
    m_lastPercent = seekPercent;
  }
  const AVFrame* picture = m_lastPicture;
  int imageWidth = 0, imageHeight = 0;
  SquarePixelSize(picture->width, picture->height, AVRational{m_lastSarNum, m_lastSarDen}, imageWidth, imageHeight);
  ShrinkToCoverBox(maxWidth, maxHeight, orientation, imageWidth, imageHeight);

  std::string ppm;
  if (!PictureToPpm(picture, imageWidth, imageHeight, ppm, m_file))
    return -1;

  return ImageProcessor::Get().saveToThumbnail(ppm, path, imageWidth, imageHeight, maxWidth, maxHeight,
                                                forceAspectRatio, rotate, orientation);
}

AVFrame* MediaInspectorFFmpeg::decodeFrameAt(double seekPercent, int& sarNum, int& sarDen)
{
  const unsigned index = static_cast<unsigned>(m_videoStream);
  const AVCodecParameters* par = m_formatCtx->streams[index]->codecpar;
  const AVCodec* decoder = findFrameDecoder(index);
  if (!decoder)
    return nullptr;

  AutoFreeCodecContext context(decoder);
  if (!context.ctx)
  {
    Log::Out(LOG_LEVEL_ERROR, "[MI] Failed to allocate decoder context for %s", m_file.c_str());
    return nullptr;
  }
  int r = avcodec_parameters_to_context(context.ctx, par);
  if (r < 0)
  {
    Log::Out(LOG_LEVEL_ERROR, "[MI] Error copying parameters: %s", err2str(r).c_str());
    return nullptr;
  }

  if (!seekToPercent(seekPercent))
    return nullptr;

  {
    std::lock_guard<std::mutex> lock(Monitor());
    r = avcodec_open2(context.ctx, decoder, nullptr);
  }
  if (r < 0)
  {
    Log::Out(LOG_LEVEL_ERROR, "[MI] Error opening codec for %s", m_file.c_str());
    return nullptr;
  }

  AVFormatContext* input = m_formatCtx;
  AVCodecContext* ctx = context.ctx;
  FrameDecodeLoop::Io io;
  io.readPacket = [input](AVPacket* packet) { return av_read_frame(input, packet); };
  io.sendPacket = [ctx](const AVPacket* packet) { return avcodec_send_packet(ctx, packet); };
  io.receiveFrame = [ctx](AVFrame* frame) { return avcodec_receive_frame(ctx, frame); };
  FrameDecodeLoop loop(io, m_videoStream, m_file);
  FramePtr picture(loop.run());
  if (!picture)
    return nullptr;

  if (picture->width <= 0 || picture->height <= 0 || picture->format < 0)
  {
    Log::Out(LOG_LEVEL_ERROR, "[MI] Zero height/width for %s", m_file.c_str());
    return nullptr;
  }
  // The container may say what the picture does not (display sizes of a
  // Matroska track); the decoder's own ratio is the last resort.
  AVRational sar = av_guess_sample_aspect_ratio(m_formatCtx, m_formatCtx->streams[index], picture.get());
  if (sar.num <= 0 || sar.den <= 0)
    sar = ctx->sample_aspect_ratio;
  sarNum = sar.num;
  sarDen = sar.den;
  return picture.release();
}
