#include "Library/Database/SqliteSession.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

void OpenSqliteSession(soci::session& sql, const std::string& connectString)
{
  sql.open(soci::sqlite3, connectString);
}

sqlite3* SqliteHandle(soci::session& sql)
{
  // The backend library exports no type information, so the name tells.
  soci::details::session_backend* generic = sql.get_backend();
  if (!generic || generic->get_backend_name() != "sqlite3")
    return nullptr;
  auto* backend = static_cast<soci::sqlite3_session_backend*>(generic);
  return reinterpret_cast<::sqlite3*>(backend->conn_);
}
