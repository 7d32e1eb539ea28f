/*
 * Sends each named value to one of two targets, chosen by which constructor ran: SOCI's values
 * when m_values is set, otherwise the cached statement. For a statement the name is first turned
 * into a placeholder number, and a value without a placeholder is skipped, so one Write can serve
 * statements that use different subsets of a record's columns.
 */
#include "Library/Database/DatabaseRowWriter.h"

#include <cstring>

#include <soci/soci.h>

#include "Library/Database/Database.h"
#include "Library/Database/RowValues.h"
#include "Library/Database/SqliteCachedStatement.h"

int DatabaseRowWriter::parameter(const char* name) const
{
  // Column names are short; a longer one cannot be any placeholder of ours.
  char placeholder[96];
  const std::size_t length = std::strlen(name);
  // Two bytes are needed beyond the name, for the colon and the terminator, so names of up to 94
  // characters fit.
  if (length + 2 > sizeof(placeholder))
    return 0;
  placeholder[0] = ':';
  // The extra byte copied is the terminator.
  std::memcpy(placeholder + 1, name, length + 1);
  // SQLite numbers placeholders from 1, which leaves 0 free to mean "none" in the callers' tests.
  return m_statement->parameter(placeholder);
}

void DatabaseRowWriter::integer(const char* name, int value, bool asNull)
{
  if (m_values)
    RowValues::WriteInt(*m_values, name, value, asNull);
  else if (const int p = parameter(name))
  {
    if (asNull)
      m_statement->bindNull(p);
    else
      m_statement->bind(p, value);
  }
}

void DatabaseRowWriter::integer64(const char* name, int64_t value, bool asNull)
{
  if (m_values)
    RowValues::WriteInt64(*m_values, name, value, asNull);
  else if (const int p = parameter(name))
  {
    // int64_t is plain long on some platforms; the cast settles which overload of bind is called.
    if (asNull)
      m_statement->bindNull(p);
    else
      m_statement->bind(p, static_cast<long long>(value));
  }
}

void DatabaseRowWriter::real(const char* name, double value, bool asNull)
{
  if (m_values)
    RowValues::WriteDouble(*m_values, name, value, asNull);
  else if (const int p = parameter(name))
  {
    if (asNull)
      m_statement->bindNull(p);
    else
      m_statement->bind(p, value);
  }
}

void DatabaseRowWriter::text(const char* name, const std::string& value)
{
  // There is no null form for text: an empty string is bound as an empty string.
  if (m_values)
    RowValues::WriteText(*m_values, name, value);
  else if (const int p = parameter(name))
    m_statement->bind(p, value);
}

void DatabaseRowWriter::time(const char* name, const tm& value)
{
  if (m_values)
    RowValues::WriteTime(*m_values, name, value);
  else if (const int p = parameter(name))
  {
    if (Database::TmIsNull(value))
      m_statement->bindNull(p);
    else
      m_statement->bind(p, static_cast<const std::tm&>(value));
  }
}

// Differs from time() in leaving out the TmIsNull test.
void DatabaseRowWriter::anyTime(const char* name, const tm& value)
{
  if (m_values)
    m_values->set(name, static_cast<std::tm>(value));
  else if (const int p = parameter(name))
    m_statement->bind(p, static_cast<const std::tm&>(value));
}
