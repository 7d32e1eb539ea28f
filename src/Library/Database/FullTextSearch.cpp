/*
 * Rebuilds the title indexes from a fixed table that pairs each index with the statement that
 * fills it. For each pair the index is looked up in the schema, emptied and refilled, all inside
 * one transaction.
 */
#include "Library/Database/FullTextSearch.h"

#include <string>

#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Log.h"

namespace
{
// Both strings go into SQL as they are, because a table name cannot be a bound parameter; keep
// them literals.
struct SearchIndex
{
  const char* table;
  const char* refill;
};

// The same rows the schema's insert trigger writes: every item in the
// full-text index, and in each vocabulary only the items with that title
// (a vocabulary word cannot be empty).
const SearchIndex kIndexes[] = {
  {"fts4_metadata_titles",
   "insert into fts4_metadata_titles (docid, title, title_sort, original_title) "
   "select id, title, title_sort, original_title from metadata_items"},
  {"spellfix_metadata_titles",
   "insert into spellfix_metadata_titles (rowid, word) select id, title from metadata_items where title <> ''"},
  {"spellfix_metadata_sort_titles",
   "insert into spellfix_metadata_sort_titles (rowid, word) select id, title_sort from metadata_items "
   "where title_sort <> ''"},
  {"spellfix_metadata_original_titles",
   "insert into spellfix_metadata_original_titles (rowid, word) select id, original_title from metadata_items "
   "where original_title <> ''"}};

// Virtual tables are listed in sqlite_master with type 'table' as well, so this finds the
// full-text and spelling indexes.
bool TableExists(const Database& db, const std::string& table)
{
  int found = 0;
  *db.get() << "select count(*) from sqlite_master where type='table' and name=?", soci::use(table),
    soci::into(found);
  return found > 0;
}
} // namespace

void FullTextSearch::rebuildAll(const Database& db)
{
  db.runTransaction(__FILE__, __LINE__, [&] {
    for (const SearchIndex& index : kIndexes)
    {
      // Checked first because deleting from a missing table would throw and undo the indexes
      // already rebuilt.
      if (!TableExists(db, index.table))
      {
        Log::Out(LOG_LEVEL_INFO, "Search index %s is missing; not rebuilt.", index.table);
        continue;
      }
      *db.get() << std::string("delete from ") + index.table;
      *db.get() << index.refill;
    }
  });
  // Reached only when no statement threw. Inside a caller's transaction the rebuild still depends
  // on that one's commit.
  Log::Out(LOG_LEVEL_INFO, "Rebuilt the title search indexes.");
}
