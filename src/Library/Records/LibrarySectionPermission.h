#pragma once
// One row of library_section_permissions: a permission number an account
// holds on a library section. The library only stores these rows for the
// server; nothing here reads their meaning. No lock: save runs inside the
// caller's transaction.

#include "Library/Database/Rows/RecordTypeConversion.h"

class Database;

class LibrarySectionPermission
{
public:
  // Inserts the row (id 0 or less; id becomes the new row id) or updates it.
  // A field of 0 or less is stored as NULL and reads back as -1.
  void save(const Database& db);

  int id = 0;
  int librarySectionId = -1;
  int accountId = -1;
  int permission = -1;
};

template <>
struct DatabaseRowConversion<LibrarySectionPermission>
{
  static void ReadValues(const soci::values& v, soci::indicator ind, LibrarySectionPermission& record);
  static void WriteValues(soci::values& v, const LibrarySectionPermission& record);
};
