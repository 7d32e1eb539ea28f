#include "Library/Database/Vfs/WalFrameBuffer.h"

#include <algorithm>
#include <cstring>

#include "Library/Database/Vfs/WrappedVfsFile.h"

namespace
{
// A frame starts with a header of this size; its bytes 4 to 7 hold the
// database's size in pages after a commit, and are zero in any other frame.
constexpr int kFrameHeader = 24;
// SQLite's Unix layer writes at most 0x1ffff bytes in one call and takes a
// shorter write for a full disk.
constexpr int kLargestWrite = 0x1ffff;
// The most a log's buffer holds.
constexpr int kCapacity = 256 * 1024;

struct LogFile;

// What every file of this layer starts with: the file of the wrapped layer it
// passes calls on to.
struct WrappedFile
{
  sqlite3_file base;
  sqlite3_file* real;
};

struct DatabaseFile
{
  WrappedFile wrapped;
  LogFile* log; // its write-ahead log, while open through this layer
};

struct LogFile
{
  WrappedFile wrapped;
  DatabaseFile* database;
  unsigned char* data; // gathered frames, to be written at offset start
  int size;
  int capacity;
  sqlite3_int64 start;
  sqlite3_int64 lastEnd; // where the last write ended; -1 when unknown
  bool commitHeader;     // data ends with the header of a commit frame
};

sqlite3_file* Real(sqlite3_file* file)
{
  return reinterpret_cast<WrappedFile*>(file)->real;
}

DatabaseFile& AsDatabase(sqlite3_file* file)
{
  return *reinterpret_cast<DatabaseFile*>(file);
}

LogFile& AsLog(sqlite3_file* file)
{
  return *reinterpret_cast<LogFile*>(file);
}

// ---------------------------------------------------------------------------
// Calls that go straight through, for either kind of file

using Methods = sqlite3_io_methods;

// Passes the call of method Member on to the wrapped file.
template <auto Member, class... Args>
auto Forward(sqlite3_file* file, Args... args)
{
  sqlite3_file* real = Real(file);
  return (real->pMethods->*Member)(real, args...);
}

// ---------------------------------------------------------------------------
// Gathering

// Writes out what is gathered. What failed to reach the file is dropped: the
// error goes to SQLite, which gives up the transaction those frames belong to.
int Flush(LogFile& log)
{
  int rc = SQLITE_OK;
  for (int done = 0; rc == SQLITE_OK && done < log.size; done += kLargestWrite)
    rc = Forward<&Methods::xWrite>(&log.wrapped.base, log.data + done, std::min(kLargestWrite, log.size - done),
                                   log.start + done);
  if (rc != SQLITE_OK)
    log.lastEnd = -1;
  log.size = 0;
  log.commitHeader = false;
  return rc;
}

int FlushLogOf(DatabaseFile& database)
{
  return database.log && database.log->size > 0 ? Flush(*database.log) : SQLITE_OK;
}

// ---------------------------------------------------------------------------
// The write-ahead log

int LogClose(sqlite3_file* file)
{
  LogFile& log = AsLog(file);
  int rc = Flush(log);
  if (log.database)
    log.database->log = nullptr;
  log.database = nullptr;
  sqlite3_free(log.data);
  log.data = nullptr;
  const int closed = WrappedVfsFile::Close(log.wrapped.real);
  return rc != SQLITE_OK ? rc : closed;
}

int LogRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
  const int rc = Flush(AsLog(file));
  return rc != SQLITE_OK ? rc : Forward<&Methods::xRead>(file, buffer, amount, offset);
}

int LogWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
  LogFile& log = AsLog(file);
  const bool continues =
    log.size > 0 && offset == log.start + log.size && log.size + amount <= kCapacity;
  if (!continues)
  {
    int rc = Flush(log);
    if (rc != SQLITE_OK)
      return rc;
    // Only a frame's header that follows this connection's last write starts
    // gathering; anything else goes to the file now.
    if (amount != kFrameHeader || offset != log.lastEnd)
    {
      rc = Forward<&Methods::xWrite>(file, buffer, amount, offset);
      log.lastEnd = rc == SQLITE_OK ? offset + amount : -1;
      return rc;
    }
    log.start = offset;
  }
  if (log.size + amount > log.capacity)
  {
    const int capacity = std::min(kCapacity, std::max(log.size + amount, 2 * log.capacity));
    auto* data = static_cast<unsigned char*>(sqlite3_realloc(log.data, capacity));
    if (!data)
    {
      // Without room, this write and what is gathered go to the file now.
      int rc = Flush(log);
      if (rc == SQLITE_OK)
        rc = Forward<&Methods::xWrite>(file, buffer, amount, offset);
      log.lastEnd = rc == SQLITE_OK ? offset + amount : -1;
      return rc;
    }
    log.data = data;
    log.capacity = capacity;
  }
  std::memcpy(log.data + log.size, buffer, static_cast<std::size_t>(amount));
  log.size += amount;
  log.lastEnd = offset + amount;
  if (amount == kFrameHeader)
  {
    static const unsigned char kNoCommit[4] = {0, 0, 0, 0};
    log.commitHeader = std::memcmp(static_cast<const unsigned char*>(buffer) + 4, kNoCommit, 4) != 0;
    return SQLITE_OK;
  }
  // The commit frame is whole: the commit is written before SQLite goes on to
  // publish it.
  return log.commitHeader ? Flush(log) : SQLITE_OK;
}

int LogTruncate(sqlite3_file* file, sqlite3_int64 size)
{
  const int rc = Flush(AsLog(file));
  return rc != SQLITE_OK ? rc : Forward<&Methods::xTruncate>(file, size);
}

int LogSync(sqlite3_file* file, int flags)
{
  const int rc = Flush(AsLog(file));
  return rc != SQLITE_OK ? rc : Forward<&Methods::xSync>(file, flags);
}

int LogFileSize(sqlite3_file* file, sqlite3_int64* size)
{
  const int rc = Flush(AsLog(file));
  return rc != SQLITE_OK ? rc : Forward<&Methods::xFileSize>(file, size);
}

int LogFileControl(sqlite3_file* file, int op, void* argument)
{
  const int rc = Flush(AsLog(file));
  return rc != SQLITE_OK ? rc : Forward<&Methods::xFileControl>(file, op, argument);
}

// A log is not shared memory and is not mapped: version 1.
const sqlite3_io_methods kLogMethods = {
  1, LogClose, LogRead, LogWrite, LogTruncate, LogSync, LogFileSize, Forward<&Methods::xLock>,
  Forward<&Methods::xUnlock>, Forward<&Methods::xCheckReservedLock>, LogFileControl, Forward<&Methods::xSectorSize>,
  Forward<&Methods::xDeviceCharacteristics>,
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// ---------------------------------------------------------------------------
// The database file: every call goes through, after the log's frames for the
// calls that hand the log over or publish it.

int DatabaseClose(sqlite3_file* file)
{
  DatabaseFile& database = AsDatabase(file);
  const int rc = FlushLogOf(database);
  if (database.log)
    database.log->database = nullptr;
  database.log = nullptr;
  const int closed = WrappedVfsFile::Close(database.wrapped.real);
  return rc != SQLITE_OK ? rc : closed;
}

int DatabaseShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory)
{
  sqlite3_file* real = Real(file);
  return real->pMethods->iVersion < 2 ? SQLITE_IOERR_SHMMAP
                                      : real->pMethods->xShmMap(real, region, size, extend, memory);
}

int DatabaseShmLock(sqlite3_file* file, int offset, int n, int flags)
{
  // Releasing the write lock hands the log to another connection: what this
  // one wrote must be in the file first, even frames SQLite gave up.
  const int rc = FlushLogOf(AsDatabase(file));
  if (rc != SQLITE_OK && !(flags & SQLITE_SHM_UNLOCK))
    return rc;
  sqlite3_file* real = Real(file);
  return real->pMethods->iVersion < 2 ? SQLITE_IOERR_SHMLOCK : real->pMethods->xShmLock(real, offset, n, flags);
}

void DatabaseShmBarrier(sqlite3_file* file)
{
  // A commit wrote its frames out already; only frames given up can be here.
  if (FlushLogOf(AsDatabase(file)) != SQLITE_OK)
    sqlite3_log(SQLITE_IOERR_WRITE, "cannot write frames given up to the write-ahead log");
  sqlite3_file* real = Real(file);
  if (real->pMethods->iVersion >= 2)
    real->pMethods->xShmBarrier(real);
}

int DatabaseShmUnmap(sqlite3_file* file, int deleteFlag)
{
  const int rc = FlushLogOf(AsDatabase(file));
  sqlite3_file* real = Real(file);
  if (real->pMethods->iVersion < 2)
    return rc;
  const int unmapped = real->pMethods->xShmUnmap(real, deleteFlag);
  return rc != SQLITE_OK ? rc : unmapped;
}

int DatabaseFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pointer)
{
  sqlite3_file* real = Real(file);
  if (real->pMethods->iVersion < 3)
  {
    *pointer = nullptr;
    return SQLITE_OK;
  }
  return real->pMethods->xFetch(real, offset, amount, pointer);
}

int DatabaseUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer)
{
  sqlite3_file* real = Real(file);
  return real->pMethods->iVersion < 3 ? SQLITE_OK : real->pMethods->xUnfetch(real, offset, pointer);
}

const sqlite3_io_methods kDatabaseMethods = {
  3, DatabaseClose, Forward<&Methods::xRead>, Forward<&Methods::xWrite>, Forward<&Methods::xTruncate>,
  Forward<&Methods::xSync>, Forward<&Methods::xFileSize>, Forward<&Methods::xLock>, Forward<&Methods::xUnlock>,
  Forward<&Methods::xCheckReservedLock>, Forward<&Methods::xFileControl>, Forward<&Methods::xSectorSize>,
  Forward<&Methods::xDeviceCharacteristics>,
  DatabaseShmMap, DatabaseShmLock, DatabaseShmBarrier, DatabaseShmUnmap, DatabaseFetch, DatabaseUnfetch,
};

int OpenDatabase(sqlite3_vfs* wrapped, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
  DatabaseFile& database = AsDatabase(file);
  std::memset(&database, 0, sizeof database);
  const int rc = WrappedVfsFile::Open(wrapped, name, flags, outFlags, &database.wrapped.real);
  if (rc == SQLITE_OK)
    database.wrapped.base.pMethods = &kDatabaseMethods;
  return rc;
}

int OpenLog(sqlite3_vfs* wrapped, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
  // SQLite names the database file object a log belongs to.
  sqlite3_file* owner = name ? sqlite3_database_file_object(name) : nullptr;
  if (!owner || owner->pMethods != &kDatabaseMethods || AsDatabase(owner).log)
    return wrapped->xOpen(wrapped, name, file, flags, outFlags);
  LogFile& log = AsLog(file);
  std::memset(&log, 0, sizeof log);
  log.lastEnd = -1;
  const int rc = WrappedVfsFile::Open(wrapped, name, flags, outFlags, &log.wrapped.real);
  if (rc != SQLITE_OK)
    return rc;
  log.wrapped.base.pMethods = &kLogMethods;
  log.database = &AsDatabase(owner);
  log.database->log = &log;
  return SQLITE_OK;
}
} // namespace

bool WalFrameBuffer::Wraps(int flags)
{
  return (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)) != 0;
}

int WalFrameBuffer::Open(sqlite3_vfs* wrapped, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
  return (flags & SQLITE_OPEN_WAL) ? OpenLog(wrapped, name, file, flags, outFlags)
                                   : OpenDatabase(wrapped, name, file, flags, outFlags);
}

int WalFrameBuffer::FileObjectSize()
{
  return static_cast<int>(std::max(sizeof(DatabaseFile), sizeof(LogFile)));
}
