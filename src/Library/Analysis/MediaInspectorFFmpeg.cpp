/*
 * Analyses a media file with libavformat and libavcodec. The constructor finds the format without
 * a lock; then, holding the process-wide monitor, it opens the file, prepares decoders, reads the
 * stream information and selects the main streams. inspect works on the context kept in
 * m_formatCtx: it fills the part's own fields first, then getStreams appends records for the
 * content streams, with addVideoKeys adding the picture details. The destructor closes the context
 * under the same monitor, or leaves it to DeferredCloses when another thread holds the monitor.
 */
#include "Library/Analysis/MediaInspectorFFmpeg.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <vector>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include <boost/filesystem/path.hpp>

#include "CommonStrings.h"
#include "FfmpegFileScope.h"
#include "Library/Analysis/H264SequenceHeader.h"
#include "Library/Analysis/MediaAnalysisPart.h"
#include "Library/Analysis/MediaInspectorServices.h"
#include "Log.h"
#include "MediaCommon.h"
#include "UnicodeUtils.h"

namespace
{
const char* const kNs = "ma";

// Cover art is reported by libavformat as a video stream with this disposition. Without the test
// an MP3 with a cover would be taken for a video.
bool IsAttachedPicture(const AVStream* stream)
{
  return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

int Channels(const AVCodecParameters* par)
{
  return par->ch_layout.nb_channels;
}

// libavformat keeps bitrates in 64 bits; stored ones are ints. A value that
// does not fit is clamped, never wrapped into a negative number.
int ClampBitrate(int64_t bitrate)
{
  return static_cast<int>(std::min<int64_t>(std::max<int64_t>(bitrate, INT_MIN), INT_MAX));
}

std::string Extension(const std::string& file)
{
  return toLower(boost::filesystem::path(file).extension().string());
}

// Flags of 0 make av_dict_get match the whole key without regard to case. The returned text
// belongs to the dictionary, so it is valid only as long as the stream's metadata stays unchanged.
const char* Tag(const AVDictionary* metadata, const char* key)
{
  const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
  return entry ? entry->value : nullptr;
}

// Prefers the average rate and falls back to r_frame_rate. The value for "unknown" is 0/1, not
// 0/0, so callers can test num alone and a conversion never divides by zero.
AVRational FrameRate(const AVStream* stream)
{
  if (stream->avg_frame_rate.num && stream->avg_frame_rate.den)
    return stream->avg_frame_rate;
  if (stream->r_frame_rate.num && stream->r_frame_rate.den)
    return stream->r_frame_rate;
  return AVRational{0, 1};
}

bool ReadSequenceHeader(const AVStream* stream, H264SequenceHeader& header)
{
  const AVCodecParameters* par = stream->codecpar;
  if (par->codec_id != AV_CODEC_ID_H264 || !par->extradata || par->extradata_size <= 0)
    return false;
  return H264SequenceHeader::FromExtradata(par->extradata, static_cast<std::size_t>(par->extradata_size), header);
}

// The EXIF orientation of a stream's display matrix: clockwise turns of 90,
// 180 and 270 degrees are 6, 3 and 8.
int DisplayOrientation(const AVStream* stream)
{
  size_t size = 0;
  const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  // A display matrix is nine 32-bit values, 36 bytes; shorter side data must not be handed to
  // av_display_rotation_get, which reads them all.
  if (!matrix || size < 9 * sizeof(int32_t))
    return 0;
  const double angle = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
  if (std::isnan(angle))
    return 0;
  // FFmpeg gives the angle counterclockwise, hence the minus sign. An angle of -90 becomes 90 and
  // orientation 6; an angle of 90 becomes -90, which % leaves negative, then 270 and orientation
  // 8. An angle that is not one of the three turns gives 0.
  long clockwise = std::lround(-angle) % 360;
  if (clockwise < 0)
    clockwise += 360;
  switch (clockwise)
  {
  case 90: return 6;
  case 180: return 3;
  case 270: return 8;
  default: return 0;
  }
}
} // namespace

std::mutex& MediaInspectorFFmpeg::Monitor()
{
  static std::mutex g_ffmpegMonitor;
  return g_ffmpegMonitor;
}

namespace
{
// Inputs whose closing found the monitor taken by another thread: the next
// thread that takes the monitor closes them, under the monitor it takes
// anyway, and the closing thread goes on at once. A thread that opens files
// one after another on a helper (InspectorAhead) would otherwise wait at each
// closing for the helper's opening of the next file, which holds the monitor
// for the whole probe. Every opening and every closing under the monitor
// empties the list, so it holds at most about one input per analysing thread;
// a thread that kept one closes what is left when it ends.
class DeferredCloses
{
public:
  // Takes over ownership: the caller's pointer is set to null, so the same context cannot be
  // closed a second time from there. The mutex is held just for the list update, which is why a
  // closing thread does not wait for the monitor here.
  void keep(AVFormatContext*& context)
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_contexts.push_back(context);
    m_count.store(m_contexts.size(), std::memory_order_relaxed);
    context = nullptr;
  }

  // The caller holds the monitor.
  void closeUnderMonitor()
  {
    // The relaxed read may miss an input that another thread is keeping at this moment. That input
    // simply stays in the list for the next opening, closing or thread end.
    if (m_count.load(std::memory_order_relaxed) == 0)
      return;
    // The list is swapped out under m_mutex and closed after that mutex is released, so a thread
    // calling keep never waits for files to be closed.
    std::vector<AVFormatContext*> contexts;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      contexts.swap(m_contexts);
      m_count.store(0, std::memory_order_relaxed);
    }
    for (AVFormatContext* context : contexts)
      avformat_close_input(&context);
  }

  bool empty() const { return m_count.load(std::memory_order_relaxed) == 0; }

private:
  std::mutex m_mutex;
  std::vector<AVFormatContext*> m_contexts;
  // Read without the mutex, so that the usual case (nothing kept) costs no lock.
  std::atomic<std::size_t> m_count{0};
};

// Never destroyed: threads may still close inputs while the process ends.
DeferredCloses& Deferred()
{
  static DeferredCloses* deferred = new DeferredCloses();
  return *deferred;
}

// Made on a thread that kept an input: its end closes what is still kept.
struct CloseKeptAtThreadEnd
{
  ~CloseKeptAtThreadEnd()
  {
    if (Deferred().empty())
      return;
    // Here the thread waits for the monitor instead of trying it, because there may be no later
    // opening or closing that would empty the list.
    std::lock_guard<std::mutex> lock(MediaInspectorFFmpeg::Monitor());
    Deferred().closeUnderMonitor();
  }
  // A thread-local object is made on its thread's first use: this use makes
  // it, so that the thread's end runs the destructor above.
  void arm() {}
};

thread_local CloseKeptAtThreadEnd t_closeKeptAtThreadEnd;

// The format FFmpeg's own probe finds for the file, found before the monitor
// is taken: the probe runs every demuxer's recogniser over a buffer that
// doubles up to a megabyte until one is sure (an MP3 whose tags outgrow the
// first buffers is read whole), and it shares nothing with other threads.
// The opening under the monitor then skips it. Null leaves the probe to the
// opening: a name that picks a format by itself, a file that cannot be read
// or recognised (the opening then fails with the library's own error), or a
// format that reads no file.
const AVInputFormat* ProbeFormat(const char* path)
{
  AVProbeData byName{};
  byName.filename = path;
  // The score passed in is a threshold: a format is returned only if it scores above
  // AVPROBE_SCORE_RETRY. With no file data in byName, the match rests on the name alone.
  int score = AVPROBE_SCORE_RETRY;
  if (av_probe_input_format2(&byName, 0, &score))
    return nullptr;

  AVIOContext* input = nullptr;
  if (avio_open2(&input, path, AVIO_FLAG_READ, nullptr, nullptr) < 0)
    return nullptr;
  const AVInputFormat* format = nullptr;
  const int found = av_probe_input_buffer2(input, &format, path, nullptr, 0, 0);
  // The probe uses a handle of its own, which is closed before the result is judged, so that the
  // early return below does not leave it open. avformat_open_input later opens the file anew and
  // needs only the format.
  avio_closep(&input);
  if (found < 0 || !format || (format->flags & AVFMT_NOFILE))
    return nullptr;
  return format;
}
} // namespace

// The iteration state starts as null and is advanced by av_parser_iterate until no parser is left.
// codec_ids is an array of fixed size whose unused slots hold AV_CODEC_ID_NONE, so that id must
// not count as a match.
bool HasParserForCodec(int codecId)
{
  void* opaque = nullptr;
  while (const AVCodecParser* parser = av_parser_iterate(&opaque))
    for (int id : parser->codec_ids)
      if (id == codecId && id != AV_CODEC_ID_NONE)
        return true;
  return false;
}

MediaInspectorFFmpeg::MediaInspectorFFmpeg(const std::string& file)
    : m_file(file), m_services(MediaInspectorServices::Get())
{
  const boost::filesystem::path path = pathify(file);
  FfmpegFileScope naming(file);
  const AVInputFormat* format = ProbeFormat(path.c_str());
  // Held to the end of the constructor, so opening, decoder preparation and stream probing form
  // one step for other threads. Closing the kept inputs comes first, right after the lock, because
  // closeUnderMonitor requires it.
  std::lock_guard<std::mutex> lock(Monitor());
  Deferred().closeUnderMonitor();
  Log::Out(LOG_LEVEL_DEBUG, "[MI] Opening input file: %s", path.c_str());

  const int r = avformat_open_input(&m_formatCtx, path.c_str(), format, nullptr);
  if (r < 0)
  {
    // avformat_open_input frees the context itself on failure, and the destructor does not run for
    // an object whose constructor throws, so nothing is left to close.
    m_formatCtx = nullptr;
    char text[255] = {0};
    av_strerror(r, text, sizeof(text));
    throw std::runtime_error("Could not parse " + file + " (error=" + std::to_string(r) + "): " + text);
  }

  // The order matters: the streams exist only after the opening, avformat_find_stream_info may
  // need a decoder to fill in missing parameters, and selectStreams compares channel counts that
  // may be known only after that. A failure to find stream information is just logged, and the
  // inspector goes on with what the header gave.
  prepareDecoders();
  if (avformat_find_stream_info(m_formatCtx, nullptr) < 0)
    Log::Out(LOG_LEVEL_WARNING, "Failed to find stream info for %s", file.c_str());
  selectStreams();

  // pb is null for a format that does its own input. That case and any error from avio_size both
  // end as -1, the one value for an unknown size.
  const int64_t size = m_formatCtx->pb ? avio_size(m_formatCtx->pb) : -1;
  m_size = size < 0 ? -1 : size;
}

MediaInspectorFFmpeg::~MediaInspectorFFmpeg()
{
  Log::Out(LOG_LEVEL_DEBUG, "[MI] Closing input file: %s", m_file.c_str());
  av_frame_free(&m_lastPicture);
  if (!m_formatCtx)
    return;
  // Only tries the lock, so destroying an inspector does not wait for another thread's opening.
  // When the lock is not free, arm runs before keep, so this thread's end is already set to close
  // whatever remains in the list.
  std::unique_lock<std::mutex> lock(Monitor(), std::try_to_lock);
  if (!lock.owns_lock())
  {
    t_closeKeptAtThreadEnd.arm();
    Deferred().keep(m_formatCtx);
    return;
  }
  Deferred().closeUnderMonitor();
  avformat_close_input(&m_formatCtx);
}

// Asks for decoders only where probing may need one: for real video streams, and for audio whose
// channel count or sample rate is still unknown and which has no parser to find them. AAC with
// both values known is skipped, for instance. A decoder that cannot be prepared is logged and does
// not stop the opening.
void MediaInspectorFFmpeg::prepareDecoders()
{
  for (unsigned i = 0; i < m_formatCtx->nb_streams; ++i)
  {
    const AVStream* stream = m_formatCtx->streams[i];
    const AVCodecParameters* par = stream->codecpar;
    const bool video = par->codec_type == AVMEDIA_TYPE_VIDEO && !IsAttachedPicture(stream);
    const bool audio = par->codec_type == AVMEDIA_TYPE_AUDIO && (Channels(par) == 0 || par->sample_rate == 0) &&
                       !HasParserForCodec(par->codec_id);
    if (!video && !audio)
      continue;
    const std::string codec = getCodecName(i);
    if (m_services->chooseAndPrepareDecoder(codec, getProfile(i)).empty())
      Log::Out(LOG_LEVEL_ERROR, "[MI] Failed to install codec %s", codec.c_str());
  }
}

// Picks the first video stream that is not cover art and the audio stream with the most channels.
// The strict comparison keeps the earlier stream on a tie: audio streams with 2, 6 and 6 channels
// give the second. Audio with 0 channels is not picked, so m_audioStream can stay -1 although
// audio exists.
void MediaInspectorFFmpeg::selectStreams()
{
  int bestChannels = 0;
  for (unsigned i = 0; i < m_formatCtx->nb_streams; ++i)
  {
    const AVStream* stream = m_formatCtx->streams[i];
    const AVCodecParameters* par = stream->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && !IsAttachedPicture(stream) && m_videoStream == -1)
      m_videoStream = static_cast<int>(i);
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && Channels(par) > bestChannels)
    {
      bestChannels = Channels(par);
      m_audioStream = static_cast<int>(i);
    }
  }
}

bool MediaInspectorFFmpeg::inspect(MediaAnalysisPart& part)
{
  FfmpegFileScope naming(m_file);
  part.size = m_size;
  if (m_formatCtx)
  {
    part.bitrate = std::max(0, ClampBitrate(m_formatCtx->bit_rate));
    part.format = getFormat();
    // A playlist is described by the container of its segments: the format becomes "mpegts" and
    // the fact that it came by HLS moves to the "protocol" key. This must precede the "container"
    // key below, which stores the final format.
    if (toLower(part.format) == "applehttp" || toLower(part.format) == "hls")
    {
      part.format = "mpegts";
      part.extraDataMap.set(kNs, "protocol", "hls");
    }
    part.extraDataMap.set(kNs, "container", part.format);

    if (m_videoStream != -1)
    {
      const unsigned index = static_cast<unsigned>(m_videoStream);
      part.videoCodec = getCodecName(index);
      part.fps = getFramesPerSecond();
      part.displayAspectRatio = getDisplayAspectRatio();
      getResolution(part.width, part.height, m_videoStream);
      const std::string profile = getProfile(index);
      if (!profile.empty())
        part.extraDataMap.set(kNs, "videoProfile", profile);
    }
    if (m_audioStream != -1)
    {
      const unsigned index = static_cast<unsigned>(m_audioStream);
      part.audioCodec = getCodecName(index);
      part.audioChannels = Channels(m_formatCtx->streams[index]->codecpar);
      const std::string profile = getProfile(index);
      if (!profile.empty())
        part.extraDataMap.set(kNs, "audioProfile", profile);
    }
  }

  // getStreams leaves out the tracks listed in part.chapterStreamIds, so that map has to be
  // complete before getStreams runs.
  getMp4Information(part);
  getStreams(part);
  getMpegTSInformation(part);

  const std::string extension = Extension(m_file);
  // Disc images and VOB files get 0, the same value getDuration gives for an unknown length,
  // whatever the container claims. Extension lowers the case, so ".VOB" is covered too.
  part.duration = (extension == ".iso" || extension == ".vob") ? 0 : getDuration();

  const bool optimized = part.extraDataMap.get(kNs, "optimizedForStreaming", false);
  Log::Out(LOG_LEVEL_DEBUG,
           "[MI]  * %s [%s %s/%s] Duration: %dms, %dx%d (%f) %.3ffps, bitrate=%dkbps, audio channels=%d, "
           "optimizedForStreaming=%d (%s)",
           part.hash.c_str(), part.format.c_str(), part.videoCodec.c_str(), part.audioCodec.c_str(), part.duration,
           part.width, part.height, part.displayAspectRatio, part.fps, part.bitrate / 1000, part.audioChannels,
           optimized ? 1 : 0, m_file.c_str());
  return true;
}

std::string MediaInspectorFFmpeg::getFormat() const
{
  if (!m_formatCtx || !m_formatCtx->iformat || !m_formatCtx->iformat->name)
    return std::string();
  const std::string name = m_formatCtx->iformat->name;
  const std::string lowered = toLower(name);
  if (lowered == "matroska,webm")
    return "mkv";
  // One demuxer serves this whole family, so its name cannot tell the members apart and the file
  // extension decides: "clip.MOV" gives "mov", while "clip.m4a" and "clip.mp4" both give "mp4".
  if (lowered == "mov,mp4,m4a,3gp,3g2,mj2")
    return Extension(m_file) == ".mov" ? "mov" : "mp4";
  return name;
}

// Gives the codec name used in stored records, which differs from FFmpeg's for the cases listed
// first. The optional stream receives the exact PCM variant, which the returned name drops.
std::string MediaInspectorFFmpeg::getCodecName(unsigned streamIndex, const MediaAnalysisStreamPtr& stream) const
{
  const AVCodecParameters* par = m_formatCtx->streams[streamIndex]->codecpar;
  switch (par->codec_id)
  {
  case AV_CODEC_ID_DTS: return "dca";
  case AV_CODEC_ID_DVD_SUBTITLE: return "vobsub";
  case AV_CODEC_ID_HDMV_PGS_SUBTITLE: return "pgs";
  case AV_CODEC_ID_SUBRIP: return "srt";
  default: break;
  }

  std::string name = avcodec_get_name(par->codec_id);
  if (name == "none" || name == "unknown_codec")
  {
    if (par->codec_id == AV_CODEC_ID_MPEG2TS)
    {
      name = "mpeg2ts";
    }
    else if (par->codec_tag != 0)
    {
      // A codec FFmpeg has no name for is called by the four characters of its container tag. This
      // is how names such as "drms" can reach getStreams, which marks the part as protected on
      // seeing them.
      char tag[AV_FOURCC_MAX_STRING_SIZE] = {0};
      av_fourcc_make_string(tag, par->codec_tag);
      name = tag;
    }
  }

  // Plain sample formats are merged into one name: "pcm_s16le" returns "pcm" and leaves
  // "pcm_s16le" as the stream's profile. The four excepted names are codecs in their own right
  // here and pass through unchanged.
  if (name.compare(0, 4, "pcm_") == 0 && name != "pcm_alaw" && name != "pcm_mulaw" && name != "pcm_bluray" &&
      name != "pcm_dvd")
  {
    if (stream)
      stream->extraDataMap.set(kNs, "profile", name);
    name = "pcm";
  }
  return name;
}

std::string MediaInspectorFFmpeg::getProfile(unsigned streamIndex) const
{
  const AVCodecParameters* par = m_formatCtx->streams[streamIndex]->codecpar;
  const char* profileName = avcodec_profile_name(par->codec_id, par->profile);
  return profileName ? CleanProfileName(profileName) : std::string();
}

std::string MediaInspectorFFmpeg::CleanProfileName(std::string profile)
{
  // The longer prefix has to go first: "DTS-HD MA" becomes "ma", whereas the shorter prefix alone
  // would leave "hd ma". "DTS-ES" becomes "es", and a bare "DTS" matches neither prefix and
  // becomes "dts".
  if (profile.compare(0, 7, "DTS-HD ") == 0)
    profile.erase(0, 7);
  if (profile.compare(0, 4, "DTS-") == 0 || profile.compare(0, 4, "DTS ") == 0)
    profile.erase(0, 4);
  const std::string_view suffix = " Profile";
  if (EndsWith(profile, suffix))
    profile.erase(profile.size() - suffix.size());
  return toLower(profile);
}

float MediaInspectorFFmpeg::getFramesPerSecond() const
{
  // Indexes with m_videoStream unchecked, so the caller must have made sure that it is not -1, as
  // inspect does.
  const AVRational rate = FrameRate(m_formatCtx->streams[m_videoStream]);
  return rate.num ? static_cast<float>(av_q2d(rate)) : 0.0f;
}

float MediaInspectorFFmpeg::getDisplayAspectRatio() const
{
  const AVCodecParameters* par = m_formatCtx->streams[m_videoStream]->codecpar;
  if (par->height == 0)
    return 0.0f;
  if (par->sample_aspect_ratio.num != 0 && par->sample_aspect_ratio.den != 0)
  {
    int num = 0, den = 0;
    // The products are formed in 64 bits and reduced to terms of at most 1048576, so they fit the
    // int results. For 720x576 with a sample ratio of 64:45 this is 46080:25920, reduced to 16:9,
    // about 1.778.
    av_reduce(&num, &den, int64_t(par->width) * par->sample_aspect_ratio.num,
              int64_t(par->height) * par->sample_aspect_ratio.den, 1048576);
    return den ? static_cast<float>(num) / static_cast<float>(den) : 0.0f;
  }
  return static_cast<float>(par->width) / static_cast<float>(par->height);
}

void MediaInspectorFFmpeg::getResolution(int& width, int& height, int streamIndex) const
{
  const AVCodecParameters* par = m_formatCtx->streams[streamIndex]->codecpar;
  width = par->width;
  height = par->height;
}

int MediaInspectorFFmpeg::getDuration() const
{
  if (!m_formatCtx || m_formatCtx->duration == AV_NOPTS_VALUE || m_formatCtx->duration < 0)
    return 0;
  // The container's duration counts in AV_TIME_BASE units, microseconds: 5000000 becomes 5000 ms.
  // The minimum keeps lengths beyond about 24.8 days from wrapping to a negative int.
  const int64_t ms = av_rescale(m_formatCtx->duration, 1000, AV_TIME_BASE);
  return static_cast<int>(std::min<int64_t>(ms, INT_MAX));
}

std::string MediaInspectorFFmpeg::GetSubsamplingName(const AVPixFmtDescriptor* descriptor)
{
  // The shifts are the logarithms of the chroma reduction. Halved both ways (1, 1) gives "4:2:0",
  // halved in width only (1, 0) "4:2:2", and no reduction "4:4:4". A fourth component is alpha and
  // adds ":4".
  const int a = 4 >> descriptor->log2_chroma_w;
  const int b = descriptor->log2_chroma_h ? 0 : 4 >> descriptor->log2_chroma_w;
  return StringFormat("4:%i:%i%s", a, b, descriptor->nb_components > 3 ? ":4" : "");
}

// Estimates a stream's bitrate as the container's total minus what the other streams declare: a
// total of 5000000 with one audio stream of 384000 leaves 4616000 for the video. The result is 0
// when there is no usable estimate.
int MediaInspectorFFmpeg::estimateBitrate(unsigned streamIndex) const
{
  const AVStream* self = m_formatCtx->streams[streamIndex];
  const bool selfIsVideo = self->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
  int64_t estimate = m_formatCtx->bit_rate;
  for (unsigned j = 0; j < m_formatCtx->nb_streams; ++j)
  {
    const AVStream* other = m_formatCtx->streams[j];
    if (j == streamIndex || IsAttachedPicture(other))
      continue;
    const int64_t rate = other->codecpar->bit_rate;
    const AVMediaType type = other->codecpar->codec_type;
    // An unknown rate in another video stream could be most of the total, so the estimate is
    // dropped. Unknown audio also spoils an estimate for a stream that is not video, but is small
    // enough next to video to be counted as 0.
    if (rate == 0 && (type == AVMEDIA_TYPE_VIDEO || (!selfIsVideo && type == AVMEDIA_TYPE_AUDIO)))
      return 0;
    estimate -= rate;
  }
  // What the others declare may exceed the container's total: that is no
  // estimate at all, and a bitrate is never negative.
  return estimate > 0 ? ClampBitrate(estimate) : 0;
}

void MediaInspectorFFmpeg::getStreams(MediaAnalysisPart& part)
{
  if (!m_formatCtx)
    return;
  for (unsigned i = 0; i < m_formatCtx->nb_streams; ++i)
  {
    const AVStream* stream = m_formatCtx->streams[i];
    const AVCodecParameters* par = stream->codecpar;

    if (part.chapterStreamIds.count(static_cast<unsigned>(stream->id)))
    {
      if (par->codec_type == AVMEDIA_TYPE_VIDEO)
        part.extraDataMap.set(kNs, "hasChapterVideoStream", "1");
      else if (par->codec_type == AVMEDIA_TYPE_AUDIO)
        part.extraDataMap.set(kNs, "hasChapterAudioStream", "1");
      else if (par->codec_type == AVMEDIA_TYPE_SUBTITLE)
        part.extraDataMap.set(kNs, "hasChapterTextStream", "1");
      // Chapter tracks are noted on the part and get no stream record, so they are not offered as
      // content.
      continue;
    }
    if (IsAttachedPicture(stream))
    {
      part.extraDataMap.set(kNs, "hasThumbnail", "1");
      continue;
    }

    MediaAnalysisStreamPtr record = std::make_shared<MediaAnalysisStream>();
    record->language.clear();
    const char* language = Tag(stream->metadata, "language");
    if (language && IsValidUnicode(language, "UTF-8") && toLower(language) != "und")
      record->language = m_services->normalizeLanguage(language);
    record->extraDataMap.del(kNs, "title");
    const char* title = Tag(stream->metadata, "title");
    if (title && IsValidUnicode(title, "UTF-8"))
      record->extraDataMap.set(kNs, "title", title);

    // Passing the record lets getCodecName store the PCM variant as "profile". The later set from
    // getProfile replaces it only when FFmpeg knows a profile name.
    record->codec = getCodecName(i, record);
    const std::string loweredCodec = toLower(record->codec);
    if (loweredCodec == "drmi" || loweredCodec == "drms")
      part.extraDataMap.set(kNs, "drm", "1");
    // This is the position in the container, not in part.mediaStreams. The two differ as soon as a
    // chapter track, a cover or a stream of another type has been skipped.
    record->index = static_cast<int>(i);
    if (stream->id != 0)
      record->extraDataMap.set(kNs, "streamIdentifier", stream->id);
    const std::string profile = getProfile(i);
    if (!profile.empty())
      record->extraDataMap.set(kNs, "profile", profile);
    record->isDefault = (stream->disposition & AV_DISPOSITION_DEFAULT) != 0;
    record->isForced = (stream->disposition & AV_DISPOSITION_FORCED) != 0;

    // The sources are tried from best to weakest: the stream's own rate, the estimate from the
    // container, then the "BPS" tag. Each step runs only while the rate is 0, and a tag that is no
    // integer counts as 0.
    record->bitrate = std::max(0, ClampBitrate(par->bit_rate));
    if (record->bitrate == 0)
      record->bitrate = estimateBitrate(i);
    if (record->bitrate == 0)
      if (const char* bps = Tag(stream->metadata, "BPS"))
        record->bitrate = std::max(0, safe_lexical_cast_default<int>(bps, 0));

    switch (par->codec_type)
    {
    case AVMEDIA_TYPE_AUDIO:
      record->streamTypeId = STREAM_AUDIO;
      record->channels = Channels(par);
      // ch_layout.u is a union, and its mask is meaningful for the native channel order; with
      // another order the layout key is left out and only the channel count is stored.
      if (par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE && par->ch_layout.u.mask != 0)
        record->extraDataMap.set(kNs, "audioChannelLayout", MediaCommon::ChannelLayoutToString(par->ch_layout.u.mask));
      if (par->sample_rate != 0)
        record->extraDataMap.set(kNs, "samplingRate", par->sample_rate);
      if (par->bits_per_raw_sample > 0)
        record->extraDataMap.set(kNs, "bitDepth", par->bits_per_raw_sample);
      break;
    case AVMEDIA_TYPE_SUBTITLE: record->streamTypeId = STREAM_SUBTITLE; break;
    case AVMEDIA_TYPE_VIDEO:
      record->streamTypeId = STREAM_VIDEO;
      addVideoKeys(stream, record->codec, *record);
      break;
    default: record->streamTypeId = STREAM_NONE; break;
    }

    // Data, attachment and other streams keep STREAM_NONE and are dropped here, although
    // part-level keys such as "drm" may already have been set from them.
    if (record->streamTypeId != STREAM_NONE)
      part.mediaStreams.push_back(record);
  }
}

// Adds the picture details of one video stream to its record. A value the file does not give
// mostly leaves its key out, so a reader must treat a missing key as unknown and not as zero.
void MediaInspectorFFmpeg::addVideoKeys(const AVStream* stream, const std::string& codec,
                                        MediaAnalysisStream& record) const
{
  const AVCodecParameters* par = stream->codecpar;
  ExtraDataMap& keys = record.extraDataMap;

  if (par->width != 0 && par->height != 0)
  {
    keys.set(kNs, "width", par->width);
    keys.set(kNs, "height", par->height);
  }
  if (par->field_order == AV_FIELD_PROGRESSIVE)
    keys.set(kNs, "scanType", "progressive");
  else if (par->field_order != AV_FIELD_UNKNOWN)
    keys.set(kNs, "scanType", "interlaced");

  // An unknown pixel format is negative and has no descriptor, so both keys are left out. Chroma
  // subsampling needs at least three components, as gray formats have no chroma planes.
  if (const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format)))
  {
    if (descriptor->nb_components >= 1)
      keys.set(kNs, "bitDepth", descriptor->comp[0].depth);
    if (descriptor->nb_components >= 3)
      keys.set(kNs, "chromaSubsampling", GetSubsamplingName(descriptor));
  }
  const char* colorSpace = av_color_space_name(par->color_space);
  if (colorSpace && par->color_space != AVCOL_SPC_UNSPECIFIED)
    keys.set(kNs, "colorSpace", colorSpace);
  const char* colorRange = av_color_range_name(par->color_range);
  if (colorRange && par->color_range != AVCOL_RANGE_UNSPECIFIED)
    keys.set(kNs, "colorRange", colorRange);

  const AVRational sar = stream->sample_aspect_ratio;
  // Square samples leave both keys out. A ratio within five percent of square is stored but not
  // called anamorphic: 64:45 (about 1.42) gives true, 40:39 (about 1.03) gives false.
  if (sar.num != 0 && sar.den != 0 && sar.num != sar.den)
  {
    keys.set(kNs, "pixelAspectRatio", StringFormat("%d:%d", sar.num, sar.den));
    const double ratio = av_q2d(sar);
    keys.set(kNs, "anamorphic", ratio > 1.05 || ratio < 0.95);
  }

  H264SequenceHeader sps;
  const bool haveSps = ReadSequenceHeader(stream, sps);
  if (haveSps && sps.refFrames != 0)
    keys.set(kNs, "refFrames", sps.refFrames);
  // For H.264 the key is written in any case, as false when no sequence header could be read.
  if (codec == "h264")
    keys.set(kNs, "hasScalingMatrix", haveSps && sps.hasScalingMatrix);

  // An unknown level is negative in libavcodec; only real levels are stored.
  int level = std::max(0, par->level);
  if (codec == "h264" && par->width != 0 && par->height != 0)
  {
    if (level == 0 && haveSps)
      level = sps.level;
    // The stored level is never below what the picture size and reference frames require, even if
    // the file declares less. If the container gives none and the sequence header says 41, the
    // result is the larger of 41 and that minimum. Without a header, 0 reference frames are
    // passed.
    level = std::max(level, m_services->minLevelForDpb(par->width, par->height, haveSps ? sps.refFrames : 0));
  }
  if (level != 0)
    keys.set(kNs, "level", level);

  const AVRational rate = FrameRate(stream);
  const double fps = rate.num ? av_q2d(rate) : 0.0;
  // Stored as text with three decimals: 24000/1001 becomes "23.976". An unknown rate arrives as 0
  // and writes no key.
  if (fps > 0)
    keys.set(kNs, "frameRate", StringFormat("%.3f", fps));

  if (const int orientation = DisplayOrientation(stream))
    keys.set(kNs, "orientation", orientation);
}
