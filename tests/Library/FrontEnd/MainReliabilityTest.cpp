// The built program under the faults a library meets in use, one group per
// fault, each with the smallest library that shows it: links that loop,
// FIFOs, sockets and devices named like media, two runs at once, a run
// killed at any point, a frozen or absent server, a full disk and a
// read-only library. Every test checks that the library database is whole,
// that no file is filed twice and none is lost, that the run ends in a
// bounded time, and what the user reads on standard error.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "AdvisoryFileLock.h"
#include "Library/Database/DatabaseConfig.h"
#include "tests/Library/ProgramFaultFixture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using namespace zarn_test;
using std::chrono::seconds;

namespace
{
class ReliabilityTest : public ProgramFaultTest
{
};

// A socket file in folder, as a program that listened there leaves it. Bound
// from inside the folder: a socket's address holds 107 bytes at most.
void MakeSocketFile(const std::string& folder, const std::string& name)
{
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  strncpy(address.sun_path, name.c_str(), sizeof(address.sun_path) - 1);
  const int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  close(fd);
  fs::current_path(before);
  ASSERT_EQ(0, bound) << folder << "/" << name;
}
} // namespace

// ---------------------------------------------------------------------------
// Links to folders

// A folder linking to itself and to its parent, and a second path to a
// movie's folder: each movie is filed once, under its real path, and the
// scan ends at once (it used to run until killed, filing one movie
// thousands of times).
TEST_F(ReliabilityTest, LinkLoopsAndSecondPathsFileEachMovieOnce)
{
  const std::string root = addMovieSection(3);
  fs::create_directory_symlink(".", root + "/Film 1 (1951)/self");
  fs::create_directory_symlink("..", root + "/Film 1 (1951)/parent");
  fs::create_directory_symlink("../Film 2 (1952)", root + "/Film 3 (1953)/second");
  StandInServer server;

  for (const char* pass : {"first scan", "second scan"})
  {
    ProgramRun run({"-s", "-c", "1"});
    runWithin(run, seconds(30), pass);
    EXPECT_EQ(0, run.status()) << pass;
    EXPECT_EQ(3, count("media_parts")) << pass;
    EXPECT_EQ(0, count("media_parts where file like '%/self/%' or file like '%/parent/%' or file like '%/second/%'"))
        << pass;
    EXPECT_EQ(3, count("metadata_items where metadata_type=1")) << pass;
    expectLibraryWhole(pass);
  }
  EXPECT_EQ(1, logCount("Not following the link " + root + "/Film 1 (1951)/parent"));
}

// Regression: a file reached again through a link was filed again. Each file
// is filed once, however many links lead to it: the folder linking to itself
// and to its parent holds its movie, another movie's folder holds a link to
// that movie's file, and a file outside the location is reached both through
// a link to it and through a link to its folder. A second scan changes
// nothing.
TEST_F(ReliabilityTest, AFileReachedAgainThroughALinkIsFiledOnce)
{
  const std::string root = addMovieSection(3);
  const std::string film1 = root + "/Film 1 (1951)";
  fs::create_directory_symlink(".", film1 + "/self");
  fs::create_directory_symlink("..", film1 + "/parent");
  fs::create_symlink("../Film 1 (1951)/Film 1 (1951).mkv", root + "/Film 2 (1952)/Film 1 (1951).mkv");
  TempDir outside;
  const std::string elsewhere =
    outside.write("Elsewhere (2000)/Elsewhere (2000).mkv", std::string(4096, 'e') + "elsewhere");
  fs::create_symlink(elsewhere, root + "/Elsewhere (2000).mkv");
  fs::create_directory_symlink(outside.path(), root + "/Outside");
  StandInServer server;

  const std::string rows = "select group_concat(id || ' ' || file, '|') from (select id, file from media_parts "
                           "order by id)";
  std::string first;
  for (const char* pass : {"first scan", "second scan"})
  {
    ProgramRun run({"-s", "-c", "1"});
    runWithin(run, seconds(30), pass);
    EXPECT_EQ(0, run.status()) << pass;
    EXPECT_EQ(4, count("media_parts")) << pass;
    EXPECT_EQ(1, count("media_parts where file='" + root + "/Elsewhere (2000).mkv'")) << pass;
    EXPECT_EQ(0, count("media_parts where file like '%/self/%' or file like '%/parent/%' or file like "
                       "'%/Film 2 (1952)/Film 1 (1951).mkv' or file like '%/Outside/%'"))
        << pass;
    EXPECT_EQ(4, count("metadata_items where metadata_type=1")) << pass;
    expectLibraryWhole(pass);
    if (first.empty())
      first = libraryValue(rows);
    else
      EXPECT_EQ(first, libraryValue(rows)) << "the second scan changed the parts";
  }
  // The second scan's log, once each.
  EXPECT_EQ(1, logCount("Not filing " + root + "/Film 2 (1952)/Film 1 (1951).mkv: it leads to a file this scan "
                        "files under another path."));
  EXPECT_EQ(1, logCount("Not filing " + root + "/Outside/Elsewhere (2000)/Elsewhere (2000).mkv"));
}

// ---------------------------------------------------------------------------
// FIFOs, sockets and devices

// Named like media in a movie, a TV and a music section: none is filed or
// opened (a FIFO blocked the analysis, and with it the whole run, forever);
// the real file beside them is filed.
TEST_F(ReliabilityTest, FifosSocketsAndDevicesNamedLikeMediaAreLeftAlone)
{
  struct
  {
    int type;
    const char* scanner;
    const char* agent;
    const char* folder;
    const char* real;
    const char* extension;
  } sections[] = {
    {1, "Zarn Movie Scanner", "agent.films", "Movies", "Real (2001)/Real (2001).mkv", ".mkv"},
    {2, "Zarn Series Scanner", "agent.shows", "TV", "Show/Season 1/Show - S01E01.mkv", ".mkv"},
    {8, "Zarn Music Scanner", "agent.music", "Music", "Artist/Album/01 - Song.mp3", ".mp3"},
  };
  int id = 0;
  for (const auto& s : sections)
  {
    const std::string root = m_media.file(s.folder);
    m_media.write(std::string(s.folder) + "/" + s.real, std::string(4096, 'r') + s.folder);
    const std::string odd = fs::path(root + "/" + s.real).parent_path().string();
    ASSERT_EQ(0, mkfifo((odd + "/Fifo (2002)" + s.extension).c_str(), 0644));
    MakeSocketFile(odd, "Socket (2003)" + std::string(s.extension));
    fs::create_symlink("/dev/zero", odd + "/Device (2004)" + s.extension);
    fs::create_symlink("Fifo (2002)" + std::string(s.extension), odd + "/Linked fifo (2005)" + s.extension);
    addSection(++id, s.type, s.scanner, s.agent, root);
  }
  StandInServer server;

  ProgramRun run({"-s"});
  runWithin(run, seconds(60), "the scan of the three sections");
  EXPECT_EQ(0, run.status());
  EXPECT_EQ(3, count("media_parts"));
  for (const auto& s : sections)
    EXPECT_EQ(1, count("media_parts where file like '%" + std::string(s.real) + "'")) << s.folder;
  EXPECT_EQ(0, count("media_parts where file like '%Fifo%' or file like '%Socket%' or file like '%Device%'"));
  EXPECT_EQ(6, logCount("it is a FIFO, not a media file.")); // the FIFO and the link to it, per section
  EXPECT_EQ(3, logCount("it is a socket, not a media file."));
  EXPECT_EQ(3, logCount("it is a device, not a media file."));
  expectLibraryWhole("after the scan");
}

// ---------------------------------------------------------------------------
// Two runs at once

// Two scans of one section started together: the second waits for the
// first and says so, and each movie is filed once (two runs interleaving
// filed a tenth of the files twice). Listing only reads: it does not wait.
TEST_F(ReliabilityTest, TwoScansAtOnceFileEachMovieOnce)
{
  addMovieSection(40);
  StandInServer server;

  // This test holds the lock first, so that both runs meet it.
  auto held = std::make_unique<AdvisoryFileLock>(m_sandbox.databasePath() + ".lock");
  ASSERT_EQ(AdvisoryFileLock::Outcome::Taken, held->tryLock());
  ProgramRun first({"-s", "-c", "1"});
  ProgramRun second({"-s", "-c", "1"});
  const std::string waiting = "is working on this library; waiting for it to finish.";
  EXPECT_TRUE(first.waitFor([&] { return first.errors().find(waiting) != std::string::npos; }, seconds(20)));
  EXPECT_TRUE(second.waitFor([&] { return second.errors().find(waiting) != std::string::npos; }, seconds(20)));
  EXPECT_NE(std::string::npos, first.errors().find("(process " + std::to_string(getpid()) + ")"));

  ProgramRun listing({"-l"});
  runWithin(listing, seconds(20), "a listing while the library is locked");
  EXPECT_NE(std::string::npos, listing.out().find("S1"));

  EXPECT_EQ(0, count("media_parts")); // nothing ran yet
  held.reset();
  runWithin(first, seconds(60), "the first scan");
  runWithin(second, seconds(60), "the second scan");
  EXPECT_EQ(0, first.status());
  EXPECT_EQ(0, second.status());
  EXPECT_EQ(40, count("media_parts"));
  EXPECT_EQ(40, count("metadata_items where metadata_type=1"));
  expectLibraryWhole("after both scans");
}

// ---------------------------------------------------------------------------
// A run killed

// A photo scan killed (SIGKILL) right after its first file, half way
// through, and during the analysis: the database stays whole, and the next
// scan files what is missing, nothing twice, and analyses what the killed
// run never did, so every photo ends with a whole thumbnail (a killed run
// left photos "analysed" without one, or with one cut short).
TEST_F(ReliabilityTest, ARunKilledAtAnyPointIsFinishedByTheNextScan)
{
  const int photos = 24;
  StandInServer server;

  const struct
  {
    const char* point;
    std::function<bool(ProgramRun&)> reached;
  } points[] = {
    {"after the first file", [this](ProgramRun&) { return count("media_parts") >= 1; }},
    {"half way", [this](ProgramRun&) { return count("media_parts") >= photos / 2; }},
    {"during the analysis",
     [](ProgramRun& run) { return run.err().find("GUI: Background media analysis") != std::string::npos; }},
  };
  for (const auto& p : points)
  {
    SCOPED_TRACE(p.point);
    // Each point on a library of its own.
    DatabaseConfig::Delete(m_sandbox.databasePath());
    fs::remove_all(m_sandbox.supportDir() + "/Zarn Media Server/Media");
    addPhotoSection(photos);
    {
      ProgramRun killed({"-s", "-c", "1"});
      EXPECT_TRUE(killed.waitFor([&] { return p.reached(killed); }, seconds(30)));
      killed.kill();
    }
    expectLibraryWhole("after the kill");
    expectImagesWritten("after the kill");

    ProgramRun next({"-s", "-c", "1"});
    runWithin(next, seconds(60), "the scan after the kill");
    EXPECT_EQ(photos, count("media_parts"));
    EXPECT_EQ(photos, count("media_items where media_analysis_version > 0"));
    EXPECT_EQ(photos, count("metadata_items where metadata_type=13 and user_thumb_url like 'media://%'"));
    expectLibraryWhole("after the next scan");
    expectImagesWritten("after the next scan");
  }
}

// ---------------------------------------------------------------------------
// A crash

// Regression: a crash lost the lines the log had not written yet, the very
// ones that tell what the program was doing. A scan that finds every folder
// unchanged logs a line for each folder and then names the folder on
// standard error; killed by SIGSEGV half way, it still dies of the signal,
// and every folder it named has its line in the log, once.
TEST_F(ReliabilityTest, AScanKilledBySigsegvKeepsTheLinesItLogged)
{
  const int folders = 5000;
  for (int i = 1; i <= folders; ++i)
    fs::create_directories(m_media.file("Movies/Folder " + std::to_string(i)));
  addSection(1, 1, "Zarn Movie Scanner", "agent.films", m_media.file("Movies"));
  StandInServer server;
  {
    ProgramRun first({"-s", "-c", "1"});
    runWithin(first, seconds(120), "the first scan");
    ASSERT_EQ(0, first.status());
  }

  const rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  const std::string announcement = "GUI: Scanning ";
  // The folders named on standard error, each on a whole line.
  auto named = [&](const ProgramRun& run) {
    std::vector<std::string> names;
    std::istringstream lines(run.err());
    std::string line;
    while (std::getline(lines, line) && !lines.eof())
      if (line.rfind(announcement, 0) == 0)
        names.push_back(line.substr(announcement.size()));
    return names;
  };
  ProgramRun run({"-s", "-c", "1"});
  ASSERT_TRUE(run.waitFor([&] { return named(run).size() >= 200; }, seconds(60)));
  ASSERT_TRUE(run.sendSignal(SIGSEGV)) << "the scan ended before the signal";
  runWithin(run, seconds(30), "the scan killed by SIGSEGV");
  EXPECT_EQ(SIGSEGV, run.termSignal());

  std::map<std::string, int> logged;
  const std::string skipping = "Skipping over directory '";
  for (const std::string& message : LogMessages(logFile()))
    if (message.rfind(skipping, 0) == 0)
      ++logged[message.substr(skipping.size(), message.find('\'', skipping.size()) - skipping.size())];
  const std::vector<std::string> names = named(run);
  EXPECT_GE(names.size(), 200u);
  EXPECT_LT(names.size(), static_cast<std::size_t>(folders)) << "the signal came after the walk";
  for (const std::string& name : names)
    EXPECT_EQ(1, logged[name]) << name;
}

// ---------------------------------------------------------------------------
// The server frozen or absent

// A server that accepts connections and never answers: after a few
// time-outs the run stops asking, so the scan ends in seconds rather than
// five seconds a file (and a notification waiting 90 s); nothing is filed,
// nothing removed, and the user reads why.
TEST_F(ReliabilityTest, AFrozenServerEndsTheScanInSecondsWithNothingRemoved)
{
  const std::string root = addMovieSection(6);
  StandInServer server;
  ProgramRun first({"-s", "-c", "1"});
  runWithin(first, seconds(30), "the scan with the server");
  ASSERT_EQ(6, count("media_parts"));

  // One movie gone (only a scan that can tell the server may remove it),
  // eight new ones.
  fs::remove_all(root + "/Film 1 (1951)");
  addMovies("Movies", 8, 100);
  server.freeze();
  ProgramRun run({"-s", "-c", "1"});
  runWithin(run, seconds(60), "the scan with a frozen server");
  server.thaw();
  EXPECT_LT(run.seconds(), 45.0);
  EXPECT_EQ(1, run.status());
  EXPECT_NE(std::string::npos,
            run.errors().find(std::string("Error: the media server did not answer at ") + kServer))
      << run.errors();
  EXPECT_EQ(6, count("media_parts"));
  EXPECT_EQ(1, count("media_parts where file like '%/Film 1 (1951)/%'"));
  EXPECT_EQ(1, logCount("The server at " + std::string(kServer) + " did not answer 3 requests in a row"));
  expectLibraryWhole("after the scan");
}

// No server at all: the run says so once, on standard error, with how much
// it could not save, and fails; the log holds a few lines about it, not a
// few per file; the scan still ends at once.
TEST_F(ReliabilityTest, AnAbsentServerIsReportedOnceNotForEveryFile)
{
  addMovieSection(20);

  ProgramRun run({"-s", "-c", "1"});
  runWithin(run, seconds(30), "the scan without a server");
  EXPECT_EQ(1, run.status());
  EXPECT_EQ("", run.out());
  EXPECT_EQ(std::string("Error: the media server did not answer at ") + kServer +
                ": 20 media files were not filed; run the same command again once it answers.\n"
                "The log has the details: " + logFile() + "\n",
            run.errors());
  EXPECT_EQ(0, count("media_parts"));
  EXPECT_LE(logCount("HTTP error requesting"), 4);
  EXPECT_LE(logCount("downloading url " + std::string(kServer)), 4);
  expectLibraryWhole("after the scan");
}

// ---------------------------------------------------------------------------
// A full disk

// The application-support disk fills during a photo scan (a small tmpfs):
// the user reads that the disk is full, the database stays whole, and no
// item points at an image that was never written (five did). Once there is
// room again, a scan and an analysis file and draw everything.
TEST_F(ReliabilityTest, AFullDiskIsReportedAndNothingPointsAtUnwrittenImages)
{
  if (!PrivateMounts())
    GTEST_SKIP() << "needs root, to mount a small tmpfs in a private mount namespace";
  const std::string support = m_sandbox.supportDir();
  ASSERT_EQ(0, mount("tmpfs", support.c_str(), "tmpfs", 0, "size=2m"));
  // Copied by hand: a copy across file systems fails in the file-system library.
  fs::create_directories(fs::path(m_sandbox.databasePath()).parent_path());
  WriteBinaryFile(m_sandbox.databasePath(), ReadBinaryFile(m_sandbox.templatePath()));
  const int photos = 30;
  addPhotoSection(photos);
  StandInServer server;

  // Full before the run starts: it used to end with status 0, nothing filed
  // and nothing said.
  const std::string filler = support + "/filler";
  {
    std::ofstream out(filler, std::ios::binary);
    const std::string block(64 * 1024, '\0');
    while (out.write(block.data(), block.size()))
      ;
  }
  {
    ProgramRun run({"-s", "-c", "1"});
    runWithin(run, seconds(60), "the scan onto a disk full from the start");
    EXPECT_EQ(1, run.status());
    EXPECT_NE(std::string::npos, run.errors().find("Error: the disk is full: ")) << run.errors();
    EXPECT_EQ(0, count("media_parts"));
    expectLibraryWhole("on a disk full from the start");
  }
  fs::remove(filler);

  // Room for a few rows, not for the scan's: the photos' writes, gathered
  // into one transaction, cannot be committed. They are lost together, and
  // the scan counts as incomplete, so the next one files them.
  const fs::space_info space = fs::space(support);
  const uintmax_t fill = space.available > 150 * 1024 ? space.available - 150 * 1024 : 0;
  WriteBinaryFile(filler, std::string(fill, '\0'));

  ProgramRun run({"-s", "-c", "1"});
  runWithin(run, seconds(60), "the scan onto a full disk");
  EXPECT_EQ(1, run.status());
  EXPECT_NE(std::string::npos, run.errors().find("Error: the disk is full: ")) << run.errors();
  EXPECT_LT(count("media_parts"), photos);
  expectLibraryWhole("on the full disk");
  expectImagesWritten("on the full disk");

  fs::remove(filler);
  ASSERT_EQ(0, mount(nullptr, support.c_str(), nullptr, MS_REMOUNT, "size=64m"));
  ProgramRun rescan({"-s", "-c", "1"});
  runWithin(rescan, seconds(60), "the scan with room again");
  ProgramRun analysis({"-a", "-c", "1"});
  runWithin(analysis, seconds(60), "the analysis with room again");
  EXPECT_EQ("", analysis.errors());
  EXPECT_EQ(photos, count("media_parts"));
  EXPECT_EQ(photos, count("metadata_items where metadata_type=13 and user_thumb_url like 'media://%'"));
  expectLibraryWhole("with room again");
  expectImagesWritten("with room again");
  umount2(support.c_str(), MNT_DETACH);
}

// ---------------------------------------------------------------------------
// A read-only library

// The library database cannot be written: the file itself (the run goes on
// and saves nothing) or its folder (the database does not even open). The
// user reads that it is read-only, on standard error, and the library is
// left as it was.
TEST_F(ReliabilityTest, AReadOnlyLibraryIsReportedOnStandardError)
{
  addMovieSection(3);
  const bool mounts = PrivateMounts();
  StandInServer server;
  // A library the server has used: in write-ahead-log mode already.
  ASSERT_EQ(0, RunProgram({"-l"}).status);

  const std::string database = m_sandbox.databasePath();
  const std::string folder = fs::path(database).parent_path().string();
  const struct
  {
    const char* what;
    std::string path;
  } cases[] = {
      {"a read-only database file", database},
      {"a read-only database folder", folder},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    // Root writes whatever the mode says: a read-only bind mount binds it.
    if (mounts)
    {
      ASSERT_EQ(0, mount(c.path.c_str(), c.path.c_str(), nullptr, MS_BIND, nullptr));
      ASSERT_EQ(0, mount(nullptr, c.path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr));
    }
    else
    {
      chmod(c.path.c_str(), fs::is_directory(c.path) ? 0555 : 0444);
    }

    ProgramRun run({"-s", "-c", "1"});
    runWithin(run, seconds(30), c.what);
    // A database that cannot even be opened ends the run at start-up; one
    // that opens read-only lets the scan run and save nothing. Either way
    // the run fails and the user reads why, on standard error only.
    EXPECT_EQ(1, run.status());
    EXPECT_EQ("", run.out());
    const std::string line = run.errors().substr(0, run.errors().find('\n'));
    EXPECT_EQ(0u, line.rfind("Error: the library database is read-only", 0)) << run.errors();
    // Named in the list of what to make writable, whole.
    EXPECT_TRUE(line.find(c.path + ", ") != std::string::npos || line.find(c.path + " writable") != std::string::npos)
        << run.errors();

    if (mounts)
      umount2(c.path.c_str(), MNT_DETACH);
    else
      chmod(c.path.c_str(), fs::is_directory(c.path) ? 0755 : 0644);
    EXPECT_EQ(0, count("media_parts"));
    expectLibraryWhole(c.what);
  }
}

namespace
{
// The files a read-only line names, as its reader takes them from "make A, B
// writable".
std::vector<std::string> NamedToMakeWritable(const std::string& line)
{
  const std::string before = "; make ", after = " writable and run";
  const std::size_t start = line.find(before);
  const std::size_t end = line.find(after);
  if (start == std::string::npos || end == std::string::npos || end < start)
    return {};
  std::vector<std::string> files;
  std::stringstream list(line.substr(start + before.size(), end - start - before.size()));
  for (std::string file; std::getline(list, file, ',');)
    files.push_back(file.substr(file.find_first_not_of(' ')));
  return files;
}
} // namespace

// SQLite makes the write-ahead log (and a missing "-shm") with the mode of
// the database: a user told of the database alone made it writable, and the
// next scan was refused with the same line. Made writable as the line says,
// the library is scanned at the first try. Run bound by files' permissions,
// as a user who is not root runs it.
TEST_F(ReliabilityTest, ALibraryMadeWritableAsTheLineSaysIsScannedAtTheFirstTry)
{
  addMovieSection(2);
  StandInServer server;
  ProgramRun first({"-s", "-c", "1"}, true);
  runWithin(first, seconds(30), "the first scan");
  ASSERT_EQ(0, first.status()) << first.errors();
  addMovies("Movies", 1, 3);

  const std::string database = m_sandbox.databasePath();
  chmod(database.c_str(), 0444);
  ProgramRun refused({"-s", "-c", "1"}, true);
  runWithin(refused, seconds(30), "the scan of the read-only library");
  EXPECT_EQ(1, refused.status());
  const std::string line = refused.errors().substr(0, refused.errors().find('\n'));
  const std::vector<std::string> named = NamedToMakeWritable(line);
  ASSERT_FALSE(named.empty()) << line;
  EXPECT_EQ(database, named.front()) << line;

  for (const std::string& file : named)
    EXPECT_EQ(0, chmod(file.c_str(), fs::is_directory(file) ? 0755 : 0644)) << file;
  ProgramRun again({"-s", "-c", "1"}, true);
  runWithin(again, seconds(30), "the scan once the line was followed");
  EXPECT_EQ(0, again.status()) << "after making writable what \"" << line << "\" names:\n" << again.errors();
  EXPECT_EQ(3, count("media_parts"));
  expectLibraryWhole("once the line was followed");
}
