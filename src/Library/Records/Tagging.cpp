/*
 * Stores the links between items and tags in the taggings table and reads them back. The column
 * aliases tie the parts together: the select list defines them, the row reader looks them up, and
 * the insert and update statements bind the same names from the row writer. An id of 0 or less
 * means not stored yet, which decides between insert and update in save and means no match in the
 * single lookup. Saving opens no transaction here.
 */
#include "Library/Records/Tagging.h"

#include <boost/lexical_cast.hpp>
#include <soci/soci.h>

#include "Library/Database/DatabaseLoaders.h"
#include "Library/Database/DbType.h"
#include "Library/Database/Rows/DatabaseRow.h"
#include "Library/Database/Rows/DatabaseRowWriter.h"
#include "Library/Records/Tag.h"

namespace
{
// The word index is an SQL keyword, hence its quotes here and in the statements below. An alias
// changed here must change in Read as well.
const char* const kTaggingColumns =
  "taggings.id as 'taggings_id', taggings.metadata_item_id as 'taggings_metadata_item_id', taggings.tag_id as "
  "'taggings_tag_id', taggings.'index' as 'taggings_index', taggings.text as 'taggings_text', "
  "taggings.time_offset as 'taggings_time_offset', taggings.end_time_offset as 'taggings_end_time_offset', "
  "taggings.thumb_url as 'taggings_thumb_url', taggings.created_at as 'taggings_created_at', "
  "taggings.extra_data as 'taggings_extra_data'";

// The id is left out so that the database assigns it; save fetches it afterwards.
const std::string kInsert =
  "insert into taggings (metadata_item_id,tag_id,'index',text,time_offset,end_time_offset,thumb_url,created_at,"
  "extra_data) values (:taggings_metadata_item_id,:taggings_tag_id,:taggings_index,:taggings_text,"
  ":taggings_time_offset,:taggings_end_time_offset,:taggings_thumb_url,:taggings_created_at,:taggings_extra_data)";

// Rewrites every column except the id, so a partly filled tagging would blank what the stored row
// holds.
const std::string kUpdate =
  "update taggings set metadata_item_id=:taggings_metadata_item_id,tag_id=:taggings_tag_id,'index'=:taggings_index,"
  "text=:taggings_text,time_offset=:taggings_time_offset,end_time_offset=:taggings_end_time_offset,"
  "thumb_url=:taggings_thumb_url,created_at=:taggings_created_at,extra_data=:taggings_extra_data "
  "where id=:taggings_id";
} // namespace

Tagging::Tagging() = default;

Tagging::~Tagging() = default;

std::string Tagging::className() const
{
  return "Tagging";
}

void Tagging::doSerialize(const SerializationFormatterPtr& /*out*/)
{
}

const char* Tagging::ColumnList()
{
  return kTaggingColumns;
}

void Tagging::set(const std::string& field, const std::string& value)
{
  // An index that is no whole number makes lexical_cast throw and leaves the old index in place;
  // an unknown field name is ignored.
  if (field == "index")
    index = boost::lexical_cast<int>(value);
  else if (field == "text")
    text = value;
  else if (field == "thumb")
    thumbUrl = value;
}

bool Tagging::equals(const Tagging& other) const
{
  // Ids, creation time, count and the attached tag do not take part. Extra data is compared in its
  // saved text form.
  return index == other.index && timeOffset == other.timeOffset && endTimeOffset == other.endTimeOffset &&
         text == other.text && thumbUrl == other.thumbUrl && extraDataMap.save() == other.extraDataMap.save();
}

void Tagging::save(const Database& db)
{
  // Bound and stepped off the session's cache: every tag list writes its links.
  if (id > 0)
  {
    DatabaseRowWriter::Run(*db.get(), kUpdate, *this);
    return;
  }
  // A concert's date arrives as the creation time and is kept.
  if (IsTmNull(createdAt))
    createdAt = Database::Now();
  DatabaseRowWriter::Run(*db.get(), kInsert, *this);
  // Must directly follow the insert, since another insert on the same connection would replace the
  // last row id.
  id = static_cast<int>(db.getLastRowID());
}

TaggingPtr Tagging::FindByTagAndMetadataItemId(const Database& db, int tagIdValue, int metadataItemIdValue)
{
  Tagging row;
  *db.get() << std::string("SELECT ") + kTaggingColumns +
                 " FROM taggings WHERE taggings_tag_id=? AND taggings_metadata_item_id=?",
    soci::into(row), soci::use(tagIdValue), soci::use(metadataItemIdValue);
  // Without a match the query leaves the row as constructed, so its id tells whether one was
  // found.
  if (row.id <= 0)
    return TaggingPtr();
  return std::make_shared<Tagging>(row);
}

std::vector<TaggingPtr> Tagging::FindByTagTypeMetadataItemId(const Database& db, int tagType,
                                                             int metadataItemIdValue)
{
  // Declared before the statement, which holds a reference to it and refills this one object on
  // each fetch.
  Tagging row;
  soci::statement st = (db.get()->prepare << std::string("SELECT ") + kTaggingColumns +
                                                 " FROM taggings INNER JOIN tags ON taggings.tag_id=tags.id WHERE "
                                                 "taggings_metadata_item_id=? AND tags.tag_type=?",
                        soci::into(row), soci::use(metadataItemIdValue), soci::use(tagType));
  return Database::GetList(st, row);
}

void DatabaseRowConversion<Tagging>::Read(const DatabaseRow& row, Tagging& t)
{
  int rowId = row.id("taggings_id");
  // One object is reused across fetches, so a row repeating the previous id skips the column copy:
  // if tagging 7 comes twice in a row, the second pass only renews its tag.
  if (rowId != t.id)
  {
    t.id = rowId;
    t.metadataItemId = row.id("taggings_metadata_item_id");
    t.tagId = row.id("taggings_tag_id");
    t.index = row.id("taggings_index");
    t.timeOffset = row.id("taggings_time_offset");
    t.endTimeOffset = row.id("taggings_end_time_offset");
    t.text = row.text("taggings_text");
    t.thumbUrl = row.text("taggings_thumb_url");
    t.createdAt = row.time("taggings_created_at");
    t.extraDataMap.load(row.text("taggings_extra_data"));
    // The column list has no count, so only a query that adds this alias sets it; otherwise the
    // field keeps its value.
    if (row.has("taggings_count"))
      t.count = row.id("taggings_count");
  }
  // Every row, a repeated one too, gives the tagging a fresh tag of its own.
  row.belongsTo("tags_id", t.tag);
}

void DatabaseRowConversion<Tagging>::Write(DatabaseRowWriter& row, const Tagging& t)
{
  // The last argument flags an unset value, here an id that was never assigned.
  row.integer("taggings_id", t.id, t.id <= 0);
  row.integer("taggings_metadata_item_id", t.metadataItemId, t.metadataItemId <= 0);
  row.integer("taggings_tag_id", t.tagId, t.tagId <= 0);
  // Only -1 counts as unset, because 0 is a valid position.
  row.integer("taggings_index", t.index, t.index == -1);
  row.text("taggings_text", t.text);
  // An offset of 0 is a real time, such as a chapter beginning at the start, so only negative
  // values are unset.
  row.integer("taggings_time_offset", t.timeOffset, t.timeOffset < 0);
  row.integer("taggings_end_time_offset", t.endTimeOffset, t.endTimeOffset < 0);
  row.text("taggings_thumb_url", t.thumbUrl);
  row.time("taggings_created_at", t.createdAt);
  row.text("taggings_extra_data", t.extraDataMap.save());
}
