/*
 * Keeps idle prepared statements for reuse by their SQL text. take hands one over and forgets it,
 * so the caller owns it until give resets it and puts it at the front; beyond the capacity,
 * statements are finalized from the back.
 */
#include "Library/Database/SqliteStatementCache.h"

#include <cctype>

#include <sqlite3.h>

namespace
{
bool OnlySpaceOrSemicolons(const char* text)
{
  for (; text && *text; ++text)
    if (!std::isspace(static_cast<unsigned char>(*text)) && *text != ';')
      return false;
  return true;
}
} // namespace

SqliteStatementCache::SqliteStatementCache(sqlite3* connection, std::size_t capacity)
  : m_connection(connection), m_capacity(capacity)
{
}

SqliteStatementCache::~SqliteStatementCache()
{
  for (Idle& idle : m_idle)
    sqlite3_finalize(idle.statement);
}

sqlite3_stmt* SqliteStatementCache::take(const std::string& sql, int& result)
{
  auto found = m_index.find(std::string_view(sql));
  if (found != m_index.end())
  {
    IdleList::iterator entry = found->second;
    sqlite3_stmt* statement = entry->statement;
    // The index goes first: its key is a view of the text held in the list entry.
    m_index.erase(found);
    m_idle.erase(entry);
    ++m_hits;
    result = SQLITE_OK;
    return statement;
  }

  ++m_misses;
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  result = sqlite3_prepare_v3(m_connection, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                              &statement, &tail);
  // SQLite compiles just the first statement of a text, so "SELECT 1; SELECT 2" is refused while
  // "SELECT 1;" is kept.
  if (result != SQLITE_OK || !statement || !OnlySpaceOrSemicolons(tail))
  {
    sqlite3_finalize(statement);
    if (result == SQLITE_OK)
      result = SQLITE_MISUSE;
    return nullptr;
  }
  return statement;
}

void SqliteStatementCache::give(const std::string& sql, sqlite3_stmt* statement)
{
  if (!statement)
    return;
  // The error of the last step was reported to whoever ran it.
  sqlite3_reset(statement);
  // A reset keeps the bound values, which would otherwise reach the next user.
  sqlite3_clear_bindings(statement);
  if (m_capacity == 0)
  {
    sqlite3_finalize(statement);
    return;
  }
  m_idle.push_front(Idle{sql, statement});
  // The key views the entry's own copy of the text, not the caller's string, which may end sooner.
  m_index.emplace(std::string_view(m_idle.front().sql), m_idle.begin());
  while (m_idle.size() > m_capacity)
    evictOldest();
}

void SqliteStatementCache::evictOldest()
{
  IdleList::iterator oldest = std::prev(m_idle.end());
  // The same text can be idle more than once, so the entry itself is looked for.
  auto range = m_index.equal_range(std::string_view(oldest->sql));
  for (auto it = range.first; it != range.second; ++it)
  {
    if (it->second == oldest)
    {
      m_index.erase(it);
      break;
    }
  }
  sqlite3_finalize(oldest->statement);
  m_idle.erase(oldest);
}
