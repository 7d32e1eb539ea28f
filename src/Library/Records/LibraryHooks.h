#pragma once
// The two calls the model makes up the order, to operations built above it:
// an item's refresh through the server's agents (MetadataItem::refreshMetadata,
// whose road the item's type chooses: ItemRefresh in Library/ItemOperations/),
// and a new part taking the hashes of its file that the walk read ahead
// (MediaPart::ComputeHashes; PartHashPrefetch in Library/Scanner/). Everything
// else the model does, it does itself; the walk's own operations (taking a
// scanned item in, refreshing new items, stamps asked for ahead) are the
// walk's (Library/Scanner/WalkFiling.h).
//
// The model reaches those two only through this table, which the program
// fills at its start (Defaults, defined by the front end, which alone sees
// both). The program and the test and benchmark mains install Defaults
// before any work; until then the table is empty, an item's refresh throws
// std::logic_error naming the entry, and a part reads its file itself. Tests
// stand in for an entry the way notifications are captured. Install replaces
// the whole table and returns the previous one; install before a scan starts
// and restore after it (the table is not guarded for changes while scans run).

#include <functional>
#include <string>

class Database;
class MetadataItem;

class LibraryHooks
{
public:
  using RefreshItem = std::function<bool(const Database& db, MetadataItem& item, const std::string& agent,
                                         const std::string& language, bool force, bool synchronous)>;
  using TakeHashes =
    std::function<bool(const std::string& file, std::string& hash, std::string& openSubtitleHash)>;

  struct Table
  {
    RefreshItem refreshMetadata;
    TakeHashes takeHashesReadAhead;
  };

  static Table Install(const Table& table);
  static Table Current();

  // MetadataItem::refreshMetadata: the item's type chooses how it is refreshed.
  static bool RefreshMetadata(const Database& db, MetadataItem& item, const std::string& agent,
                              const std::string& language, bool force, bool synchronous);

  // The hashes of file read ahead on the walk's helper thread, handed out
  // once (the part then need not read the file on the filing thread). False,
  // and nothing set, when the caller must hash the file itself: nothing was
  // read ahead for it on this thread, or the table has no such entry.
  static bool TakeHashesReadAhead(const std::string& file, std::string& hash, std::string& openSubtitleHash);

  // The program's table: the program starts with it. Defined by the program,
  // which alone sees both operations (Library/FrontEnd/LibraryHooksDefaults.cpp).
  static Table Defaults();
};
