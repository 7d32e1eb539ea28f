/*
 * Finds a movie in the same folder whose critical hints equal those of a scanned file. A few
 * recently used folders are kept in memory, each mapping hint values to media item ids. These ids
 * are only candidates: movieNamedAlike() checks each against the database before answering, so
 * stale entries cost a query but give no wrong match. Additions do not correct themselves that
 * way, so note() must be called once a media item has been filed, or a kept folder will miss it.
 */
#include "Library/Scanner/FolderMovieIndex.h"

#include <exception>

#include <soci/soci.h>

#include "HTTP/RequestHandler.h"
#include "Library/Database/Database.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/MetadataItem/ScannerHints.h"
#include "Log.h"
#include "MetadataType.h"

FolderMovieIndex::Names FolderMovieIndex::NamesOf(const std::map<std::string, std::string>& hints)
{
  // Fetched once and shared by all calls. The order is fixed with it, so two Names can be compared
  // position by position.
  static const std::vector<std::string> critical = [] {
    std::vector<std::string> names;
    MetadataItem::GetCriticalHints(METADATA_MOVIE, names);
    return names;
  }();
  Names names;
  names.reserve(critical.size());
  for (const std::string& name : critical)
    names.push_back(ScannerHints::Text(hints, name.c_str()));
  return names;
}

// Stored hints go through the same NamesOf() as scanned ones, so both sides of a comparison are
// built alike.
FolderMovieIndex::Names FolderMovieIndex::NamesOfStored(const std::string& storedHints)
{
  std::map<std::string, std::string> stored;
  RequestHandler::ParseArguments(storedHints, stored, true);
  return NamesOf(stored);
}

FolderMovieIndex::Folder& FolderMovieIndex::folder(const Database& db, int sectionId, int directoryId)
{
  for (auto kept = m_folders.begin(); kept != m_folders.end(); ++kept)
    if (kept->directoryId == directoryId && kept->sectionId == sectionId)
    {
      // The list runs from most to least recently used. splice relinks the node without copying
      // it, so the folder's map stays where it is.
      m_folders.splice(m_folders.begin(), m_folders, kept);
      return m_folders.front();
    }

  Folder read{sectionId, directoryId, {}};
  int type = METADATA_MOVIE;
  soci::rowset<soci::row> rows =
    (db.get()->prepare << "select media_items.id, media_items.hints from media_items "
                          "join media_parts on media_parts.media_item_id=media_items.id "
                          "join metadata_items on metadata_items.id=media_items.metadata_item_id "
                          "where media_parts.directory_id=:dir and metadata_items.library_section_id=:section "
                          "and metadata_items.metadata_type=:type "
                          "and media_items.deleted_at is null and media_items.hints is not null",
     soci::use(directoryId), soci::use(sectionId), soci::use(type));
  // A media item with several parts in the folder comes back once per part; the set keeps its id
  // once.
  for (const soci::row& row : rows)
    read.mediaByNames[NamesOfStored(row.get<std::string>(1))].insert(row.get<int>(0));

  m_folders.push_front(std::move(read));
  // The one dropped is the folder unused for longest. A reference returned earlier by this method
  // may die here, so it should not be held across another call.
  if (m_folders.size() > kFoldersKept)
    m_folders.pop_back();
  return m_folders.front();
}

// Repeats the conditions of the folder query for one media item and compares its present hints,
// since it may have been deleted, moved or renamed after the folder was read. -1 means it no
// longer qualifies.
int FolderMovieIndex::confirm(const Database& db, const Folder& folder, int mediaItemId, const Names& names)
{
  int movieId = -1;
  std::string hints;
  int type = METADATA_MOVIE;
  *db.get() << "select metadata_items.id, media_items.hints from media_items "
               "join metadata_items on metadata_items.id=media_items.metadata_item_id "
               "where media_items.id=:media and metadata_items.library_section_id=:section "
               "and metadata_items.metadata_type=:type "
               "and media_items.deleted_at is null and media_items.hints is not null "
               "and exists (select 1 from media_parts where media_parts.media_item_id=media_items.id "
               "and media_parts.directory_id=:dir)",
    soci::into(movieId), soci::into(hints), soci::use(mediaItemId), soci::use(folder.sectionId), soci::use(type),
    soci::use(folder.directoryId);
  if (!db.get()->got_data() || NamesOfStored(hints) != names)
    return -1;
  return movieId;
}

int FolderMovieIndex::movieNamedAlike(const Database& db, int sectionId, int directoryId,
                                      const std::map<std::string, std::string>& hints, int ownMediaItemId)
{
  Folder& beside = folder(db, sectionId, directoryId);
  auto named = beside.mediaByNames.find(NamesOf(hints));
  if (named == beside.mediaByNames.end())
    return -1;
  std::set<int>& candidates = named->second;
  for (auto candidate = candidates.begin(); candidate != candidates.end();)
  {
    // The file's own media item is no match for itself, but it stays in the set because it may be
    // the answer for another file with the same names.
    if (*candidate == ownMediaItemId)
    {
      ++candidate;
      continue;
    }
    const int movieId = confirm(db, beside, *candidate, named->first);
    // The ids are tried in ascending order, so of several valid matches the lowest media item id
    // decides.
    if (movieId != -1)
      return movieId;
    // Only the filing of a scanned file makes it a candidate again, and the
    // filing notes it.
    candidate = candidates.erase(candidate);
  }
  return -1;
}

void FolderMovieIndex::note(const Database& db, int mediaItemId)
{
  // With no folder kept there is nothing to bring up to date: a folder read later will find the
  // item in the database.
  if (m_folders.empty() || mediaItemId < 1)
    return;
  try
  {
    soci::rowset<soci::row> rows =
      (db.get()->prepare << "select media_parts.directory_id, media_items.hints from media_items "
                            "join media_parts on media_parts.media_item_id=media_items.id "
                            "where media_items.id=:media and media_items.hints is not null "
                            "and media_parts.directory_id is not null",
       soci::use(mediaItemId));
    for (const soci::row& row : rows)
    {
      const int directoryId = row.get<int>(0);
      // Only the directory is compared, and the query above checks neither section, type nor
      // deletion. An id added too generously is weeded out by confirm(). The item's entry under
      // its former names is left in place and goes the same way.
      for (Folder& kept : m_folders)
        if (kept.directoryId == directoryId)
          kept.mediaByNames[NamesOfStored(row.get<std::string>(1))].insert(mediaItemId);
    }
  }
  catch (const std::exception& e)
  {
    // After a failure a kept folder might lack this item, and a missing candidate is never noticed
    // later, so all are dropped. The error stops here and does not reach the caller.
    m_folders.clear();
    Log::Out(LOG_LEVEL_WARNING, "Could not read media item %d for the index of its folder's movies (%s); the folders "
             "will be read again.", mediaItemId, e.what());
  }
}
