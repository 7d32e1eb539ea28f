// The common item of a selection: one synthetic item describing every item a
// condition matches, for editing many items at once. It holds each value all
// of them share, names the fields whose values differ, and carries the locked
// fields and tags they all have. It is never saved.

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "Library/Database/BoundIdList.h"
#include "Library/Database/Database.h"
#include "Library/MetadataItem/CommonFieldInfo.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Tag.h"
#include "Library/Records/Tagging.h"
#include "UnicodeUtils.h"

namespace
{
// Entries with a field enum are stored through setField, those marked INVALID as attributes under
// the name given here. The name of ABSOLUTE_INDEX is that of PARENT_INDEX: it shows up in
// mixedFields, while a shared value still goes to the absolute index. The closing true is the
// starting assumption that a value is common, which FindCommon withdraws at the first difference.
std::vector<CommonFieldInfo> CommonFields()
{
  typedef MetadataItem M;
  return {
    {M::TITLE, "", "", "", true},
    {M::INVALID, "parentTitle", "parents", "title", true},
    {M::INVALID, "grandparentTitle", "grandparents", "title", true},
    {M::INVALID, "ratingKey", "metadata_items", "id", true},
    {M::INVALID, "parentRatingKey", "parents", "id", true},
    {M::INVALID, "grandparentRatingKey", "grandparents", "id", true},
    {M::TITLE_SORT, "", "", "", true},
    {M::TAGLINE, "", "", "", true},
    {M::INDEX, "", "", "", true},
    {M::ABSOLUTE_INDEX, M::LookupField(M::PARENT_INDEX), "", "", true},
    {M::RATING, "", "", "", true},
    {M::SUMMARY, "", "", "", true},
    {M::YEAR, "", "", "", true},
    {M::STUDIO, "", "", "", true},
    {M::ORIGINALLY_AVAILABLE_AT, "", "", "", true},
    {M::ORIGINAL_TITLE, "", "", "", true},
    {M::CONTENT_RATING, "", "", "", true},
    {M::INVALID, M::LookupField(M::SETTING_USER_RATING), "metadata_item_settings",
     M::LookupDatabaseColumnName(M::SETTING_USER_RATING), true},
  };
}

// Text that is no integer, such as "Alien" or "7.5", gives false and is therefore kept.
bool IsNegativeInteger(const std::string& text)
{
  int value = 0;
  return safe_lexical_cast(text, value) && value < 0;
}
} // namespace

MetadataItemPtr MetadataItem::FindCommon(const Database& db, const std::string& condition, int /*type*/,
                                         int accountId)
{
  auto result = std::make_shared<MetadataItem>(-1, -1, MediaItemPtr());
  // An empty condition selects every item. The same text goes into all statements below, so it may
  // refer only to metadata_items, the one table they all contain.
  const std::string where = condition.empty() ? std::string() : " where " + condition;
  // Inner joins: an item without a parent gives no row and has no say in the parent fields. For a
  // movie and two episodes of one season, parentTitle is compared between the episodes only.
  const std::string parentJoins = " join metadata_items as parents on parents.id=metadata_items.parent_id ";
  const std::string grandparentJoins =
    parentJoins + " join metadata_items as grandparents on grandparents.id=parents.parent_id ";

  std::vector<CommonFieldInfo> fields = CommonFields();
  // Holds pointers into fields, so that vector must not grow or be reordered from here on.
  std::vector<std::pair<CommonFieldInfo*, std::string>> commonValues;
  for (CommonFieldInfo& info : fields)
  {
    const std::string column = info.databaseTable + "." + info.databaseColumn;
    std::string sql;
    if (info.databaseTable == "parents")
      sql = "SELECT " + column + " FROM metadata_items " + parentJoins + where;
    else if (info.databaseTable == "grandparents")
      sql = "SELECT " + column + " FROM metadata_items " + grandparentJoins + where;
    else if (info.databaseTable == "metadata_item_settings")
      sql = "SELECT " + column +
            " FROM metadata_items join metadata_item_settings on metadata_item_settings.guid = metadata_items.guid" +
            (where.empty() ? std::string(" where 1") : where) + " and metadata_item_settings.account_id = ?";
    else
      sql = "SELECT " + column + " FROM metadata_items " + where;

    // A separate flag, because an empty string is a possible first value and cannot stand for "no
    // row yet".
    bool any = false;
    std::string first;
    // Values are compared as text, so one reader serves every column type. For the years 1999,
    // 1999 and 2001 the third row clears isCommon and ends the reading.
    auto readRows = [&](soci::rowset<soci::row>& rows) {
      for (const soci::row& row : rows)
      {
        const std::string value = sociRowToString(row, 0);
        if (!any)
        {
          any = true;
          first = value;
        }
        else if (value != first)
        {
          info.isCommon = false;
          break;
        }
      }
    };
    // Only this statement has a placeholder; binding an account id to the others would fail.
    if (info.databaseTable == "metadata_item_settings")
    {
      soci::rowset<soci::row> rows = (db.get()->prepare << sql, soci::use(accountId));
      readRows(rows);
    }
    else
    {
      soci::rowset<soci::row> rows = db.get()->prepare << sql;
      readRows(rows);
    }
    // A field for which no row came back is neither common nor mixed: it gets no value and is not
    // named in mixedFields.
    if (any && info.isCommon)
      commonValues.emplace_back(&info, first);
  }

  for (const auto& [info, value] : commonValues)
  {
    // Negative numbers are left out of the attributes: a shared parent id of -1 means no parent
    // and must not appear as a key.
    if (info->field != INVALID)
      result->setField(info->field, value, false);
    else if (!IsNegativeInteger(value))
      result->setAttribute(info->serializationName, value);
  }
  result->metadataType = METADATA_COMMON;
  std::string mixed;
  for (const CommonFieldInfo& info : fields)
    if (!info.isCommon)
      mixed += (mixed.empty() ? "" : ",") + info.serializationName;
  result->setAttribute("mixedFields", mixed);

  std::set<int> lockedFields;
  {
    // The first row seeds the set. Starting from the empty set would make every later intersection
    // empty. Items locking {1,5} and {5,7} leave {5}.
    bool firstRow = true;
    soci::rowset<soci::row> rows = db.get()->prepare << "SELECT metadata_items.user_fields  FROM metadata_items " + where;
    for (const soci::row& row : rows)
    {
      const std::set<int> locked = ParseLockedFields(sociRowToString(row, 0));
      if (firstRow)
        lockedFields = locked;
      else
      {
        // The result needs a set of its own, since set_intersection must not write into the ranges
        // it reads.
        std::set<int> shared;
        std::set_intersection(lockedFields.begin(), lockedFields.end(), locked.begin(), locked.end(),
                              std::inserter(shared, shared.end()));
        lockedFields.swap(shared);
      }
      firstRow = false;
    }
  }

  std::vector<int> ids;
  {
    soci::rowset<soci::row> rows = db.get()->prepare << "select metadata_items.id from metadata_items " + where;
    for (const soci::row& row : rows)
      ids.push_back(sociRowToInt(row, 0));
  }
  // A single match lends the result its real id, through which its tags are read. With several
  // matches, or none, the id stays -1.
  if (ids.size() <= 1)
  {
    if (!ids.empty())
      result->id = ids[0];
    if (result->id != -1)
      ReadTaggings(db, result, false);
  }
  else
  {
    // The tags every matching item carries, in one statement: those linked to
    // as many distinct items as matched.
    const std::set<int> distinctIds(ids.begin(), ids.end());
    const std::string idList = IdListJson(std::vector<int>(distinctIds.begin(), distinctIds.end()));
    // Counts distinct items on both sides. For three items, a tag linked to all of them reaches 3
    // and is kept; one linked twice to the first and once to the second reaches 2 and is not.
    const int wanted = static_cast<int>(distinctIds.size());
    std::vector<int> sharedTags;
    soci::rowset<soci::row> rows =
      (db.get()->prepare << "select tag_id from taggings where " + InBoundIdList("metadata_item_id") +
                              " group by tag_id having count(distinct metadata_item_id)=? order by tag_id",
       soci::use(idList), soci::use(wanted));
    for (const soci::row& row : rows)
      sharedTags.push_back(sociRowToInt(row, 0));
    for (int tagId : sharedTags)
    {
      Tag tag;
      soci::statement st = (db.get()->prepare << std::string("select ") + Tag::ColumnList() +
                                                   " from tags where tags.id=? ",
                            soci::into(tag), soci::use(tagId));
      st.execute(true);
      // A tagging may point to a tag that has no row; it is skipped.
      if (!db.get()->got_data())
        continue;
      auto shared = std::make_shared<Tag>(tag);
      // Position and times belong to the link with one particular item, so the shared tag gets a
      // blank tagging instead of one item's values or a null pointer.
      shared->tagging = std::make_shared<Tagging>();
      result->tags[shared->tagType].push_back(shared);
    }
  }

  for (int field : lockedFields)
    result->m_lockedFieldMap[static_cast<MetadataField>(field)] = true;
  // Set last, so that filling in the values above does not leave the item marked as changed.
  result->m_parameterState = CLEAN;
  return result;
}
