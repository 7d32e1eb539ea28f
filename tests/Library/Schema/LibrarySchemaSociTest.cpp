// The template's declared types as SOCI sees them. SOCI's SQLite backend types
// every result column by its declared type, and the row loaders read each
// column with exactly that C++ type: a declared type that SOCI maps elsewhere
// makes every load of the table throw.

#include <gtest/gtest.h>

// SOCI's SQLite header includes sqlite3.h inside namespace sqlite_api.
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <ctime>
#include <map>
#include <string>

#include <boost/filesystem.hpp>

#include "SQLite-Extensions/SQLiteExtensions.h"
#include "tests/Library/Schema/LibrarySchemaTables.h"
#include "tests/support/TestSupport.h"

using namespace zarn_schema_test;

TEST(LibraryTemplateSociTest, SociReadsEachColumnAsItsKind)
{
  zarn_test::TempDir dir;
  const std::string path = dir.file("library.db");
  boost::filesystem::copy_file(kTemplatePath, path);

  // SOCI 4 takes the file name unquoted.
  soci::session sql(soci::sqlite3, "db=" + path);
  auto* backend = static_cast<soci::sqlite3_session_backend*>(sql.get_backend());
  // The same connection under the name our extensions are declared with.
  ASSERT_EQ(0, RegisterSQLiteExtensions(reinterpret_cast<::sqlite3*>(backend->conn_)));

  const std::map<Kind, std::string> samples = {
    {INT, "7"}, {INT64, "1099511627776"}, {REAL, "1.5"}, {TIME, "'2015-06-01 12:30:45'"}, {TEXT, "'x'"}};
  const std::map<Kind, soci::data_type> sociTypes = {{INT, soci::dt_integer}, {INT64, soci::dt_long_long},
                                                     {REAL, soci::dt_double}, {TIME, soci::dt_date},
                                                     {TEXT, soci::dt_string}};

  for (const auto& table : ExpectedTables())
  {
    if (std::string(table.name) == "stream_types" || std::string(table.name) == "schema_migrations")
      continue; // they hold their rows already
    std::string names, values;
    for (const auto& column : table.columns)
    {
      if (std::string(column.name) == "id")
        continue;
      names += (names.empty() ? "" : ",") + Quoted(column.name);
      values += (values.empty() ? "" : ",") + samples.at(column.kind);
    }
    sql << "insert into " + std::string(table.name) + " (" + names + ") values (" + values + ")";
  }

  for (const auto& table : ExpectedTables())
  {
    SCOPED_TRACE(table.name);
    soci::row row;
    sql << "select * from " << table.name << " limit 1", soci::into(row);
    ASSERT_TRUE(sql.got_data());
    for (const auto& column : table.columns)
      EXPECT_EQ(sociTypes.at(column.kind), row.get_properties(column.name).get_data_type()) << column.name;
  }

  // The values come back whole in their C++ types.
  soci::row row;
  sql << "select size, created_at, display_aspect_ratio, width from media_items", soci::into(row);
  EXPECT_EQ(1099511627776LL, row.get<long long>("size"));
  std::tm createdAt = row.get<std::tm>("created_at");
  EXPECT_EQ(115, createdAt.tm_year);
  EXPECT_EQ(5, createdAt.tm_mon);
  EXPECT_EQ(1, createdAt.tm_mday);
  EXPECT_EQ(45, createdAt.tm_sec);
  EXPECT_DOUBLE_EQ(1.5, row.get<double>("display_aspect_ratio"));
  EXPECT_EQ(7, row.get<int>("width"));
}
