/*
 * Runs one SQLite statement on the connection beneath a SOCI session. The constructor takes the
 * statement from the session's cache or prepares it; callers then bind, step and read columns, and
 * the destructor gives it back or finalizes it. Every SQLite failure it checks for ends in fail,
 * which throws with the statement's text.
 */
#include "Library/Database/SqliteCachedStatement.h"

#include <cstdio>

#include <soci/soci.h>
#include <sqlite3.h>

#include "Library/Database/SqliteSession.h"
#include "Library/Database/SqliteStatementCache.h"

SqliteCachedStatement::SqliteCachedStatement(soci::session& sql, const std::string& text)
  : m_connection(SqliteHandle(sql)), m_cache(SessionStatementCache(sql)), m_text(text)
{
  if (!m_connection)
    throw soci::soci_error("The session is not open: cannot run " + text);
  int result = SQLITE_OK;
  // Taking removes the statement from the cache, so two objects with the same text never share
  // one.
  if (m_cache)
    m_statement = m_cache->take(m_text, result);
  else
    result = sqlite3_prepare_v2(m_connection, m_text.c_str(), static_cast<int>(m_text.size()), &m_statement, nullptr);
  // The statement is tested rather than the result: text that is empty or only a comment prepares
  // without error but yields no statement.
  if (!m_statement)
  {
    m_cache = nullptr;
    fail("cannot be prepared");
  }
}

SqliteCachedStatement::~SqliteCachedStatement()
{
  if (m_cache)
    m_cache->give(m_text, m_statement);
  else
    sqlite3_finalize(m_statement);
}

int SqliteCachedStatement::parameter(const char* name) const
{
  return sqlite3_bind_parameter_index(m_statement, name);
}

// Binding must come before the first step, as SQLite refuses it on a stepped statement that was
// not reset. A parameter of 0 is out of range and throws.
void SqliteCachedStatement::bind(int parameter, int value)
{
  if (sqlite3_bind_int(m_statement, parameter, value) != SQLITE_OK)
    fail("cannot be bound");
}

void SqliteCachedStatement::bind(int parameter, long long value)
{
  if (sqlite3_bind_int64(m_statement, parameter, value) != SQLITE_OK)
    fail("cannot be bound");
}

void SqliteCachedStatement::bind(int parameter, double value)
{
  if (sqlite3_bind_double(m_statement, parameter, value) != SQLITE_OK)
    fail("cannot be bound");
}

void SqliteCachedStatement::bind(int parameter, const std::tm& value)
{
  char text[64];
  const int length = snprintf(text, sizeof(text), "%d-%02d-%02d %02d:%02d:%02d", value.tm_year + 1900,
                              value.tm_mon + 1, value.tm_mday, value.tm_hour, value.tm_min, value.tm_sec);
  // SQLITE_TRANSIENT makes SQLite copy the text at once, since this buffer ends with the call.
  if (sqlite3_bind_text(m_statement, parameter, text, length, SQLITE_TRANSIENT) != SQLITE_OK)
    fail("cannot be bound");
}

void SqliteCachedStatement::bindNull(int parameter)
{
  if (sqlite3_bind_null(m_statement, parameter) != SQLITE_OK)
    fail("cannot be bound");
}

void SqliteCachedStatement::bind(int parameter, const std::string& value)
{
  if (sqlite3_bind_text(m_statement, parameter, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK)
    fail("cannot be bound");
}

bool SqliteCachedStatement::step()
{
  const int result = sqlite3_step(m_statement);
  if (result == SQLITE_ROW)
    return true;
  if (result != SQLITE_DONE)
    fail("failed");
  return false;
}

// The count belongs to the connection, so read it before another write runs there.
int SqliteCachedStatement::changes() const
{
  return sqlite3_changes(m_connection);
}

bool SqliteCachedStatement::isNull(int column) const
{
  return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

// NULL reads as 0 here; ask isNull first where the difference matters.
long long SqliteCachedStatement::int64(int column) const
{
  return sqlite3_column_int64(m_statement, column);
}

bool SqliteCachedStatement::text(int column, std::string& value) const
{
  if (isNull(column))
    return false;
  // The text is fetched before its byte count, because fetching may convert the value and change
  // its length.
  const unsigned char* bytes = sqlite3_column_text(m_statement, column);
  value.assign(bytes ? reinterpret_cast<const char*>(bytes) : "",
               static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)));
  return true;
}

// The message is that of the connection's latest call, so no other SQLite call may come between
// the failure and this.
void SqliteCachedStatement::fail(const char* what) const
{
  throw soci::soci_error("sqlite3 statement " + std::string(what) + ": " + sqlite3_errmsg(m_connection) +
                         " (" + m_text + ")");
}
