#pragma once
// A statement of a session that a load steps itself, taken from the session's
// statement cache and given back (reset, unbound) when the object ends. A
// load of one row through SOCI describes every column, builds a row object
// and converts it by name: for an item of 44 columns that was twenty times
// SQLite's own work. On a session without a cache the statement is prepared
// here and finalized at the end.
//
// One thread uses it, on the session that thread holds.

#include <ctime>
#include <string>

struct sqlite3;
struct sqlite3_stmt;
class SqliteStatementCache;

namespace soci
{
class session;
}

class SqliteCachedStatement
{
public:
  // Throws soci::soci_error with SQLite's message when the text cannot be prepared.
  SqliteCachedStatement(soci::session& sql, const std::string& text);
  ~SqliteCachedStatement();
  SqliteCachedStatement(const SqliteCachedStatement&) = delete;
  SqliteCachedStatement& operator=(const SqliteCachedStatement&) = delete;

  sqlite3_stmt* get() const { return m_statement; }
  // The position of a named parameter (":name"), 0 when the text has none.
  int parameter(const char* name) const;
  // Binds a value to the parameter (1 is the first), as SOCI binds one of
  // its type: a time as the text "Y-MM-DD HH:MM:SS" SOCI writes. Throws
  // soci::soci_error.
  void bind(int parameter, int value);
  void bind(int parameter, long long value);
  void bind(int parameter, double value);
  void bind(int parameter, const std::string& value);
  void bind(int parameter, const std::tm& value);
  void bindNull(int parameter);
  // Steps to the next row: false at the end; throws soci::soci_error.
  bool step();
  // The rows the last insert, update or delete of the session changed
  // (not counting those of triggers).
  int changes() const;

  // Columns of the current row (0 is the first).
  bool isNull(int column) const;
  long long int64(int column) const;
  // The column's text; false, and value untouched, when it is NULL.
  bool text(int column, std::string& value) const;

private:
  [[noreturn]] void fail(const char* what) const;

  sqlite3* m_connection = nullptr;
  SqliteStatementCache* m_cache = nullptr;
  std::string m_text;
  sqlite3_stmt* m_statement = nullptr;
};
