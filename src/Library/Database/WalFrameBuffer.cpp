#include "Library/Database/WalFrameBuffer.h"

#include <algorithm>
#include <cstring>

namespace
{
// A frame starts with a header of this size; its bytes 4 to 7 hold the
// database's size in pages after a commit, and are zero in any other frame.
constexpr int kFrameHeader = 24;
// SQLite's Unix layer writes at most 0x1ffff bytes in one call and takes a
// shorter write for a full disk.
constexpr int kLargestWrite = 0x1ffff;

struct LogFile;

struct DatabaseFile
{
  sqlite3_file base;
  sqlite3_file* real;
  LogFile* log; // its write-ahead log, while open through this layer
};

struct LogFile
{
  sqlite3_file base;
  sqlite3_file* real;
  DatabaseFile* database;
  unsigned char* data; // gathered frames, to be written at offset start
  int size;
  int capacity;
  sqlite3_int64 start;
  sqlite3_int64 lastEnd; // where the last write ended; -1 when unknown
  bool commitHeader;     // data ends with the header of a commit frame
};

DatabaseFile& AsDatabase(sqlite3_file* file)
{
  return *reinterpret_cast<DatabaseFile*>(file);
}

LogFile& AsLog(sqlite3_file* file)
{
  return *reinterpret_cast<LogFile*>(file);
}

// Writes out what is gathered. What failed to reach the file is dropped: the
// error goes to SQLite, which gives up the transaction those frames belong to.
int Flush(LogFile& log)
{
  int rc = SQLITE_OK;
  for (int done = 0; rc == SQLITE_OK && done < log.size; done += kLargestWrite)
    rc = log.real->pMethods->xWrite(log.real, log.data + done, std::min(kLargestWrite, log.size - done),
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

// Opens the wrapped file into memory of its own, as SQLite would have.
int OpenReal(sqlite3_vfs* wrapped, const char* name, int flags, int* outFlags, sqlite3_file** real)
{
  auto* file = static_cast<sqlite3_file*>(sqlite3_malloc(wrapped->szOsFile));
  if (!file)
    return SQLITE_NOMEM;
  std::memset(file, 0, static_cast<std::size_t>(wrapped->szOsFile));
  const int rc = wrapped->xOpen(wrapped, name, file, flags, outFlags);
  if (rc != SQLITE_OK)
  {
    // A layer that set its methods wants its close called, even after a failed open.
    if (file->pMethods)
      file->pMethods->xClose(file);
    sqlite3_free(file);
    return rc;
  }
  *real = file;
  return SQLITE_OK;
}

int CloseReal(sqlite3_file*& real)
{
  int rc = SQLITE_OK;
  if (real)
  {
    if (real->pMethods)
      rc = real->pMethods->xClose(real);
    sqlite3_free(real);
    real = nullptr;
  }
  return rc;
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
  const int closed = CloseReal(log.real);
  return rc != SQLITE_OK ? rc : closed;
}

int LogRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
  LogFile& log = AsLog(file);
  const int rc = Flush(log);
  return rc != SQLITE_OK ? rc : log.real->pMethods->xRead(log.real, buffer, amount, offset);
}

int LogWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
  LogFile& log = AsLog(file);
  const bool continues = log.size > 0 && offset == log.start + log.size && log.size + amount <= WalFrameBuffer::kCapacity;
  if (!continues)
  {
    int rc = Flush(log);
    if (rc != SQLITE_OK)
      return rc;
    // Only a frame's header that follows this connection's last write starts
    // gathering; anything else goes to the file now.
    if (amount != kFrameHeader || offset != log.lastEnd)
    {
      rc = log.real->pMethods->xWrite(log.real, buffer, amount, offset);
      log.lastEnd = rc == SQLITE_OK ? offset + amount : -1;
      return rc;
    }
    log.start = offset;
  }
  if (log.size + amount > log.capacity)
  {
    const int capacity = std::min(WalFrameBuffer::kCapacity, std::max(log.size + amount, 2 * log.capacity));
    auto* data = static_cast<unsigned char*>(sqlite3_realloc(log.data, capacity));
    if (!data)
    {
      // Without room, this write and what is gathered go to the file now.
      int rc = Flush(log);
      if (rc == SQLITE_OK)
        rc = log.real->pMethods->xWrite(log.real, buffer, amount, offset);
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
  LogFile& log = AsLog(file);
  const int rc = Flush(log);
  return rc != SQLITE_OK ? rc : log.real->pMethods->xTruncate(log.real, size);
}

int LogSync(sqlite3_file* file, int flags)
{
  LogFile& log = AsLog(file);
  const int rc = Flush(log);
  return rc != SQLITE_OK ? rc : log.real->pMethods->xSync(log.real, flags);
}

int LogFileSize(sqlite3_file* file, sqlite3_int64* size)
{
  LogFile& log = AsLog(file);
  const int rc = Flush(log);
  return rc != SQLITE_OK ? rc : log.real->pMethods->xFileSize(log.real, size);
}

int LogLock(sqlite3_file* file, int level)
{
  sqlite3_file* real = AsLog(file).real;
  return real->pMethods->xLock(real, level);
}

int LogUnlock(sqlite3_file* file, int level)
{
  sqlite3_file* real = AsLog(file).real;
  return real->pMethods->xUnlock(real, level);
}

int LogCheckReservedLock(sqlite3_file* file, int* reserved)
{
  sqlite3_file* real = AsLog(file).real;
  return real->pMethods->xCheckReservedLock(real, reserved);
}

int LogFileControl(sqlite3_file* file, int op, void* argument)
{
  LogFile& log = AsLog(file);
  const int rc = Flush(log);
  return rc != SQLITE_OK ? rc : log.real->pMethods->xFileControl(log.real, op, argument);
}

int LogSectorSize(sqlite3_file* file)
{
  sqlite3_file* real = AsLog(file).real;
  return real->pMethods->xSectorSize(real);
}

int LogDeviceCharacteristics(sqlite3_file* file)
{
  sqlite3_file* real = AsLog(file).real;
  return real->pMethods->xDeviceCharacteristics(real);
}

// A log is not shared memory and is not mapped: version 1.
const sqlite3_io_methods kLogMethods = {
  1, LogClose, LogRead, LogWrite, LogTruncate, LogSync, LogFileSize, LogLock, LogUnlock, LogCheckReservedLock,
  LogFileControl, LogSectorSize, LogDeviceCharacteristics,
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
  const int closed = CloseReal(database.real);
  return rc != SQLITE_OK ? rc : closed;
}

int DatabaseRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
  sqlite3_file* real = AsDatabase(file).real;
  return real->pMethods->xRead(real, buffer, amount, offset);
}

int DatabaseWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
  sqlite3_file* real = AsDatabase(file).real;
  return real->pMethods->xWrite(real, buffer, amount, offset);
}

int DatabaseTruncate(sqlite3_file* file, sqlite3_int64 size)
{
  sqlite3_file* real = AsDatabase(file).real;
  return real->pMethods->xTruncate(real, size);
}

int DatabaseSync(sqlite3_file* file, int flags)
{
  sqlite3_file* real = AsDatabase(file).real;
  return real->pMethods->xSync(real, flags);
}

int DatabaseFileSize(sqlite3_file* file, sqlite3_int64* size)
{
  sqlite3_file* real = AsDatabase(file).real;
  return real->pMethods->xFileSize(real, size);
}

int DatabaseLock(sqlite3_file* file, int level)
{
  sqlite3_file* real = AsDatabase(file).real;
  return real->pMethods->xLock(real, level);
}

int DatabaseUnlock(sqlite3_file* file, int level)
{
  sqlite3_file* real = AsDatabase(file).real;
  return real->pMethods->xUnlock(real, level);
}

int DatabaseCheckReservedLock(sqlite3_file* file, int* reserved)
{
  sqlite3_file* real = AsDatabase(file).real;
  return real->pMethods->xCheckReservedLock(real, reserved);
}

int DatabaseFileControl(sqlite3_file* file, int op, void* argument)
{
  sqlite3_file* real = AsDatabase(file).real;
  return real->pMethods->xFileControl(real, op, argument);
}

int DatabaseSectorSize(sqlite3_file* file)
{
  sqlite3_file* real = AsDatabase(file).real;
  return real->pMethods->xSectorSize(real);
}

int DatabaseDeviceCharacteristics(sqlite3_file* file)
{
  sqlite3_file* real = AsDatabase(file).real;
  return real->pMethods->xDeviceCharacteristics(real);
}

int DatabaseShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory)
{
  DatabaseFile& database = AsDatabase(file);
  const int rc = FlushLogOf(database);
  if (rc != SQLITE_OK)
    return rc;
  if (database.real->pMethods->iVersion < 2)
    return SQLITE_IOERR_SHMMAP;
  return database.real->pMethods->xShmMap(database.real, region, size, extend, memory);
}

int DatabaseShmLock(sqlite3_file* file, int offset, int n, int flags)
{
  DatabaseFile& database = AsDatabase(file);
  // Releasing the write lock hands the log to another connection: what this
  // one wrote must be in the file first, even frames SQLite gave up.
  const int rc = FlushLogOf(database);
  if (rc != SQLITE_OK && !(flags & SQLITE_SHM_UNLOCK))
    return rc;
  if (database.real->pMethods->iVersion < 2)
    return SQLITE_IOERR_SHMLOCK;
  return database.real->pMethods->xShmLock(database.real, offset, n, flags);
}

void DatabaseShmBarrier(sqlite3_file* file)
{
  DatabaseFile& database = AsDatabase(file);
  // A commit wrote its frames out already; only frames given up can be here.
  if (FlushLogOf(database) != SQLITE_OK)
    sqlite3_log(SQLITE_IOERR_WRITE, "cannot write frames given up to the write-ahead log");
  if (database.real->pMethods->iVersion >= 2)
    database.real->pMethods->xShmBarrier(database.real);
}

int DatabaseShmUnmap(sqlite3_file* file, int deleteFlag)
{
  DatabaseFile& database = AsDatabase(file);
  const int rc = FlushLogOf(database);
  if (database.real->pMethods->iVersion < 2)
    return rc;
  const int unmapped = database.real->pMethods->xShmUnmap(database.real, deleteFlag);
  return rc != SQLITE_OK ? rc : unmapped;
}

int DatabaseFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pointer)
{
  sqlite3_file* real = AsDatabase(file).real;
  if (real->pMethods->iVersion < 3)
  {
    *pointer = nullptr;
    return SQLITE_OK;
  }
  return real->pMethods->xFetch(real, offset, amount, pointer);
}

int DatabaseUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer)
{
  sqlite3_file* real = AsDatabase(file).real;
  return real->pMethods->iVersion < 3 ? SQLITE_OK : real->pMethods->xUnfetch(real, offset, pointer);
}

const sqlite3_io_methods kDatabaseMethods = {
  3, DatabaseClose, DatabaseRead, DatabaseWrite, DatabaseTruncate, DatabaseSync, DatabaseFileSize, DatabaseLock,
  DatabaseUnlock, DatabaseCheckReservedLock, DatabaseFileControl, DatabaseSectorSize, DatabaseDeviceCharacteristics,
  DatabaseShmMap, DatabaseShmLock, DatabaseShmBarrier, DatabaseShmUnmap, DatabaseFetch, DatabaseUnfetch,
};

int OpenDatabase(sqlite3_vfs* wrapped, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
  DatabaseFile& database = AsDatabase(file);
  std::memset(&database, 0, sizeof database);
  const int rc = OpenReal(wrapped, name, flags, outFlags, &database.real);
  if (rc == SQLITE_OK)
    database.base.pMethods = &kDatabaseMethods;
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
  const int rc = OpenReal(wrapped, name, flags, outFlags, &log.real);
  if (rc != SQLITE_OK)
    return rc;
  log.base.pMethods = &kLogMethods;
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
