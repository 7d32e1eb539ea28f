/*
 * Checks that record types with a DatabaseRowConversion can be bound and loaded directly by SOCI,
 * whichever style of mapping they supply. Small records are given conversions whose readers leave
 * a mark in the loaded text, so a test can tell which reader ran. The fixture creates one table,
 * inserts a record through its writer and selects it back through its reader. Compile-time
 * assertions check which types count as records.
 */
#include "Library/Database/Rows/RecordTypeConversion.h"

#include <gtest/gtest.h>

#include <string>

#include "Library/Database/Database.h"
#include "Library/Database/Rows/DatabaseRow.h"
#include "Library/Database/Rows/DatabaseRowWriter.h"
#include "Library/Database/Rows/RowValues.h"
#include "Library/Database/Rows/SociInput.h"
#include "tests/support/DatabaseSandbox.h"

namespace conversion_test
{
// Mapped through a DatabaseRow and a DatabaseRowWriter, as the media records are.
struct Mapped
{
  int id = -1;
  std::string name;
};
// Mapped on SOCI's values, as the settings records are.
struct Valued
{
  int id = -1;
  std::string name;
};
// Both readers: SOCI's loads take ReadValues.
struct Both
{
  int id = -1;
  std::string readBy;
};
struct Plain
{
};
} // namespace conversion_test

using conversion_test::Both;
using conversion_test::Mapped;
using conversion_test::Plain;
using conversion_test::Valued;

// The specialisations have to stand before the assertions and SOCI calls that use them: C++ does
// not allow one to be declared after its first implicit instantiation.
template <>
struct DatabaseRowConversion<Mapped>
{
  static void Read(const DatabaseRow& row, Mapped& record)
  {
    record.id = row.integer("things_id", -1);
    record.name = "row:" + row.text("things_name");
  }
  static void Write(DatabaseRowWriter& row, const Mapped& record)
  {
    // The last argument is true for the default id -1 and false for the ids 1 and 2 bound in the
    // tests.
    row.integer("things_id", record.id, record.id <= 0);
    row.text("things_name", record.name);
  }
};

template <>
struct DatabaseRowConversion<Valued>
{
  static void ReadValues(const soci::values& v, soci::indicator, Valued& record)
  {
    record.id = RowValues::ReadInt(v, "things_id", -1);
    record.name = "values:" + RowValues::ReadText(v, "things_name");
  }
  static void WriteValues(soci::values& v, const Valued& record)
  {
    RowValues::WriteInt(v, "things_id", record.id, record.id <= 0);
    RowValues::WriteText(v, "things_name", record.name);
  }
};

// Has no writer, so its test inserts the row with plain SQL.
template <>
struct DatabaseRowConversion<Both>
{
  // Leaves id at -1, so a load that came through here would fail both expectations of the last
  // test.
  static void Read(const DatabaseRow&, Both& record) { record.readBy = "Read"; }
  static void ReadValues(const soci::values& v, soci::indicator, Both& record)
  {
    record.id = RowValues::ReadInt(v, "things_id", -1);
    record.readBy = "ReadValues";
  }
};

static_assert(IsDatabaseRecord<Mapped>::value && IsDatabaseRecord<Valued>::value && IsDatabaseRecord<Both>::value,
              "a type with a row conversion is a record");
static_assert(!IsDatabaseRecord<Plain>::value && !IsDatabaseRecord<int>::value && !IsDatabaseRecord<std::string>::value,
              "SOCI's own conversions stay SOCI's");

namespace
{
template <class T>
T Named(int id, const std::string& name)
{
  T record;
  record.id = id;
  record.name = name;
  return record;
}

class RecordTypeConversionTest : public ::testing::Test
{
protected:
  void SetUp() override { *db.get() << "create table things (id integer primary key, name text)"; }

  // Inserts the record through SOCI's binding of it, then loads the row back
  // through SOCI's loading of it.
  template <class T>
  T roundTrip(const T& record, int id)
  {
    *db.get() << "insert into things (id, name) values (:things_id, :things_name)", soci::use(AsInput(record));
    // Starts with id -1 and an empty name, so the values a test expects can only come from the
    // load. The select's aliases must match the column names the readers ask for.
    T loaded;
    *db.get() << "select id as things_id, name as things_name from things where id=:id", soci::use(id),
      soci::into(loaded);
    return loaded;
  }

  // Declared before db, so it is built first and destroyed last.
  zarn_test::DatabaseSandbox sandbox;
  Database db;
};
} // namespace

TEST_F(RecordTypeConversionTest, EachKindOfRowMappingBindsAndLoadsThroughSoci)
{
  const Mapped mapped = roundTrip(Named<Mapped>(1, "first"), 1);
  EXPECT_EQ(1, mapped.id);
  EXPECT_EQ("row:first", mapped.name);

  const Valued valued = roundTrip(Named<Valued>(2, "second"), 2);
  EXPECT_EQ(2, valued.id);
  EXPECT_EQ("values:second", valued.name);

  // Reads the table without a record type: the stored names carry neither "row:" nor "values:", as
  // these are added on loading.
  std::string stored;
  *db.get() << "select group_concat(id || '=' || name, ',') from things", soci::into(stored);
  EXPECT_EQ("1=first,2=second", stored);
}

TEST_F(RecordTypeConversionTest, SocisLoadRunsReadValuesWhereARecordHasBoth)
{
  *db.get() << "insert into things (id, name) values (3, 'x')";
  Both loaded;
  *db.get() << "select id as things_id, name as things_name from things", soci::into(loaded);
  EXPECT_EQ(3, loaded.id);
  EXPECT_EQ("ReadValues", loaded.readBy);
}
