#pragma once
// The bridge between SOCI sessions and SQLite's own handle. SOCI's SQLite header
// pulls sqlite3.h into a namespace of its own, so no file may include both; the
// code that needs the raw handle includes sqlite3.h and this header only.

#include <string>

struct sqlite3;

class SqliteStatementCache;

namespace soci
{
class session;
class statement;
namespace details
{
class statement_backend;
}
} // namespace soci

// Opens the session with SOCI's SQLite backend and a connection text. The
// session keeps its prepared statements for their next use
// (SqliteStatementCache.h): SOCI itself prepares every statement anew.
void OpenSqliteSession(soci::session& sql, const std::string& connectString);
// SOCI's SQLite backend as it comes, for comparisons.
void OpenUncachedSqliteSession(soci::session& sql, const std::string& connectString);
// The session's SQLite handle; null when the session is closed or not SQLite's.
sqlite3* SqliteHandle(soci::session& sql);
// SOCI's SQLite statement backend under a statement (cast it to
// soci::sqlite3_statement_backend where its header is included).
soci::details::statement_backend* SqliteStatementBackend(soci::statement& st);
// The statement cache of a session opened by OpenSqliteSession; null for others.
SqliteStatementCache* SessionStatementCache(soci::session& sql);
