#pragma once
// A raw SQLite connection for extension tests, with the program's extensions
// registered and results rendered as text ("NULL" for SQL NULL).

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "SQLite-Extensions/SQLiteExtensions.h"

namespace zarn_test
{
class SqlTestDatabase
{
public:
  explicit SqlTestDatabase(const std::string& path = ":memory:", bool registerExtensions = true)
  {
    if (sqlite3_open(path.c_str(), &m_db) != SQLITE_OK)
    {
      std::string reason = sqlite3_errmsg(m_db);
      sqlite3_close(m_db);
      throw std::runtime_error("cannot open " + path + ": " + reason);
    }
    if (registerExtensions)
      RegisterSQLiteExtensions(m_db);
  }
  ~SqlTestDatabase() { sqlite3_close_v2(m_db); }
  SqlTestDatabase(const SqlTestDatabase&) = delete;
  SqlTestDatabase& operator=(const SqlTestDatabase&) = delete;

  sqlite3* handle() const { return m_db; }

  // Runs SQL; returns the SQLite result code and keeps the message.
  int tryExec(const std::string& sql)
  {
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error);
    m_lastError = error ? error : "";
    sqlite3_free(error);
    return rc;
  }

  void exec(const std::string& sql)
  {
    if (tryExec(sql) != SQLITE_OK)
      throw std::runtime_error(sql + ": " + m_lastError);
  }

  const std::string& lastError() const { return m_lastError; }

  // Every row of one statement; values are bound in order as text or integers.
  std::vector<std::vector<std::string>> rows(const std::string& sql)
  {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    {
      std::string reason = sqlite3_errmsg(m_db);
      sqlite3_finalize(stmt);
      throw std::runtime_error(sql + ": " + reason);
    }
    std::vector<std::vector<std::string>> result;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
    {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i)
      {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        row.push_back(text ? std::string(text, sqlite3_column_bytes(stmt, i)) : "NULL");
      }
      result.push_back(std::move(row));
    }
    std::string reason = sqlite3_errmsg(m_db);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
      throw std::runtime_error(sql + ": " + reason);
    return result;
  }

  // The first column of every row.
  std::vector<std::string> column(const std::string& sql)
  {
    std::vector<std::string> values;
    for (auto& row : rows(sql))
      values.push_back(row.at(0));
    return values;
  }

  // The first column of the only row.
  std::string scalar(const std::string& sql)
  {
    auto values = column(sql);
    if (values.size() != 1)
      throw std::runtime_error(sql + ": expected one row, got " + std::to_string(values.size()));
    return values[0];
  }

private:
  sqlite3* m_db = nullptr;
  std::string m_lastError;
};
} // namespace zarn_test
