// The entry through which an item takes in its metadata bundle: the reader of
// its type, the save and the idle notice to the server.
//
// An episode's document lies in its show's bundle: its folder is the
// combined folder of the bundle it was given, then "seasons/<season>/episodes".
// Without its season the episode is not read at all; a path relative to the
// working folder would read whatever lies there.

#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/timer/timer.hpp>

#include "Library/Database/Database.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/MetadataTypes/Album.h"
#include "Library/MetadataTypes/Artist.h"
#include "Library/MetadataTypes/Episode.h"
#include "Library/MetadataTypes/Movie.h"
#include "Library/MetadataTypes/Show.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"
#include "PathUtils.h"

namespace fs = boost::filesystem;

namespace
{
bool ClimbsOutOfMetadata(const std::string& dir)
{
  for (const fs::path& segment : fs::path(dir))
    if (segment == "..")
      return true;
  return !dir.empty() && (dir[0] == '/' || dir[0] == '\\');
}
} // namespace

std::string MetadataItem::getMetadataBundleFolder(const Database& db) const
{
  std::string baseGuid;
  const fs::path root(GetZarnSupportDirectoryPath("Metadata"));
  const fs::path bundle(getMetadataDirectory(db, baseGuid, true));
  return bundle.lexically_relative(root).generic_string();
}

void MetadataItem::load(const Database& db, const std::string& dir)
{
  const std::string combined = GetZarnSupportDirectoryPath("Metadata/" + dir) + "/Contents/_combined/";
  boost::timer::cpu_timer timer;
  bool changed = false;
  try
  {
    if (ClimbsOutOfMetadata(dir))
      throw std::runtime_error("the bundle folder " + dir + " lies outside the metadata folder");
    switch (metadataType)
    {
    case METADATA_MOVIE: changed = Movie::Load(db, *this, combined); break;
    case METADATA_SHOW: changed = Show::Load(db, *this, combined); break;
    case METADATA_EPISODE:
    {
      const fs::path episodes = computeBundlePath(db);
      if (episodes.empty())
        throw std::runtime_error("the episode's season is missing");
      Episode::Load(db, guid, *this, (fs::path(combined) / episodes).string());
      break;
    }
    case METADATA_ARTIST: changed = Artist::Load(db, this, combined); break;
    case METADATA_ALBUM: changed = Album::Load(db, this, combined); break;
    default: break;
    }

    const boost::timer::cpu_times elapsed = timer.elapsed();
    Log::Out(LOG_LEVEL_DEBUG, "Loaded metadata for %s (ID %d) in %f ms", getTitle().c_str(), id,
             static_cast<double>(elapsed.user + elapsed.system) / 1e6);
    if (metadataType != METADATA_ALBUM && metadataType != METADATA_EPISODE)
      markUpdatedAndSave(db, changed);
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Exception loading item '%s' from bundle: %s", getTitle().c_str(), e.what());
  }
  Log::Out(LOG_LEVEL_DEBUG, "Done with metadata update for %d", id);
  LibraryTimeline_ChangeItemState(librarySectionId, id, metadataType, 5, "idle", "", -1, -1);
}
