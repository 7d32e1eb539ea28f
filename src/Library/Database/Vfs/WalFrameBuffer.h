#pragma once
// Gathers the frames that one commit appends to a database's write-ahead log
// into few writes.
//
// SQLite writes each frame of the log in two calls, its 24-byte header and then
// its page, so a commit that changes 27 pages (filing one item) makes 54 calls
// into the kernel, each of which takes the file's lock and looks up its page
// cache. This layer keeps the frames a connection appends in a buffer and
// writes them out in calls of up to 128 KB.
//
// What stays as before:
// - The buffer is written out once the page of a commit frame is appended,
//   within that write call, so a full disk fails the commit as it did and
//   the commit is in the file before SQLite makes it visible to readers.
// - Only frames that continue this connection's last write are gathered; any
//   other write (the log's header, a page rewritten in place, a checksum
//   rewritten) first writes out what is gathered and then goes to the file at
//   once, so the file always takes the writes in SQLite's order.
// - Anything that reads or measures the log writes out what is gathered first.
// - The database file's shared-memory calls (taking or releasing a lock,
//   the barrier before a new log header is published) write it out too: the
//   frames of a transaction that spilled pages and then rolled back are in
//   the file before the write lock goes to another connection.
//
// The database file is wrapped as well, for those calls; everything else it
// does goes straight to the wrapped layer. A log whose database was not opened
// through this layer is not wrapped.

#include <sqlite3.h>

class WalFrameBuffer
{
public:
  // Whether Open wraps files opened with these flags: a main database or its
  // write-ahead log.
  static bool Wraps(int flags);

  // Opens the file through `wrapped`, into `file`, which has FileObjectSize
  // bytes; as sqlite3_vfs::xOpen.
  static int Open(sqlite3_vfs* wrapped, const char* name, sqlite3_file* file, int flags, int* outFlags);

  // The bytes a file object of this layer takes (the wrapped file is
  // allocated apart).
  static int FileObjectSize();
};
