// The scanner's entry point: start-up and shut-down of one run.
//
// Exit statuses: 0 for every run that gets through, including usage errors and
// errors that the library stage reports; -1 when the library database cannot
// be opened, and when start-up fails or an inline action (list, generate,
// tree, reset, info) fails, so that a caller can tell the run did not do its job.

#include <curl/curl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <boost/filesystem/path.hpp>

#include "AdvisoryFileLock.h"
#include "CommonMachine.h"
#include "Library/Database/Database.h"
#include "Library/Database/LibraryDatabaseConfig.h"
#include "Library/Database/SqliteSession.h"
#include "Library/FrontEnd/ActionDispatch.h"
#include "Library/FrontEnd/CodecInspectorServices.h"
#include "Library/FrontEnd/ProgramOptions.h"
#include "Library/Records/LibraryHooks.h"
#include "Library/Scanner/Library.h"
#include "Library/Scanner/PythonInterpreter.h"
#include "Library/Scanner/PythonScanner.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"
#include "MediaCommon.h"
#include "Preferences.h"
#include "RunProblems.h"
#include "Transcoder/CodecManager.h"

// The allocator's settings, read by jemalloc at start-up (MALLOC_CONF in the
// environment still overrides them). One arena instead of four per core: the
// run's threads mostly wait on the database, the server or the disk, and
// every arena keeps pages of its own that the others cannot reuse; the pages
// a photo thread frees after its picture serve the next one whichever thread
// that is. Per-thread caches keep blocks up to 4 KB (not 32 KB): seventeen
// threads at the start of analysis otherwise each hold their own large
// blocks. Peak RSS of a first scan of 8,000 files: 4 arenas 110 MB, 1 arena
// 103 MB, 1 arena and 4 KB caches 98 MB, CPU time unchanged within noise.
extern "C" const char* malloc_conf;
const char* malloc_conf = "narenas:1,tcache_max:4096";

namespace
{
const char* const kProgramName = "Zarn Media Scanner";

// Reports an error that ends a step of the run, on standard output and in the log.
void ReportError(const std::exception& e)
{
  printf("Error: %s\n", e.what());
  fflush(stdout);
  Log::Out(LOG_LEVEL_ERROR, "Error: %s", e.what());
}

// Copies the whole write-ahead log into the library file and empties it. A
// busy run seldom leaves a moment without readers, in which alone the log can
// start over, so it would end the run as large as all the run wrote (62 MB
// for a first scan of 2,000 files) and stay so until the next run. While
// another session still reads or writes, the log stays as it is.
void TruncateWriteAheadLog(const Database& db)
{
  sqlite3* handle = db.get() ? SqliteHandle(*db.get()) : nullptr;
  if (!handle)
    return;
  // A checkpoint still copying on its own thread would hold the log.
  Database::GetConfig()->finishCheckpoints();
  const int rc = sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (rc != SQLITE_OK)
    Log::Out(LOG_LEVEL_DEBUG, "Database: the write-ahead log stays as it is (%s).", sqlite3_errstr(rc));
}

void StartLibraries()
{
  CURLcode curlResult = curl_global_init(CURL_GLOBAL_ALL);
  if (curlResult != CURLE_OK)
    Log::FatalError("curl_global_init failed: %i", static_cast<int>(curlResult));

  MediaCommon::Initialize();
  // The device identifier and the codec folder exist before any analysis
  // asks for a decoder; a manager that cannot be set up ends the run here.
  CodecManager::Get();
  // Inspectors then fetch decoders through the manager, not libavcodec alone.
  CodecInspectorServices::InstallForProgram();
  // The records reach assimilation, removal and refresh through their hook
  // table, which holds nothing until the operations are installed.
  LibraryHooks::Install(LibraryHooks::Defaults());
}

// Runs that may write the library hold the lock beside its database: two
// scanner runs interleaving their writes filed files twice. Listing, info
// and tree only read.
bool WritesLibrary()
{
  return (theAction & ~(CMD_LIST | CMD_INFO | CMD_DUMP | CMD_SEARCH)) != 0;
}

// A second run waits for the first rather than refuse: the run was asked for
// (by the server, a schedule or a user) and its work is still wanted once
// the first is done, and a run is bounded in time. It says on standard error
// whom it waits for, so that a wait never looks like a hang.
void HoldLibraryLock(AdvisoryFileLock& lock)
{
  switch (lock.tryLock())
  {
  case AdvisoryFileLock::Outcome::Taken: return;
  case AdvisoryFileLock::Outcome::Unavailable:
    Log::Out(LOG_LEVEL_WARNING, "Cannot take the library lock %s: %s; going on without it.", lock.path().c_str(),
             strerror(errno));
    return;
  case AdvisoryFileLock::Outcome::Busy: break;
  }
  const std::string holder = lock.holder();
  const std::string who = holder.empty() ? "Another scanner run" : "Another scanner run (process " + holder + ")";
  fprintf(stderr, "%s is working on this library; waiting for it to finish.\n", who.c_str());
  fflush(stderr);
  Log::Out(LOG_LEVEL_INFO, "%s holds the library lock %s; waiting for it.", who.c_str(), lock.path().c_str());
  const auto start = std::chrono::steady_clock::now();
  const AdvisoryFileLock::Outcome outcome = lock.lock();
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (outcome == AdvisoryFileLock::Outcome::Taken)
    Log::Out(LOG_LEVEL_INFO, "Took the library lock after %.1f s.", waited);
  else
    Log::Out(LOG_LEVEL_WARNING, "Cannot take the library lock %s: %s; going on without it.", lock.path().c_str(),
             strerror(errno));
}

// The library database's path, or "" (logged) when its folder cannot be had.
std::string LibraryFile()
{
  try
  {
    return LibraryDatabaseConfig::File();
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_WARNING, "Cannot tell where the library database is: %s", e.what());
    return std::string();
  }
}

// What went wrong for the whole run, one line per cause, where the user
// looks: the log alone held thousands of lines and no summary.
void ReportRunProblems()
{
  const std::string summary = RunProblems::Summary();
  if (summary.empty())
    return;
  fputs(summary.c_str(), stderr);
  fflush(stderr);
}

// A database in a folder that cannot be written does not even open (its
// write-ahead log cannot be made): the user hears that it is read-only, not
// only "corruption".
void NoteIfLibraryReadOnly()
{
  const std::string file = LibraryFile();
  if (file.empty())
    return;
  const std::string folder = boost::filesystem::path(file).parent_path().string();
  for (const std::string& path : {file, folder})
  {
    if (access(path.c_str(), W_OK) != 0 && (errno == EROFS || errno == EACCES || errno == EPERM))
    {
      RunProblems::Note(RunProblem::LibraryReadOnly, path);
      return;
    }
  }
}

// The first Database of the process installs the library database when it is
// missing and opens the pool of sessions: prove that it opens before any work.
bool ProveDatabase()
{
  try
  {
    Database trial;
  }
  catch (const std::exception& e)
  {
    printf("Database corruption: %s\n", e.what());
    Log::Out(LOG_LEVEL_ERROR, "Database corruption: %s", e.what());
    NoteIfLibraryReadOnly();
    return false;
  }
  return true;
}

int RunActions(const Database& db, bool pythonStarting)
{
  // The embedded scanner interpreter (Library::InitializePython) is started
  // and the Library singleton taken here, before the section is resolved. A
  // start already under way is left to finish while the run goes on.
  if (!pythonStarting)
    Library::InitializePython();
  Library::Get();
  std::shared_ptr<LibrarySection> section = ResolveSection(db);

  int status = 0;
  try
  {
    RunInlineAction(db, section);
  }
  catch (const std::exception& e)
  {
    ReportError(e);
    status = -1;
  }

  // Runs after every inline action too: it waits for the background work
  // they may have started.
  try
  {
    RunLibraryStage(db, section);
  }
  catch (const std::exception& e)
  {
    printf("Error: %s\n", e.what());
  }
  return status;
}
} // namespace

int main(int argc, char** argv)
{
  // Without TZ the C library takes local time from /etc/localtime and looks
  // at that file again on every conversion to or from local time: a stat
  // each, about eight per filed item. Naming the same file in TZ has it read
  // once. A zone the caller names stays.
  setenv("TZ", ":/etc/localtime", 0);

  PreserveCommandLine(argc, argv);
  // Usage errors end the process here, before the log or any file exists.
  parseProgramOptions(argc, argv);

  // Load the preference store before the log writer starts: the writer reads
  // preferences for every line, and lines the store logs while it is being
  // created on the writer thread itself (a damaged Preferences.xml) would be lost.
  Preferences::Get();

  Log::Initialize(kProgramName + logFileSuffix);

  int status = 0;
  std::unique_ptr<AdvisoryFileLock> libraryLock;
  try
  {
    // A scan's first folder needs the interpreter and the scanner modules.
    // Starting the one and importing the others (the regular expressions of
    // the filters most of all) takes about as long as setting up the run and
    // opening the library's sessions: both go on side by side, and the scan
    // waits for Python only where it first calls it.
    std::optional<PythonInterpreter::ImportAhead> modulesAhead;
    if (theAction & CMD_SCAN)
      modulesAhead.emplace(PythonScanner::FilterModuleNames(), PythonInterpreter::ImportAhead::kStartInterpreter);

    StartLibraries();
    if (WritesLibrary())
    {
      const std::string libraryFile = LibraryFile();
      if (!libraryFile.empty())
      {
        libraryLock = std::make_unique<AdvisoryFileLock>(libraryFile + ".lock");
        HoldLibraryLock(*libraryLock);
      }
    }
    if (!ProveDatabase())
    {
      ReportRunProblems();
      return -1;
    }

    Database db;
    status = RunActions(db, modulesAhead.has_value());
    // Every reader is done: what the run wrote goes into the library file. A
    // run that only reads leaves the log to the writer that may be running.
    if (WritesLibrary())
      TruncateWriteAheadLog(db);
  }
  catch (const std::exception& e)
  {
    ReportError(e);
    status = -1;
  }

  // Every notification still queued reaches the server, in order, before exit.
  COCOA_DrainMessages();
  ReportRunProblems();
  return status;
}
