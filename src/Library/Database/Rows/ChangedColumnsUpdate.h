#pragma once
// An update of one row that names only the columns whose stored values
// differ from the record's. SQLite rewrites the entry of every index on a
// column an update names, changed or not: a whole-row update of an item or a
// part writes a page to the WAL for each of the table's indexes where a new
// change stamp or date needs one page, and it does so under the process's
// write lock, which every analysis thread waits for.
//
// The comparison is SQLite's own, in one query: the column's affinity is
// applied to the bound value as the update would apply it, and the binary
// collation keeps "Apple" apart from "apple" in case-blind columns. So the
// row ends exactly as the whole-row update would leave it; a row that holds
// the record already needs no update at all.
//
// Placeholders are the record's bound names, prefix + column (and prefix +
// "id" for the row); apply binds them from the record's row conversion
// (DatabaseRowWriter) on statements of the session's cache. Threads: an
// instance holds only texts built once and is safe to share.

#include <cstdint>
#include <string>
#include <vector>

#include "Library/Database/Database.h"
#include "Library/Database/Rows/DatabaseRowWriter.h"
#include "Library/Database/SqliteCachedStatement.h"

class ChangedColumnsUpdate
{
public:
  // At most 63 columns (one bit each in the probe's answer); the row id is
  // not one of them.
  ChangedColumnsUpdate(const std::string& table, const std::vector<std::string>& columns,
                       const std::string& placeholderPrefix);

  // "select <bits> from table where id=:<prefix>id": bit k is set when
  // column k differs. No row when the id names none.
  const std::string& probeQuery() const { return m_probe; }
  // The update naming the columns of a non-empty mask (std::invalid_argument
  // for an empty one: there is nothing to write).
  std::string updateStatement(uint64_t changed) const;
  std::vector<std::string> columnsOf(uint64_t changed) const;

  // The probe and, when something differs, the update, for a record whose
  // DatabaseRowConversion writes every column (and the id) under the
  // placeholders' names. False when no row has the record's id; nothing is
  // written then.
  template <class Record>
  bool apply(const Database& db, const Record& record) const;

private:
  std::string m_table;
  std::vector<std::string> m_columns;
  std::string m_prefix;
  std::string m_probe;
};

template <class Record>
bool ChangedColumnsUpdate::apply(const Database& db, const Record& record) const
{
  long long changed = 0;
  {
    SqliteCachedStatement probe(*db.get(), m_probe);
    DatabaseRowWriter::Bind(probe, record);
    if (!probe.step() || probe.isNull(0))
      return false;
    changed = probe.int64(0);
  }
  if (changed == 0)
    return true;
  return DatabaseRowWriter::Run(*db.get(), updateStatement(static_cast<uint64_t>(changed)), record) > 0;
}
