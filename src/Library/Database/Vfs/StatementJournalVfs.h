#pragma once
// Keeps SQLite's statement journals out of the temporary folder.
//
// A write inside an open transaction keeps the pages it changes as they were
// (its statement journal), so that the statement alone can be undone when it
// fails. SQLite holds that journal in memory up to 64 KB and then moves it
// into a new file of the temporary folder, deleted at once. Inserting a
// metadata item, whose triggers also fill the title index and three spelling
// vocabularies, changes a little more than that: filing each item made, filled
// and destroyed a file, an inode created and evicted per item.
//
// This file system layer wraps the default one and becomes the default. It
// answers SQLite's request for that file with one held in memory, which moves
// into a real temporary file only past kMemoryLimit bytes, so a statement that
// rewrites a large part of the library (deleting a section) still keeps its
// journal on disk. SQLite's own 64 KB cannot simply be raised: SQLite copies
// the journal into the file in writes of that size, and the Unix layer writes
// at most 128 KB in one call and reports a shorter write as a full disk (a
// section of a few thousand items could not be deleted so). Main database
// files and their write-ahead logs open through WalFrameBuffer, which gathers
// the log's frames into few writes. Every other file goes straight to the
// wrapped layer.
//
// A statement journal lives only inside a write transaction, and one
// connection writes to a database at a time, so each database file has at
// most one held in memory at a time.

#include <sqlite3.h>

class StatementJournalVfs
{
public:
  // The most a statement journal keeps in memory.
  static constexpr sqlite3_int64 kMemoryLimit = 8 * 1024 * 1024;

  // Wraps the default file system layer and makes this one the default, once
  // per process; later calls do nothing. It initialises SQLite, so it comes
  // after every sqlite3_config call. Connections opened before keep the layer
  // they were opened with.
  static void Register();

  // The name it is registered under.
  static const char* Name();
};
