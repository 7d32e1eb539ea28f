#include "Library/Database/Vfs/WrappedVfsFile.h"

#include <cstring>

int WrappedVfsFile::Open(sqlite3_vfs* vfs, const char* name, int flags, int* outFlags, sqlite3_file** file)
{
  auto* opened = static_cast<sqlite3_file*>(sqlite3_malloc(vfs->szOsFile));
  if (!opened)
    return SQLITE_NOMEM;
  std::memset(opened, 0, static_cast<std::size_t>(vfs->szOsFile));
  const int rc = vfs->xOpen(vfs, name, opened, flags, outFlags);
  if (rc != SQLITE_OK)
  {
    // A layer that set its methods wants its close called, even after a failed open.
    Close(opened);
    return rc;
  }
  *file = opened;
  return SQLITE_OK;
}

int WrappedVfsFile::Close(sqlite3_file*& file)
{
  int rc = SQLITE_OK;
  if (file)
  {
    if (file->pMethods)
      rc = file->pMethods->xClose(file);
    sqlite3_free(file);
    file = nullptr;
  }
  return rc;
}
