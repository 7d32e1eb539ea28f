#pragma once
// One row of library_section_permissions: a permission number an account
// holds on a library section. The library only stores these rows for the
// server; nothing here reads their meaning. No lock: save runs inside the
// caller's transaction.

#include <soci/type-conversion-traits.h>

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

namespace soci
{
class values;

template <>
struct type_conversion<LibrarySectionPermission>
{
  typedef values base_type;
  static void from_base(const values& v, indicator ind, LibrarySectionPermission& permission);
  static void to_base(const LibrarySectionPermission& permission, values& v, indicator& ind);
};
} // namespace soci
