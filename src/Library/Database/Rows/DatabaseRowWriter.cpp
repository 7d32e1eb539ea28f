/*
 * Hands a record's column values either to a SOCI values object or to the placeholders of a cached
 * statement, depending on whether m_values is set. Both ways share the conversion's column names;
 * for a statement, the name gets a leading colon and is looked up.
 */
#include "Library/Database/Rows/DatabaseRowWriter.h"

#include <cstring>

#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Database/SqliteCachedStatement.h"

int DatabaseRowWriter::parameter(const char* name) const
{
  // Column names are short; a longer one cannot be any placeholder of ours.
  char placeholder[96];
  const std::size_t length = std::strlen(name);
  // The two extra bytes are the colon and the terminating zero, so the longest accepted name has
  // 94 characters.
  if (length + 2 > sizeof(placeholder))
    return 0;
  placeholder[0] = ':';
  std::memcpy(placeholder + 1, name, length + 1);
  return m_statement->parameter(placeholder);
}

template <class T>
void DatabaseRowWriter::value(const char* name, const T& v, bool asNull)
{
  if (m_values)
  {
    m_values->set(name, v, asNull ? soci::i_null : soci::i_ok);
    return;
  }
  const int p = parameter(name);
  // A column the statement does not name is skipped, so a record's full conversion can also bind
  // an update of only a few columns.
  if (p == 0)
    return;
  if (asNull)
    m_statement->bindNull(p);
  else
    m_statement->bind(p, v);
}

// The template's body is visible only here, so these are the value types other sources can link
// against.
template void DatabaseRowWriter::value(const char*, const int&, bool);
template void DatabaseRowWriter::value(const char*, const long long&, bool);
template void DatabaseRowWriter::value(const char*, const double&, bool);
template void DatabaseRowWriter::value(const char*, const std::string&, bool);
template void DatabaseRowWriter::value(const char*, const std::tm&, bool);

void DatabaseRowWriter::time(const char* name, const tm& v)
{
  value(name, static_cast<const std::tm&>(v), Database::TmIsNull(v));
}
