#pragma once
// Registration of the program's SQLite extensions on one connection.

struct sqlite3;

// Calls sqlite3_spellfix_init and then sqlite3_levenshtein_init on db, as
// every library database session needs. Returns the first non-zero SQLite
// result of the two (0 when both succeed); registering twice is harmless.
int RegisterSQLiteExtensions(sqlite3* db);
