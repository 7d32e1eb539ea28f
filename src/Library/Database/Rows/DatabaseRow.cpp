/*
 * Reads typed values by column name from either of two sources: SOCI's row object when m_values is
 * set, otherwise the SQLite statement on its current row. On the statement path, a name is
 * resolved to an index through the load's Columns, then the value is converted by its storage
 * class, with the caller's null value or a fixed one standing in for absent and NULL columns. The
 * functions at the end move the statement from row to row, and a value has to be read before the
 * next step replaces the row.
 */
#include "Library/Database/Rows/DatabaseRow.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include <soci/sqlite3/soci-sqlite3.h>

#include "Library/Database/Rows/RowValues.h"
#include "Library/Database/SqliteCachedStatement.h"
#include "Library/Database/SqliteSession.h"

using namespace sqlite_api;

namespace
{
soci::sqlite3_statement_backend& Backend(soci::statement& st)
{
  // Every session of the library is a SQLite one (and the backend's type
  // information is not exported, so it cannot be checked by a cast).
  auto* backend = static_cast<soci::sqlite3_statement_backend*>(SqliteStatementBackend(st));
  if (!backend || !backend->stmt_)
    throw soci::soci_error("A direct load needs a prepared SQLite statement.");
  return *backend;
}

// A null pointer becomes the empty text, which the number parsers below reject, so the caller gets
// its null value.
const char* ColumnText(sqlite_api::sqlite3_stmt* statement, int index)
{
  const unsigned char* text = sqlite3_column_text(statement, index);
  return text ? reinterpret_cast<const char*>(text) : "";
}
} // namespace

DatabaseRow::Columns::Columns(sqlite_api::sqlite3_stmt* statement) : m_statement(statement)
{
  int count = sqlite3_column_count(statement);
  m_names.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
  {
    // SQLite returns a null name when it runs out of memory; the empty entry keeps the later names
    // at their own indexes.
    const char* name = sqlite3_column_name(statement, i);
    m_names.emplace_back(name ? name : "");
  }
}

int DatabaseRow::Columns::find(const char* column) const
{
  // Conversions ask by literal: the address finds the entry, and the name
  // guards against a built name that reuses an address.
  for (const Entry& entry : m_found)
  {
    if (entry.pointer == column && strcmp(entry.name.c_str(), column) == 0)
      return entry.index;
  }
  // When two columns share a name, the first one wins. The comparison is case-sensitive.
  int index = -1;
  for (std::size_t i = 0; i < m_names.size(); ++i)
  {
    if (m_names[i] == column)
    {
      index = static_cast<int>(i);
      break;
    }
  }
  // A miss is stored too, as -1, so a column the query lacks costs one search per load and not one
  // per row.
  m_found.push_back(Entry{column, column, index});
  return index;
}

void DatabaseRow::Columns::nextRow()
{
  // Raising the row number makes every remembered id stale at once, without touching the vectors.
  // Rows count from 1, because 0 in m_idRows means that no id was remembered.
  if (++m_row == 0)
  {
    // The row numbers wrapped: nothing remembered may pass for the new row.
    std::fill(m_idRows.begin(), m_idRows.end(), 0u);
    m_row = 1;
  }
}

bool DatabaseRow::Columns::rememberedId(int index, int& id) const
{
  std::size_t i = static_cast<std::size_t>(index);
  // The vectors are empty until the first rememberId, hence the size check before the row number
  // is compared.
  if (i >= m_idRows.size() || m_idRows[i] != m_row)
    return false;
  id = m_ids[i];
  return true;
}

void DatabaseRow::Columns::rememberId(int index, int id) const
{
  std::size_t i = static_cast<std::size_t>(index);
  if (i >= m_idRows.size())
  {
    // Sized for all columns at once; the index comes from find, so it is below m_names.size().
    m_idRows.resize(m_names.size(), 0u);
    m_ids.resize(m_names.size(), -1);
  }
  m_idRows[i] = m_row;
  m_ids[i] = id;
}

// Absent and NULL both give -1; type is set only when the column exists.
int DatabaseRow::present(const char* column, int& type) const
{
  int index = m_columns->find(column);
  if (index < 0)
    return -1;
  type = sqlite3_column_type(m_statement, index);
  return type == SQLITE_NULL ? -1 : index;
}

int DatabaseRow::id(const char* column) const
{
  if (m_values)
    return Database::RowId(*m_values, column);
  int index = m_columns->find(column);
  if (index < 0)
    return -1;
  int id = -1;
  if (m_columns->rememberedId(index, id))
    return id;
  switch (sqlite3_column_type(m_statement, index))
  {
  case SQLITE_NULL: break;
  case SQLITE_INTEGER: id = static_cast<int>(sqlite3_column_int64(m_statement, index)); break;
  case SQLITE_FLOAT: id = static_cast<int>(sqlite3_column_double(m_statement, index)); break;
  default:
  {
    const char* text = ColumnText(m_statement, index);
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    // The whole text must be a number: "12" gives 12, while "12a" and the empty text leave -1.
    if (*text != '\0' && *end == '\0')
      id = static_cast<int>(value);
    break;
  }
  }
  // A -1 is remembered like any other id, so a NULL child id is not examined again on the same
  // row.
  m_columns->rememberId(index, id);
  return id;
}

bool DatabaseRow::has(const char* column) const
{
  if (m_values)
  {
    std::size_t position = 0;
    return Database::ColumnPosition(*m_values, column, position);
  }
  return m_columns->find(column) >= 0;
}

bool DatabaseRow::isNull(const char* column) const
{
  if (m_values)
  {
    std::size_t position = 0;
    // The position is valid only when the lookup succeeds, so the indicator must be read second.
    return !Database::ColumnPosition(*m_values, column, position) ||
           m_values->get_indicator(position) == soci::i_null;
  }
  int type = 0;
  return present(column, type) < 0;
}

int DatabaseRow::integer(const char* column, int nullValue) const
{
  // The null value is widened and narrowed back unchanged, so it comes out as the caller gave it.
  return static_cast<int>(integer64(column, nullValue));
}

int64_t DatabaseRow::integer64(const char* column, int64_t nullValue) const
{
  if (m_values)
    return RowValues::ReadInt64(*m_values, column, nullValue);
  int type = 0;
  int index = present(column, type);
  if (index < 0)
    return nullValue;
  switch (type)
  {
  case SQLITE_INTEGER: return sqlite3_column_int64(m_statement, index);
  // The fraction is dropped, not rounded: 2.9 gives 2.
  case SQLITE_FLOAT: return static_cast<int64_t>(sqlite3_column_double(m_statement, index));
  default:
  {
    const char* text = ColumnText(m_statement, index);
    char* end = nullptr;
    // strtoll reports an overflow through errno and never clears it, so an older error would
    // otherwise reject a good number. A text beyond 64 bits gives the null value.
    errno = 0;
    long long value = strtoll(text, &end, 10);
    return (*text != '\0' && *end == '\0' && errno == 0) ? value : nullValue;
  }
  }
}

double DatabaseRow::real(const char* column, double nullValue) const
{
  if (m_values)
    return RowValues::ReadDouble(*m_values, column, nullValue);
  int type = 0;
  int index = present(column, type);
  if (index < 0)
    return nullValue;
  switch (type)
  {
  case SQLITE_INTEGER: return static_cast<double>(sqlite3_column_int64(m_statement, index));
  case SQLITE_FLOAT: return sqlite3_column_double(m_statement, index);
  default:
  {
    const char* text = ColumnText(m_statement, index);
    char* end = nullptr;
    double value = strtod(text, &end);
    return (*text != '\0' && *end == '\0') ? value : nullValue;
  }
  }
}

std::string DatabaseRow::text(const char* column) const
{
  if (m_values)
    return RowValues::ReadText(*m_values, column);
  int type = 0;
  int index = present(column, type);
  if (index < 0)
    return std::string();
  // The text is fetched before its length: sqlite3_column_bytes then counts the bytes of that
  // UTF-8 form. Taking the length from SQLite also keeps text after an embedded zero byte.
  const unsigned char* text = sqlite3_column_text(m_statement, index);
  if (!text)
    return std::string();
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(m_statement, index)));
}

tm DatabaseRow::time(const char* column) const
{
  if (m_values)
    return RowValues::ReadTime(*m_values, column);
  int type = 0;
  int index = present(column, type);
  // Only a stored text is parsed as a time; a number in the column gives the null time.
  if (index < 0 || type != SQLITE_TEXT)
    return Database::NullTm();
  tm value = Database::NullTm();
  RowValues::ReadStoredTime(ColumnText(m_statement, index), value);
  return value;
}

sqlite_api::sqlite3_stmt* DatabaseRow::ExecuteDirect(soci::statement& st)
{
  // Fetched before the execution, so an unprepared statement throws before anything runs.
  soci::sqlite3_statement_backend& backend = Backend(st);
  if (!st.execute(true))
    return nullptr;
  // SOCI stepped the statement once and left it on that row.
  return backend.stmt_;
}

// Called only after the current row has been read, since ExecuteDirect already stands on the first
// one. An error also marks the statement as used up, because the flag is cleared before the throw.
bool DatabaseRow::StepDirect(soci::statement& st, sqlite_api::sqlite3_stmt* statement)
{
  int result = sqlite3_step(statement);
  if (result == SQLITE_ROW)
    return true;
  // SOCI would step a finished statement again, which starts it over.
  Backend(st).databaseReady_ = false;
  if (result != SQLITE_DONE)
    throw soci::soci_error(std::string("A direct load failed: ") + sqlite3_errmsg(sqlite3_db_handle(statement)));
  return false;
}

sqlite_api::sqlite3_stmt* DatabaseRow::StepCached(SqliteCachedStatement& statement)
{
  // The statement's handle is SQLite's own type; SOCI's backend declares the
  // same API again in its own namespace.
  return statement.step() ? reinterpret_cast<sqlite_api::sqlite3_stmt*>(statement.get()) : nullptr;
}
