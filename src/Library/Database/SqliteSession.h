#pragma once
// The bridge between SOCI sessions and SQLite's own handle. SOCI's SQLite header
// pulls sqlite3.h into a namespace of its own, so no file may include both; the
// code that needs the raw handle includes sqlite3.h and this header only.

#include <string>

struct sqlite3;

namespace soci
{
class session;
}

// Opens the session with SOCI's SQLite backend and a connection text.
void OpenSqliteSession(soci::session& sql, const std::string& connectString);
// The session's SQLite handle; null when the session is closed or not SQLite's.
sqlite3* SqliteHandle(soci::session& sql);
