// The scanner's entry point: start-up and shut-down of one run.
//
// Exit statuses (RunReport): 0 when the action did what was asked, 1 when it
// failed or saved less than it should (the library database cannot be opened
// or written, the server did not answer, a location could not be read, an
// item or section named does not exist), 2 for a command line that cannot be
// run. A run stopped by a signal ends as the signal ends it, after one line
// saying that running it again finishes the work (InterruptNotice).

#include <curl/curl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "AdvisoryFileLock.h"
#include "CommonMachine.h"
#include "Library/Database/Database.h"
#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/LibraryDatabaseConfig.h"
#include "Library/Database/SqliteSession.h"
#include "Library/FrontEnd/ActionDispatch.h"
#include "Library/FrontEnd/CodecInspectorServices.h"
#include "Library/FrontEnd/InterruptNotice.h"
#include "Library/FrontEnd/ProgramOptions.h"
#include "Library/FrontEnd/RunReport.h"
#include "Library/FrontEnd/StartUpFolders.h"
#include "Library/Records/LibraryHooks.h"
#include "Library/Scanner/Library.h"
#include "Library/Scanner/PythonInterpreter.h"
#include "Library/Scanner/PythonScanner.h"
#include "Library/Server/ServerNotifications.h"
#include "LinuxPreferences.h"
#include "Log.h"
#include "MediaCommon.h"
#include "PathUtils.h"
#include "Preferences.h"
#include "RunProblems.h"
#include "TerminalText.h"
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
// Runs that only read the library log under a name of their own, so that a
// listing after a failed scan does not rotate away the log that explains it.
const char* const kReadingLogName = " Listings";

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
  // The model reaches an item's refresh and the hashes the walk read ahead
  // through its hook table, which holds nothing until they are installed.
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

// The name of the run's log file, without ".log".
std::string LogName()
{
  const bool readsOnly = theAction != CMD_NONE && !WritesLibrary();
  return kProgramName + std::string(readsOnly ? kReadingLogName : "") + logFileSuffix;
}

// One line on standard error at start-up, before the log exists.
void SayStartUpError(const std::string& problem)
{
  TerminalText::Line(stderr, "Error: " + problem + ".");
}

// Where the library is cannot be told without HOME (a service unit often
// has none) unless the folder is named, and a folder that cannot be made or
// written holds no library: say so, rather than end in an uncaught exception
// or the library's own text. The folder is made here when it is missing.
bool LibraryFolderKnown()
{
  const std::string problem = StartUpFolders::ApplicationSupportProblem();
  if (problem.empty())
    return true;
  SayStartUpError(problem);
  return false;
}

// A database in a folder that cannot be written does not even open (its
// write-ahead log cannot be made): the user hears that it is read-only, not
// only "corruption".
bool NoteIfLibraryReadOnly(const std::string& file)
{
  const std::string unwritable = DatabaseConfig::UnwritableFiles(file);
  if (unwritable.empty())
    return false;
  RunProblems::Note(RunProblem::LibraryReadOnly, unwritable);
  return true;
}

// Why the library database did not open, for the run's summary: read-only,
// locked by another program, not there and not to be made (no template), or
// else damaged (a file that is no database, or whose pages SQLite cannot
// read). The file is left as it is, whatever it holds: it may be the user's
// only copy of the library.
void NoteWhyTheLibraryDidNotOpen(const std::exception& e)
{
  const std::string file = LibraryFile();
  if (RunProblems::CauseNoted() || (!file.empty() && NoteIfLibraryReadOnly(file)))
    return;
  const std::string what = e.what();
  if (!file.empty() && !boost::filesystem::exists(file))
    RunProblems::Note(RunProblem::ActionFailed, "the library database " + file + " could not be made: " + what);
  else if (what.find("database is locked") != std::string::npos)
    RunProblems::Note(RunProblem::LibraryLocked, file);
  else
    RunProblems::Note(RunProblem::LibraryDamaged, (file.empty() ? std::string("the library") : file) + ": " + what);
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
    Log::Out(LOG_LEVEL_ERROR, "Database corruption: %s", e.what());
    NoteWhyTheLibraryDidNotOpen(e);
    return false;
  }
  return true;
}

void RunActions(const Database& db, bool pythonStarting)
{
  // The embedded scanner interpreter (Library::InitializePython) is started
  // and the Library singleton taken here, before the section is resolved. A
  // start already under way is left to finish while the run goes on.
  if (!pythonStarting)
    Library::InitializePython();
  Library::Get();
  std::shared_ptr<LibrarySection> section = ResolveSection(db);
  if (!theSection.empty() && !section)
    return;

  try
  {
    // A listing ends once it has printed: it started no background work.
    if (RunInlineAction(db, section) && theAction == CMD_LIST)
      return;
  }
  catch (const std::exception& e)
  {
    RunReport::NoteFailure("the " + ActionName(theAction) + " failed", e);
  }

  // Runs after every inline action too: it waits for the background work
  // they may have started.
  try
  {
    RunLibraryStage(db, section);
  }
  catch (const std::exception& e)
  {
    RunReport::NoteFailure("the " + ActionName(theAction) + " did not end as it should", e);
  }
}

// The preference store and the log; false (said on standard error) when
// the store cannot be had. A log that cannot be written is the log's to say
// (once, as a warning): the run goes on without it.
bool StartLog()
{
  try
  {
    // Load the preference store before anything is logged: every line is
    // decided by the preferences as they are when it is logged, and lines
    // logged before the store is made follow the defaults instead.
    Preferences::Get();
    Log::Initialize(LogName());
  }
  catch (const std::exception& e)
  {
    SayStartUpError(std::string("cannot start: ") + e.what());
    return false;
  }
  // The run goes on with the defaults; the file is kept as it is.
  const std::shared_ptr<LinuxPreferences> store = LinuxPreferences::Get();
  const std::string unreadable = store->unreadableFile();
  if (!unreadable.empty())
  {
    Log::Out(LOG_LEVEL_WARNING, "The preferences in %s cannot be read; the defaults are used.", unreadable.c_str());
    RunReport::Warn("the preferences file " + unreadable + " cannot be read; the defaults are used until it is "
                    "mended or replaced.");
  }
  // A file of another kind in its place once read as if it held nothing,
  // without a word.
  const std::string root = store->foreignRoot();
  if (!root.empty())
  {
    Log::Out(LOG_LEVEL_WARNING, "The root element of the preferences in %s is <%s>, not <Preferences>.",
             store->path().c_str(), root.c_str());
    RunReport::Warn("the root element of the preferences file " + store->path() + " is <" + root +
                    ">, not <Preferences>; only its attributes are read as preferences, and every other "
                    "preference takes its default.");
  }
  return true;
}

// Opens what the run needs and runs its action; a run whose library does
// not open does nothing else (the summary says why).
void Run(std::unique_ptr<AdvisoryFileLock>& libraryLock)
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
    return;

  Database db;
  RunActions(db, modulesAhead.has_value());
  // Every reader is done: what the run wrote goes into the library file. A
  // run that only reads leaves the log to the writer that may be running.
  if (WritesLibrary())
    TruncateWriteAheadLog(db);
}
} // namespace

int main(int argc, char** argv)
{
  // Without TZ the C library takes local time from /etc/localtime and looks
  // at that file again on every conversion to or from local time: a stat
  // each, about eight per filed item. Naming the same file in TZ has it read
  // once. A zone the caller names stays. The zone is read here, once, on the
  // main thread before any other thread exists: the first conversion sets up
  // glibc's time-zone state, and when the log's writer and the interpreter's
  // import-ahead thread both came first, both wrote it at once.
  setenv("TZ", ":/etc/localtime", 0);
  tzset();

  PreserveCommandLine(argc, argv);
  // Command-line errors end the process here, before the log or any file exists.
  parseProgramOptions(argc, argv);
  InterruptNotice::Install();

  if (!LibraryFolderKnown() || !StartLog())
    return 1;

  bool commandLineError = false;
  // Released after the notifications are drained, as the run's writes are.
  std::unique_ptr<AdvisoryFileLock> libraryLock;
  try
  {
    Run(libraryLock);
  }
  catch (const CommandLineError& e)
  {
    fputs(CommandLineErrorLine(e.what()).c_str(), stderr);
    commandLineError = true;
  }
  catch (const std::exception& e)
  {
    RunReport::NoteFailure("the run failed", e);
  }

  // Every notification still queued reaches the server, in order, before exit.
  COCOA_DrainMessages();
  RunReport::Print();
  return commandLineError ? kCommandLineStatus : RunReport::ExitStatus();
}
