// The FFmpeg functions the program calls, each forwarding to the real one in
// the library that FFmpegLibraries opens on first use. The declarations are
// FFmpeg's own headers: a signature that drifted from them does not compile.
// (The list is the program's undefined FFmpeg symbols; a new call into FFmpeg
// needs its line here, or the link fails.)
#include "FFmpegLibraries.h"

// FFmpeg's headers are plain C and do not declare C linkage themselves. Without this wrapper their
// functions would get C++ linkage, and the definitions below would not match the C symbol names.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/rational.h>
#include <libswscale/swscale.h>
}

// Gives each forwarder its own static pointer, looked up by the function's own name on the first
// call. The language makes that initialisation thread-safe, and later calls reuse the pointer. If
// the lookup throws, the static stays uninitialised and the next call tries again. decltype takes
// the type from the header's declaration, so arguments and result are passed just as the real
// function expects.
#define ZARN_FFMPEG_FUNCTION(library, name)                                                                 \
  static const auto real = FFmpegFunction<decltype(&name)>(FFmpegLibraries::library, #name)

// C linkage again, so that these definitions are the very symbols that the program's calls to the
// header declarations refer to.
extern "C"
{
// The log switches are set at start-up without opening anything.
void av_log_set_level(int level)
{
  FFmpegLibraries::SetLogLevel(level);
}

// Answers from the remembered level until the libraries are open, and from FFmpeg itself
// afterwards.
int av_log_get_level(void)
{
  return FFmpegLibraries::LogLevel();
}

void av_log_set_callback(void (*callback)(void*, int, const char*, va_list))
{
  FFmpegLibraries::SetLogCallback(callback);
}

// Unlike the switches above, a message needs the real library and opens it. The remembered level
// and callback are handed over during that opening, so they already apply to the message that
// caused it.
void av_vlog(void* avcl, int level, const char* fmt, va_list vl)
{
  ZARN_FFMPEG_FUNCTION(Util, av_vlog);
  real(avcl, level, fmt, vl);
}

// Variable arguments cannot be passed on to another variadic function, so they are packed into a
// va_list and sent through av_vlog above. va_end has to run in the same function as va_start.
void av_log(void* avcl, int level, const char* fmt, ...)
{
  va_list vl;
  va_start(vl, fmt);
  av_vlog(avcl, level, fmt, vl);
  va_end(vl);
}

AVBufferRef *av_buffer_ref(const AVBufferRef *buf)
{
  ZARN_FFMPEG_FUNCTION(Util, av_buffer_ref);
  return real(buf);
}

// Takes the address of the caller's pointer because the real function sets it to null after
// dropping the reference. The same holds for the other forwarders here that free or close through
// a pointer to a pointer.
void av_buffer_unref(AVBufferRef **buf)
{
  ZARN_FFMPEG_FUNCTION(Util, av_buffer_unref);
  real(buf);
}

void av_channel_layout_default(AVChannelLayout *ch_layout, int nb_channels)
{
  ZARN_FFMPEG_FUNCTION(Util, av_channel_layout_default);
  real(ch_layout, nb_channels);
}

// The result is the length the full description needs, so a value above buf_size means the text
// was cut; a negative one is an error.
int av_channel_layout_describe(const AVChannelLayout *channel_layout, char *buf, size_t buf_size)
{
  ZARN_FFMPEG_FUNCTION(Util, av_channel_layout_describe);
  return real(channel_layout, buf, buf_size);
}

int av_channel_layout_from_mask(AVChannelLayout *channel_layout, uint64_t mask)
{
  ZARN_FFMPEG_FUNCTION(Util, av_channel_layout_from_mask);
  return real(channel_layout, mask);
}

void av_channel_layout_uninit(AVChannelLayout *channel_layout)
{
  ZARN_FFMPEG_FUNCTION(Util, av_channel_layout_uninit);
  real(channel_layout);
}

const char *av_color_range_name(enum AVColorRange range)
{
  ZARN_FFMPEG_FUNCTION(Util, av_color_range_name);
  return real(range);
}

const char *av_color_space_name(enum AVColorSpace space)
{
  ZARN_FFMPEG_FUNCTION(Util, av_color_space_name);
  return real(space);
}

// The entry returned belongs to the dictionary and must not be freed. Passing it back as prev
// continues the search after it.
AVDictionaryEntry *av_dict_get(const AVDictionary *m, const char *key, const AVDictionaryEntry *prev, int flags)
{
  ZARN_FFMPEG_FUNCTION(Util, av_dict_get);
  return real(m, key, prev, flags);
}

// The array parameter is really a pointer, so the compiler does not check that nine elements are
// there. A matrix that cannot be inverted gives NaN, which callers must test before rounding to an
// angle.
double av_display_rotation_get(const int32_t matrix[9])
{
  ZARN_FFMPEG_FUNCTION(Util, av_display_rotation_get);
  return real(matrix);
}

// Needed even where no code names it, because FFmpeg's av_fourcc2str macro expands to this call.
// The result is buf itself, so it lives no longer than the caller's buffer.
char *av_fourcc_make_string(char *buf, uint32_t fourcc)
{
  ZARN_FFMPEG_FUNCTION(Util, av_fourcc_make_string);
  return real(buf, fourcc);
}

AVFrame *av_frame_alloc(void)
{
  ZARN_FFMPEG_FUNCTION(Util, av_frame_alloc);
  return real();
}

AVFrame *av_frame_clone(const AVFrame *src)
{
  ZARN_FFMPEG_FUNCTION(Util, av_frame_clone);
  return real(src);
}

void av_frame_free(AVFrame **frame)
{
  ZARN_FFMPEG_FUNCTION(Util, av_frame_free);
  real(frame);
}

// The frame's format and its dimensions, or its sample count and channel layout for audio, must be
// set before this call, as they decide the buffer sizes.
int av_frame_get_buffer(AVFrame *frame, int align)
{
  ZARN_FFMPEG_FUNCTION(Util, av_frame_get_buffer);
  return real(frame, align);
}

// dst must hold no references of its own beforehand; it is overwritten without being released,
// which would leak them.
int av_frame_ref(AVFrame *dst, const AVFrame *src)
{
  ZARN_FFMPEG_FUNCTION(Util, av_frame_ref);
  return real(dst, src);
}

void av_frame_unref(AVFrame *frame)
{
  ZARN_FFMPEG_FUNCTION(Util, av_frame_unref);
  real(frame);
}

// Belongs to libavformat despite the av_ prefix shared with libavutil, so the prefix does not tell
// which library to name. AVRational is returned by value.
AVRational av_guess_sample_aspect_ratio(AVFormatContext *format, AVStream *stream, AVFrame *frame)
{
  ZARN_FFMPEG_FUNCTION(Format, av_guess_sample_aspect_ratio);
  return real(format, stream, frame);
}

int av_hwdevice_ctx_create(AVBufferRef **device_ctx, enum AVHWDeviceType type, const char *device, AVDictionary *opts, int flags)
{
  ZARN_FFMPEG_FUNCTION(Util, av_hwdevice_ctx_create);
  return real(device_ctx, type, device, opts, flags);
}

// Only allocates the frames context: its format, software format and size are filled in by the
// caller before av_hwframe_ctx_init.
AVBufferRef *av_hwframe_ctx_alloc(AVBufferRef *device_ctx)
{
  ZARN_FFMPEG_FUNCTION(Util, av_hwframe_ctx_alloc);
  return real(device_ctx);
}

int av_hwframe_ctx_init(AVBufferRef *ref)
{
  ZARN_FFMPEG_FUNCTION(Util, av_hwframe_ctx_init);
  return real(ref);
}

int av_opt_set_int(void *obj, const char *name, int64_t val, int search_flags)
{
  ZARN_FFMPEG_FUNCTION(Util, av_opt_set_int);
  return real(obj, name, val, search_flags);
}

// The packet functions are exported by libavcodec, while the frame functions above come from
// libavutil.
AVPacket *av_packet_alloc(void)
{
  ZARN_FFMPEG_FUNCTION(Codec, av_packet_alloc);
  return real();
}

void av_packet_free(AVPacket **pkt)
{
  ZARN_FFMPEG_FUNCTION(Codec, av_packet_free);
  real(pkt);
}

void av_packet_unref(AVPacket *pkt)
{
  ZARN_FFMPEG_FUNCTION(Codec, av_packet_unref);
  real(pkt);
}

// The iteration state lives in *opaque, which must be null before the first call; a null result
// ends the walk.
const AVCodecParser *av_parser_iterate(void **opaque)
{
  ZARN_FFMPEG_FUNCTION(Codec, av_parser_iterate);
  return real(opaque);
}

int av_probe_input_buffer2(AVIOContext *pb, const AVInputFormat **fmt, const char *url, void *logctx, unsigned int offset, unsigned int max_probe_size)
{
  ZARN_FFMPEG_FUNCTION(Format, av_probe_input_buffer2);
  return real(pb, fmt, url, logctx, offset, max_probe_size);
}

const AVInputFormat *av_probe_input_format2(const AVProbeData *pd, int is_opened, int *score_max)
{
  ZARN_FFMPEG_FUNCTION(Format, av_probe_input_format2);
  return real(pd, is_opened, score_max);
}

const AVPixFmtDescriptor *av_pix_fmt_desc_get(enum AVPixelFormat pix_fmt)
{
  ZARN_FFMPEG_FUNCTION(Util, av_pix_fmt_desc_get);
  return real(pix_fmt);
}

// Each packet read successfully holds a reference that the caller has to release with
// av_packet_unref, or memory grows with every packet.
int av_read_frame(AVFormatContext *s, AVPacket *pkt)
{
  ZARN_FFMPEG_FUNCTION(Format, av_read_frame);
  return real(s, pkt);
}

// Reduces a fraction so that both parts fit max: 1920/1080 becomes 16/9. The result tells whether
// the reduction was exact.
int av_reduce(int *dst_num, int *dst_den, int64_t num, int64_t den, int64_t max)
{
  ZARN_FFMPEG_FUNCTION(Util, av_reduce);
  return real(dst_num, dst_den, num, den, max);
}

// Computes a * b / c rounded to nearest, without overflow in the product: frame 3 at 24 per second
// in milliseconds is 3 * 1000 / 24 = 125.
int64_t av_rescale(int64_t a, int64_t b, int64_t c)
{
  ZARN_FFMPEG_FUNCTION(Util, av_rescale);
  return real(a, b, c);
}

uint8_t *av_stream_get_side_data(const AVStream *stream, enum AVPacketSideDataType type, size_t *size)
{
  ZARN_FFMPEG_FUNCTION(Format, av_stream_get_side_data);
  return real(stream, type, size);
}

// Also reached through FFmpeg's av_err2str macro, whose inline helper calls it.
int av_strerror(int errnum, char *errbuf, size_t errbuf_size)
{
  ZARN_FFMPEG_FUNCTION(Util, av_strerror);
  return real(errnum, errbuf, errbuf_size);
}

AVCodecContext *avcodec_alloc_context3(const AVCodec *codec)
{
  ZARN_FFMPEG_FUNCTION(Codec, avcodec_alloc_context3);
  return real(codec);
}

const AVCodecDescriptor *avcodec_descriptor_get_by_name(const char *name)
{
  ZARN_FFMPEG_FUNCTION(Codec, avcodec_descriptor_get_by_name);
  return real(name);
}

const AVCodec *avcodec_find_decoder(enum AVCodecID id)
{
  ZARN_FFMPEG_FUNCTION(Codec, avcodec_find_decoder);
  return real(id);
}

const AVCodec *avcodec_find_decoder_by_name(const char *name)
{
  ZARN_FFMPEG_FUNCTION(Codec, avcodec_find_decoder_by_name);
  return real(name);
}

const AVCodec *avcodec_find_encoder_by_name(const char *name)
{
  ZARN_FFMPEG_FUNCTION(Codec, avcodec_find_encoder_by_name);
  return real(name);
}

void avcodec_free_context(AVCodecContext **avctx)
{
  ZARN_FFMPEG_FUNCTION(Codec, avcodec_free_context);
  real(avctx);
}

const char *avcodec_get_name(enum AVCodecID id)
{
  ZARN_FFMPEG_FUNCTION(Codec, avcodec_get_name);
  return real(id);
}

// For a decoder, avcodec_parameters_to_context comes before this call, since the stream's
// parameters must be in the context when the codec opens.
int avcodec_open2(AVCodecContext *avctx, const AVCodec *codec, AVDictionary **options)
{
  ZARN_FFMPEG_FUNCTION(Codec, avcodec_open2);
  return real(avctx, codec, options);
}

int avcodec_parameters_to_context(AVCodecContext *codec, const AVCodecParameters *par)
{
  ZARN_FFMPEG_FUNCTION(Codec, avcodec_parameters_to_context);
  return real(codec, par);
}

const char *avcodec_profile_name(enum AVCodecID codec_id, int profile)
{
  ZARN_FFMPEG_FUNCTION(Codec, avcodec_profile_name);
  return real(codec_id, profile);
}

// AVERROR(EAGAIN) is no failure: the decoder wants another packet first. One packet may yield no
// frame or several.
int avcodec_receive_frame(AVCodecContext *avctx, AVFrame *frame)
{
  ZARN_FFMPEG_FUNCTION(Codec, avcodec_receive_frame);
  return real(avctx, frame);
}

// A null packet starts draining, after which avcodec_receive_frame hands out the frames still held
// until AVERROR_EOF.
int avcodec_send_packet(AVCodecContext *avctx, const AVPacket *avpkt)
{
  ZARN_FFMPEG_FUNCTION(Codec, avcodec_send_packet);
  return real(avctx, avpkt);
}

void avformat_close_input(AVFormatContext **s)
{
  ZARN_FFMPEG_FUNCTION(Format, avformat_close_input);
  real(s);
}

int avformat_find_stream_info(AVFormatContext *ic, AVDictionary **options)
{
  ZARN_FFMPEG_FUNCTION(Format, avformat_find_stream_info);
  return real(ic, options);
}

// On failure a context the caller passed in is freed and *ps becomes null, so it must not be used
// or freed again.
int avformat_open_input(AVFormatContext **ps, const char *url, const AVInputFormat *fmt, AVDictionary **options)
{
  ZARN_FFMPEG_FUNCTION(Format, avformat_open_input);
  return real(ps, url, fmt, options);
}

int avformat_seek_file(AVFormatContext *s, int stream_index, int64_t min_ts, int64_t ts, int64_t max_ts, int flags)
{
  ZARN_FFMPEG_FUNCTION(Format, avformat_seek_file);
  return real(s, stream_index, min_ts, ts, max_ts, flags);
}

int avio_closep(AVIOContext **s)
{
  ZARN_FFMPEG_FUNCTION(Format, avio_closep);
  return real(s);
}

int avio_open2(AVIOContext **s, const char *url, int flags, const AVIOInterruptCB *int_cb, AVDictionary **options)
{
  ZARN_FFMPEG_FUNCTION(Format, avio_open2);
  return real(s, url, flags, int_cb, options);
}

// Negative when the size cannot be told, as with some streamed inputs, so the result needs a check
// before use as a length.
int64_t avio_size(AVIOContext *s)
{
  ZARN_FFMPEG_FUNCTION(Format, avio_size);
  return real(s);
}

void sws_freeContext(struct SwsContext *swsContext)
{
  ZARN_FFMPEG_FUNCTION(Scale, sws_freeContext);
  real(swsContext);
}

struct SwsContext *sws_getContext(int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH, enum AVPixelFormat dstFormat, int flags, SwsFilter *srcFilter, SwsFilter *dstFilter, const double *param)
{
  ZARN_FFMPEG_FUNCTION(Scale, sws_getContext);
  return real(srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param);
}

// srcSliceY and srcSliceH count source rows; a whole picture is 0 and the source height. The
// result is the height of the output slice.
int sws_scale(struct SwsContext *c, const uint8_t *const srcSlice[], const int srcStride[], int srcSliceY, int srcSliceH, uint8_t *const dst[], const int dstStride[])
{
  ZARN_FFMPEG_FUNCTION(Scale, sws_scale);
  return real(c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride);
}
} // extern "C"
