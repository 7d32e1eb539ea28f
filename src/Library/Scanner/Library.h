#pragma once
// The process-wide library: scanning every section in name order and
// starting the embedded scanner interpreter. It holds no data of its own;
// the one instance is made by the first Get, on the main thread, and lives
// until the process ends.

class Database;
class WalkFiling;

class Library
{
public:
  static Library* Get();

  // Scans every section by name, filing what is found through filing; an
  // exception out of one section ends the loop and reaches the caller.
  void scan(const Database& db, bool refreshing, WalkFiling& filing);

  // Refreshes every section by name. Without force a section that refreshes
  // as it scans only waits for the refreshes a scan of this run scheduled;
  // an exception out of one section ends the loop and reaches the caller.
  void refreshMetadata(const Database& db, bool force);

  // Starts the interpreter that the Python scanners run in; false when it
  // could not be started.
  static bool InitializePython();

private:
  Library() = default;
  static Library* g_library;
};
