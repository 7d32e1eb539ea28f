// Condition queries: which joins a caller's SQL condition and order need, the
// default order of each metadata type, and the statements that return item
// ids or whole items with their media, the account's setting, ancestor
// columns and cached tags.
//
// Conditions and orders are trusted SQL texts built by the library itself;
// nothing here quotes them. Nothing here writes, logs or keeps state.

#include <string>
#include <vector>

#include <soci/soci.h>

#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/DatabaseLoaders.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/MetadataItemSetting.h"

namespace
{
// A plain search that also matches inside longer names: "parents." is found in "grandparents.".
// Where such a match would matter, MentionsAlias is used instead.
bool Contains(const std::string& text, const char* word)
{
  return text.find(word) != std::string::npos;
}

std::string ItemAndSettingsSelectList()
{
  // Distinct is needed because joins to children, tags or media can repeat an item once for each
  // matching row.
  return "select distinct " + MetadataItem::SelectList() + "," + MetadataItemSetting::ColumnList() + " ";
}

// Media item, item, media part and item setting columns: the columns of one
// row per media part, which the row mappings fold into items.
std::string FullRowColumns()
{
  return std::string(MediaItem::SelectColumns()) + "," + MetadataItem::SelectList() + "," +
         MediaPart::SelectColumns() + "," + MetadataItemSetting::ColumnList();
}

std::string LeafSelectList()
{
  return "select distinct " + FullRowColumns() + " ";
}

// The "?" for the account is the first one in every statement that uses this text, so the account
// id must be bound first. The left joins keep items that have no media or no settings.
const char* const kItemJoins =
  "  from metadata_items   left join media_items on media_items.metadata_item_id=metadata_items.id   left join "
  "media_parts on media_parts.media_item_id=media_items.id   left join metadata_item_settings on "
  "metadata_item_settings.guid=metadata_items.guid and metadata_item_settings.account_id=?";

// Grandparents are reached through parents, so the order of the two joins matters. Left joins keep
// items without a parent, whose ancestor columns are then null.
const char* const kAncestorJoins =
  "   left join metadata_items as parents on parents.id=metadata_items.parent_id  left join metadata_items as "
  "grandparents on grandparents.id=parents.parent_id";

bool IsEpisodeOrTrack(int type)
{
  return type == METADATA_EPISODE || type == METADATA_TRACK;
}

bool IsIdentifierCharacter(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether the text names the alias itself, not a longer name ending in it
// ("children_settings." inside "grandchildren_settings."), whatever stands
// before it: a blank, a bracket or the start of the text.
bool MentionsAlias(const std::string& text, const char* alias)
{
  const std::size_t length = std::char_traits<char>::length(alias);
  // In "grandchildren_settings.rating" the alias "children_settings." is found at position 5,
  // after the letter "d", so it doesn't count. The search goes on behind each refused match, since
  // the alias may stand alone later in the text.
  for (std::size_t at = text.find(alias); at != std::string::npos; at = text.find(alias, at + length))
    if (at == 0 || !IsIdentifierCharacter(text[at - 1]))
      return true;
  return false;
}

// The text without its sub-selects, each cut from "(select" to the first ")"
// after it. A loop, not a regular expression: the engine would recurse once
// per character of a long condition.
std::string WithoutSubSelects(const std::string& text)
{
  // "a=1 and id in (select x from t) and b=2" becomes "a=1 and id in  and b=2". Text without a
  // sub-select comes back unchanged.
  std::string result;
  result.reserve(text.size());
  std::size_t from = 0;
  for (;;)
  {
    const std::size_t start = text.find("(select", from);
    if (start == std::string::npos)
      break;
    // The search starts behind the seven characters of "(select". If no bracket closes it, the
    // loop ends and the append below copies the rest as it stands.
    const std::size_t end = text.find(')', start + 7);
    if (end == std::string::npos)
      break;
    result.append(text, from, start - from);
    from = end + 1;
  }
  result.append(text, from, std::string::npos);
  return result;
}

// A table the condition or the order names.
bool Names(const std::string& condition, const std::string& order, const char* table)
{
  return Contains(condition, table) || Contains(order, table);
}
} // namespace

// The three join texts must come in empty, because some branches append to them and others assign.
// FindAllIDsWhere puts joins before selectionJoins, so the latter may use aliases made in the
// former. The texts finalJoins and finalSelect belong together and serve a statement that reads
// whole rows.
void MetadataItem::AddJoins(int accountId, int type, const std::string& cond, const std::string& order,
                            const std::string& leafTable, bool mixedTypes, std::string& joins,
                            std::string& selectionJoins, std::string& finalJoins, std::string& finalSelect)
{
  // Aliases inside a sub-select are the sub-select's own business.
  const std::string condition = WithoutSubSelects(cond);

  // The alias that media, play queue, account and relation joins attach to. Shows and artists use
  // "grandchildren", seasons and albums "children"; only the remaining types keep the table the
  // caller gave.
  std::string leafJoinTable = leafTable;
  bool joinWithMedia = false;
  finalSelect = ItemAndSettingsSelectList();

  if (type == METADATA_SHOW || type == METADATA_ARTIST)
  {
    // Media and the tables that hang from a leaf are reached through the
    // grandchildren (the episodes or tracks).
    const bool leaves = Names(condition, order, "grandchildren") || Names(condition, order, "media_items") ||
                        Names(condition, order, "media_parts.") || Names(condition, order, "media_streams.") ||
                        Names(condition, order, "play_queue_generators.") ||
                        Names(condition, order, "metadata_relations.") ||
                        Names(condition, order, "metadata_item_accounts.");
    // Children are joined first because the grandchildren join refers to them. These are inner
    // joins, so once they are added, an item without children drops out of the result.
    if (leaves || Names(condition, order, "children.") || Names(condition, order, "children_settings."))
      joins += " join metadata_items as children on children.parent_id=metadata_items.id ";
    if (leaves)
      joins += " join metadata_items as grandchildren on grandchildren.parent_id=children.id ";
    leafJoinTable = "grandchildren";
  }
  else if (type == METADATA_SEASON || type == METADATA_ALBUM)
  {
    // Both relatives are joined whatever the condition names. As these are inner joins, a season
    // or album without a parent or without children is not found.
    joins = "  join metadata_items as parents on metadata_items.parent_id=parents.id  join metadata_items as "
            "children on children.parent_id=metadata_items.id ";
    leafJoinTable = "children";
  }
  else
  {
    // Episodes and tracks get both ancestors in any case, and their default order sorts by them.
    // Photos get the parent only when it is named, or when its settings are, as that join needs
    // parents.guid.
    if (IsEpisodeOrTrack(type))
      joins = "  join metadata_items as parents on parents.id=metadata_items.parent_id  join metadata_items as "
              "grandparents on grandparents.id=parents.parent_id ";
    else if (type == METADATA_PHOTO && (Names(condition, order, "parents.") || Names(condition, order, "parents_settings.")))
      joins = "  join metadata_items as parents on parents.id=metadata_items.parent_id";
    // An empty table name means that the item itself carries the media.
    if (leafJoinTable.empty())
      leafJoinTable = "metadata_items";
    if (IsLeafType(type))
    {
      // This list reads media item and media part columns, so the media joins must be present even
      // if the condition and order never mention them.
      finalSelect = LeafSelectList();
      joinWithMedia = true;
    }
  }

  // Parts and streams hang from the media items.
  if (Names(condition, order, "media_items") || Names(condition, order, "media_parts.") ||
      Names(condition, order, "media_streams."))
    joinWithMedia = true;

  // Looked for without a dot, because a full-text condition can name the table itself and not only
  // one of its columns. Its rowid is the item's id.
  if (Contains(condition, "fts4_metadata_titles"))
    joins += " join fts4_metadata_titles on metadata_items.id=fts4_metadata_titles.rowid ";
  if (Contains(condition, "spellfix_metadata_sort_titles."))
    joins += " join spellfix_metadata_sort_titles on metadata_items.id=spellfix_metadata_sort_titles.rowid ";
  if (Contains(condition, "spellfix_metadata_titles."))
    joins += " join spellfix_metadata_titles on metadata_items.id=spellfix_metadata_titles.rowid ";
  if (Contains(condition, "spellfix_metadata_original_titles."))
    joins += " join spellfix_metadata_original_titles on "
             "metadata_items.id=spellfix_metadata_original_titles.rowid ";
  // The tags table is reached through taggings, so naming "tags." alone brings in both joins, in
  // this order. They are left joins, so items without tags stay in the result.
  if (Names(condition, order, "taggings.") || Names(condition, order, "tags."))
    joins += " left join taggings on taggings.metadata_item_id=metadata_items.id ";
  if (Names(condition, order, "tags."))
    joins += " left join tags on taggings.tag_id=tags.id ";

  // Here "content" is the item that holds the relation, and the selected item is the related one.
  // It is joined only for sorting, so only the order is searched for it.
  if (Contains(order, "content."))
  {
    selectionJoins += " join metadata_relations on metadata_items.id=metadata_relations.related_metadata_item_id ";
    selectionJoins += " join metadata_items as content on content.id=metadata_relations.metadata_item_id ";
  }

  // A mixed list can hold items that have no parent or grandparent, so both are left joins here
  // and keep such items.
  if (mixedTypes)
    joins = "  left join metadata_items as parents on parents.id=metadata_items.parent_id  left join metadata_items "
            "as grandparents on grandparents.id=parents.parent_id ";

  if (joinWithMedia)
  {
    // Photos without media still count; every other type needs a media part.
    const std::string left = type == METADATA_PHOTO ? " left" : "";
    // For a show the first join reads "join media_items on
    // media_items.metadata_item_id=grandchildren.id". The same text goes to the final joins,
    // because the leaf select list reads these columns there.
    const std::string mediaJoins = left + " join media_items on media_items.metadata_item_id=" + leafJoinTable +
                                   ".id " + left + " join media_parts on media_parts.media_item_id=media_items.id ";
    selectionJoins += mediaJoins;
    finalJoins += mediaJoins;
  }

  // This must come after the media joins, since it refers to media_parts. Naming media_streams has
  // already switched those on above, and the left join keeps parts that have no streams.
  if (Contains(condition, "media_streams.") || Contains(order, "media_streams."))
    selectionJoins += " left join media_streams on media_streams.media_part_id=media_parts.id ";
  if (Names(condition, order, "library_sections."))
    selectionJoins += " join library_sections on library_sections.id=metadata_items.library_section_id ";
  if (Contains(condition, "play_queue_generators."))
  {
    const std::string generatorJoin = " join play_queue_generators on play_queue_generators.metadata_item_id=" +
                                      leafJoinTable + ".id and " + condition;
    selectionJoins += generatorJoin;
    finalJoins += generatorJoin;
    // The select lists end in a blank and not a comma, so a further column brings its own leading
    // comma. The table it reads has just been added to finalJoins.
    finalSelect += ",play_queue_generators.id as metadata_items_play_queue_generators_id ";
  }
  if (Names(condition, order, "metadata_item_accounts."))
    selectionJoins += " join metadata_item_accounts on metadata_item_accounts.metadata_item_id=" + leafJoinTable +
                      ".id ";
  if (Names(condition, order, "metadata_relations."))
  {
    // The selection needs the relation for the condition, the final rows for
    // the related item's id.
    const std::string relationJoin =
      " join metadata_relations on metadata_relations.related_metadata_item_id=" + leafJoinTable + ".id ";
    selectionJoins += relationJoin;
    finalJoins += relationJoin;
    finalSelect += ",metadata_relations.metadata_item_id as metadata_relations_metadata_item_id ";
  }

  // The account is written as a number and not as "?", so these joins don't shift the positions of
  // values that a caller binds.
  const std::string account = std::to_string(accountId);
  const std::string settingsJoin = " left join metadata_item_settings on metadata_item_settings.guid=metadata_items.guid "
                                   "and metadata_item_settings.account_id= " +
                                   account;
  finalJoins += settingsJoin;
  // The final rows include the setting columns in any case, while the selection needs the table
  // only when the condition or order names it.
  if (Contains(condition, "metadata_item_settings.") || Contains(order, "metadata_item_settings."))
    selectionJoins += settingsJoin;

  // The per-account settings of related items, each under the relative's
  // alias with "_settings" added.
  for (const char* relative : {"grandchildren", "children", "grandparents", "parents"})
  {
    // For "parents" and account 1 the join reads "metadata_item_settings as parents_settings on
    // parents_settings.guid=parents.guid and parents_settings.account_id= 1". The relative itself
    // must already be joined. The strict alias check keeps "grandparents_settings." from also
    // bringing in "parents_settings".
    const std::string alias = std::string(relative) + "_settings";
    if (MentionsAlias(condition, (alias + ".").c_str()) || MentionsAlias(order, (alias + ".").c_str()))
      selectionJoins += " left join metadata_item_settings as " + alias + " on " + alias + ".guid=" + relative +
                        ".guid and " + alias + ".account_id= " + account;
  }
}

// Meant to be used with MediaRowJoins, which supplies the tables these columns come from.
std::string MetadataItem::MediaRowColumns()
{
  return FullRowColumns();
}

// The text holds one "?" for the account id and ends before any "where", which the caller adds.
std::string MetadataItem::MediaRowJoins()
{
  return std::string(kItemJoins) + kAncestorJoins;
}

// Returns bare columns without "order by", so that the overload below can place them either alone
// or behind another order.
std::string MetadataItem::ComputeDefaultOrder(int type, bool includesMediaParts)
{
  if (type == METADATA_ALBUM)
    return "metadata_items.title_sort ,metadata_items.`index`,metadata_items.id,"
           "metadata_items.originally_available_at ";
  if (type == METADATA_SEASON)
    return "metadata_items.`index`,metadata_items.title_sort ";
  if (!IsLeafType(type))
    return "metadata_items.title_sort ";

  // Among the rows of one item the widest media comes first. The part id at the end settles what
  // is still equal, so the order doesn't change between runs.
  const char* const mediaTail = ",media_items.width desc,metadata_items.originally_available_at ,media_parts.id";
  // With guide data, movies and episodes sort by when they begin. The columns come from
  // media_items, which AddJoins adds for leaf types and for an order that names that table.
  if (!includesMediaParts && (type == METADATA_MOVIE || type == METADATA_EPISODE) &&
      Database::GetConfig()->isEpg())
    return std::string("media_items.begins_at ,metadata_items.id") + mediaTail;

  if (type == METADATA_EPISODE)
  {
    // "IS NULL" gives 0 or 1 and sorts before the column itself, which puts missing values last:
    // indexes null, 2 and 1 come out as 1, 2, null. SQLite would otherwise place nulls first.
    const std::string order =
      "grandparents.title_sort ,parents.`index` IS NULL,parents.`index`,metadata_items.`index` IS NULL,"
      "metadata_items.`index`,metadata_items.originally_available_at IS NULL,"
      "metadata_items.originally_available_at,metadata_items.title_sort ,metadata_items.id";
    return includesMediaParts ? order + mediaTail : order + " ";
  }
  if (type == METADATA_TRACK)
  {
    // Tracks go by the grandparent's title, then the parent's year, then their own numbers. The id
    // at the end separates tracks that are equal in all of these.
    const std::string order = "grandparents.title_sort ,parents.year,metadata_items.absolute_index,"
                              "metadata_items.`index`,metadata_items.title_sort ,metadata_items.id";
    return includesMediaParts ? order + mediaTail : order + " ";
  }
  // Movies, clips and photos.
  if (includesMediaParts)
    return std::string("metadata_items.title_sort ,metadata_items.originally_available_at ,metadata_items.id") +
           mediaTail;
  return "metadata_items.title_sort ,metadata_items.originally_available_at,metadata_items.id ";
}

std::string MetadataItem::ComputeDefaultOrder(const std::string& order, int type, bool includesMediaParts)
{
  // Without a type there is no default to add, so the order is returned as it came, even when it
  // is empty.
  if (type == -1)
    return order;
  if (order.empty())
    return " order by " + ComputeDefaultOrder(type, includesMediaParts);
  // A given order already contains its "order by", and the default columns follow as tie-breakers.
  // For a season, " order by metadata_items.year" becomes " order by
  // metadata_items.year,metadata_items.`index`,metadata_items.title_sort ".
  return order + "," + ComputeDefaultOrder(type, includesMediaParts);
}

void MetadataItem::FindAllIDsWhere(const Database& db, std::vector<int>& ids, int type, const std::string& condition,
                                   const std::string& order, const std::string& limit, int accountId,
                                   const std::string& col, const std::string& group)
{
  // The order passed in needs its own leading " order by", or must be empty. False leaves out the
  // media columns at the end, since the result is one value and not a row for each part.
  const std::string selectionOrder = ComputeDefaultOrder(order, type, false);
  std::string joins, selectionJoins, finalJoins, finalSelect;
  // The grouping columns need their tables joined as the sort columns do.
  AddJoins(accountId, type, condition, selectionOrder + group, "", false, joins, selectionJoins, finalJoins,
           finalSelect);

  // The pieces are joined as they are, so group and limit bring their own keywords and leading
  // blanks, and the condition must not be empty. Found ids are added behind those already in the
  // list.
  const std::string sql = "select distinct(" + col + ")  from metadata_items " + joins + selectionJoins +
                          " where " + condition + group + selectionOrder + limit;
  soci::rowset<soci::row> rows = db.get()->prepare << sql;
  for (const soci::row& row : rows)
    ids.push_back(sociRowToInt(row, 0));
}

void MetadataItem::FindAllIDsRecursive(const Database& db, std::vector<int>& ids, int type, int parentId,
                                       const std::string& cond, int limit)
{
  // A search for photos accepts two type numbers; any other type accepts just its own.
  const std::string types = type == METADATA_PHOTO ? "13,12" : std::to_string(type);
  // The walk starts at parentId and adds the children of each item it has found. UNION drops ids
  // already seen, so a loop among parents comes to an end. The limit counts the items walked, of
  // any type and including the start: with limit 3 at most two descendants are visited. The type
  // and the condition filter afterwards, and the start item itself is returned if it matches.
  const std::string sql =
    "WITH RECURSIVE media_item_of(n) AS (SELECT ? UNION SELECT id from metadata_items, media_item_of WHERE "
    "metadata_items.parent_id = media_item_of.n limit ?) SELECT id from metadata_items WHERE metadata_items.id IN "
    "media_item_of and metadata_items.metadata_type in (" +
    types + ")" + Database::AddConditions(cond);
  int id = -1;
  // Values are bound by position: the start id for the first "?" and the limit for the second.
  // Each fetch writes the next id into the same variable.
  soci::statement st = (db.get()->prepare << sql, soci::into(id), soci::use(parentId), soci::use(limit));
  st.execute();
  while (st.fetch())
    ids.push_back(id);
}

void MetadataItem::FindAllWhere(const Database& db, std::vector<MetadataItemPtr>& items, const std::string& condition,
                                int accountId)
{
  // The parent columns get names of their own because parents is the same table as metadata_items,
  // and the row mapping must tell the two apart. The grandparent fields run straight into the next
  // column, so that text has to bring its own comma.
  const std::string sql =
    "select " + FullRowColumns() + " ," + GetGrandparentDataFields() +
    "parents.`index` as metadata_items_parents_index, parents.title as metadata_items_parents_title, "
    "parents.updated_at as metadata_items_parents_updated_at,parents.user_thumb_url as "
    "metadata_items_parents_user_thumb_url" +
    kItemJoins + kAncestorJoins + " where " + condition;
  // One item serves as the buffer for every row: soci fills it anew on each fetch, and
  // GetListWithTags must be given this same object.
  MetadataItem row(-1, -1, MediaItemPtr());
  soci::statement st = (db.get()->prepare << sql, soci::into(row), soci::use(accountId));
  GetListWithTags(db, st, items, row);
}

void MetadataItem::FindAllInSectionWhere(const Database& db, std::vector<MetadataItemPtr>& items, int sectionID,
                                         int type, const std::string& condition, const std::string& sortOrder,
                                         int accountId)
{
  // A given sortOrder replaces this default entirely and so needs its own "order by". The width in
  // the default puts the widest media first among the rows of one item.
  std::string sort = type == METADATA_ALBUM
                       ? " order by metadata_items.title_sort ,metadata_items.`index`,metadata_items.id,"
                         "metadata_items.originally_available_at "
                       : " order by metadata_items.absolute_index,metadata_items.`index`,metadata_items.title_sort ,"
                         "metadata_items.id,media_items.width desc,metadata_items.originally_available_at ";
  if (!sortOrder.empty())
    sort = sortOrder;
  const std::string sql =
    "select " + FullRowColumns() + " ," + GetGrandparentDataFields() +
    "parents.user_thumb_url as metadata_items_parents_user_thumb_url,parents.user_art_url as "
    "metadata_items_parents_user_art_url,parents.user_music_url as metadata_items_parents_user_music_url,"
    "parents.added_at as metadata_items_parents_added_at,parents.updated_at as metadata_items_parents_updated_at,"
    "parents.`index` as metadata_items_parents_index, parents.title as metadata_items_parents_title" +
    kItemJoins + kAncestorJoins +
    " where (metadata_items.metadata_type=? or ?=-1) and metadata_items.library_section_id=? " +
    Database::AddConditions(condition) + sort;
  MetadataItem row(-1, -1, MediaItemPtr());
  // The account comes first for the settings join. The type is bound twice because the condition
  // uses it twice: once to compare, and once so that -1 lets items of every type through.
  soci::statement st = (db.get()->prepare << sql, soci::into(row), soci::use(accountId), soci::use(type),
                        soci::use(type), soci::use(sectionID));
  GetListWithTags(db, st, items, row);
}

void MetadataItem::FindAllWithTag(const Database& db, std::vector<MetadataItemPtr>& items, int tagID, int sectionID,
                                  int accountId, const std::string& condition, const std::string& order)
{
  // Unlike the sortOrder of FindAllInSectionWhere, this order is given without "order by", which
  // is added at the end of the statement.
  const std::string sort = order.empty() ? "metadata_items.title_sort " : order;
  // Section -1 means no limit to one section, so the condition stays empty.
  const std::string sectionCondition =
    sectionID == -1 ? std::string() : "metadata_items.library_section_id = " + std::to_string(sectionID);
  // Ancestors are not joined here, so neither the condition nor the order may name parents or
  // grandparents. The account is bound before the tag, as its "?" stands in the item joins.
  const std::string sql = "select " + FullRowColumns() + kItemJoins +
                          "  left join taggings on taggings.metadata_item_id = metadata_items.id  left join tags on "
                          "tags.id = taggings.tag_id  where taggings.tag_id = ? " +
                          Database::AddConditions(sectionCondition) + Database::AddConditions(condition) +
                          " order by " + sort;
  MetadataItem row(-1, -1, MediaItemPtr());
  soci::statement st = (db.get()->prepare << sql, soci::into(row), soci::use(accountId), soci::use(tagID));
  GetListWithTags(db, st, items, row);
}

// The statement must have been prepared with this same item as its output, because each fetched
// row is read from there.
void MetadataItem::GetListWithTags(const Database&, soci::statement& st, std::vector<MetadataItemPtr>& items,
                                   MetadataItem& item)
{
  // Only the items this call adds get their tags: the ones already in the
  // list have theirs, and reading them again would list every tag twice.
  std::vector<MetadataItemPtr> added;
  RowScope rows;
  Database::GetList(st, added, item);
  // Tags are completed before the new items join the caller's list. The new items are put at the
  // end, so several calls can fill one list in turn.
  RenormalizeTags(added);
  items.insert(items.end(), added.begin(), added.end());
}

std::string MetadataItem::getSortForItemDescendents(int sectionType, const HttpRequest& req) const
{
  // The section's type decides, not the type of this item. With the setting at 1 the newest
  // episodes come first, and season and episode index settle equal dates. An empty text means that
  // no particular sort is asked for.
  if (sectionType == METADATA_SHOW)
    return getPrefWithFallback(req, "episodeSort", 0, false) == 1
             ? "originallyAvailableAt:desc,season.index:desc,index:desc"
             : "";
  if (sectionType == METADATA_ARTIST)
  {
    // A setting of 0 sorts by year with the latest first, 1 by year with the earliest first and 2
    // by title. Any other number asks for no particular sort.
    switch (getPrefWithFallback(req, "albumSort", 0, false))
    {
    case 0: return "year:desc";
    case 1: return "year";
    case 2: return "title";
    default: return "";
    }
  }
  return "";
}

void MetadataItem::findSimilar(const Database&, HttpRequest&, size_t, MediaContainer&)
{
}
