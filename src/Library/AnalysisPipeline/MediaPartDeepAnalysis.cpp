// Deep analysis of a part: whether the whole file must be read again to learn
// its bandwidth needs and group-of-pictures layout, and the run that does it.
// The record of the last run lives in the part's extra data: the version
// ("ma:deepAnalysisVersion") and the file time it saw ("pv:deepAnalysisDate").
#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include "CommonStrings.h"
#include "Library/Analysis/MediaAnalysisPart.h"
#include "Library/Analysis/MediaInspector.h"
#include "Library/Database/Database.h"
#include "Library/Database/LongRunningOperation.h"
#include "Library/Media/MediaPart.h"
#include "Library/Media/MediaStream.h"
#include "Log.h"

namespace fs = boost::filesystem;

namespace
{
const char* const kVersionNs = "ma";
const char* const kVersion = "deepAnalysisVersion";
const char* const kDateNs = "pv";
const char* const kDate = "deepAnalysisDate";
const char* const kRequiredBandwidths = "requiredBandwidths";

int StoredVersion(const MediaPart& part)
{
  int version = 0;
  if (!part.extraDataMap.get(kVersionNs, kVersion, version))
    version = 0;
  return version;
}

long StoredDate(const MediaPart& part)
{
  long date = 0;
  if (!part.extraDataMap.get(kDateNs, kDate, date))
    date = 0;
  return date;
}

// Whether every video stream's group-of-pictures file is in the bundle. A
// part without a bundle (no hash) has none: its folder would be the working
// folder.
bool GroupOfPicturesFilesPresent(const MediaPart& part)
{
  fs::path mediaPath;
  bool first = true;
  bool present = true;
  for (const MediaStreamPtr& stream : part.mediaStreams)
  {
    if (stream->streamTypeId != STREAM_VIDEO)
      continue;
    if (first)
    {
      mediaPath = part.getMediaPath();
      first = false;
    }
    boost::system::error_code ec;
    if (mediaPath.empty() || !fs::exists(mediaPath / StringFormat("GoP-%d.xml", stream->index), ec))
      present = false; // every stream is looked at; the answer is the same
  }
  return present;
}

MediaAnalysisPart MakeDeepAnalysisPart(const MediaPart& part)
{
  MediaAnalysisPart analysis;
  analysis.hash = part.hash;
  if (!part.hash.empty())
    analysis.mediaPath = part.getMediaPath().string();
  analysis.extraDataMap = part.extraDataMap;
  for (const MediaStreamPtr& stream : part.mediaStreams)
  {
    auto found = std::make_shared<MediaAnalysisStream>();
    found->streamTypeId = stream->streamTypeId;
    found->index = stream->index;
    found->codec = stream->codec;
    found->extraDataMap = stream->extraDataMap;
    analysis.mediaStreams.push_back(found);
  }
  return analysis;
}

// Only the bandwidths come back: the rest of the records is not the deep
// analysis' to change.
void CopyBandwidths(const ExtraDataMap& from, ExtraDataMap& to)
{
  to.del(kVersionNs, kRequiredBandwidths);
  to.copyFrom(from, kVersionNs, kRequiredBandwidths);
}
} // namespace

bool MediaPart::needsDeepAnalysis(const Database& db, int metadataType, bool force, bool checkFiles)
{
  if (!shouldAnalyze())
    return false;
  if (force)
    return true;

  if (checkFiles && !GroupOfPicturesFilesPresent(*this))
  {
    if (!extraDataMap.get(kDateNs, kDate).empty())
    {
      extraDataMap.del(kDateNs, kDate);
      save(db);
    }
    return true;
  }

  if (StoredVersion(*this) == 1)
  {
    // Version 1 records were written before bandwidths were kept per stream:
    // their date only holds when a stored stream carries them.
    if (MediaPartPtr stored = MediaPart::Find(db, id))
    {
      if (!stored->mediaStreams.empty())
      {
        bool hasBandwidths = false;
        for (const MediaStreamPtr& stream : stored->mediaStreams)
          if (stream->extraDataMap.has(kVersionNs, kRequiredBandwidths))
          {
            hasBandwidths = true;
            break;
          }
        if (!hasBandwidths)
          extraDataMap.del(kDateNs, kDate);
      }
      extraDataMap.set(kVersionNs, kVersion, 2);
      save(db);
    }
  }

  // The repaired version counts: a repaired part that kept its date is not
  // read again.
  if (StoredVersion(*this) < GetDeepMediaAnalysisVersion(metadataType))
    return true;
  return StoredDate(*this) != static_cast<long>(Database::ToTime(updatedAt, false));
}

bool MediaPart::deepMediaAnalysis(const Database& db, int metadataType, bool force)
{
  if (!needsDeepAnalysis(db, metadataType, force, false))
    return true;

  bool result = false;
  try
  {
    MediaInspectorPtr inspector = MediaInspector::Create(metadataType, file);
    if (!inspector)
    {
      Log::Out(LOG_LEVEL_ERROR, "Error obtaining media analyzer for %s", file.c_str());
      return false;
    }
    MediaAnalysisPart analysis = MakeDeepAnalysisPart(*this);
    {
      LongRunningOperation release(db);
      result = inspector->deepMediaInspect(analysis);
    }
    if (result)
    {
      CopyBandwidths(analysis.extraDataMap, extraDataMap);
      for (size_t i = 0; i < mediaStreams.size() && i < analysis.mediaStreams.size(); ++i)
        CopyBandwidths(analysis.mediaStreams[i]->extraDataMap, mediaStreams[i]->extraDataMap);
      extraDataMap.set(kVersionNs, kVersion, GetDeepMediaAnalysisVersion(metadataType));
      extraDataMap.set(kDateNs, kDate, static_cast<long>(Database::ToTime(updatedAt, false)));
      save(db);
      for (const MediaStreamPtr& stream : mediaStreams)
        stream->save(db);
    }
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Exception analyzing media file '%s' (%s)", file.c_str(), e.what());
    return false;
  }
  return result;
}
