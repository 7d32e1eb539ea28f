#pragma once
// A private library database made from the program's own template (every
// table as the schema has it), a handle on it, and helpers the media record
// tests share: raw SQL, single values, and a count of the statements that
// reach SQLite or of the rows they hand back.

#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Database/Rows/DatabaseRowWriter.h"
#include "Library/Database/SqliteCachedStatement.h"
#include "Library/Database/SqliteSession.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/TestSupport.h"

namespace zarn_test
{
// Every field of a loaded time, for tests that compare two loads of one row.
inline std::string DescribeLoadedTime(const tm& t)
{
  return std::to_string(t.tm_year) + "-" + std::to_string(t.tm_mon) + "-" + std::to_string(t.tm_mday) + " " +
         std::to_string(t.tm_hour) + ":" + std::to_string(t.tm_min) + ":" + std::to_string(t.tm_sec) + "/" +
         std::to_string(t.tm_isdst) + "/" + std::to_string(t.tm_wday) + "/" + std::to_string(t.tm_yday);
}

// Quotes every named placeholder (prefix + column), bound once through SOCI
// and once directly from the record's row conversion: SQLite must get the
// same values, of the same types, both ways.
template <class T>
void ExpectTheSameBindingBothWays(const Database& db, const T& record, const std::string& prefix,
                                  const std::vector<std::string>& columns)
{
  std::string sql = "select ";
  for (std::size_t k = 0; k < columns.size(); ++k)
    sql += (k ? ", " : "") + std::string("quote(:") + prefix + columns[k] + ")";
  soci::row viaSoci;
  *db.get() << sql, soci::use(record), soci::into(viaSoci);
  SqliteCachedStatement direct(*db.get(), sql);
  DatabaseRowWriter::Bind(direct, record);
  ASSERT_TRUE(direct.step());
  for (std::size_t k = 0; k < columns.size(); ++k)
  {
    std::string text;
    direct.text(static_cast<int>(k), text);
    EXPECT_EQ(viaSoci.get<std::string>(k), text) << prefix << columns[k];
  }
}

// Counts the statements SQLite starts on one session while it lives
// (statements run by triggers are not counted), or the rows its statements
// hand back.
class StatementCounter
{
public:
  enum Counted
  {
    Statements = SQLITE_TRACE_STMT,
    Rows = SQLITE_TRACE_ROW
  };
  explicit StatementCounter(const Database& db, Counted counted = Statements) : m_handle(SqliteHandle(*db.get()))
  {
    sqlite3_trace_v2(m_handle, counted, &StatementCounter::OnTrace, this);
  }
  ~StatementCounter() { sqlite3_trace_v2(m_handle, 0, nullptr, nullptr); }
  StatementCounter(const StatementCounter&) = delete;
  StatementCounter& operator=(const StatementCounter&) = delete;

  int count() const { return m_count; }

private:
  static int OnTrace(unsigned type, void* context, void*, void* text)
  {
    if (type == SQLITE_TRACE_ROW || strncmp(static_cast<const char*>(text), "--", 2) != 0)
      ++static_cast<StatementCounter*>(context)->m_count;
    return 0;
  }

  sqlite3* m_handle;
  int m_count = 0;
};

// A sandbox whose template is the library template built from the schema.
class LibraryTemplateSandbox : public DatabaseSandbox
{
public:
  LibraryTemplateSandbox() : DatabaseSandbox("")
  {
    boost::filesystem::copy_file(std::string(ZARN_BINARY_DIR) + "/Resources/com.rizoriv.plugins.library.db",
                                 templatePath());
  }
};

class MediaLibraryTest : public ::testing::Test
{
protected:
  void run(const std::string& sql) { *db.get() << sql; }

  // The first column of the first row as text; "NULL" for a NULL value and
  // "none" when no row came.
  std::string value(const std::string& sql)
  {
    std::string text = "none";
    soci::indicator ind = soci::i_ok;
    soci::rowset<soci::row> rows = db.get()->prepare << sql;
    for (const soci::row& row : rows)
    {
      ind = row.get_indicator(0);
      if (ind == soci::i_null)
        return "NULL";
      switch (row.get_properties(0).get_data_type())
      {
      case soci::dt_string: return row.get<std::string>(0);
      case soci::dt_double: return std::to_string(row.get<double>(0));
      case soci::dt_integer: return std::to_string(row.get<int>(0));
      case soci::dt_long_long: return std::to_string(row.get<long long>(0));
      case soci::dt_date:
      {
        std::tm t = row.get<std::tm>(0);
        char buffer[32];
        strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S", &t);
        return buffer;
      }
      default: return "?";
      }
    }
    return text;
  }

  int count(const std::string& table) { return std::stoi(value("select count(*) from " + table)); }

  LibraryTemplateSandbox sandbox;
  Database db;
};
} // namespace zarn_test
