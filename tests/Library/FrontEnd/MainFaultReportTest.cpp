// What the user of the built program hears of each fault a run meets, and
// what the exit status says: one table, one case per fault (the server absent,
// stopped or frozen; the library read-only, locked, damaged or on a full
// disk; a folder unreadable or a location missing; a section or an item that
// does not exist; a wrong command line; no HOME, or an application-support
// folder that cannot be written; a run stopped by Ctrl-C).
// Every failure once ended with status 0 and most said nothing, or said it on
// standard output among the results. Each case checks the exit status, the
// one line on standard error that names the fault, that standard output holds
// no error text, and that nothing the library held was lost.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "Library/Database/DatabaseConfig.h"
#include "Library/FrontEnd/InterruptNotice.h"
#include "tests/Library/ProgramFaultFixture.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using namespace zarn_test;
using std::chrono::seconds;

namespace
{
struct FaultCase
{
  const char* fault;
  // Makes the library and the fault; runs with the server when it leaves one.
  std::function<void()> arrange;
  std::vector<std::string> args;
  // What happens to the run while it goes on (may be empty).
  std::function<void(ProgramRun&)> during;
  // The exit status, or minus the signal that ends the run.
  int status;
  // The first line on standard error (without its line feed), or its start
  // when the rest depends on the run.
  std::function<std::string()> line;
  bool lineIsPrefix;
  // After the run, and after the fault is undone: what must still hold.
  std::function<void()> nothingLost;
};

class FaultReportTest : public ProgramFaultTest
{
protected:
  // A clean library and media folder for the next case.
  void freshLibrary()
  {
    m_server.reset();
    fs::remove_all(m_sandbox.supportDir() + "/Zarn Media Server");
    fs::remove_all(m_media.path());
    fs::create_directories(m_media.path());
  }

  void serve()
  {
    m_server.reset();
    m_server = StandInServer::StartWhenPortFree();
  }

  // The movie section with n movies, filed by a scan with the server; the
  // server is gone afterwards.
  std::string filedMovieSection(int movies)
  {
    const std::string root = addMovieSection(movies);
    serve();
    ProgramRun scan({"-s", "-c", "1"});
    runWithin(scan, seconds(60), "the first scan");
    EXPECT_EQ(0, scan.status()) << scan.errors();
    EXPECT_EQ(movies, count("media_parts"));
    m_server.reset();
    return root;
  }

  // The scan of section 1 again, with the server: it files what the faulty
  // run could not, and nothing twice.
  void scanAgainFiles(int parts)
  {
    serve();
    ProgramRun again({"-s", "-c", "1"});
    runWithin(again, seconds(60), "the scan once the fault is gone");
    EXPECT_EQ(0, again.status()) << again.errors();
    EXPECT_EQ(parts, count("media_parts"));
    // A scan that finished marks its section and locations scanned (a
    // location never scanned holds the null time, year 1900).
    EXPECT_EQ(0, count("library_sections where scanned_at is null or scanned_at < '2000'"));
    EXPECT_EQ(0, count("section_locations where scanned_at is null or scanned_at < '2000'"));
    expectLibraryWhole("once the fault is gone");
  }

  // When each section and location was last marked scanned; "" when the
  // library cannot be read. Read-only: a library that is not there stays so.
  // A location's record writes "never" as the null time (year 1900).
  std::string scanTimes()
  {
    sqlite3* handle = nullptr;
    std::string times;
    if (sqlite3_open_v2(m_sandbox.databasePath().c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
      sqlite3_stmt* statement = nullptr;
      const char* const kTimes =
        "select 'section ' || id || ': ' || ifnull(scanned_at, 'never') from library_sections union all select "
        "'location ' || id || ': ' || (case when ifnull(scanned_at, '') < '2000' then 'never' else scanned_at "
        "end) from section_locations";
      if (sqlite3_prepare_v2(handle, kTimes, -1, &statement, nullptr) == SQLITE_OK)
        while (sqlite3_step(statement) == SQLITE_ROW)
          times += std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))) + "\n";
      sqlite3_finalize(statement);
    }
    sqlite3_close(handle);
    return times;
  }

  void runCase(const FaultCase& c)
  {
    SCOPED_TRACE(c.fault);
    freshLibrary();
    c.arrange();
    const std::string timesBefore = scanTimes();
    ProgramRun run(c.args, m_boundByPermissions);
    if (c.during)
      c.during(run);
    runWithin(run, seconds(90), c.fault);
    // A run that failed did not finish its scan, and marks nothing scanned:
    // the times once moved on, as if the scan had seen every file. (A run
    // stopped by a signal may have finished its scan before it.)
    if (c.status > 0)
    {
      EXPECT_EQ(timesBefore, scanTimes()) << "the scan times after a failed run";
    }
    m_undo();
    m_undo = [] {};
    m_boundByPermissions = false;

    if (c.status >= 0)
      EXPECT_EQ(c.status, run.status());
    else
      EXPECT_EQ(-c.status, run.termSignal());
    const std::string errors = run.errors();
    m_lastErrors = errors;
    const std::string first = errors.substr(0, errors.find('\n'));
    if (c.lineIsPrefix)
      EXPECT_EQ(0u, first.rfind(c.line(), 0)) << errors;
    else
      EXPECT_EQ(c.line(), first) << errors;
    EXPECT_EQ(std::string::npos, run.out().find("Error")) << run.out();
    EXPECT_EQ(std::string::npos, run.out().find("Warning")) << run.out();
    c.nothingLost();
  }

  std::unique_ptr<StandInServer> m_server;
  // Standard error of the last case's run, without progress lines.
  std::string m_lastErrors;
  // Undoes the fault once the run is over.
  std::function<void()> m_undo = [] {};
  bool m_boundByPermissions = false;
};

const int kPhotos = 120;

std::string ServerLine(const std::string& lost)
{
  return std::string("Error: the media server did not answer at ") + kServer + (lost.empty() ? "" : ": " + lost) +
         "; run the same command again once it answers.";
}

// The server's line for so many files not filed and analyses not saved.
std::string LostLine(int notFiled, int notAnalysed)
{
  std::string lost;
  if (notFiled > 0)
    lost = std::to_string(notFiled) + (notFiled == 1 ? " media file was not filed" : " media files were not filed");
  if (notAnalysed > 0)
    lost += (lost.empty() ? "" : ", ") + std::string("the analysis of ") + std::to_string(notAnalysed) +
            (notAnalysed == 1 ? " media item" : " media items") + " was not saved";
  return ServerLine(lost);
}
} // namespace

TEST_F(FaultReportTest, EachFaultGivesItsStatusAndOneLineAndLosesNothing)
{
  const bool mounts = PrivateMounts();
  std::unique_ptr<SqliteConnection> locker;
  std::string damaged;
  std::unique_ptr<ScopedEnv> noHome, noSupport, noLogDir;
  const FaultCase cases[] = {
    {"the server absent from the start", [&] { addMovieSection(5); }, {"-s", "-c", "1"}, nullptr, 1,
     [] { return ServerLine("5 media files were not filed"); }, false,
     [&] {
       EXPECT_EQ(0, count("media_parts"));
       scanAgainFiles(5);
     }},
    {"an add-section with the server absent", [&] { m_media.write("Films/a.txt", "x"); },
     {"-n", "Films", "-T", "1", "-q", m_media.file("Films")}, nullptr, 1,
     [] { return ServerLine("the section 'Films' was not created"); }, false,
     [&] { EXPECT_EQ(0, count("library_sections")); }},
    {"a forced refresh with the server absent", [&] { filedMovieSection(3); }, {"-r", "-x", "-c", "1"}, nullptr, 1,
     [] { return ServerLine("3 items were not matched"); }, false, [&] { EXPECT_EQ(3, count("media_parts")); }},
    // The index files are the server's to build: a request it never got is
    // not done.
    {"an index request with the server absent", [&] { filedMovieSection(1); }, {"-b", "-o", "1"}, nullptr, 1,
     [] { return ServerLine(""); }, false, [&] { EXPECT_EQ(1, count("media_parts")); }},
    // Matched items need no search: what is lost is their update.
    {"a forced refresh of matched items with the server absent",
     [&] {
       filedMovieSection(3);
       prepareLibrary("update metadata_items set guid = 'agent.films://' || id where metadata_type = 1");
     },
     {"-r", "-x", "-c", "1"}, nullptr, 1, [] { return ServerLine("3 items were not refreshed"); }, false,
     [&] { EXPECT_EQ(3, count("metadata_items where guid like 'agent.films://%'")); }},
    // What was lost, counted as the library holds it: the files not filed
    // and the analyses not saved, not every save that failed (2,000
    // "changes" were once reported lost when 220 files were).
    {"the server stopped during the scan",
     [&] {
       addPhotoSection(kPhotos);
       serve();
     },
     {"-s", "-c", "1"},
     [&](ProgramRun& run) {
       EXPECT_TRUE(run.waitFor([&] { return count("media_parts") >= 10; }, seconds(60)));
       m_server->kill();
     },
     1, [&] { return LostLine(kPhotos - count("media_parts"), count("media_items where media_analysis_version = 0")); },
     false, [&] { scanAgainFiles(kPhotos); }},
    {"a frozen server",
     [&] {
       addMovieSection(4);
       serve();
       m_server->freeze();
       m_undo = [&] { m_server->thaw(); };
     },
     {"-s", "-c", "1"}, nullptr, 1, [] { return ServerLine("4 media files were not filed"); }, false,
     [&] { scanAgainFiles(4); }},
    {"a read-only library file",
     [&] {
       filedMovieSection(3);
       addMovies("Movies", 2, 10);
       const std::string database = m_sandbox.databasePath();
       if (mounts)
       {
         ASSERT_EQ(0, mount(database.c_str(), database.c_str(), nullptr, MS_BIND, nullptr));
         ASSERT_EQ(0, mount(nullptr, database.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr));
         m_undo = [database] { umount2(database.c_str(), MNT_DETACH); };
       }
       else
       {
         chmod(database.c_str(), 0444);
         m_undo = [database] { chmod(database.c_str(), 0644); };
       }
       serve();
     },
     {"-s", "-c", "1"}, nullptr, 1,
     [&] {
       return "Error: the library database is read-only; make " + m_sandbox.databasePath();
     },
     true,
     [&] {
       EXPECT_EQ(3, count("media_parts"));
       scanAgainFiles(5);
     }},
    {"a library locked by another program",
     [&] {
       filedMovieSection(3);
       addMovies("Movies", 2, 10);
       locker = std::make_unique<SqliteConnection>(m_sandbox.databasePath());
       ASSERT_EQ(SQLITE_OK, locker->exec("begin immediate"));
       m_undo = [&] { locker.reset(); };
       serve();
     },
     {"-s", "-c", "1"}, nullptr, 1,
     [&] { return "Error: the library database " + m_sandbox.databasePath() + " stayed locked by another program"; },
     true,
     [&] {
       EXPECT_EQ(3, count("media_parts"));
       scanAgainFiles(5);
     }},
    // Nothing destroyed: the file may be the user's only copy of the library.
    {"a damaged library",
     [&] {
       fs::create_directories(fs::path(m_sandbox.databasePath()).parent_path());
       damaged = std::string(8192, 'g') + "not a database";
       WriteBinaryFile(m_sandbox.databasePath(), damaged);
     },
     {"-s"}, nullptr, 1, [&] { return "Error: the library database is damaged (" + m_sandbox.databasePath() + ": "; },
     true, [&] { EXPECT_EQ(damaged, ReadBinaryFile(m_sandbox.databasePath())); }},
    // An unreadable folder is not a gone one: what it holds stays filed.
    {"an unreadable folder",
     [&] {
       const std::string root = filedMovieSection(3);
       chmod((root + "/Film 2 (1952)").c_str(), 0);
       m_undo = [root] { chmod((root + "/Film 2 (1952)").c_str(), 0755); };
       m_boundByPermissions = true;
       serve();
     },
     {"-s", "-c", "1"}, nullptr, 1,
     [&] {
       return "Error: a folder could not be read (" + m_media.file("Movies/Film 2 (1952)") +
              ": Permission denied): what it holds was not scanned.";
     },
     false, [&] { scanAgainFiles(3); }},
    // An unmounted disk: its items are kept until it is back.
    {"a location whose root is missing",
     [&] {
       const std::string root = filedMovieSection(3);
       fs::rename(root, root + ".away");
       m_undo = [root] { fs::rename(root + ".away", root); };
       serve();
     },
     {"-s", "-c", "1"}, nullptr, 1,
     [&] {
       return "Error: the section location " + m_media.file("Movies") +
              " is missing, unreadable or empty: its items are kept; scan again once it is back.";
     },
     false, [&] { scanAgainFiles(3); }},
    {"a section that does not exist", [&] { filedMovieSection(1); }, {"-s", "-c", "99"}, nullptr, 1,
     [] { return "Error: Section doesn't exist: 99 (--list shows the sections)."; }, false,
     [&] { EXPECT_EQ(1, count("media_parts")); }},
    {"an item that does not exist", [&] { filedMovieSection(1); }, {"-i", "-o", "999"}, nullptr, 1,
     [] { return "Error: no item has the id 999."; }, false, [&] { EXPECT_EQ(1, count("media_parts")); }},
    {"a section id that is no number", [&] { filedMovieSection(1); }, {"-s", "-c", "one"}, nullptr, 2,
     [] { return "Error: Section must be an integer; see --help."; }, false,
     [&] { EXPECT_EQ(1, count("media_parts")); }},
    {"a folder to scan without its section", [&] { filedMovieSection(1); }, {"-s", "-d", m_media.file("Movies")},
     nullptr, 2, [] { return "Error: A folder (-d) narrows the scan of a section: give the section with -c; see --help."; },
     false, [&] { EXPECT_EQ(1, count("media_parts")); }},
    {"no HOME and no application-support folder named",
     [&] {
       noHome = std::make_unique<ScopedEnv>("HOME");
       noSupport = std::make_unique<ScopedEnv>("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR");
       noLogDir = std::make_unique<ScopedEnv>("ZARN_MEDIA_SERVER_LOG_DIR");
       m_undo = [&] { noHome.reset(), noSupport.reset(), noLogDir.reset(); };
     },
     {"-l"}, nullptr, 1,
     [] {
       return "Error: cannot locate the library (HOME is not set: cannot locate the application support folder); "
              "set HOME, or set ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR to the media server's application "
              "support folder.";
     },
     false, [&] { EXPECT_FALSE(fs::exists(m_sandbox.supportDir() + "/Zarn Media Server")); }},
    // It once ended in the library's own text ("Codecs: Initialize: ...").
    {"an application-support folder that cannot be written",
     [&] {
       const std::string folder = m_sandbox.supportDir() + "/Zarn Media Server";
       fs::create_directories(folder);
       chmod(folder.c_str(), 0555);
       m_boundByPermissions = true;
       m_undo = [folder] { chmod(folder.c_str(), 0755); };
     },
     {"-s", "-c", "1"}, nullptr, 1,
     [&] {
       return "Error: the application support folder " + m_sandbox.supportDir() +
              "/Zarn Media Server cannot be used (Permission denied); set "
              "ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR to a folder you can write.";
     },
     false, [&] { EXPECT_FALSE(fs::exists(m_sandbox.databasePath())); }},
    // Ctrl-C stops at once; the line says that a re-run finishes the work.
    {"a scan stopped by Ctrl-C",
     [&] {
       addPhotoSection(40);
       serve();
     },
     {"-s", "-c", "1"},
     [&](ProgramRun& run) {
       EXPECT_TRUE(run.waitFor([&] { return count("media_parts") >= 5; }, seconds(60)));
       run.interrupt();
     },
     -SIGINT, [] { return std::string(InterruptNotice::Text()).substr(0, std::string(InterruptNotice::Text()).size() - 1); },
     false,
     [&] {
       expectLibraryWhole("after the interrupted scan");
       scanAgainFiles(40);
     }},
  };
  for (const FaultCase& c : cases)
    runCase(c);

  // The disk full from the start needs a small file system of its own.
  if (!mounts)
    GTEST_SKIP() << "the full-disk case needs root, to mount a small tmpfs in a private mount namespace";
  runCase({"a disk full from the start",
           [&] {
             const std::string support = m_sandbox.supportDir();
             ASSERT_EQ(0, mount("tmpfs", support.c_str(), "tmpfs", 0, "size=2m"));
             // Read before the small file system goes, with the library on it.
             m_undo = [this, support] {
               EXPECT_EQ(0, count("media_parts"));
               expectLibraryWhole("on the full disk");
               umount2(support.c_str(), MNT_DETACH);
             };
             fs::create_directories(fs::path(m_sandbox.databasePath()).parent_path());
             WriteBinaryFile(m_sandbox.databasePath(), ReadBinaryFile(m_sandbox.templatePath()));
             addMovieSection(3);
             std::ofstream out(support + "/filler", std::ios::binary);
             const std::string block(64 * 1024, '\0');
             while (out.write(block.data(), block.size()))
               ;
             serve();
           },
           {"-s", "-c", "1"}, nullptr, 1, [] { return std::string("Error: the disk is full: "); }, true, [] {}});
}
