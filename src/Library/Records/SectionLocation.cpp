/*
 * Keeps the root folders of library sections in the database and writes them out as "Location"
 * elements. Finders and save share the conversion pair at the end, which binds columns by name.
 * Times need care on the way back, since the null time is stored as a real time and has to be
 * recognised on reading. Adding or destroying a location also flushes the section's folder times,
 * while updating one does not.
 */
#include "Library/Records/SectionLocation.h"

#include <utility>

#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Database/DatabaseLoaders.h"
#include "Library/Database/Rows/RowValues.h"
#include "Library/Media/MediaItem.h"
#include "Library/Records/Dir.h"

using namespace RowValues;

namespace
{
// The aliases are the names ReadValues asks for. The text stops after the table name so that each
// finder can append its own condition.
const std::string kSelect =
  "select section_locations.id as 'section_locations_id', "
  "section_locations.library_section_id as 'section_locations_library_section_id', "
  "section_locations.root_path as 'section_locations_root_path', "
  "section_locations.available as 'section_locations_available', "
  "section_locations.scanned_at as 'section_locations_scanned_at', "
  "section_locations.created_at as 'section_locations_created_at', "
  "section_locations.updated_at as 'section_locations_updated_at' from section_locations";

// The null time is stored as a time ("1900-01-00 00:00:00"), which the
// database layer normalises to the last day of 1899 when it reads it back:
// anything before the second day of 1900 is the null time again.
tm ReadStoredTime(const soci::values& v, const char* column)
{
  tm t = ReadTime(v, column);
  bool midnight = t.tm_hour == 0 && t.tm_min == 0 && t.tm_sec == 0;
  // The normalised null time is 1899-12-31, where tm_year is -1. Midnight on 1900-01-01 has year
  // 0, month 0 and day 1 and counts as null too, but one second later is kept as a time.
  if (t.tm_year < 0 || (t.tm_year == 0 && t.tm_mon == 0 && t.tm_mday <= 1 && midnight))
    return Database::NullTm();
  return t;
}
} // namespace

SectionLocation::SectionLocation()
  : createdAt(Database::NullTm()), updatedAt(Database::NullTm()), scannedAt(Database::NullTm())
{
}

SectionLocation::~SectionLocation() = default;

std::string SectionLocation::className() const
{
  return "Location";
}

void SectionLocation::doSerialize(const SerializationFormatterPtr& formatter)
{
  serializeAttribute(formatter, "id", id);
  serializeAttribute(formatter, "path", rootPath);
}

SectionLocationPtr SectionLocation::Find(const Database& db, int id)
{
  // The id starts at -1 and stays there when the query finds no row, which is how the return line
  // tells a missing location.
  SectionLocation location;
  if (id <= 0)
    return SectionLocationPtr();
  *db.get() << kSelect + " where id=:id", soci::use(id), soci::into(location);
  return location.id > 0 ? std::make_shared<SectionLocation>(location) : SectionLocationPtr();
}

std::vector<SectionLocationPtr> SectionLocation::FindAllBySection(const Database& db, int sectionID)
{
  // The statement holds a reference to this buffer and refills it on each fetch, so it is declared
  // first and outlives the statement.
  SectionLocation row;
  soci::statement st = (db.get()->prepare << kSelect + " where library_section_id=? order by created_at",
                        soci::use(sectionID), soci::into(row));
  return Database::GetList(st, row);
}

void SectionLocation::save(const Database& db)
{
  if (id > 0)
  {
    // Binding through std::as_const makes the record input only; for a non-const object SOCI would
    // convert the bound values back into it after the statement.
    updatedAt = Database::Now();
    *db.get() << "update section_locations set library_section_id=:section_locations_library_section_id,"
                 "root_path=:section_locations_root_path,available=:section_locations_available,"
                 "scanned_at=:section_locations_scanned_at,created_at=:section_locations_created_at,"
                 "updated_at=:section_locations_updated_at where id=:section_locations_id",
      soci::use(std::as_const(*this));
    return;
  }

  tm now = Database::Now();
  createdAt = now;
  updatedAt = now;
  *db.get() << "insert into section_locations (library_section_id,root_path,available,scanned_at,created_at,"
               "updated_at) values (:section_locations_library_section_id,:section_locations_root_path,"
               ":section_locations_available,:section_locations_scanned_at,:section_locations_created_at,"
               ":section_locations_updated_at)",
    soci::use(std::as_const(*this));
  // Taken before the flush below, which may use the same session.
  id = static_cast<int>(db.getLastRowID());
  Dir::FlushTimeCache(db, librarySectionId);
}

void SectionLocation::Destroy(const Database& db, int id)
{
  // Loaded up front because the section id is still needed after the row is gone; an unknown id
  // ends here without a transaction.
  SectionLocationPtr location = Find(db, id);
  if (!location)
    return;

  db.runTransaction(__FILE__, __LINE__, [&] {
    // The list of media items is complete before the first one is changed, so no open query runs
    // alongside the removals.
    for (const MediaItemPtr& item : MediaItem::FindAllBySectionLocation(db, id))
      MediaItem::DestroySoftly(db, item->id);
    *db.get() << "delete from section_locations where id=?", soci::use(id);
    Dir::FlushTimeCache(db, location->librarySectionId);
  });
}

void DatabaseRowConversion<SectionLocation>::ReadValues(const soci::values& v, soci::indicator,
                                                        SectionLocation& location)
{
  location.id = ReadInt(v, "section_locations_id", -1);
  location.librarySectionId = ReadInt(v, "section_locations_library_section_id", -1);
  location.rootPath = ReadText(v, "section_locations_root_path");
  location.available = ReadFlag(v, "section_locations_available");
  location.scannedAt = ReadStoredTime(v, "section_locations_scanned_at");
  location.createdAt = ReadStoredTime(v, "section_locations_created_at");
  location.updatedAt = ReadStoredTime(v, "section_locations_updated_at");
}

void DatabaseRowConversion<SectionLocation>::WriteValues(soci::values& v, const SectionLocation& location)
{
  WriteInt(v, "section_locations_id", location.id, location.id <= 0);
  WriteInt(v, "section_locations_library_section_id", location.librarySectionId, location.librarySectionId <= 0);
  WriteText(v, "section_locations_root_path", location.rootPath);
  // The table keeps "not available" as NULL, never as 0.
  WriteInt(v, "section_locations_available", 1, !location.available);
  // Set without an indicator, so none of the three times becomes NULL. The null time goes in as a
  // time, and ReadStoredTime has to undo that.
  v.set("section_locations_scanned_at", static_cast<std::tm>(location.scannedAt));
  v.set("section_locations_created_at", static_cast<std::tm>(location.createdAt));
  v.set("section_locations_updated_at", static_cast<std::tm>(location.updatedAt));
}
