#pragma once
// The values of a row to write, as the row conversions of the library records
// name them through nothing else. It stands either for SOCI's values (the
// record handed to a statement with soci::use) or for a statement of the
// session's cache, whose placeholders are bound here directly: naming every
// value of a record to each statement through SOCI took longer than SQLite's
// own work of the statement.
//
// A record type takes part by giving its DatabaseRowConversion
//   static void Write(DatabaseRowWriter& row, const T& record);
// which names each value without the colon ("media_items_size"); SOCI binds
// the record through it too (Rows/RecordTypeConversion.h). Bound to a
// statement, a value goes to the placeholder of exactly its name and is left
// out when the statement has none. SQLite gets what SOCI gives it: the same
// types, NULL where asked, and a time as the text "Y-MM-DD HH:MM:SS".

#include <cstdint>
#include <ctime>
#include <string>

#include "Library/Database/SqliteCachedStatement.h"

template <class T>
struct DatabaseRowConversion;

namespace soci
{
class session;
class values;
}

class DatabaseRowWriter
{
public:
  explicit DatabaseRowWriter(soci::values& values) : m_values(&values) {}
  explicit DatabaseRowWriter(SqliteCachedStatement& statement) : m_statement(&statement) {}

  // A value of one of the types SOCI binds (int, long long, double,
  // std::string, std::tm), or NULL.
  template <class T>
  void value(const char* name, const T& v, bool asNull);

  void integer(const char* name, int v, bool asNull) { value(name, v, asNull); }
  void integer64(const char* name, int64_t v, bool asNull) { value(name, static_cast<long long>(v), asNull); }
  void real(const char* name, double v, bool asNull) { value(name, v, asNull); }
  void text(const char* name, const std::string& v) { value(name, v, false); }
  // The null time is written as NULL.
  void time(const char* name, const tm& v);
  // Every time as a time, the null time too.
  void anyTime(const char* name, const tm& v) { value(name, static_cast<const std::tm&>(v), false); }

  // Names the record's values to SOCI's values.
  template <class T>
  static void Fill(soci::values& values, const T& record)
  {
    DatabaseRowWriter row(values);
    DatabaseRowConversion<T>::Write(row, record);
  }

  // Binds the record's values to the statement's placeholders of their names.
  template <class T>
  static void Bind(SqliteCachedStatement& statement, const T& record)
  {
    DatabaseRowWriter row(statement);
    DatabaseRowConversion<T>::Write(row, record);
  }

  // Runs a write statement (text, off the session's cache) with the record's
  // values bound: the rows it changed.
  template <class T>
  static int Run(soci::session& sql, const std::string& text, const T& record)
  {
    SqliteCachedStatement statement(sql, text);
    Bind(statement, record);
    statement.step();
    return statement.changes();
  }

private:
  // The statement's placeholder of the name, 0 when it has none.
  int parameter(const char* name) const;

  soci::values* m_values = nullptr;
  SqliteCachedStatement* m_statement = nullptr;
};
