#pragma once
// A file of a wrapped SQLite file system layer, held in memory of its own by a
// layer that puts its own file object in front of it (or opens one later, as a
// statement journal moved out of memory).

#include <sqlite3.h>

class WrappedVfsFile
{
public:
  // Opens name through vfs into a new allocation, as vfs->xOpen would; on
  // success *file holds it, for Close.
  static int Open(sqlite3_vfs* vfs, const char* name, int flags, int* outFlags, sqlite3_file** file);

  // Closes and frees file when there is one, and sets it to null; the
  // close's result.
  static int Close(sqlite3_file*& file);
};
