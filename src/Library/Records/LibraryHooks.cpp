#include "Library/Records/LibraryHooks.h"

#include <stdexcept>
#include <utility>

namespace
{
LibraryHooks::Table& CurrentTable()
{
  static LibraryHooks::Table table;
  return table;
}

// The entry of the current table, or std::logic_error when the operations
// were never installed: a record reached its operation before the program
// (or the test's main) set the table up.
template <class Entry>
const Entry& Installed(Entry LibraryHooks::Table::*entry, const char* name)
{
  const Entry& installed = CurrentTable().*entry;
  if (!installed)
    throw std::logic_error(std::string("The library operation '") + name + "' is not installed");
  return installed;
}
} // namespace

LibraryHooks::Table LibraryHooks::Install(const Table& table)
{
  Table previous = std::move(CurrentTable());
  CurrentTable() = table;
  return previous;
}

LibraryHooks::Table LibraryHooks::Current()
{
  return CurrentTable();
}

bool LibraryHooks::TakeHashesReadAhead(const std::string& file, std::string& hash, std::string& openSubtitleHash)
{
  const Table& table = CurrentTable();
  return table.takeHashesReadAhead && table.takeHashesReadAhead(file, hash, openSubtitleHash);
}

bool LibraryHooks::RefreshMetadata(const Database& db, MetadataItem& item, const std::string& agent,
                                   const std::string& language, bool force, bool synchronous)
{
  return Installed(&Table::refreshMetadata, "refreshMetadata")(db, item, agent, language, force, synchronous);
}
