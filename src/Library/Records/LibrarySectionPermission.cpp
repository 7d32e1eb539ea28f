/*
 * Moves a permission between the record and its table row. save chooses insert or update by the
 * id, and SOCI calls WriteValues to fill the statement's named placeholders. ReadValues does the
 * reverse for a select, looking up each value under a column alias spelled like the placeholder.
 */
#include "Library/Records/LibrarySectionPermission.h"

#include <utility>

#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Database/Rows/RowValues.h"

using namespace RowValues;

void LibrarySectionPermission::save(const Database& db)
{
  // Both statements bind the record as const, which SOCI treats as input, so nothing is written
  // back into it.
  if (id <= 0)
  {
    *db.get() << "insert into library_section_permissions (library_section_id,account_id,permission) values "
                 "(:library_section_permissions_library_section_id,:library_section_permissions_account_id,"
                 ":library_section_permissions_permission)",
      soci::use(std::as_const(*this));
    // Read straight after the insert, before another insert on this connection replaces the last
    // row id.
    id = static_cast<int>(db.getLastRowID());
    return;
  }
  *db.get() << "update library_section_permissions set "
               "library_section_id=:library_section_permissions_library_section_id,"
               "account_id=:library_section_permissions_account_id,"
               "permission=:library_section_permissions_permission where id=:library_section_permissions_id",
    soci::use(std::as_const(*this));
}

void DatabaseRowConversion<LibrarySectionPermission>::ReadValues(const soci::values& v, soci::indicator,
                                                                 LibrarySectionPermission& p)
{
  p.id = ReadInt(v, "library_section_permissions_id", -1);
  p.librarySectionId = ReadInt(v, "library_section_permissions_library_section_id", -1);
  p.accountId = ReadInt(v, "library_section_permissions_account_id", -1);
  p.permission = ReadInt(v, "library_section_permissions_permission", -1);
}

void DatabaseRowConversion<LibrarySectionPermission>::WriteValues(soci::values& v, const LibrarySectionPermission& p)
{
  // The last argument marks the value as NULL: a permission of 3 is bound as 3, one of 0 as NULL.
  WriteInt(v, "library_section_permissions_id", p.id, p.id <= 0);
  WriteInt(v, "library_section_permissions_library_section_id", p.librarySectionId, p.librarySectionId <= 0);
  WriteInt(v, "library_section_permissions_account_id", p.accountId, p.accountId <= 0);
  WriteInt(v, "library_section_permissions_permission", p.permission, p.permission <= 0);
}
