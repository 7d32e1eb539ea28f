/*
 * Registers both extensions on one connection; the second is attempted even when the first fails,
 * and the first failure wins.
 */
#include "SQLite-Extensions/SQLiteExtensions.h"

#include <sqlite3.h>

#include "SQLite-Extensions/Levenshtein.h"
#include "SQLite-Extensions/Spellfix.h"

int RegisterSQLiteExtensions(sqlite3* db)
{
  const int spellfix = sqlite3_spellfix_init(db, nullptr, nullptr);
  const int levenshtein = sqlite3_levenshtein_init(db, nullptr, nullptr);
  return spellfix != SQLITE_OK ? spellfix : levenshtein;
}
