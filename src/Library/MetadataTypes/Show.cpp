/*
 * Joins two shows, divides one by its folders, and decides whether two names mean the same show.
 * Merge walks the source's seasons and either moves their episodes or merges them. Split groups
 * the episodes' files by top-level folder, then copies show, seasons and episodes for each group,
 * hands the media items to the copies and deletes the old rows at the end. Both change the
 * database inside one transaction, and Split sends its notifications after the commit. NamesAgree
 * works on reduced keys made by ComparisonKey and falls back to EditDistance.
 */
#include "Library/MetadataTypes/Show.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <soci/soci.h>

#include "CslBuilder.h"
#include "Library/Database/AfterCommit.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataTypes/Season.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"
#include "SQLite-Extensions/SpellfixText.h"
#include "UnicodeUtils.h"

namespace fs = boost::filesystem;

int Show::Merge(const Database& db, const MetadataItemPtr& dst, const MetadataItemPtr& src)
{
  // All or nothing: a failure half way leaves no episode moved.
  db.runTransaction(__FILE__, __LINE__, [&] {
    for (const MetadataItemPtr& season : src->findChildren(db))
    {
      MetadataItemPtr dstSeason = Season::FindOrCreate(db, dst, season->index);
      for (const MetadataItemPtr& episode : season->findChildren(db))
      {
        // The match is looked up in the destination season, so an episode counts as present there
        // even if it came from src a moment ago.
        MetadataItemPtr match = MetadataItem::FindMatchingChild(db, dstSeason->id, episode);
        if (!match)
        {
          Log::Out(LOG_LEVEL_DEBUG, "Setting episode %d's parent to be %d", episode->id, dstSeason->id);
          // A moved episode keeps its own id; just its parent changes.
          episode->parentId = dstSeason->id;
          episode->save(db);
          continue;
        }
        Log::Out(LOG_LEVEL_DEBUG, "We found a match, merging with another episode.");
        MetadataItemPtr withMedia = MetadataItem::FindWithFullData(db, episode->id, 1);
        if (withMedia)
          MetadataItem::Merge(db, match, withMedia);
      }
      // Merging its last episode away may have taken the season already; the
      // show goes with its last season.
      MetadataItem::Destroy(db, season->id);
    }
  });
  return dst->id;
}

namespace
{
// One file location of an episode: its location root, its folder relative to
// the root, and the season, episode and media item it belongs to.
struct entry
{
  entry(const std::string& root, const std::string& path, int season, int episode, int mediaItem)
    : rootPath(root), thePath(path), seasonID(season), episodeID(episode), mediaItemID(mediaItem)
  {
  }

  fs::path rootPath;
  fs::path thePath;
  int seasonID;
  int episodeID;
  int mediaItemID;
};

// The bound id is the grandparent's, so the rows are files two levels below the show. Distinct
// folds several parts of one media item in the same directory into one row.
const char* const kSplitQuery =
  "select distinct section_locations.root_path,path,metadata_items.parent_id,metadata_items.id,media_items.id from "
  "directories join media_parts on media_parts.directory_id=directories.id join media_items on "
  "media_items.id=media_parts.media_item_id join metadata_items on metadata_items.id=media_items.metadata_item_id "
  "join section_locations on section_locations.id=media_items.section_location_id where metadata_items.id in      "
  "(select metadata_items.id from metadata_items          join metadata_items as parents on "
  "parents.id=metadata_items.parent_id          join metadata_items as grandparents on "
  "grandparents.id=parents.parent_id       where grandparents.id=?)";

int IntColumn(const soci::row& row, std::size_t index)
{
  // A null number reads as -1. SOCI throws when a column is read as another type than its own,
  // hence the choice by data type below.
  if (row.get_indicator(index) != soci::i_ok)
    return -1;
  return row.get_properties(index).get_data_type() == soci::dt_long_long
           ? static_cast<int>(row.get<long long>(index))
           : row.get<int>(index);
}

std::string TextColumn(const soci::row& row, std::size_t index)
{
  return row.get_indicator(index) == soci::i_ok ? row.get<std::string>(index) : std::string();
}
} // namespace

// The map is keyed by the old id while the item it holds carries the new one. After a copy of
// season 12, map[12]->id is the id of the new row, and Split passes that on as the episodes'
// parent.
bool Show::FindOrCreateChild(const Database& db, const std::string& noun, std::map<int, MetadataItemPtr>& map,
                             int parentID, int id)
{
  if (map.count(id))
    return true;
  Log::Out(LOG_LEVEL_DEBUG, " -> Building %s %d.", noun.c_str(), id);
  MetadataItemPtr child = MetadataItem::Find(db, id);
  if (!child)
  {
    Log::Out(LOG_LEVEL_WARNING, "  -> Couldn't find %s %d", noun.c_str(), id);
    return false;
  }
  map[id] = child;
  // Dropping the id makes save write a new row and leaves the old one as it is, to be copied again
  // for another folder.
  child->id = -1;
  child->parentId = parentID;
  child->deletedAt = Database::NullTm();
  child->save(db);
  // Comes after save because the tags go to the id the copy has just been given; the old id names
  // their source.
  child->cloneTags(db, id);
  return true;
}

int Show::Split(const Database& db, const MetadataItemPtr& item, std::vector<std::string>& paths, bool perform,
                bool fullPaths)
{
  std::map<std::string, std::vector<entry>> byTopPath;
  // Collects the rows to delete: the show itself, and the seasons and episodes found below a
  // folder.
  std::set<int> doomed{item->id};
  // Seasons and episodes with a file directly in a location root belong to
  // no folder: they stay, and so does the show that still reaches them.
  std::set<int> kept;
  {
    int showID = item->id;
    soci::rowset<soci::row> rows = (db.get()->prepare << kSplitQuery, soci::use(showID));
    for (const soci::row& row : rows)
    {
      entry found(TextColumn(row, 0), TextColumn(row, 1), IntColumn(row, 2), IntColumn(row, 3), IntColumn(row, 4));
      // For "Lost/Season 1" the first component is "Lost". An empty path or "." means the file
      // lies in the location root.
      const fs::path relative = found.thePath.relative_path();
      if (relative.empty() || *relative.begin() == ".")
      {
        kept.insert({item->id, found.seasonID, found.episodeID});
        continue;
      }
      const fs::path top = *relative.begin();
      // With fullPaths, "Lost" below two roots makes two groups; without it both fall under the
      // one key "Lost".
      const std::string key = fullPaths ? (found.rootPath / top).string() : top.string();
      byTopPath[key].push_back(found);
      doomed.insert(found.seasonID);
      doomed.insert(found.episodeID);
    }
  }
  // A season or episode can have files both in the root and in a folder and so be in both sets;
  // keeping wins.
  for (int id : kept)
    doomed.erase(id);

  // The folders are appended, and what paths held before stays in it.
  for (const auto& path : byTopPath)
    paths.push_back(path.first);
  Log::Out(LOG_LEVEL_DEBUG, "There were %zu top-level paths for %s.", byTopPath.size(), item->title.c_str());
  const int count = static_cast<int>(byTopPath.size());
  // Up to here nothing was written, so a call that only counts ends without a transaction.
  if (!perform)
    return count;

  std::vector<int> newIDs;
  int newType = item->metadataType;
  db.runTransaction(__FILE__, __LINE__, [&] {
    // A separate copy is loaded because its id is overwritten for each folder, while item's id is
    // still needed as the source of the tags.
    MetadataItemPtr show = MetadataItem::Find(db, item->id);
    if (!show)
      return;
    newType = show->metadataType;
    for (const auto& path : byTopPath)
    {
      Log::Out(LOG_LEVEL_DEBUG, "Processing path '%s'", path.first.c_str());
      // The maps start anew for each folder, so an episode with files in two folders gets a copy
      // in both.
      std::map<int, MetadataItemPtr> seasons;
      std::map<int, MetadataItemPtr> episodes;
      // The same object is saved once per folder, as a new row each time. Its deletion time is
      // cleared again because the folder before may have set one.
      show->id = -1;
      show->deletedAt = Database::NullTm();
      show->save(db);
      show->cloneTags(db, item->id);
      newIDs.push_back(show->id);

      for (const entry& file : path.second)
      {
        if (!FindOrCreateChild(db, "season", seasons, show->id, file.seasonID))
          continue;
        const MetadataItemPtr season = seasons[file.seasonID];
        if (!FindOrCreateChild(db, "episode", episodes, season->id, file.episodeID))
          continue;
        const MetadataItemPtr episode = episodes[file.episodeID];
        MediaItemPtr mediaItem = MediaItem::Find(db, file.mediaItemID);
        if (!mediaItem)
          continue;
        if (mediaItem->proxyType != ProxyType::Normal)
        {
          mediaItem->destroyFiles(db);
          continue;
        }
        mediaItem->metadataItemId = episode->id;
        mediaItem->save(db);
        if (!IsTmNull(mediaItem->deletedAt))
        {
          for (const MetadataItemPtr& moved : {episode, season, show})
          {
            moved->deletedAt = mediaItem->deletedAt;
            moved->save(db);
          }
        }
      }
    }
    CslBuilder ids;
    // The old rows go last: every folder loads its copies from them and clones their tags.
    ids.add(doomed);
    *db.get() << "delete from metadata_items where id in (" + ids + ")";
  });

  const int sectionID = item->librarySectionId;
  const int oldID = item->id;
  const int oldType = item->metadataType;
  const bool oldGone = doomed.count(oldID) > 0;
  // Ids and types are captured by value because this may run after Split has returned; db is held
  // by reference and has to live until then.
  AfterCommit::Run(db, [&db, newIDs, sectionID, oldID, oldType, newType, oldGone] {
    if (oldGone)
      LibraryTimeline_ChangeItemState(sectionID, oldID, oldType, 9, "deleted", "", -1, -1);
    for (int newID : newIDs)
    {
      if (MetadataItemPtr show = MetadataItem::Find(db, newID))
        show->notifyCacheOfChange(db, oldID, true);
      LibraryTimeline_ChangeItemState(sectionID, newID, newType, 0, "created", "", -1, -1);
      LibraryTimeline_ChangeItemState(sectionID, newID, newType, 1, "idle", "", -1, -1);
    }
  });
  return count;
}

namespace
{
// The letters and digits of a name, ASCII letters in lower case, without a
// leading English article; other scripts' letters stay as they are.
std::u32string ComparisonKey(const std::string& name)
{
  // Decoded first so that a key's length and the edit distance count characters, not UTF-8 bytes.
  const std::u32string text = SpellfixText::DecodeUtf8(name);
  std::u32string key;
  key.reserve(text.size());
  for (char32_t c : text)
  {
    if (c < 0x80)
    {
      // ASCII characters other than letters and digits are dropped, so "M*A*S*H" becomes "mash".
      if (c >= 'A' && c <= 'Z')
        key.push_back(c - 'A' + 'a');
      else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        key.push_back(c);
    }
    // General and CJK punctuation, blanks and the replacement of bad bytes
    // separate words like ASCII punctuation does.
    else if (!(c >= 0x2000 && c <= 0x206F) && !(c >= 0x3000 && c <= 0x303F) && c != 0xA0 &&
             c != SpellfixText::kReplacementCharacter)
      key.push_back(c);
  }
  // A leading article is a word of its own: "Theater" keeps its "The".
  const std::string::size_type start = name.find_first_not_of(" ._-");
  // The article is looked for in the name because the key has lost its word ends. "The.Office" has
  // a separator after "The", so "theoffice" becomes "office". Erasing from the key's front is
  // right because only separators stood before the article, and the key must be longer than the
  // article so that something is left.
  for (const std::string article : {"the", "an", "a"})
  {
    const std::string::size_type end = start + article.size();
    if (start != std::string::npos && end < name.size() && std::string(" ._-").find(name[end]) != std::string::npos &&
        toLower(name.substr(start, article.size())) == article && key.size() > article.size())
    {
      key.erase(0, article.size());
      break;
    }
  }
  return key;
}

// Letters inserted, removed, changed or swapped with the next (optimal string
// alignment) to turn a into b; above bound it answers bound + 1 and stops.
size_t EditDistance(const std::u32string& a, const std::u32string& b, size_t bound)
{
  // Three rows of the distance table suffice: the row being filled, the one above it, and the one
  // above that, which a swap of neighbours reaches back to.
  std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  // Turning nothing into the first j letters of b takes j insertions.
  for (size_t j = 0; j <= b.size(); ++j)
    previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
  {
    current[0] = i;
    size_t smallest = i;
    for (size_t j = 1; j <= b.size(); ++j)
    {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      size_t value = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      // For "lsot" and "lost" this finds the swapped pair at i = 3, j = 3 and gives 1, where
      // replacing both letters would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        value = std::min(value, before[j - 2] + 1);
      current[j] = value;
      smallest = std::min(smallest, value);
    }
    // Later rows cannot come back under the bound. A swap skips a row but costs one, and the
    // smallest value grows by at most one per row, so the skipped row had already reached the
    // bound.
    if (smallest > bound)
      return bound + 1;
    // The two swaps move the rows up by one and hand the oldest buffer to current, to be
    // overwritten.
    before.swap(previous);
    previous.swap(current);
  }
  // The last row filled has been swapped into previous; for an empty a it is still the starting
  // row.
  return previous[b.size()];
}
} // namespace

bool Show::NamesAgree(const std::string& a, const std::string& b)
{
  const std::u32string ka = ComparisonKey(a), kb = ComparisonKey(b);
  // A name without any letter or digit agrees with nothing, not even with itself.
  if (ka.empty() || kb.empty())
    return false;
  if (ka == kb)
    return true;
  const std::u32string& shorter = ka.size() <= kb.size() ? ka : kb;
  const std::u32string& longer = ka.size() <= kb.size() ? kb : ka;
  // "office" lies in "officeus". Below four letters this is not tried, since so short a key turns
  // up inside many unrelated names.
  if (shorter.size() >= 4 && longer.find(shorter) != std::u32string::npos)
    return true;
  // Names of two or three letters differ in every letter that differs.
  if (longer.size() < 4)
    return false;
  // Keys of 4 to 9 letters may differ by one, those of 10 to 14 by two.
  const size_t allowed = std::max<size_t>(1, longer.size() / 5);
  // The difference in length is a lower limit of the distance, so it settles many pairs without
  // filling the table.
  return longer.size() - shorter.size() <= allowed && EditDistance(shorter, longer, allowed) <= allowed;
}
