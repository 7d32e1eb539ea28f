#pragma once
// Prepared statements of one SQLite connection kept for their next use, keyed
// by their SQL text. Parsing and planning a statement cost more than running
// most of the library's statements once, and a scan runs the same few dozen
// statements for every file; a statement that goes back to the cache is reset
// (so it holds no read snapshot and no lock) and its bindings are cleared, so
// taking it again is the same as preparing it anew.
//
// Threads: one connection is used by one thread at a time, and so is its
// cache; it takes no lock. Bounded: past `capacity` idle statements the one
// used least recently is finalized (statements built with literal values in
// their text come and go without growing the cache).
//
// The cache must be emptied (destroyed) before its connection is closed:
// SQLite refuses to close a connection with live statements.

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

class SqliteStatementCache
{
public:
  // A scan runs a few dozen statements per file; every session of the pool
  // (twenty of them) keeps its own, so the bound is also what they cost in
  // memory at most.
  static constexpr std::size_t kDefaultCapacity = 48;

  explicit SqliteStatementCache(sqlite3* connection, std::size_t capacity = kDefaultCapacity);
  ~SqliteStatementCache();
  SqliteStatementCache(const SqliteStatementCache&) = delete;
  SqliteStatementCache& operator=(const SqliteStatementCache&) = delete;

  // An idle statement of exactly this text, or a new one. Null when SQLite
  // cannot prepare the text (or it holds more than one statement, whose rest a
  // cached statement would lose); `result` is then SQLite's code.
  sqlite3_stmt* take(const std::string& sql, int& result);
  // Gives back a statement taken for this text: reset, unbound and kept.
  void give(const std::string& sql, sqlite3_stmt* statement);

  std::size_t idleCount() const { return m_idle.size(); }
  std::size_t hits() const { return m_hits; }
  std::size_t misses() const { return m_misses; }

private:
  struct Idle
  {
    std::string sql;
    sqlite3_stmt* statement;
  };
  typedef std::list<Idle> IdleList;

  void evictOldest();

  sqlite3* m_connection;
  std::size_t m_capacity;
  // Most recently given back first; the index points into it by text.
  IdleList m_idle;
  std::unordered_multimap<std::string_view, IdleList::iterator> m_index;
  std::size_t m_hits = 0;
  std::size_t m_misses = 0;
};
