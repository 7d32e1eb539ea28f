/*
 * Chooses the inspector for a file and answers the version and bandwidth questions that go with
 * analysis. inspectWithHints is built on the virtual inspect and processTimesAndDates, so an
 * implementation supplies hints by overriding those two. The free functions at the end are plain
 * lookups by metadata type, which answer 0, -1 or kNoLimit when nothing applies.
 */
#include "Library/Analysis/MediaInspector.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "CommonStrings.h"
#include "FFmpegLibraries.h"
#include "Library/Database/Database.h"
#include "Library/Analysis/MediaInspectorFFmpeg.h"
#include "Library/Analysis/MediaInspectorFreeImage.h"
#include "Log.h"
#include "MetadataType.h"

namespace
{
const int kNoLimit = std::numeric_limits<int32_t>::max();

bool IsVideoType(int metadataType)
{
  return metadataType == METADATA_MOVIE || metadataType == METADATA_EPISODE || metadataType == METADATA_CLIP;
}

// The index of the last entry not greater than key, -1 below the first.
int GetVectorBufferIndex(const std::vector<int32_t>& entries, int key)
{
  // upper_bound finds the first entry greater than key, so entries must be ascending. With the
  // version 1 list, 30000 stops at 50000 (index 3) and gives 2; 25000 gives 2 as well, 4000 gives
  // -1, and 500000 or more gives 7.
  auto above = std::upper_bound(entries.begin(), entries.end(), key);
  return static_cast<int>(above - entries.begin()) - 1;
}

int GetDeepMediaAnalysisBufferIndexForVideo(int version, int bufferSizeInKB)
{
  if (version == 1 || version == 2)
    return GetVectorBufferIndex(MediaInspector::DeepMediaAnalysisBitratesVersion1, bufferSizeInKB);
  return -1;
}
} // namespace

const std::vector<int32_t> MediaInspector::DeepMediaAnalysisBitratesVersion1 = {
    5000, 10000, 25000, 50000, 75000, 100000, 250000, 500000};

MediaInspectorPtr MediaInspector::Create(int metadataType, const std::string& file)
{
  // Opening a FIFO blocks until a writer comes, and a device may never end:
  // only regular files are read. A path that cannot be examined (a URL, a
  // file gone) goes to the inspector, which reports it.
  struct stat st;
  if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
  {
    Log::Out(LOG_LEVEL_ERROR, "[MI] Not analysing %s: it is not a regular file.", file.c_str());
    return MediaInspectorPtr();
  }
  if (metadataType == METADATA_PHOTO)
    return std::make_shared<MediaInspectorFreeImage>(file);
  return std::make_shared<MediaInspectorFFmpeg>(file);
}

void MediaInspector::OpenLibrariesAhead(int metadataType)
{
  // FreeImage is open by then: the filing of a photo reads its header.
  if (metadataType != METADATA_PHOTO)
    FFmpegLibraries::OpenAhead();
}

bool MediaInspector::inspectWithHints(MediaAnalysisPart& part, std::map<std::string, std::string>& hints)
{
  if (!inspect(part))
    return false;
  time_t dateTimeOriginal = 0, dateTimeLocal = 0, tzOffset = 0;
  std::string accuracy;
  if (processTimesAndDates(dateTimeOriginal, dateTimeLocal, tzOffset, accuracy))
  {
    hints["created_at"] = Database::TimeString(dateTimeOriginal, true);
    hints["created_at_tz_offset"] = std::to_string(static_cast<long long>(tzOffset));
    hints["created_at_accuracy"] = accuracy;
    hints["originally_available_at"] = Database::TimeString(dateTimeLocal, true);
    // The year is taken from the local clock reading, not from the instant, so a picture taken
    // just after midnight on 1 January keeps the year its camera showed. tm_year counts from 1900:
    // 124 becomes "2024".
    hints["year"] = std::to_string(Database::ToTm(dateTimeLocal).tm_year + 1900);
  }
  return true;
}

bool MediaInspector::processTimesAndDates(time_t&, time_t&, time_t&, std::string&)
{
  return false;
}

bool MediaInspector::deepMediaInspect(MediaAnalysisPart&)
{
  return true;
}

void MediaInspector::addAnalysisToMetadata(const Database&, MetadataAnalysisTarget&)
{
}

// Raising a number makes the stored analyses of that type count as outdated. With 0, the answer
// for the remaining types, no stored version from 0 up is ever below the current one.
int GetMediaAnalysisVersion(int metadataType)
{
  if (IsVideoType(metadataType))
    return 5;
  if (metadataType == METADATA_TRACK)
    return 3;
  if (metadataType == METADATA_PHOTO)
    return 4;
  return 0;
}

int GetDeepMediaAnalysisVersion(int metadataType)
{
  return IsVideoType(metadataType) ? 2 : 0;
}

int GetDeepMediaAnalysisBufferIndex(int metadataType, int version, int bufferSizeInKB)
{
  if (IsVideoType(metadataType))
    return GetDeepMediaAnalysisBufferIndexForVideo(version, bufferSizeInKB);
  return -1;
}

int GetDeepMediaAnalysisBitrate(int metadataType, const std::string& bitratesStr, int version, int bufferSizeInKB)
{
  if (version < 1 || bitratesStr.empty())
    return kNoLimit;
  std::vector<int> bitrates;
  StringListToIntegers(bitratesStr, bitrates);
  const int index = GetDeepMediaAnalysisBufferIndex(metadataType, version, bufferSizeInKB);
  // The stored list may be shorter than the buffer table, so the index is checked at both ends.
  // For a video type, version 2 and 30000 KB the index is 2 and the third stored bitrate is the
  // answer; for 4000 KB it is -1 and kNoLimit is returned.
  if (index >= 0 && index < static_cast<int>(bitrates.size()))
    return bitrates[static_cast<std::size_t>(index)];
  return kNoLimit;
}
