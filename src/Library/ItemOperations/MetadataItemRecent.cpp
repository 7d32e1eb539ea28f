// The newest items of a section (recently added), optionally their parents,
// only what the account has not watched, or stacked: a TV section then shows
// seasons, dated by their newest episode, merged with the newest movies and
// albums.

#include <string>
#include <vector>

#include <soci/soci.h>

#include "CommonStrings.h"
#include "Library/Database/Database.h"
#include "Library/MediaWizard/QueryEmitter.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/MetadataItem/ParentColumns.h"
#include "Library/Records/MetadataItemSetting.h"
#include "Library/Records/LibrarySection.h"
#include "MetadataType.h"

namespace
{
const std::string kParentColumns = std::string(kParentDataFields) + " ";

std::string FilterCondition(const Database& db, int sectionType, int accountId, int kind)
{
  QueryEmitterPtr emitter = LibrarySection::BuildFilterQueryEmitter(db, sectionType, accountId, kind);
  return emitter ? emitter->getCondition() : std::string();
}

// Photo sections have no levels to choose from, so grandparents changes nothing there. Section
// types not named here count as movies.
int ItemType(int sectionType, bool grandparents)
{
  switch (sectionType)
  {
  case METADATA_SHOW: return grandparents ? METADATA_SHOW : METADATA_EPISODE;
  case METADATA_ARTIST: return grandparents ? METADATA_ARTIST : METADATA_ALBUM;
  case METADATA_PHOTO: return METADATA_PHOTO;
  default: return METADATA_MOVIE;
  }
}
} // namespace

// Runs up to two queries, each limited to maxResults: seasons for a stacked TV section, and items
// by type for every section. If seasons were found, both lists are merged and cut to maxResults
// again. column is pasted into the SQL as a name, so it must be a column of metadata_items and not
// user text.
void MetadataItem::FindRecentInSection(const Database& db, std::vector<MetadataItemPtr>& items, int sectionID,
                                       const std::string& column, int maxResults, bool grandparents,
                                       bool unwatchedOnly, bool forceStack, bool includeParentData, int accountId,
                                       const std::string& condition)
{
  // Ties on the date are settled by id, which also keeps the rows of one item together, widest
  // media first. It starts with a comma because it follows "desc" in the order clause; when it is
  // cleared, the date alone decides.
  std::string extraOrder = ",metadata_items.id asc,media_items.width desc ";
  // An item the account has no setting for has NULL in both columns and so counts as unwatched.
  // One with a saved position does not, even with a view count of 0.
  const std::string unwatched =
    unwatchedOnly ? " and (view_count is null or view_count = 0) and view_offset is null " : "";

  LibrarySectionPtr section = LibrarySection::Find(db, sectionID);
  if (!section)
    return;
  const std::string sectionCond = " and metadata_items.library_section_id=" + std::to_string(section->id) + " " +
                                  Database::AddConditions(condition);
  if (section->sectionType == METADATA_PHOTO || section->sectionType == METADATA_ARTIST)
    extraOrder.clear();

  const int itemType = ItemType(section->sectionType, grandparents);
  std::string types;
  // Stacking ignores the section's own item type. In a TV section the second query then finds no
  // episodes, which is why the seasons are selected separately.
  if (forceStack)
    types = StringFormat("%d,%d", METADATA_MOVIE, METADATA_ALBUM);
  else
  {
    types = std::to_string(itemType);
    // A photo section also holds clips, so both types are listed.
    if (itemType == METADATA_PHOTO)
      types += StringFormat(",%d", METADATA_CLIP);
  }

  std::vector<MetadataItemPtr> seasonItems;
  if (section->sectionType == METADATA_SHOW && forceStack)
  {
    const std::string includeParent =
      includeParentData ? ",parents.summary as metadata_items_parents_summary" : std::string();
    const std::string filter = FilterCondition(db, section->sectionType, accountId, METADATA_SEASON);
    // The settings are those of the episodes: a season is unwatched while one
    // of its episodes is. A season stands for its newest episode by the
    // column: with one max() in the select, SQLite takes the other episode
    // columns from that episode's row (without it, from any row). Its added
    // time comes first under the item's own alias, which the row reader takes.
    MetadataItem row(-1, -1, MediaItemPtr());
    // The account is tested in the join, not in the where clause: there it would remove the
    // episodes without a setting, which are the unwatched ones. Grouping by season comes before
    // the limit, so maxResults counts seasons and not episodes.
    soci::statement st =
      (db.get()->prepare << "select children.added_at as 'metadata_items_added_at', " + SelectList() + "," +
                              MetadataItemSetting::ColumnList() + "," + kParentColumns + includeParent +
                              ", max(children." + column + ") as newest_child  from metadata_items  left join "
                              "metadata_items as children on children.parent_id=metadata_items.id   left join "
                              "metadata_items as parents on parents.id=metadata_items.parent_id   left join "
                              "metadata_item_settings on metadata_item_settings.guid=children.guid and "
                              "metadata_item_settings.account_id=? where metadata_items.metadata_type=" +
                              std::to_string(METADATA_SEASON) + " " +
                              unwatched + sectionCond + Database::AddConditions(filter) +
                              "group by metadata_items.id order by newest_child desc limit ?",
       soci::into(row), soci::use(accountId), soci::use(maxResults));
    GetListWithTags(db, st, seasonItems, row);
  }

  {
    // Photo listings pass -1 instead of a single type as the filter's kind.
    const std::string filter =
      FilterCondition(db, section->sectionType, accountId, itemType == METADATA_PHOTO ? -1 : itemType);
    MetadataItem row(-1, -1, MediaItemPtr());
    soci::statement st =
      (db.get()->prepare << "select " + MediaRowColumns() + "," + GetGrandparentDataFields() + kParentColumns +
                              MediaRowJoins() + " where metadata_items.metadata_type in (" + types + ")" +
                              sectionCond + unwatched + Database::AddConditions(filter) + "order by metadata_items." +
                              column + " desc " + extraOrder + "limit ?",
       soci::into(row), soci::use(accountId), soci::use(maxResults));
    GetListWithTags(db, st, items, row);
  }

  // Outside a stacked TV section no seasons were ever selected, so the second query's result
  // stands as it is.
  if (seasonItems.empty())
    return;
  std::vector<MetadataItemPtr> combined;
  std::size_t itemIndex = 0, seasonItemIndex = 0;
  // Merges two lists that must each arrive newest first. Items added at 50 and 20 and seasons at
  // 40 and 30 give 50, 40, 30 for a maxResults of 3. On equal times the season goes first, and
  // once one list runs out the other fills the rest.
  while (static_cast<int>(combined.size()) < maxResults &&
         (itemIndex < items.size() || seasonItemIndex < seasonItems.size()))
  {
    const bool itemsLeft = itemIndex < items.size();
    const bool seasonsLeft = seasonItemIndex < seasonItems.size();
    if (itemsLeft && (!seasonsLeft || Database::ToTime(items[itemIndex]->addedAt, false) >
                                        Database::ToTime(seasonItems[seasonItemIndex]->addedAt, false)))
      combined.push_back(items[itemIndex++]);
    else
      combined.push_back(seasonItems[seasonItemIndex++]);
  }
  // combined holds items from both lists, so it takes the place of the second query's result.
  items.swap(combined);
}
