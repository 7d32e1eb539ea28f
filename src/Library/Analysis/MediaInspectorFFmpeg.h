#pragma once
// The media inspector for every file that is not a photo: opens the file with
// libavformat, makes sure decoders exist for its streams, and reads container,
// streams, container details (MP4 boxes, transport-stream packets), chapters
// and dates; it also draws still frames and runs deep analysis on the input it
// opened.
//
// g_ffmpegMonitor (Monitor()) serialises opening and closing inputs, decoder
// preparation included, and opening and closing the frame decoder, across all
// inspectors; everything else runs unlocked, so several inspectors work at
// once on the analysis pools. One inspector belongs to one thread. An input
// whose closing finds the monitor taken is closed by the same thread's next
// opening (or when the thread ends), under the monitor that opening holds.
// Finding an input's format (the library's own probe) comes before the
// monitor: it shares nothing, and for a small file it is most of the opening.
//
// Only the constructor throws: std::runtime_error "Could not parse <file>
// (error=<code>): <text>" when libavformat cannot open the file.

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Library/Analysis/MediaAnalysisStream.h"
#include "Library/Analysis/MediaInspector.h"
#include "Library/Analysis/MediaInspectorFFmpegChapter.h"

struct AVCodec;
struct AVFormatContext;
struct AVFrame;
struct AVStream;
struct AVPixFmtDescriptor;
class MediaInspectorServices;

enum MpegTsContainerType
{
  MPEGTS_CONTAINER_UNKNOWN = 0,
  MPEGTS_CONTAINER_NOTIMESTAMP = 1,
  MPEGTS_CONTAINER_VALIDTIMESTAMP = 2,
  MPEGTS_CONTAINER_ZEROTIMESTAMP = 3
};

class MediaInspectorFFmpeg : public MediaInspector
{
public:
  static constexpr int MPEGTS_PACKET_LENGTH = 188;
  static constexpr int MPEGTS_TIMESTAMP_PACKET_LENGTH = 192;
  static constexpr uint8_t MPEGTS_SYNC_CODE = 0x47;
  // The moov box must start below this offset for progressive playback.
  static constexpr int64_t STREAMING_MOOV_LIMIT = 5242880;

  explicit MediaInspectorFFmpeg(const std::string& file);
  ~MediaInspectorFFmpeg() override;
  MediaInspectorFFmpeg(const MediaInspectorFFmpeg&) = delete;
  MediaInspectorFFmpeg& operator=(const MediaInspectorFFmpeg&) = delete;

  // Always true.
  bool inspect(MediaAnalysisPart& part) override;
  bool deepMediaInspect(MediaAnalysisPart& part) override;
  void addAnalysisToMetadata(const Database& db, MetadataAnalysisTarget& item) override;
  // -1 when no picture was handed to the image processor.
  int extractFrame(const std::string& path, double seekPercent, int maxWidth, int maxHeight, bool forceAspectRatio,
                   bool rotate, int orientation) override;

  // Container name as stored ("mkv", "mp4", "mov", or libavformat's name).
  std::string getFormat() const;
  void getStreams(MediaAnalysisPart& part);
  // Codec name as stored; a PCM variant becomes "pcm" with the variant as the
  // stream's "profile".
  std::string getCodecName(unsigned streamIndex, const MediaAnalysisStreamPtr& stream = MediaAnalysisStreamPtr()) const;
  std::string getProfile(unsigned streamIndex) const;
  // Of the main video stream; callers check that there is one.
  float getFramesPerSecond() const;
  float getDisplayAspectRatio() const;
  void getResolution(int& width, int& height, int streamIndex) const;
  // Milliseconds; 0 when the container does not tell.
  int getDuration() const;

  bool getMp4Information(MediaAnalysisPart& part);
  bool getMpegTSInformation(MediaAnalysisPart& part);
  std::vector<MediaInspectorFFmpegChapterPtr> getChapters() const;

  // The file's capture date. False when the file carries none: the outputs
  // are then untouched.
  bool processTimesAndDates(time_t& dateTimeOriginal, time_t& dateTimeLocal, time_t& tzOffset,
                            std::string& createdAtAccuracy) override;
  // The file's creation-time text, or defaultTimeString when it has none.
  std::string extractTimeString(const std::string& defaultTimeString);
  // The date logic of processTimesAndDates on a given text.
  static bool ParseTimeString(const std::string& timeString, time_t& dateTimeOriginal, time_t& dateTimeLocal,
                              time_t& tzOffset, std::string& createdAtAccuracy);
  // "YYYY-MM-DDTHH:MM:SS", optional fraction, optional zone ("Z", "+01:00",
  // "+0100", "+01"). With a zone, t is turned into UTC clock time.
  static bool parseIso8601IntoTm(const std::string& iso8601Str, tm& t, bool& containsTZ, time_t& tzOffset);
  // True when the item was modified; the caller saves.
  static bool setCreationDate(const tm& t, MetadataAnalysisTarget& item, time_t tzOffset, const std::string& accuracy);

  static std::string GetSubsamplingName(const AVPixFmtDescriptor* descriptor);
  // The decoded picture converted to RGB at width x height, as a PPM image.
  // False (logged) when the image cannot be allocated or converted.
  static bool PictureToPpm(const AVFrame* picture, int width, int height, std::string& ppm, const std::string& file);
  // libavcodec's profile name as stored: "DTS-HD MA" -> "ma", "Advanced
  // Simple Profile" -> "advanced simple".
  static std::string CleanProfileName(std::string profile);
  static std::mutex& Monitor();

  int videoStream() const { return m_videoStream; }
  int audioStream() const { return m_audioStream; }
  int64_t size() const { return m_size; }
  AVFormatContext* formatContext() const { return m_formatCtx; }

private:
  void prepareDecoders();
  void selectStreams();
  void addVideoKeys(const AVStream* stream, const std::string& codec, MediaAnalysisStream& record) const;
  int estimateBitrate(unsigned streamIndex) const;
  // The decoder for frames of a stream, made available; null (logged) when none.
  const AVCodec* findFrameDecoder(unsigned index) const;
  bool seekToPercent(double seekPercent);
  // Seeks to seekPercent and decodes the picture an image is drawn from,
  // with its sample aspect ratio; null (logged) when there is none.
  AVFrame* decodeFrameAt(double seekPercent, int& sarNum, int& sarDen);

  std::string m_file;
  int64_t m_size = 0;
  AVFormatContext* m_formatCtx = nullptr;
  int m_videoStream = -1;
  int m_audioStream = -1;
  std::shared_ptr<MediaInspectorServices> m_services;
  // The picture of the last extraction, its square-pixel ratio and the
  // position it was asked for: another image of the same position (the art
  // beside the thumbnail) is drawn from it without seeking and decoding again.
  AVFrame* m_lastPicture = nullptr;
  int m_lastSarNum = 0;
  int m_lastSarDen = 1;
  double m_lastPercent = -1.0;
};

// Whether libavcodec has a parser for the codec id.
bool HasParserForCodec(int codecId);
