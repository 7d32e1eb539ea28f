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
// which names each value without the colon ("media_items_size"); its
// soci::type_conversion<T>::to_base calls the same. Bound to a statement, a
// value goes to the placeholder of exactly its name and is left out when the
// statement has none. SQLite gets what SOCI gives it: the same types, NULL
// where asked, and a time as the text "Y-MM-DD HH:MM:SS".

#include <cstdint>
#include <ctime>
#include <string>

template <class T>
struct DatabaseRowConversion;

class SqliteCachedStatement;

namespace soci
{
class values;
}

class DatabaseRowWriter
{
public:
  explicit DatabaseRowWriter(soci::values& values) : m_values(&values) {}
  explicit DatabaseRowWriter(SqliteCachedStatement& statement) : m_statement(&statement) {}

  void integer(const char* name, int value, bool asNull);
  void integer64(const char* name, int64_t value, bool asNull);
  void real(const char* name, double value, bool asNull);
  void text(const char* name, const std::string& value);
  // The null time is written as NULL.
  void time(const char* name, const tm& value);
  // Every time as a time, the null time too.
  void anyTime(const char* name, const tm& value);

  // Binds the record's values to the statement's placeholders of their names.
  template <class T>
  static void Bind(SqliteCachedStatement& statement, const T& record)
  {
    DatabaseRowWriter row(statement);
    DatabaseRowConversion<T>::Write(row, record);
  }

private:
  // The statement's placeholder of the name, 0 when it has none.
  int parameter(const char* name) const;

  soci::values* m_values = nullptr;
  SqliteCachedStatement* m_statement = nullptr;
};
