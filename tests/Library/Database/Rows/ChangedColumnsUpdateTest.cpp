#include "Library/Database/Rows/ChangedColumnsUpdate.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <soci/soci.h>

#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/DatabaseConfigScope.h"
#include "Library/Database/Database.h"
#include "tests/support/DatabaseSandbox.h"

namespace
{
// Columns of every affinity the library's tables use, an index on each, and
// a case-blind column like the sort titles.
const char* const kSchema = "CREATE TABLE r (id integer PRIMARY KEY, n integer, f float, v varchar(255), "
                            "s varchar(255) COLLATE NOCASE, d datetime, t text);"
                            "CREATE INDEX r_n ON r (n); CREATE INDEX r_s ON r (s); CREATE INDEX r_d ON r (d);";

const std::vector<std::string> kColumns = {"n", "f", "v", "s", "d", "t"};

class ChangedColumnsUpdateTest : public ::testing::Test
{
protected:
  ChangedColumnsUpdateTest()
  {
    Database::EnableTestMode();
    zarn_test::MakeSqliteFile(sandbox.dir().file("tmp/cc.db"), kSchema);
    config = std::make_unique<DatabaseConfig>(2, "cc.db", "", false, "/cc", "cc");
    scope = std::make_unique<DatabaseConfigScope>(*config);
  }

  // Every column of a row as SQLite holds it: its type and its exact value.
  std::string stored(const Database& db, int id)
  {
    std::string text;
    *db.get() << "select typeof(n)||':'||quote(n)||' '||typeof(f)||':'||quote(f)||' '||typeof(v)||':'||quote(v)||' '"
                 "||typeof(s)||':'||quote(s)||' '||typeof(d)||':'||quote(d)||' '||typeof(t)||':'||quote(t) "
                 "from r where id=:id",
      soci::use(id), soci::into(text);
    return text;
  }

  zarn_test::DatabaseSandbox sandbox;
  std::unique_ptr<DatabaseConfig> config;
  std::unique_ptr<DatabaseConfigScope> scope;
};

struct Case
{
  const char* what;
  const char* column;
  const char* storedSql; // the value the row holds, as SQL
  soci::indicator boundNull;
  // The bound value: one of these, by the column's C++ type in the records.
  long long integer;
  double real;
  const char* text;
  int kind; // 0 integer, 1 real, 2 text
  bool differs;
};

const Case kCases[] = {
  {"the same integer", "n", "5", soci::i_ok, 5, 0, "", 0, false},
  {"another integer", "n", "5", soci::i_ok, 6, 0, "", 0, true},
  {"digits bound as text into an integer column", "n", "5", soci::i_ok, 0, 0, "5", 2, false},
  {"an integer where the row holds NULL", "n", "NULL", soci::i_ok, 0, 0, "", 0, true},
  {"NULL where the row holds NULL", "n", "NULL", soci::i_null, 0, 0, "", 0, false},
  {"NULL where the row holds a value", "n", "0", soci::i_null, 0, 0, "", 0, true},
  {"a whole real bound as an integer", "f", "7.0", soci::i_ok, 7, 0, "", 0, false},
  {"another real", "f", "7.0", soci::i_ok, 0, 7.25, "", 1, true},
  {"the same text", "v", "'Lens 50mm'", soci::i_ok, 0, 0, "Lens 50mm", 2, false},
  {"text that differs in case only", "v", "'apple'", soci::i_ok, 0, 0, "Apple", 2, true},
  {"case only, in a case-blind column", "s", "'apple'", soci::i_ok, 0, 0, "Apple", 2, true},
  {"trailing blank in a case-blind column", "s", "'apple'", soci::i_ok, 0, 0, "apple ", 2, true},
  {"a number bound into a text column as text", "t", "'12'", soci::i_ok, 12, 0, "", 0, false},
  {"the same date", "d", "'2026-12-13 01:02:03'", soci::i_ok, 0, 0, "2026-12-13 01:02:03", 2, false},
  {"another second", "d", "'2026-12-13 01:02:03'", soci::i_ok, 0, 0, "2026-12-13 01:02:04", 2, true},
  {"an empty text where the row holds NULL", "t", "NULL", soci::i_ok, 0, 0, "", 2, true},
};

// SOCI's first set of a plain value marks it present whatever indicator it is
// given; a second set gives it the indicator.
template <typename T>
void Set(soci::values& v, const std::string& name, const T& value, soci::indicator ind)
{
  v.set(name, value);
  if (ind != soci::i_ok)
    v.set(name, value, ind);
}

// Filled in place: a copied soci::values shares, and then frees, its values.
void Bind(soci::values& v, const Case& c, int id)
{
  v.set("r_id", id);
  for (const std::string& column : kColumns)
  {
    const std::string name = "r_" + column;
    if (column != c.column)
    {
      // The other columns as the row holds them (all NULL).
      Set(v, name, 0, soci::i_null);
      continue;
    }
    if (c.kind == 0)
      Set(v, name, c.integer, c.boundNull);
    else if (c.kind == 1)
      Set(v, name, c.real, c.boundNull);
    else
      Set(v, name, std::string(c.text), c.boundNull);
  }
}
} // namespace

TEST_F(ChangedColumnsUpdateTest, OnlyDifferingColumnsAreNamedAndTheRowEndsAsAWholeUpdateLeavesIt)
{
  const ChangedColumnsUpdate update("r", kColumns, "r_");
  std::string whole = "update r set ";
  for (std::size_t k = 0; k < kColumns.size(); ++k)
    whole += (k ? "," : "") + kColumns[k] + "=:r_" + kColumns[k];
  whole += " where id=:r_id";

  Database db;
  int id = 0;
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    // Two rows alike: one gets the whole-row update, one the narrowed one.
    const int a = ++id, b = ++id;
    for (int row : {a, b})
      *db.get() << "insert into r (id, " << c.column << ") values (" << row << ", " << c.storedSql << ")";

    // A fresh set of values for every statement: SOCI keeps what it bound.
    auto bound = [&](int row) {
      auto v = std::make_unique<soci::values>();
      Bind(*v, c, row);
      return v;
    };
    auto wholeValues = bound(a);
    *db.get() << whole, soci::use(*wholeValues);

    long long changed = -1;
    auto probeValues = bound(b);
    *db.get() << update.probeQuery(), soci::use(*probeValues), soci::into(changed);
    const std::vector<std::string> named = update.columnsOf(static_cast<uint64_t>(changed));
    EXPECT_EQ(c.differs ? std::vector<std::string>{c.column} : std::vector<std::string>{}, named);
    auto updateValues = bound(b);
    if (changed != 0)
      *db.get() << update.updateStatement(static_cast<uint64_t>(changed)), soci::use(*updateValues);

    EXPECT_EQ(stored(db, a), stored(db, b));
  }
}

TEST_F(ChangedColumnsUpdateTest, ARowThatIsNotThereGivesNoAnswerAndAnEmptyMaskNoStatement)
{
  const ChangedColumnsUpdate update("r", kColumns, "r_");
  Database db;
  long long changed = -1;
  soci::values bound;
  Bind(bound, kCases[0], 99);
  *db.get() << update.probeQuery(), soci::use(bound), soci::into(changed);
  EXPECT_FALSE(db.get()->got_data());
  EXPECT_THROW(update.updateStatement(0), std::invalid_argument);
  EXPECT_EQ("update \"r\" set \"v\"=:r_v,\"d\"=:r_d where id=:r_id", update.updateStatement(0b10100));
}

TEST_F(ChangedColumnsUpdateTest, ColumnCountsOutsideOneToSixtyThreeAreRefused)
{
  EXPECT_THROW(ChangedColumnsUpdate("r", {}, "r_"), std::invalid_argument);
  EXPECT_THROW(ChangedColumnsUpdate("r", std::vector<std::string>(64, "n"), "r_"), std::invalid_argument);
  EXPECT_NO_THROW(ChangedColumnsUpdate("r", std::vector<std::string>(63, "n"), "r_"));
}
