// Analysing a part's file: the quick look at the file system during a scan,
// and the full inspection on the analysis threads. The inspector works on a
// MediaAnalysisPart; its results are copied into the part and its streams.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include "CommonFiles.h"
#include "Library/Analysis/MediaAnalysisPart.h"
#include "Library/Analysis/MediaInspector.h"
#include "Library/AnalysisPipeline/AnalysisLookahead.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/Media/MediaStream.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Log.h"
#include "MetadataType.h"
#include "PathUtils.h"
#include "RunProblems.h"
#include "UnicodeUtils.h"

namespace fs = boost::filesystem;

namespace
{
// No bundle folder: inspecting writes nothing into it (deep analysis names
// its own), and asking for it creates it, two folders on disk for each file a
// scan quickly analyses. Full analysis makes it when it looks for the index.
MediaAnalysisPart MakeAnalysisPart(const MediaPart& part)
{
  MediaAnalysisPart result;
  result.hash = part.hash;
  return result;
}

// What the inspector found, into the part's own fields. The part's extra
// data keeps its other namespaces (index-file state).
void ApplyAnalysis(MediaPart& part, const MediaAnalysisPart& analysis)
{
  if (analysis.size > 0)
    part.size = analysis.size;
  part.bitrate = analysis.bitrate;
  part.duration = analysis.duration;
  part.width = analysis.width;
  part.height = analysis.height;
  part.displayAspectRatio = analysis.displayAspectRatio;
  part.fps = analysis.fps;
  part.format = analysis.format;
  part.videoCodec = analysis.videoCodec;
  part.audioCodec = analysis.audioCodec;
  part.audioChannels = analysis.audioChannels;
  part.extraDataMap.mergeFrom(analysis.extraDataMap);
  part.chapterStreamIds = analysis.chapterStreamIds;
}

// The file's inspector: the one the look-ahead opened ahead, with its
// failure, else one made here.
MediaInspectorPtr OpenInspector(int metadataType, const std::string& file, AnalysisLookahead* lookahead)
{
  if (lookahead)
    if (std::optional<MediaInspectorPtr> ahead = lookahead->takeInspector(metadataType, file))
      return *ahead;
  return MediaInspector::Create(metadataType, file);
}

MediaStreamPtr MakeStream(const MediaAnalysisStream& found)
{
  auto stream = std::make_shared<MediaStream>();
  stream->streamTypeId = found.streamTypeId;
  stream->index = found.index;
  stream->codec = found.codec;
  stream->language = found.language;
  // Stored rows keep no zero here (0 reads back as -1): normalise so that an
  // unchanged file compares equal to what was stored.
  stream->channels = found.channels > 0 ? found.channels : -1;
  stream->bitrate = found.bitrate > 0 ? found.bitrate : -1;
  stream->isDefault = found.isDefault;
  stream->isForced = found.isForced;
  stream->extraDataMap.mergeFrom(found.extraDataMap);
  return stream;
}

// Extensions of disc structures, disc images and stream links, lower case.
const char* const kNeverAnalysed[] = {".ifo", ".bup", ".iso", ".img", ".strm"};

// A file that can be read, and is not empty, but in which analysis finds no
// media (random bytes named like a film, a download of something else) is
// filed as its name reads, with no streams, and analysed again by every
// scan: only the log said why, so the user hears of it. An unreadable or
// empty file was told of when it was filed.
void NoteIfNoMedia(const std::string& file)
{
  struct stat st;
  if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && ::access(file.c_str(), R_OK) == 0)
    RunProblems::Note(RunProblem::NotMediaFile, file);
}

// One stat for existence, size and both times: a scan calls this for every
// file it sees. False when the file is missing or cannot be examined (logged
// as the existence test logs it).
bool StatFile(const std::string& file, struct stat& st)
{
  if (::stat(file.c_str(), &st) == 0)
    return true;
  int err = errno;
  if (err != ENOENT && err != ENOTDIR)
    Log::Out(LOG_LEVEL_ERROR, "Couldn't check for the existence of file %s: %s", file.c_str(), strerror(err));
  return false;
}
} // namespace

bool MediaPart::shouldAnalyze() const
{
  if (file.empty())
    return false;
  const std::string extension = toLower(PathExtension(file));
  for (const char* never : kNeverAnalysed)
    if (extension == never)
      return false;
  return true;
}

void MediaPart::turboAnalyze()
{
  try
  {
    struct stat st;
    if (file.empty() || !StatFile(file, st))
      return;
    size = static_cast<int64_t>(st.st_size);
    createdAt = Database::ToTm(st.st_ctime);
    updatedAt = Database::ToTm(st.st_mtime);
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_WARNING, "Exception caught analyzing %s (%s)", file.c_str(), e.what());
  }
}

bool MediaPart::turboAnalyzeAndExtractHints(int metadataType, std::map<std::string, std::string>& hints)
{
  try
  {
    struct stat st;
    if (file.empty() || !StatFile(file, st))
      return false;
    size = static_cast<int64_t>(st.st_size);
    createdAt = Database::ToTm(st.st_ctime);
    updatedAt = Database::ToTm(st.st_mtime);
    // The date hints of the file come from the media inspectors; without
    // one the scan keeps the scanner's own hints.
    if (metadataType != -1)
    {
      if (MediaInspectorPtr inspector = MediaInspector::Create(metadataType, file))
      {
        MediaAnalysisPart analysis = MakeAnalysisPart(*this);
        if (inspector->inspectWithHints(analysis, hints))
        {
          ApplyAnalysis(*this, analysis);
          for (const MediaAnalysisStreamPtr& found : analysis.mediaStreams)
            mediaStreams.push_back(MakeStream(*found));
        }
      }
    }
    return true;
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_WARNING, "Exception caught analyzing %s (%s)", file.c_str(), e.what());
    return false;
  }
}

bool MediaPart::indexFileExists() const
{
  // Without a hash there is no bundle, and so no index file: a path made from
  // the empty media path would point into the working folder.
  if (hash.empty())
    return false;
  fs::path mediaPath = getMediaPath();
  return !mediaPath.empty() && FileExists(mediaPath / "Indexes" / "index-sd.bif");
}

bool MediaPart::analyze(const Database& db, MediaItem* media, int metadataType, std::vector<MediaStreamPtr>& streams,
                        AnalysisLookahead* lookahead)
{
  if (!shouldAnalyze())
    return true;
  Log::Out(LOG_LEVEL_DEBUG, "[ID %d] Media part analysis: %s", id, file.c_str());

  bool onDisk = indexFileExists();
  bool recorded = extraDataMap.get("mi", "indexes") == "sd";
  if (onDisk != recorded)
  {
    extraDataMap.clearNamespace("mi");
    if (onDisk)
      extraDataMap.set("mi", "indexes", "sd");
    save(db);
  }

  try
  {
    MediaInspectorPtr inspector = OpenInspector(metadataType, file, lookahead);
    if (!inspector)
    {
      Log::Out(LOG_LEVEL_ERROR, "Error obtaining media analyzer for %s", file.c_str());
      return false;
    }
    MediaAnalysisPart analysis = MakeAnalysisPart(*this);
    if (!inspector->inspect(analysis))
    {
      // Nothing found is not "no streams": handing back an empty list would
      // delete every stored stream and reset the user's choices.
      NoteIfNoMedia(file);
      return false;
    }
    // A photo is its picture; a video or a track without a stream is no media.
    if (metadataType != METADATA_PHOTO && analysis.mediaStreams.empty())
      NoteIfNoMedia(file);
    ApplyAnalysis(*this, analysis);
    for (const MediaAnalysisStreamPtr& found : analysis.mediaStreams)
    {
      MediaStreamPtr stream = MakeStream(*found);
      if (stream->location() != StreamLocation::Sidecar)
        streams.push_back(stream);
    }
    if (m_keepInspector)
    {
      m_keptInspector = inspector;
      m_keptInspectorType = metadataType;
    }
    if (media)
    {
      const int previousVersion = media->mediaAnalysisVersion;
      media->mediaAnalysisVersion = GetMediaAnalysisVersion(metadataType);
      // An item that did not receive what its file says stays due for
      // analysis: the next pass writes it again.
      if (!addAnalysisToItem(db, *inspector, media->metadataItemId))
        media->mediaAnalysisVersion = previousVersion;
    }
    return true;
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Exception analyzing media file '%s' (%s)", file.c_str(), e.what());
    NoteIfNoMedia(file);
    return false;
  }
}

bool MediaPart::addAnalysisToItem(const Database& db, MediaInspector& inspector, int metadataItemId) const
{
  try
  {
    // The item as stored now: the caller's copy may be older than what a
    // scan or an earlier part wrote meanwhile.
    MetadataItemPtr item = MetadataItem::Find(db, metadataItemId);
    if (item)
      inspector.addAnalysisToMetadata(db, *item);
    return true;
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Exception adding the analysis of '%s' to metadata item %d (%s)", file.c_str(),
             metadataItemId, e.what());
    return false;
  }
}

void MediaPart::removeEmbeddedStreams(std::vector<MediaStreamPtr>& embeddedStreams)
{
  std::vector<MediaStreamPtr> sidecar;
  for (const MediaStreamPtr& stream : mediaStreams)
  {
    if (stream->location() == StreamLocation::Sidecar)
      sidecar.push_back(stream);
    else
      embeddedStreams.push_back(stream);
  }
  mediaStreams.swap(sidecar);
}

void MediaPart::keepInspector(bool keep)
{
  m_keepInspector = keep;
  if (!keep)
  {
    m_keptInspector.reset();
    m_keptInspectorType = -1;
  }
}

int MediaPart::generateThumbnail(int metadataType, const std::string& outFile, double percent, int maxWidth,
                                 int maxHeight, bool forceAspectRatio, bool rotate, int maxTries, double increment)
{
  if (!shouldAnalyze())
    return -1;
  try
  {
    MediaInspectorPtr inspector = m_keptInspector && m_keptInspectorType == metadataType
        ? m_keptInspector
        : MediaInspector::Create(metadataType, file);
    if (!inspector)
    {
      Log::Out(LOG_LEVEL_ERROR, "Unable to generate thumbnails, no media analyzer available.");
      return -1;
    }
    return generateThumbnail(inspector, outFile, percent, maxWidth, maxHeight, forceAspectRatio, rotate, maxTries,
                             increment);
  }
  catch (const std::runtime_error& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Exception extracting thumbnail from media file '%s' (%s)", file.c_str(), e.what());
    return -1;
  }
}

int MediaPart::generateThumbnail(const MediaInspectorPtr& inspector, const std::string& outFile, double percent,
                                 int maxWidth, int maxHeight, bool forceAspectRatio, bool rotate, int maxTries,
                                 double increment)
{
  int result = -1;
  if (!inspector)
  {
    Log::Out(LOG_LEVEL_ERROR, "Unable to generate thumbnails, no media analyzer available.");
    return result;
  }
  Log::Out(LOG_LEVEL_DEBUG, "Creating %s (%.1f%%, %dx%d).\n", outFile.c_str(), percent, maxWidth, maxHeight);
  for (int triesLeft = maxTries; triesLeft > 0; --triesLeft)
  {
    if (percent > 99.9)
      percent = 1.0;
    int orientation = -1;
    for (const MediaStreamPtr& stream : mediaStreams)
    {
      int value = 0;
      if (stream->streamTypeId == STREAM_VIDEO && stream->extraDataMap.get("ma", "orientation", value))
        orientation = value;
    }
    result = inspector->extractFrame(outFile, percent, maxWidth, maxHeight, forceAspectRatio, rotate, orientation);
    // Dark frames (fades, black openings) make poor previews: look further on.
    if (result >= 20 || triesLeft == 1)
      break;
    percent += increment;
  }
  return result;
}
