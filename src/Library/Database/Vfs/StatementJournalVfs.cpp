#include "Library/Database/Vfs/StatementJournalVfs.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Library/Database/Vfs/WalFrameBuffer.h"
#include "Library/Database/Vfs/WrappedVfsFile.h"

namespace
{
constexpr sqlite3_int64 kSpillPiece = 64 * 1024;

sqlite3_vfs* g_wrapped = nullptr;
sqlite3_vfs g_vfs;
std::once_flag g_registerOnce;

// A statement journal: in memory (data), or, once it outgrew kMemoryLimit, a
// temporary file of the wrapped layer (spilled) that every call goes to.
// SQLite allocates the space and hands it over zeroed by xOpen below, so the
// members are plain values freed by Close.
struct JournalFile
{
  sqlite3_file base;
  unsigned char* data;
  sqlite3_int64 size;
  sqlite3_int64 capacity;
  sqlite3_file* spilled;
  int flags;
};

JournalFile* AsJournal(sqlite3_file* file)
{
  return reinterpret_cast<JournalFile*>(file);
}

// Moves the journal into a temporary file of the wrapped layer (deleted when
// closed, as SQLite asked). On failure the journal stays in memory as it was.
int Spill(JournalFile& journal)
{
  sqlite3_file* file = nullptr;
  int rc = WrappedVfsFile::Open(g_wrapped, nullptr, journal.flags, nullptr, &file);
  // The Unix layer writes at most 128 KB in one call and takes a shorter
  // write for a full disk: the journal goes over in pieces.
  for (sqlite3_int64 offset = 0; rc == SQLITE_OK && offset < journal.size; offset += kSpillPiece)
    rc = file->pMethods->xWrite(file, journal.data + offset,
                                static_cast<int>(std::min(kSpillPiece, journal.size - offset)), offset);
  if (rc != SQLITE_OK)
  {
    WrappedVfsFile::Close(file);
    return rc == SQLITE_NOMEM ? SQLITE_IOERR_NOMEM : rc;
  }
  sqlite3_free(journal.data);
  journal.data = nullptr;
  journal.size = 0;
  journal.capacity = 0;
  journal.spilled = file;
  return SQLITE_OK;
}

int Close(sqlite3_file* file)
{
  JournalFile& journal = *AsJournal(file);
  sqlite3_free(journal.data);
  journal.data = nullptr;
  return WrappedVfsFile::Close(journal.spilled);
}

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
  JournalFile& journal = *AsJournal(file);
  if (journal.spilled)
    return journal.spilled->pMethods->xRead(journal.spilled, buffer, amount, offset);
  // SQLite expects a short read to fill the rest with zeros.
  const sqlite3_int64 available = std::max<sqlite3_int64>(0, std::min<sqlite3_int64>(amount, journal.size - offset));
  if (available > 0)
    std::memcpy(buffer, journal.data + offset, static_cast<std::size_t>(available));
  if (available < amount)
  {
    std::memset(static_cast<unsigned char*>(buffer) + available, 0, static_cast<std::size_t>(amount - available));
    return SQLITE_IOERR_SHORT_READ;
  }
  return SQLITE_OK;
}

int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
  JournalFile& journal = *AsJournal(file);
  const sqlite3_int64 end = offset + amount;
  if (!journal.spilled && end > StatementJournalVfs::kMemoryLimit)
  {
    const int rc = Spill(journal);
    if (rc != SQLITE_OK)
      return rc;
  }
  if (journal.spilled)
    return journal.spilled->pMethods->xWrite(journal.spilled, buffer, amount, offset);
  if (end > journal.capacity)
  {
    const sqlite3_int64 capacity =
      std::min(StatementJournalVfs::kMemoryLimit, std::max<sqlite3_int64>(end, 2 * journal.capacity));
    auto* data = static_cast<unsigned char*>(sqlite3_realloc64(journal.data, static_cast<sqlite3_uint64>(capacity)));
    if (!data)
      return SQLITE_IOERR_NOMEM;
    journal.data = data;
    journal.capacity = capacity;
  }
  if (offset > journal.size)
    std::memset(journal.data + journal.size, 0, static_cast<std::size_t>(offset - journal.size));
  std::memcpy(journal.data + offset, buffer, static_cast<std::size_t>(amount));
  journal.size = std::max(journal.size, end);
  return SQLITE_OK;
}

int Truncate(sqlite3_file* file, sqlite3_int64 size)
{
  JournalFile& journal = *AsJournal(file);
  if (journal.spilled)
    return journal.spilled->pMethods->xTruncate(journal.spilled, size);
  journal.size = std::min(journal.size, size);
  return SQLITE_OK;
}

int Sync(sqlite3_file* file, int flags)
{
  JournalFile& journal = *AsJournal(file);
  return journal.spilled ? journal.spilled->pMethods->xSync(journal.spilled, flags) : SQLITE_OK;
}

int FileSize(sqlite3_file* file, sqlite3_int64* size)
{
  JournalFile& journal = *AsJournal(file);
  if (journal.spilled)
    return journal.spilled->pMethods->xFileSize(journal.spilled, size);
  *size = journal.size;
  return SQLITE_OK;
}

// The journal belongs to one connection: there is nothing to lock.
int Lock(sqlite3_file*, int)
{
  return SQLITE_OK;
}

int CheckReservedLock(sqlite3_file*, int* reserved)
{
  *reserved = 0;
  return SQLITE_OK;
}

int FileControl(sqlite3_file* file, int op, void* argument)
{
  JournalFile& journal = *AsJournal(file);
  return journal.spilled ? journal.spilled->pMethods->xFileControl(journal.spilled, op, argument) : SQLITE_NOTFOUND;
}

int SectorSize(sqlite3_file*)
{
  return 4096;
}

int DeviceCharacteristics(sqlite3_file*)
{
  return 0;
}

const sqlite3_io_methods kJournalMethods = {
  1, Close, Read, Write, Truncate, Sync, FileSize, Lock, Lock, CheckReservedLock, FileControl, SectorSize,
  DeviceCharacteristics,
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
  if (WalFrameBuffer::Wraps(flags))
    return WalFrameBuffer::Open(g_wrapped, name, file, flags, outFlags);
  if (!(flags & SQLITE_OPEN_SUBJOURNAL))
    return g_wrapped->xOpen(g_wrapped, name, file, flags, outFlags);
  JournalFile& journal = *AsJournal(file);
  std::memset(&journal, 0, sizeof journal);
  journal.flags = flags;
  journal.base.pMethods = &kJournalMethods;
  if (outFlags)
    *outFlags = flags;
  return SQLITE_OK;
}
} // namespace

void StatementJournalVfs::Register()
{
  std::call_once(g_registerOnce, [] {
    g_wrapped = sqlite3_vfs_find(nullptr);
    if (!g_wrapped)
      return;
    // The wrapped layer's own calls (names, access, time, randomness) serve
    // unchanged: they read nothing of the layer passed to them but what the
    // copy keeps.
    g_vfs = *g_wrapped;
    g_vfs.pNext = nullptr;
    g_vfs.zName = Name();
    g_vfs.szOsFile =
      std::max({g_wrapped->szOsFile, static_cast<int>(sizeof(JournalFile)), WalFrameBuffer::FileObjectSize()});
    g_vfs.xOpen = Open;
    sqlite3_vfs_register(&g_vfs, 1);
  });
}

const char* StatementJournalVfs::Name()
{
  return "zarn-statement-journal";
}
