#pragma once
// Media analysis: the one interface through which the media model reads a
// media file. Create picks the implementation by metadata type: photos go to
// the FreeImage inspector, everything else to the FFmpeg inspector.
//
// An inspector is built on one file and keeps what it opened until it is
// destroyed. It is used by one thread at a time; every analysis task makes its
// own, or takes the one a helper made for it ahead (InspectorAhead, which
// makes it through Create). Failures
// are logged and reported by the result; only the FFmpeg inspector's
// constructor throws (std::runtime_error "Could not parse ...").
//
// The analysis versions say how current a stored analysis is: the media model
// analyses again when a stored number is below the current one.

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Database;
class MetadataAnalysisTarget;
struct MediaAnalysisPart;

class MediaInspector;
typedef std::shared_ptr<MediaInspector> MediaInspectorPtr;

class MediaInspector
{
public:
  // Buffer sizes of deep analysis in kilobytes, ascending; versions 1 and 2
  // of deep analysis both use it.
  static const std::vector<int32_t> DeepMediaAnalysisBitratesVersion1;

  // Metadata type 13 (photo) gets the FreeImage inspector, any other value
  // the FFmpeg inspector, whose constructor's exception passes to the caller.
  // Empty (logged) for a path that exists but is no regular file.
  static MediaInspectorPtr Create(int metadataType, const std::string& file);
  // Begins opening, in the background, the libraries that Create's inspector
  // for this type calls, once an item of it is queued for analysis.
  static void OpenLibrariesAhead(int metadataType);

  virtual ~MediaInspector() = default;

  // Reads container, streams and sizes into part. False: the file was not analysed.
  virtual bool inspect(MediaAnalysisPart& part) = 0;
  // inspect, then the file's capture date (processTimesAndDates) as scanner
  // hints: "created_at", "created_at_tz_offset", "created_at_accuracy",
  // "originally_available_at", "year". False only when inspect fails.
  virtual bool inspectWithHints(MediaAnalysisPart& part, std::map<std::string, std::string>& hints);
  // The file's capture date: the instant, the local clock reading, the zone
  // offset in seconds and how sure it is ("epoch", "local", "epoch,local").
  // False, the outputs untouched, when the file tells none; the default
  // finds none.
  virtual bool processTimesAndDates(time_t& dateTimeOriginal, time_t& dateTimeLocal, time_t& tzOffset,
                                    std::string& accuracy);
  // Bitrate needs per buffer size and group-of-pictures files; the default
  // has nothing to do and succeeds.
  virtual bool deepMediaInspect(MediaAnalysisPart& part);
  // Copies what the file says about the item (chapters, dates, camera tags)
  // onto it; the default does nothing.
  virtual void addAnalysisToMetadata(const Database& db, MetadataAnalysisTarget& item);
  // Writes a JPEG still of the file at seekPercent of its length into the box
  // maxWidth x maxHeight. The result is the image's brightness (0-99), or the
  // implementation's failure value.
  virtual int extractFrame(const std::string& path, double seekPercent, int maxWidth, int maxHeight,
                           bool forceAspectRatio, bool rotate, int orientation) = 0;
};

int GetMediaAnalysisVersion(int metadataType);
int GetDeepMediaAnalysisVersion(int metadataType);
// The index in the buffer list that applies to a buffer of bufferSizeInKB, or -1.
int GetDeepMediaAnalysisBufferIndex(int metadataType, int version, int bufferSizeInKB);
// The required bitrate for a buffer size, picked from a stored list of
// bitrates ("requiredBandwidths"); 2147483647 when none applies. A token that
// is not a number throws boost::bad_lexical_cast.
int GetDeepMediaAnalysisBitrate(int metadataType, const std::string& bitratesStr, int version, int bufferSizeInKB);
