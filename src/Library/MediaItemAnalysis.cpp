// The item-level quick analysis that runs while scanned media are matched
// and synced, the summary of an item's technical fields from its parts, its
// hashes, and the queue of items to analyse once the scan is over.
#include "Library/MediaItem.h"

#include <algorithm>
#include <string>
#include <ctime>

#include "Library/Database.h"
#include "Log.h"

std::map<int, bool> MediaItem::g_mediaItemMap;
std::mutex MediaItem::g_mapMutex;
std::vector<std::tuple<int, int, bool, bool>> g_pendingAnalysisItems;

namespace
{
std::string LowerCaseExtension(const std::string& file)
{
  std::string::size_type slash = file.rfind('/');
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  std::string::size_type dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

// Disc-structure files and stream links describe no playable media of their own.
bool CanBePrimary(const MediaPart& part)
{
  std::string extension = LowerCaseExtension(part.file);
  return extension != ".ifo" && extension != ".strm" && extension != ".bup";
}

// The later of two local times; the null time counts as earlier than any
// other, and two null times stay null.
tm Later(const tm& a, const tm& b)
{
  time_t ta = Database::ToTime(a);
  time_t tb = Database::ToTime(b);
  if (ta == -1 && tb == -1)
    return a;
  return Database::ToTm(std::max(ta, tb));
}
} // namespace

void MediaItem::turboAnalyze()
{
  size = 0;
  for (const MediaPartPtr& part : mediaParts)
  {
    part->turboAnalyze();
    // A part of unknown size (-1) adds nothing rather than wrapping the sum.
    if (part->size > 0)
      size += static_cast<uint64_t>(part->size);
    createdAt = Later(createdAt, part->createdAt);
    updatedAt = Later(updatedAt, part->updatedAt);
  }
}

void MediaItem::turboAnalyze(int metadataType, int sectionType, std::map<std::string, std::string>& hints)
{
  if (sectionType != 13 || metadataType == -1)
  {
    turboAnalyze();
    return;
  }
  for (const MediaPartPtr& part : mediaParts)
    part->turboAnalyzeAndExtractHints(metadataType, hints);
  setMediaAnalysisInfo();
}

MediaPartPtr MediaItem::setMediaAnalysisInfo()
{
  MediaPartPtr primary;
  int totalDuration = 0;
  uint64_t totalSize = 0;
  for (const MediaPartPtr& part : mediaParts)
  {
    if (CanBePrimary(*part))
      primary = part;
    if (part->duration > 0)
      totalDuration += part->duration;
    if (part->size > 0)
      totalSize += static_cast<uint64_t>(part->size);
  }
  size = totalSize;
  if (!primary)
    return primary;

  width = primary->width;
  height = primary->height;
  bitrate = primary->bitrate;
  container = primary->format;
  videoCodec = primary->videoCodec;
  audioCodec = primary->audioCodec;
  framesPerSecond = static_cast<double>(primary->fps);
  displayAspectRatio = static_cast<double>(primary->displayAspectRatio);
  audioChannels = primary->audioChannels;
  if (totalDuration > 0)
    duration = totalDuration;
  if (primary->extraDataMap.has("ma", "optimizedForStreaming"))
    optimizedForStreaming = primary->extraDataMap.get("ma", "optimizedForStreaming", false) ? 1 : 0;
  else
    optimizedForStreaming = -1;
  extraDataMap.clearNamespace("ma");
  for (const char* name : {"has64bitOffsets", "protocol", "videoProfile", "audioProfile"})
    extraDataMap.copyFrom(primary->extraDataMap, "ma", name);
  return primary;
}

void MediaItem::computeHashes(const Database& db, bool force)
{
  for (const MediaPartPtr& part : mediaParts)
  {
    if (!force && !part->hash.empty())
      continue;
    part->computeHashes();
    part->save(db);
  }
}

void MediaItem::QueueBackgroundAnalysis(const Database&, const MediaItemPtr& item, int metadataType,
                                        bool generateIndex, bool generateAutoTags)
{
  std::lock_guard<std::mutex> lock(g_mapMutex);
  g_pendingAnalysisItems.emplace_back(item->id, metadataType, generateIndex, generateAutoTags);
}
