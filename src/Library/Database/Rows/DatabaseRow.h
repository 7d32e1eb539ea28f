#pragma once
// A row of a load, as seen by the row conversions that read it through nothing
// else. It stands either for SOCI's row object or, on the direct load, for the
// SQLite statement that the loader steps itself, which spares SOCI's copy of
// every column of every row into its row object.
//
// A record type takes part by specialising DatabaseRowConversion with
//   static void Read(const DatabaseRow& row, T& record);
// and the ordinary GetList runs the same conversion through SOCI
// (Rows/RecordTypeConversion.h). Since such a
// conversion sees no SOCI row object, it cannot read a stale one on the direct
// load; only types with such a conversion (and children with one too) compile
// into DatabaseRow::GetList.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "Library/Database/DatabaseLoaders.h"
#include "Library/Database/ProcessCpuTimer.h"
#include "Library/Database/Rows/RecordTypeConversion.h"

// SOCI's SQLite backend declares SQLite's API in this namespace.
namespace sqlite_api
{
struct sqlite3_stmt;
}

class SqliteCachedStatement;

class DatabaseRow
{
public:
  explicit DatabaseRow(const soci::values& values) : m_values(&values) {}

  // An id column: -1 when absent or NULL.
  int id(const char* column) const;
  // Whether the row has the column at all, NULL or not.
  bool has(const char* column) const;
  // Absent or NULL.
  bool isNull(const char* column) const;
  int integer(const char* column, int nullValue) const;
  int64_t integer64(const char* column, int64_t nullValue) const;
  double real(const char* column, double nullValue) const;
  // Absent or NULL gives the empty text.
  std::string text(const char* column) const;
  // Absent, NULL or a text that is no time gives the null time.
  tm time(const char* column) const;

  // The first step of a record's conversion: when the row's id differs from
  // the record's, the record is reset to an empty one and true is returned for
  // the caller to fill its fields.
  template <class T>
  bool begin(const char* idColumn, T& record) const
  {
    int rowId = id(idColumn);
    if (rowId == record.id)
      return false;
    DatabaseLoaderDetail::ResetRecord(record);
    record.id = rowId;
    return true;
  }

  // Consecutive rows of one child id fill one child.
  template <class T>
  void children(const char* idColumn, std::vector<std::shared_ptr<T>>& childList) const
  {
    int childId = id(idColumn);
    if (childId == -1)
      return;
    if (childList.empty() || childList.back()->id != childId)
      childList.push_back(DatabaseRecord<T>::MakeEmpty());
    DatabaseRowConversion<T>::Read(*this, *childList.back());
  }

  template <class T>
  void belongsTo(const char* idColumn, std::shared_ptr<T>& child) const
  {
    std::vector<std::shared_ptr<T>> found;
    children(idColumn, found);
    if (!found.empty())
      child = found.front();
  }

  // The direct load: the same records as Database::GetList, the statement
  // stepped here. The statement is prepared with soci::into(obj) as for
  // GetList; it is used up afterwards (execute it again to reuse it).
  template <class T>
  static void GetList(soci::statement& st, std::vector<std::shared_ptr<T>>& ret, T& obj);
  template <class T>
  static std::vector<std::shared_ptr<T>> GetList(soci::statement& st, T& obj)
  {
    std::vector<std::shared_ptr<T>> ret;
    GetList(st, ret, obj);
    return ret;
  }

  // The same records again, from a statement of the session's cache that is
  // bound and not yet stepped: every row is read here, the first one too, so
  // SOCI neither describes the statement nor copies a row.
  template <class T>
  static void GetList(SqliteCachedStatement& statement, std::vector<std::shared_ptr<T>>& ret, T& obj);
  // Only the first record, as SOCI's load of one row gives it: the rows after
  // the first are not read. Null when there is no row.
  template <class T>
  static std::shared_ptr<T> GetFirst(SqliteCachedStatement& statement, T& obj);

private:
  // The columns of a direct load, found by name once per name and load.
  class Columns
  {
  public:
    explicit Columns(sqlite_api::sqlite3_stmt* statement);
    // The column's index, or -1.
    int find(const char* column) const;

  private:
    struct Entry
    {
      const char* pointer;
      std::string name;
      int index;
    };
    sqlite_api::sqlite3_stmt* m_statement;
    std::vector<std::string> m_names;
    mutable std::vector<Entry> m_found;

  public:
    // A parent reads its child's id to find the child, and the child reads it
    // again: the ids of the current row are read once.
    void nextRow();
    bool rememberedId(int index, int& id) const;
    void rememberId(int index, int id) const;

  private:
    unsigned m_row = 1;
    mutable std::vector<unsigned> m_idRows;
    mutable std::vector<int> m_ids;
  };

  DatabaseRow(sqlite_api::sqlite3_stmt* statement, const Columns& columns) : m_statement(statement), m_columns(&columns) {}

  // The index of a column that is present and not NULL, or -1; its storage
  // class in type.
  int present(const char* column, int& type) const;

  // Executes the statement through SOCI, which fetches the first row; the
  // statement stays on it. Null when there is no row.
  static sqlite_api::sqlite3_stmt* ExecuteDirect(soci::statement& st);
  // The next row, or false at the end (the statement is then marked used up).
  static bool StepDirect(soci::statement& st, sqlite_api::sqlite3_stmt* statement);
  // Steps a cached statement: its handle on the next row, null at the end.
  static sqlite_api::sqlite3_stmt* StepCached(SqliteCachedStatement& statement);
  // Reads the rows of a direct load: first() gives the statement on its
  // first row (null when there is none), next(statement) steps to the next.
  template <class T, class First, class Next>
  static void ReadRows(First&& first, Next&& next, std::vector<std::shared_ptr<T>>& ret, T& obj);

  const soci::values* m_values = nullptr;
  sqlite_api::sqlite3_stmt* m_statement = nullptr;
  const Columns* m_columns = nullptr;
};

template <class T, class First, class Next>
void DatabaseRow::ReadRows(First&& first, Next&& next, std::vector<std::shared_ptr<T>>& ret, T& obj)
{
  ProcessCpuTimer timer;
  // The records start from obj's state before the load, as with GetList.
  T work(obj);
  int lastID = -1;
  if (sqlite_api::sqlite3_stmt* statement = first())
  {
    Columns columns(statement);
    DatabaseRow row(statement, columns);
    do
    {
      DatabaseRowConversion<T>::Read(row, work);
      Database::CollapseRow(ret, work, lastID);
      columns.nextRow();
    } while (next(statement));
    obj = work;
  }
  Database::ReportLoadTime(static_cast<float>(timer.milliseconds()), ret.size());
}

template <class T>
void DatabaseRow::GetList(soci::statement& st, std::vector<std::shared_ptr<T>>& ret, T& obj)
{
  // SOCI has converted the first row into obj when ExecuteDirect returns.
  ReadRows([&] { return ExecuteDirect(st); },
           [&](sqlite_api::sqlite3_stmt* statement) { return StepDirect(st, statement); }, ret, obj);
}

template <class T>
void DatabaseRow::GetList(SqliteCachedStatement& statement, std::vector<std::shared_ptr<T>>& ret, T& obj)
{
  auto step = [&] { return StepCached(statement); };
  ReadRows(step, [&](sqlite_api::sqlite3_stmt*) { return step() != nullptr; }, ret, obj);
}

template <class T>
std::shared_ptr<T> DatabaseRow::GetFirst(SqliteCachedStatement& statement, T& obj)
{
  std::vector<std::shared_ptr<T>> ret;
  ReadRows([&] { return StepCached(statement); }, [](sqlite_api::sqlite3_stmt*) { return false; }, ret, obj);
  return ret.empty() ? std::shared_ptr<T>() : ret.front();
}
