/*
 * Builds the SQL for updating one row by its changed columns. The constructor writes the probe
 * once, and its answer is a bit mask that columnsOf turns back into names for updateStatement, so
 * bit k must stand for m_columns[k] in both directions.
 */
#include "Library/Database/Rows/ChangedColumnsUpdate.h"

#include <stdexcept>

namespace
{
std::string Quoted(const std::string& name)
{
  return "\"" + name + "\"";
}
} // namespace

ChangedColumnsUpdate::ChangedColumnsUpdate(const std::string& table, const std::vector<std::string>& columns,
                                           const std::string& placeholderPrefix)
  : m_table(table), m_columns(columns), m_prefix(placeholderPrefix)
{
  // SQLite's integers are signed: with at most 63 columns the sign bit stays clear.
  if (m_columns.empty() || m_columns.size() > 63)
    throw std::invalid_argument("ChangedColumnsUpdate: 1 to 63 columns, " + std::to_string(m_columns.size()) +
                                " given for " + table);
  // "<<" and "|" bind alike in SQLite: every term is parenthesised.
  m_probe = "select 0";
  // IS compares NULL like a value, so no term is NULL, which would make the whole mask NULL. If
  // only b of the columns a and b differs, the terms are 0 << 0 and 1 << 1, and the mask is 2.
  for (std::size_t k = 0; k < m_columns.size(); ++k)
    m_probe += " | (((" + Quoted(m_columns[k]) + " is :" + m_prefix + m_columns[k] + " collate binary) = 0) << " +
               std::to_string(k) + ")";
  m_probe += " from " + Quoted(m_table) + " where id=:" + m_prefix + "id";
}

std::vector<std::string> ChangedColumnsUpdate::columnsOf(uint64_t changed) const
{
  std::vector<std::string> named;
  for (std::size_t k = 0; k < m_columns.size(); ++k)
    if (changed & (uint64_t(1) << k))
      named.push_back(m_columns[k]);
  return named;
}

std::string ChangedColumnsUpdate::updateStatement(uint64_t changed) const
{
  const std::vector<std::string> named = columnsOf(changed);
  if (named.empty())
    throw std::invalid_argument("ChangedColumnsUpdate: no changed column of " + m_table + " to update");
  std::string sql = "update " + Quoted(m_table) + " set ";
  for (std::size_t k = 0; k < named.size(); ++k)
    sql += (k ? "," : "") + Quoted(named[k]) + "=:" + m_prefix + named[k];
  return sql + " where id=:" + m_prefix + "id";
}
