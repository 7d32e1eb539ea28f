// Where an item's metadata bundle lies. The running server writes bundles;
// these operations only compute names and paths and touch no file.
//
// A bundle is "Metadata/<kind>/<h>/<rest>.bundle", h and rest being the first
// and the other 39 digits of the SHA-1 of the bundle guid. Seasons and
// episodes live in their show's bundle: their guids are the show's with one
// or two path segments added (AppendToPath), which StripFromPath removes
// again. A provisional guid names nothing of the agents', so it is used as it
// is and a provisional season or episode gets a bundle of its own.

#include <string>
#include <vector>

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/path.hpp>

#include "Crypto/CryptoHash.h"
#include "Library/Database/Database.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Log.h"
#include "PathUtils.h"

namespace
{
struct BundleKind
{
  const char* folder; // nullptr: hash folders directly in "Metadata"
  int segmentsToStrip;
};

BundleKind KindOf(int metadataType)
{
  switch (metadataType)
  {
  case METADATA_MOVIE: return {"Movies", 0};
  case METADATA_SHOW: return {"TV Shows", 0};
  case METADATA_SEASON: return {"TV Shows", 1};
  case METADATA_EPISODE: return {"TV Shows", 2};
  case METADATA_ARTIST: return {"Artists", 0};
  case METADATA_ALBUM:
  case METADATA_TRACK: return {"Albums", 0};
  default: return {nullptr, 0};
  }
}
} // namespace

std::string MetadataItem::getMetadataDirectory(const Database&, std::string& baseGUID, bool root) const
{
  boost::filesystem::path dir(GetZarnSupportDirectoryPath("Metadata"));
  const BundleKind kind = KindOf(metadataType);
  if (kind.folder)
    dir /= kind.folder;

  baseGUID = guid;
  if (!isProvisional() && kind.segmentsToStrip > 0)
    baseGUID = StripFromPath(guid, kind.segmentsToStrip);

  const std::string digest = CryptoHash::GetText(ALG_SHA1, baseGUID);
  dir /= digest.substr(0, 1);
  dir /= digest.substr(1) + ".bundle";
  if (!root)
    dir = dir / "Contents" / "_combined";
  return dir.string();
}

bool MetadataItem::computeBundleParameters(const Database& db, const std::string& element,
                                           boost::filesystem::path& subdir, std::string& file, std::string& xpath) const
{
  file = "Info.xml";
  xpath = "//" + element + "/item";

  if (metadataType == METADATA_EPISODE)
  {
    MetadataItemPtr season = Find(db, parentId);
    if (!season)
    {
      Log::Out(LOG_LEVEL_ERROR, "Couldn't find season for episode id=%d, title='%s', parentID=%d", id, title.c_str(),
               parentId);
      return false;
    }
    subdir = boost::filesystem::path("seasons") / std::to_string(season->index) / "episodes";
    file = getIndexString() + ".xml";
  }
  else if (metadataType == METADATA_SEASON)
  {
    const std::string seasonIndex = std::to_string(index);
    xpath = "//seasons/item[@key='" + seasonIndex + "']/" + element + "/item";
    subdir = "seasons";
    file = seasonIndex + ".xml";
  }
  return true;
}

boost::filesystem::path MetadataItem::computeBundlePath(const Database& db) const
{
  boost::filesystem::path subdir;
  std::string file;
  std::string xpath;
  if (!computeBundleParameters(db, std::string(), subdir, file, xpath))
    return boost::filesystem::path();
  return subdir;
}

std::string MetadataItem::getIndexString() const
{
  if (index != -1)
    return std::to_string(index);
  return Database::TimeString(originallyAvailableAt, false);
}

std::string MetadataItem::StripFromPath(const std::string& url, int numPathsToStrip)
{
  std::string path = url;
  std::string query;
  std::size_t question = url.find('?');
  if (question != std::string::npos)
  {
    path = url.substr(0, question);
    query = url.substr(question);
  }

  std::vector<std::string> segments;
  boost::algorithm::split(segments, path, [](char c) { return c == '/'; });
  // Stripping more segments than there are leaves only the query part.
  std::size_t keep = 0;
  if (numPathsToStrip < 0)
    keep = segments.size();
  else if (static_cast<std::size_t>(numPathsToStrip) < segments.size())
    keep = segments.size() - static_cast<std::size_t>(numPathsToStrip);
  segments.resize(keep);
  return boost::algorithm::join(segments, "/") + query;
}

std::string MetadataItem::AppendToPath(const std::string& url, const std::string& addedPath)
{
  std::size_t question = url.find('?');
  std::string path = question == std::string::npos ? url : url.substr(0, question);
  if (path.empty() || path.back() != '/')
    path += '/';
  path += addedPath;
  if (question != std::string::npos)
    path += url.substr(question);
  return path;
}
