/*
 * Maps version records to rows of versioned_metadata_items through soci, in both directions.
 * Lookups build their SQL from one shared select plus a condition, and soci fills a record through
 * ReadValues. Saving goes the other way: WriteValues hands over the fields under the names that
 * the update and insert statements use as placeholders. The two conversions mirror each other,
 * since an unset field is written as NULL and read back as -1. A new column therefore has to be
 * added to the select, both save statements and both conversions together.
 */
#include "Versions/VersionedMetadataItem.h"

#include <stdexcept>
#include <utility>
#include <string>

#include <soci/soci.h>

#include "CommonStrings.h"
#include "Library/Database/Database.h"
#include "Library/Database/DatabaseLoaders.h"
#include "Library/Database/Rows/RowValues.h"

using namespace RowValues;

namespace
{
// The aliases are the exact names ReadValues asks for, so the two lists must change together. The
// text ends without a blank, which is why every condition appended to it starts with one.
const char* const kSelect =
  "select versioned_metadata_items.id as 'versioned_metadata_items_id', "
  "versioned_metadata_items.metadata_item_id as 'versioned_metadata_items_metadata_item_id', "
  "versioned_metadata_items.generator_id as 'versioned_metadata_items_generator_id', "
  "versioned_metadata_items.target_tag_id as 'versioned_metadata_items_target_tag_id', "
  "versioned_metadata_items.state as 'versioned_metadata_items_state', "
  "versioned_metadata_items.state_context as 'versioned_metadata_items_state_context', "
  "versioned_metadata_items.selected_media_id as 'versioned_metadata_items_selected_media_id', "
  "versioned_metadata_items.version_media_id as 'versioned_metadata_items_version_media_id', "
  "versioned_metadata_items.media_decision as 'versioned_metadata_items_media_decision', "
  "versioned_metadata_items.file_size as 'versioned_metadata_items_file_size' from versioned_metadata_items";

// Returns the first row the database yields for the condition, or a null pointer. No order is
// requested, so a condition that can match several rows leaves the choice to the database.
template <class... Uses>
VersionedMetadataItemPtr FindFirst(const Database& db, const std::string& condition, Uses&&... uses)
{
  VersionedMetadataItem row;
  soci::details::prepare_temp_type prepared = (db.get()->prepare << std::string(kSelect) + condition);
  // The fold attaches the bindings from left to right, and unnamed bindings are matched to
  // placeholders by position. Callers must pass them in the order the condition mentions them.
  static_cast<void>((prepared, ..., std::forward<Uses>(uses)));
  prepared, soci::into(row);
  soci::statement st(prepared);
  st.execute(true);
  // Without a match no row is read and id still has its default -1, which tells an empty result
  // from a found record.
  if (row.id == -1)
    return VersionedMetadataItemPtr();
  return std::make_shared<VersionedMetadataItem>(row);
}

// Binds like FindFirst but leaves fetching to GetList. The statement refers to row as its fetch
// buffer, so row has to outlive the whole fetch.
template <class... Uses>
void FindAll(const Database& db, const std::string& condition, std::vector<VersionedMetadataItemPtr>& items,
             Uses&&... uses)
{
  VersionedMetadataItem row;
  soci::details::prepare_temp_type prepared = (db.get()->prepare << std::string(kSelect) + condition);
  static_cast<void>((prepared, ..., std::forward<Uses>(uses)));
  prepared, soci::into(row);
  soci::statement st(prepared);
  Database::GetList(st, items, row);
}

// Pending is stored as NULL: the state is bound as NULL for it and compared
// with "is", which matches NULL as well as numbers.
soci::indicator StateIndicator(ProcessedItemState::Enum state)
{
  // Pending (-1) gives i_null, so the number bound with it is ignored; Processed (0) is a real
  // value and gives i_ok.
  return state < 0 ? soci::i_null : soci::i_ok;
}
} // namespace

void VersionedMetadataItem::save(const Database& db)
{
  if (id > 0)
  {
    // The const view selects soci's read-only binding, so the record is not written back from the
    // statement.
    soci::statement st =
      (db.get()->prepare
         << "update versioned_metadata_items set metadata_item_id=:versioned_metadata_items_metadata_item_id,"
            "generator_id=:versioned_metadata_items_generator_id,"
            "target_tag_id=:versioned_metadata_items_target_tag_id,state=:versioned_metadata_items_state,"
            "state_context=:versioned_metadata_items_state_context,"
            "selected_media_id=:versioned_metadata_items_selected_media_id,"
            "version_media_id=:versioned_metadata_items_version_media_id,"
            "media_decision=:versioned_metadata_items_media_decision,"
            "file_size=:versioned_metadata_items_file_size where id=:versioned_metadata_items_id",
       soci::use(std::as_const(*this)));
    st.execute(true);
    // An update that matches no row is not an SQL error, so the affected count is the only sign
    // that the record is gone.
    if (st.get_affected_rows() == 0)
      throw std::runtime_error(StringFormat("Could not save version record %d: its row no longer exists", id));
    return;
  }
  *db.get() << "insert into versioned_metadata_items (metadata_item_id,generator_id,target_tag_id,state,"
               "state_context,selected_media_id,version_media_id,media_decision,file_size) values "
               "(:versioned_metadata_items_metadata_item_id,:versioned_metadata_items_generator_id,"
               ":versioned_metadata_items_target_tag_id,:versioned_metadata_items_state,"
               ":versioned_metadata_items_state_context,:versioned_metadata_items_selected_media_id,"
               ":versioned_metadata_items_version_media_id,:versioned_metadata_items_media_decision,"
               ":versioned_metadata_items_file_size)",
    soci::use(std::as_const(*this));
  // Remembering the new id makes the next save of this object an update instead of a second
  // insert.
  id = static_cast<int>(db.getLastRowID());
}

// Deleting a row that is already gone raises no error. Since the object keeps its id, a later save
// takes the update path and throws.
void VersionedMetadataItem::destroy(const Database& db)
{
  *db.get() << "delete from versioned_metadata_items where id=:id", soci::use(id);
}

VersionedMetadataItemPtr VersionedMetadataItem::Find(const Database& db, int generatorID, int metadataItemID)
{
  // Unknown ids are stored as NULL, which "=" does not match, so without this check a search for
  // -1 would look like an ordinary miss.
  if (generatorID == -1 || metadataItemID == -1)
    throw std::invalid_argument("A version record is found by a known generator and metadata item");
  return FindFirst(db, " where generator_id=:generator and metadata_item_id=:item", soci::use(generatorID),
                   soci::use(metadataItemID));
}

VersionedMetadataItemPtr VersionedMetadataItem::FindByVersionMediaID(const Database& db, int versionMediaID)
{
  return FindFirst(db, " where version_media_id=:media", soci::use(versionMediaID));
}

void VersionedMetadataItem::FindAllByMetadataItemID(const Database& db, int metadataItemID,
                                                    PartDecision::Enum mediaDecision,
                                                    std::vector<VersionedMetadataItemPtr>& items)
{
  // soci binds by reference and needs a plain int here; the local lives until FindAll has finished
  // with it.
  int decision = mediaDecision;
  FindAll(db, " where metadata_item_id=:item and media_decision=:decision", items, soci::use(metadataItemID),
          soci::use(decision));
}

void VersionedMetadataItem::FindAllBySelectedMediaID(const Database& db, int selectedMediaID,
                                                     std::vector<VersionedMetadataItemPtr>& items)
{
  FindAll(db, " where selected_media_id=:media", items, soci::use(selectedMediaID));
}

void VersionedMetadataItem::FindAllGeneratorItemsByState(const Database& db, int generatorID,
                                                         std::vector<VersionedMetadataItemPtr>& items,
                                                         ProcessedItemState::Enum state, int offset, int limit)
{
  int stateValue = state;
  soci::indicator stateNull = StateIndicator(state);
  // The paging text is joined to the SQL after both placeholders, so the bindings stay generator
  // first, then state. For Error the condition reads "state is 500", for Pending "state is NULL".
  FindAll(db, " where generator_id=:generator and state is :state " + Database::FormatOffsetAndLimit(offset, limit),
          items, soci::use(generatorID), soci::use(stateValue, stateNull));
}

int VersionedMetadataItem::GetVersionMediaID(const Database& db, int metadataItemID, int targetTagID)
{
  int mediaID = -1;
  // Preset to null so that a query without a matching row ends in -1.
  soci::indicator ind = soci::i_null;
  *db.get() << "select version_media_id from versioned_metadata_items where metadata_item_id=:item and "
               "target_tag_id=:tag and version_media_id is not null limit 1",
    soci::use(metadataItemID), soci::use(targetTagID), soci::into(mediaID, ind);
  return ind == soci::i_ok ? mediaID : -1;
}

// Deletes in one statement without loading records. Objects already loaded for these rows keep
// their ids, and saving one of them throws.
void VersionedMetadataItem::DestroyAllGeneratorItemsByState(const Database& db, int generatorID,
                                                            ProcessedItemState::Enum state)
{
  int stateValue = state;
  soci::indicator stateNull = StateIndicator(state);
  *db.get() << "delete from versioned_metadata_items where generator_id=:generator and state is :state",
    soci::use(generatorID), soci::use(stateValue, stateNull);
}

void DatabaseRowConversion<VersionedMetadataItem>::ReadValues(const soci::values& v, soci::indicator,
                                                              VersionedMetadataItem& item)
{
  item.id = ReadInt(v, "versioned_metadata_items_id", -1);
  item.metadataItemID = ReadInt(v, "versioned_metadata_items_metadata_item_id", -1);
  item.generatorID = ReadInt(v, "versioned_metadata_items_generator_id", -1);
  item.targetTagID = ReadInt(v, "versioned_metadata_items_target_tag_id", -1);
  // NULL becomes -1, which is Pending, so the state survives a round trip.
  item.state = static_cast<ProcessedItemState::Enum>(ReadInt(v, "versioned_metadata_items_state", -1));
  item.stateContext =
    static_cast<BackgroundProcessingJobContext::Enum>(ReadInt(v, "versioned_metadata_items_state_context", -1));
  item.selectedMediaID = ReadInt(v, "versioned_metadata_items_selected_media_id", -1);
  item.versionMediaID = ReadInt(v, "versioned_metadata_items_version_media_id", -1);
  item.mediaDecision = static_cast<PartDecision::Enum>(ReadInt(v, "versioned_metadata_items_media_decision", -1));
  // Read as 64 bits because a size such as 3000000000 does not fit in a 32-bit int.
  item.fileSize = ReadInt64(v, "versioned_metadata_items_file_size", -1);
}

// The last argument of each call decides whether NULL is written. For ids, 0 counts as unset just
// like -1, so an id of 0 comes back as -1.
void DatabaseRowConversion<VersionedMetadataItem>::WriteValues(soci::values& v, const VersionedMetadataItem& item)
{
  // The insert has no placeholder for this value; soci binds only the names that occur in the
  // statement.
  WriteInt(v, "versioned_metadata_items_id", item.id, item.id <= 0);
  WriteInt(v, "versioned_metadata_items_metadata_item_id", item.metadataItemID, item.metadataItemID <= 0);
  WriteInt(v, "versioned_metadata_items_generator_id", item.generatorID, item.generatorID <= 0);
  WriteInt(v, "versioned_metadata_items_target_tag_id", item.targetTagID, item.targetTagID <= 0);
  // Only negative values become NULL here, because 0 is Processed and must be kept.
  WriteInt(v, "versioned_metadata_items_state", item.state, item.state < 0);
  WriteInt(v, "versioned_metadata_items_state_context", item.stateContext, item.stateContext < 0);
  WriteInt(v, "versioned_metadata_items_selected_media_id", item.selectedMediaID, item.selectedMediaID <= 0);
  WriteInt(v, "versioned_metadata_items_version_media_id", item.versionMediaID, item.versionMediaID <= 0);
  WriteInt(v, "versioned_metadata_items_media_decision", item.mediaDecision, item.mediaDecision < 0);
  // A size of 0 is stored as 0; only a negative, unknown size becomes NULL.
  WriteInt64(v, "versioned_metadata_items_file_size", item.fileSize, item.fileSize < 0);
}
