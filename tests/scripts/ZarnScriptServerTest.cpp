// scripts/zarn.sh as a user runs it with no media server answering: the
// stand-in of the server is started for the run, shared by runs at once, and
// stopped once the last run that uses it has ended, also when a run is
// stopped by Ctrl-C or killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "AdvisoryFileLock.h"
#include "tests/Library/ProgramFixture.h"
#include "tests/support/DatabaseSandbox.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using namespace zarn_test;
using std::chrono::seconds;

namespace
{
const std::string kScript = std::string(ZARN_SOURCE_DIR) + "/scripts/zarn.sh";

// Whether something listens on the server's port.
bool Answering()
{
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(StandInServer::kPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

bool AnsweringWithin(bool answering, seconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Answering() != answering)
  {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class ZarnScriptTest : public ProgramTest
{
protected:
  void SetUp() override
  {
    ProgramTest::SetUp();
    ASSERT_FALSE(Answering()) << "a server already answers on the port";
    fs::create_directory_symlink(std::string(ZARN_BINARY_DIR) + "/Resources/Plug-ins",
                                 m_sandbox.resourcesDir() + "/Plug-ins");
  }

  // A movie section on a folder of the media folder.
  void addMovieSection(int id, const std::string& agent, const std::string& folder)
  {
    const std::string n = std::to_string(id);
    prepareLibrary("insert into library_sections (id, name, name_sort, section_type, agent, language, scanner) "
                   "values (" + n + ", 'S" + n + "', 'S" + n + "', 1, '" + agent + "', 'en', 'Zarn Movie Scanner');"
                   "insert into section_locations (id, library_section_id, root_path) values (" + n + ", " + n +
                   ", '" + m_media.file(folder) + "');");
  }

  // The script run as a shell runs a command line.
  std::unique_ptr<ProgramRun> zarn(const std::vector<std::string>& args)
  {
    std::vector<std::string> scriptArgs{kScript};
    scriptArgs.insert(scriptArgs.end(), args.begin(), args.end());
    return std::make_unique<ProgramRun>("/bin/bash", scriptArgs);
  }

  TempDir m_media;
  TempDir m_temporary;
  // The build the script runs, named as it names it: below the sources.
  ScopedEnv m_build{"BUILD_DIR", fs::relative(ZARN_BINARY_DIR, ZARN_SOURCE_DIR).string()};
  // The leases of the stand-in stay in the test's own temporary folder.
  ScopedEnv m_tmp{"TMPDIR", m_temporary.path()};
};
} // namespace

// The second of two runs at once used the stand-in the first had started,
// and the first run's end stopped it under the second, whose saves then
// failed: "the media server did not answer".
TEST_F(ZarnScriptTest, TwoRunsAtOnceShareTheStandInAndBothDoTheirWork)
{
  m_media.write("New/Heat (1995)/Heat (1995).mkv", std::string(4096, 'h'));
  m_media.write("Old/Ronin (1998)/Ronin (1998).mkv", std::string(4096, 'r'));
  addMovieSection(3, "agent.new", "New");
  addMovieSection(4, "agent.old", "Old");
  TempDir agents;
  ScopedEnv catalogue("ZARN_AGENT_CATALOGUE",
                      agents.write("catalogue.json", "[{\"type\": 1, \"guid\": \"agent.old://ronin?lang=en\", "
                                                     "\"name\": \"Ronin\", \"year\": 1998}]"));
  {
    auto first = zarn({"-s", "-c", "4"});
    ASSERT_TRUE(first->wait(std::chrono::seconds(120)));
    ASSERT_EQ(0, first->status()) << first->errors();
  }
  EXPECT_TRUE(AnsweringWithin(false, seconds(0))) << "the stand-in outlived its only run";
  ASSERT_EQ("local", libraryValue("select substr(guid, 1, 5) from metadata_items where title='Ronin'"));

  auto scan = zarn({"-s", "-c", "3"});
  auto refresh = zarn({"-r", "-x", "-c", "4"});
  ASSERT_TRUE(scan->wait(std::chrono::seconds(120)));
  ASSERT_TRUE(refresh->wait(std::chrono::seconds(120)));
  EXPECT_EQ(0, scan->status()) << scan->errors();
  EXPECT_EQ(0, refresh->status()) << refresh->errors();
  EXPECT_EQ("1", libraryValue("select count(*) from metadata_items where library_section_id=3 and title='Heat'"));
  EXPECT_EQ("agent.old://ronin?lang=en", libraryValue("select guid from metadata_items where title='Ronin'"));
  EXPECT_TRUE(AnsweringWithin(false, seconds(0))) << "the stand-in outlived the last run";
}

// A run stopped while it waits (here for the library lock) holds the
// stand-in no more: it stops, and the next run starts its own.
TEST_F(ZarnScriptTest, AStoppedOrKilledRunLeavesNoStandInBehind)
{
  addMovieSection(3, "agent.new", "New");
  fs::create_directories(m_media.file("New"));
  for (const bool interrupted : {true, false})
  {
    SCOPED_TRACE(interrupted ? "Ctrl-C" : "SIGKILL");
    auto held = std::make_unique<AdvisoryFileLock>(m_sandbox.databasePath() + ".lock");
    ASSERT_EQ(AdvisoryFileLock::Outcome::Taken, held->tryLock());
    auto waiting = zarn({"-s", "-c", "3"});
    ASSERT_TRUE(waiting->waitFor([&] { return waiting->err().find("waiting for it to finish") != std::string::npos; },
                                 std::chrono::seconds(60)))
      << waiting->err();
    EXPECT_TRUE(Answering());
    if (interrupted)
    {
      waiting->interrupt();
      ASSERT_TRUE(waiting->wait(std::chrono::seconds(30)));
      EXPECT_EQ(SIGINT, waiting->termSignal());
    }
    else
    {
      waiting->kill();
    }
    EXPECT_TRUE(AnsweringWithin(false, seconds(10))) << "the stand-in outlived the stopped run";
    held.reset();

    auto next = zarn({"-s", "-c", "3"});
    ASSERT_TRUE(next->wait(std::chrono::seconds(60)));
    EXPECT_EQ(0, next->status()) << next->errors();
    EXPECT_TRUE(AnsweringWithin(false, seconds(0)));
  }
}

// A stand-in keeps the settings it was started with (the stamp state, the
// agents' catalogue, the support folder its agents write into): a run of
// another library that found it answering used it all the same, and lost
// its stamp state when the first run's work folder went. Such a run waits
// until the first one has ended, then starts a stand-in of its own.
TEST_F(ZarnScriptTest, ARunOfOtherSettingsWaitsForAStandInOfItsOwn)
{
  TempDir first, second;
  const std::string lease = "source '" + std::string(ZARN_SOURCE_DIR) + "/scripts/stand-in.sh' && stand_in_lease " +
                            std::to_string(StandInServer::kPort) + " --state-dir ";
  auto holder = std::make_unique<ProgramRun>(
    "/bin/bash", std::vector<std::string>{"-c", lease + "'" + first.path() + "' && echo \"$STAND_IN_PID\" && " +
                                                  "sleep 2 && date +%s.%N && stand_in_release"});
  ASSERT_TRUE(holder->waitFor([&] { return !holder->out().empty(); }, seconds(30))) << holder->err();
  auto other = std::make_unique<ProgramRun>(
    "/bin/bash", std::vector<std::string>{"-c", lease + "'" + second.path() + "' && date +%s.%N && " +
                                                  "echo \"$STAND_IN_PID\" && stand_in_release"});
  ASSERT_TRUE(holder->wait(seconds(30)));
  ASSERT_TRUE(other->wait(seconds(30)));
  ASSERT_EQ(0, holder->status()) << holder->err();
  ASSERT_EQ(0, other->status()) << other->err();
  std::istringstream held(holder->out()), took(other->out());
  std::string heldPid, released, taken, otherPid;
  held >> heldPid >> released;
  took >> taken >> otherPid;
  EXPECT_NE(heldPid, otherPid) << "the other run used the first run's stand-in";
  EXPECT_GE(std::stod(taken), std::stod(released)) << "the other run did not wait for the first to end";
  EXPECT_TRUE(AnsweringWithin(false, seconds(10))) << "a stand-in outlived the runs";
}

// A stand-in that no keeper runs (a real server, or a test's) is used as it
// is: the script neither starts another nor stops it.
TEST_F(ZarnScriptTest, AServerNoKeeperRunsIsUsedAsItIs)
{
  StandInServer server;
  fs::create_directories(m_media.file("Movies"));
  auto run = zarn({"--add-section", "Movies", "--type", "1", "--location", m_media.file("Movies")});
  ASSERT_TRUE(run->wait(seconds(60)));
  EXPECT_EQ(0, run->status()) << run->errors();
  EXPECT_FALSE(server.requestsTo("/library/changestamp").empty()) << "the run did not take its stamps there";
  EXPECT_TRUE(Answering()) << "the script stopped a server it did not start";
  EXPECT_EQ(server.pid(), std::stoi(SendStandInControl(server.baseUrl(), "status", "", false, "status").substr(9)));
}

// Another program on the server's port (here a plain HTTP server) answers
// every request with a page of its own: the scan ended "3 media files were
// not filed" without a word of why. It names the server that did not answer
// as the media server does, with the request and what it got, once.
TEST_F(ZarnScriptTest, AnotherProgramOnTheServersPortIsNamed)
{
  addMovieSection(3, "agent.new", "New");
  for (const std::string title : {"Heat (1995)", "Ronin (1998)", "Ran (1985)"})
    m_media.write("New/" + title + "/" + title + ".mkv", std::string(4096, 'm'));
  TempDir served;
  ProgramRun other("/usr/bin/python3", {"-m", "http.server", std::to_string(StandInServer::kPort), "--bind",
                                        "127.0.0.1", "--directory", served.path()});
  ASSERT_TRUE(AnsweringWithin(true, seconds(30))) << other.err();

  auto scan = zarn({"--scan"});
  ASSERT_TRUE(scan->wait(seconds(120)));
  EXPECT_EQ(1, scan->status());
  EXPECT_EQ("Error: the server at http://127.0.0.1:31900 (GET /library/changestamp got status 404) did not answer "
            "as the media server does: 3 media files were not filed; run the same command again once the media "
            "server is what answers there.\nThe log has the details: " +
              logFile() + "\n",
            scan->errors());
  EXPECT_EQ("0", libraryValue("select count(*) from metadata_items where library_section_id=3"));
  EXPECT_FALSE(other.wait(std::chrono::milliseconds(0))) << "the script stopped a server it did not start";
}

namespace
{
// A library of its own, run through the script as a user runs it: from a
// working folder, with the support folder named as the user names it
// (perhaps relative to that folder) and a temporary folder of its own.
struct ScriptLibrary
{
  std::string folder;  // the working folder of its runs
  std::string support; // ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR as given
  std::string tmp;     // TMPDIR of its runs

  std::string supportPath() const { return support[0] == '/' ? support : folder + "/" + support; }
  std::string database() const
  {
    return supportPath() + "/Zarn Media Server/Plug-in Support/Databases/com.rizoriv.plugins.library.db";
  }
  // The change-stamp state of its stand-in, beside the library.
  std::string stampState() const { return supportPath() + "/Zarn Media Server/Stand-in Server/changestamp"; }
  std::string media() const { return folder + "/media"; }
};

// How the second library's runs differ from the first's while both run.
enum class Way
{
  OtherTemporaryFolder, // and another support folder
  RelativeSupportFolder, // "lib" from two working folders
  KilledScript          // the first run's script killed outright while its program runs
};

struct TwoLibrariesCase
{
  const char* name;
  Way way;
};

void PrintTo(const TwoLibrariesCase& c, std::ostream* out)
{
  *out << c.name;
}

void WriteFile(const std::string& path, const std::string& content)
{
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Every process whose environment holds the entry.
std::vector<std::string> ProcessesWith(const std::string& entry)
{
  std::vector<std::string> found;
  for (const auto& process : fs::directory_iterator("/proc"))
  {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(getpid()))
      continue;
    std::ifstream in(process.path().string() + "/environ", std::ios::binary);
    const std::string environment((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (environment.find(std::string(1, '\0') + entry + '\0') != std::string::npos ||
        environment.rfind(entry + '\0', 0) == 0)
      found.push_back(pid);
  }
  return found;
}

// The leases held in the folders below the temporary folder.
int LeasesIn(const std::string& tmp)
{
  int leases = 0;
  for (const auto& folder : fs::directory_iterator(tmp))
    if (folder.path().filename().string().rfind("zarn-stand-in.", 0) == 0)
      for (const auto& file : fs::directory_iterator(folder.path()))
        leases += file.path().filename().string().rfind("lease.", 0) == 0;
  return leases;
}

// Stamps above this one come from the second library's stand-in only.
constexpr long kSecondLibraryStamps = 1000000;

class ZarnScriptTwoLibrariesTest : public ZarnScriptTest, public ::testing::WithParamInterface<TwoLibrariesCase>
{
protected:
  // The script run for the library, as from its working folder.
  std::unique_ptr<ProgramRun> zarnOf(const ScriptLibrary& library, const std::vector<std::string>& args,
                                     const std::vector<std::string>& environment = {})
  {
    std::vector<std::string> command{"-C", library.folder,
                                     "ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR=" + library.support,
                                     "TMPDIR=" + library.tmp, m_mark};
    command.insert(command.end(), environment.begin(), environment.end());
    command.insert(command.end(), {"/bin/bash", kScript});
    command.insert(command.end(), args.begin(), args.end());
    return std::make_unique<ProgramRun>("/usr/bin/env", command);
  }

  // Two movies and a movie section on them, added through the script.
  void addLibrary(const ScriptLibrary& library, const std::string& movie)
  {
    fs::create_directories(library.folder);
    for (const std::string year : {"1995", "1998"})
      WriteFile(library.media() + "/" + movie + " (" + year + ")/" + movie + " (" + year + ").mkv",
                     std::string(4096, 'm'));
    auto added = zarnOf(library, {"--add-section", "Movies", "--type", "1", "--location", library.media()});
    ASSERT_TRUE(added->wait(seconds(120)));
    ASSERT_EQ(0, added->status()) << added->errors();
  }

  // Both libraries, each with a movie section; then the first library's
  // scan, holding its stand-in while its program waits for the library (held
  // by the test), as a long scan would.
  struct HeldScan
  {
    std::unique_ptr<AdvisoryFileLock> lock;
    std::unique_ptr<ProgramRun> scan;
  };
  HeldScan addBothAndHoldTheFirstsScan(const ScriptLibrary& first, const ScriptLibrary& second)
  {
    addLibrary(first, "Heat");
    addLibrary(second, "Ronin");
    HeldScan held{std::make_unique<AdvisoryFileLock>(first.database() + ".lock"), nullptr};
    if (HasFailure())
      return held;
    EXPECT_EQ(AdvisoryFileLock::Outcome::Taken, held.lock->tryLock());
    held.scan = zarnOf(first, {"--scan"});
    EXPECT_TRUE(held.scan->waitFor(
      [&] { return held.scan->err().find("waiting for it to finish") != std::string::npos; }, seconds(60)))
      << held.scan->err();
    return held;
  }

  // The movies of the library and the stamps they carry: "count|least|most".
  static std::string Stamps(const ScriptLibrary& library)
  {
    const auto rows = SqliteRows(library.database(), "select count(*), min(changed_at), max(changed_at) "
                                                     "from metadata_items where metadata_type=1");
    return rows.empty() ? "none" : rows[0];
  }

  // Whether every process the runs started has ended, or ends in time.
  bool noneOfTheRunsLeftWithin(seconds timeout) const
  {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ProcessesWith(m_mark).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ProcessesWith(m_mark).empty();
  }

  TempDir m_work;
  TempDir m_otherTemporary;
  // Marks every process the runs start, so that none is left running.
  const std::string m_mark = "ZARN_SCRIPT_TEST_RUNS=" + m_work.path();
};
} // namespace

// Two libraries at once on the one port: a run of the second library used
// the stand-in of the first (its stamps, its state) whenever it could not
// tell it from its own; and the first run's stand-in stopped under its
// program when its script was killed. Each library's items must carry only
// its own stand-in's stamps, the second run must say that it waits, and both
// runs' work is kept, with nothing left running.
TEST_P(ZarnScriptTwoLibrariesTest, EachLibraryTakesOnlyItsOwnStandInsStamps)
{
  const Way way = GetParam().way;
  const bool relative = way == Way::RelativeSupportFolder;
  const ScriptLibrary first{m_work.file("first"), relative ? "lib" : m_work.file("first/support"), m_temporary.path()};
  const ScriptLibrary second{m_work.file("second"), relative ? "lib" : m_work.file("second/support"),
                             way == Way::OtherTemporaryFolder ? m_otherTemporary.path() : m_temporary.path()};
  WriteFile(second.stampState(), std::to_string(kSecondLibraryStamps));
  HeldScan firstHeld = addBothAndHoldTheFirstsScan(first, second);
  ASSERT_FALSE(HasFailure());
  auto& held = firstHeld.lock;
  auto& firstScan = firstHeld.scan;
  if (way == Way::KilledScript)
  {
    ASSERT_TRUE(firstScan->sendSignal(SIGKILL));
    ASSERT_TRUE(firstScan->wait(seconds(10)));
    // Once the keeper has let the script's lease go, the program's is left.
    const auto deadline = std::chrono::steady_clock::now() + seconds(30);
    while (LeasesIn(m_temporary.path()) != 1 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(1, LeasesIn(m_temporary.path()));
    ASSERT_TRUE(Answering()) << "the stand-in stopped under the program of the killed script";
  }

  auto secondScan = zarnOf(second, {"--scan"});
  ASSERT_TRUE(secondScan->waitFor([&] { return secondScan->err().find("waiting up to") != std::string::npos; },
                                  seconds(60)))
    << secondScan->errors();
  EXPECT_NE(std::string::npos, secondScan->err().find("another library (its state in " +
                                                      fs::canonical(first.supportPath()).string()))
    << secondScan->errors();
  held.reset();

  ASSERT_TRUE(secondScan->wait(seconds(120)));
  EXPECT_EQ(0, secondScan->status()) << secondScan->errors();
  if (way != Way::KilledScript)
  {
    ASSERT_TRUE(firstScan->wait(seconds(120)));
    EXPECT_EQ(0, firstScan->status()) << firstScan->errors();
  }
  // The killed script's program ended before the second run could start
  // its stand-in: its work is in its library.
  const std::string firstStamps = Stamps(first), secondStamps = Stamps(second);
  std::istringstream a(firstStamps), b(secondStamps);
  long count = 0, least = 0, most = 0;
  char bar = 0;
  ASSERT_TRUE(a >> count >> bar >> least >> bar >> most) << firstStamps;
  EXPECT_EQ(2, count) << firstStamps;
  EXPECT_GT(least, 0) << firstStamps;
  EXPECT_LT(most, kSecondLibraryStamps) << "the first library took the second's stamps: " << firstStamps;
  ASSERT_TRUE(b >> count >> bar >> least >> bar >> most) << secondStamps;
  EXPECT_EQ(2, count) << secondStamps;
  EXPECT_GT(least, kSecondLibraryStamps) << "the second library took the first's stamps: " << secondStamps;

  EXPECT_TRUE(noneOfTheRunsLeftWithin(seconds(30))) << "a stand-in, keeper or program of the runs is left running";
  EXPECT_FALSE(Answering());
}

INSTANTIATE_TEST_SUITE_P(Ways, ZarnScriptTwoLibrariesTest,
                         ::testing::Values(TwoLibrariesCase{"OtherTemporaryFolder", Way::OtherTemporaryFolder},
                                           TwoLibrariesCase{"RelativeSupportFolder", Way::RelativeSupportFolder},
                                           TwoLibrariesCase{"KilledScript", Way::KilledScript}),
                         [](const ::testing::TestParamInfo<TwoLibrariesCase>& info) { return info.param.name; });

// A run of another library does not wait without end: past its limit it
// gives up with one line (and the line that it waits, when it may wait at
// all), having saved nothing, and the first run's work goes on. Stopped by
// Ctrl-C while it waits, it said nothing at all: it says, as the program
// does, that nothing was done, and ends as the signal ends it.
TEST_F(ZarnScriptTwoLibrariesTest, ARunThatWaitsGivesUpOrIsStoppedSayingWhy)
{
  const ScriptLibrary first{m_work.file("first"), m_work.file("first/support"), m_temporary.path()};
  const ScriptLibrary second{m_work.file("second"), m_work.file("second/support"), m_otherTemporary.path()};
  HeldScan firstHeld = addBothAndHoldTheFirstsScan(first, second);
  ASSERT_FALSE(HasFailure());
  auto& held = firstHeld.lock;
  auto& firstScan = firstHeld.scan;

  const std::string taken = "127.0.0.1:31900 is taken by the stand-in server of another library (its state in " +
                            fs::canonical(first.supportPath()).string() + "/Zarn Media Server/Stand-in Server)\n";
  const struct
  {
    const char* limit;
    bool interrupted; // by Ctrl-C once it says that it waits
    std::string errors;
  } cases[] = {{"0", false, "zarn.sh: gave up waiting after 0s: " + taken},
               {"1", false,
                "zarn.sh: waiting up to 1s (ZARN_STAND_IN_WAIT): " + taken + "zarn.sh: gave up waiting after 1s: " +
                  taken},
               {"600", true,
                "zarn.sh: waiting up to 600s (ZARN_STAND_IN_WAIT): " + taken +
                  "Interrupted before the library was opened: nothing was done; run the same command again to do "
                  "the work.\n"}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string("ZARN_STAND_IN_WAIT=") + c.limit + (c.interrupted ? ", Ctrl-C" : ""));
    auto secondScan = zarnOf(second, {"--scan"}, {std::string("ZARN_STAND_IN_WAIT=") + c.limit});
    if (c.interrupted)
    {
      ASSERT_TRUE(secondScan->waitFor(
        [&] { return secondScan->err().find("waiting up to") != std::string::npos; }, seconds(60)));
      secondScan->interrupt();
    }
    ASSERT_TRUE(secondScan->wait(seconds(60)));
    // Stopped, it ends as the program stopped by Ctrl-C does: by the signal.
    EXPECT_EQ(c.interrupted ? -100 : 1, secondScan->status());
    EXPECT_EQ(c.interrupted ? SIGINT : 0, secondScan->termSignal());
    EXPECT_EQ(c.errors, secondScan->errors());
    EXPECT_EQ("0|NULL|NULL", Stamps(second));
  }

  held.reset();
  ASSERT_TRUE(firstScan->wait(seconds(120)));
  EXPECT_EQ(0, firstScan->status()) << firstScan->errors();
  EXPECT_EQ("2", Stamps(first).substr(0, 1));
  EXPECT_TRUE(AnsweringWithin(false, seconds(0)));
}

namespace
{
// The last commit whose stand-in answers no status, as a build before this
// one ran it.
const char kBuildBefore[] = "a13fa44";
// Stamps above this one come from the older stand-in only.
constexpr long kOlderStandInStamps = 2000000;

// A section's stamp, or "none" when the library holds none (or is not made).
std::string SectionStamp(const ScriptLibrary& library)
{
  if (!fs::exists(library.database()))
    return "none";
  const auto rows = SqliteRows(library.database(), "select changed_at from library_sections");
  return rows.empty() ? "none" : rows[0];
}
} // namespace

// The stand-in of a build before answers no status: a run of another
// library took it for the media server, and the stand-in's change stamps.
// What a keeper runs is a stand-in, whatever it answers: a run of another
// library waits for it and gives up; one of the library it serves uses it.
TEST_F(ZarnScriptTwoLibrariesTest, AStandInOfTheBuildBeforeIsWaitedForUnlessItServesThisLibrary)
{
  const std::string before = m_work.file("before");
  fs::create_directories(before);
  ProgramRun checkout("/bin/sh", {"-c", "git -C '" + std::string(ZARN_SOURCE_DIR) + "' archive -o '" + before +
                                          ".tar' " + kBuildBefore + " scripts/stand-in.sh tools && tar -x -f '" +
                                          before + ".tar' -C '" + before + "'"});
  ASSERT_TRUE(checkout.wait(seconds(60)));
  // A checkout without the project's history (a shallow clone, an archive)
  // has no build before to start.
  if (checkout.status() != 0)
    GTEST_SKIP() << "the build before's scripts (" << kBuildBefore << ") are not in this checkout's history: "
                 << checkout.errors();

  const ScriptLibrary first{m_work.file("first"), m_work.file("first/support"), m_temporary.path()};
  const ScriptLibrary second{m_work.file("second"), m_work.file("second/support"), m_temporary.path()};
  WriteFile(first.stampState(), std::to_string(kOlderStandInStamps));
  // Held for the first library as the build before's zarn.sh held it.
  ProgramRun older("/usr/bin/env", {"-C", first.folder, "ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR=" + first.support,
                                    "TMPDIR=" + first.tmp, m_mark, "/bin/bash", "-c",
                                    "source '" + before + "/scripts/stand-in.sh' && stand_in_lease " +
                                      std::to_string(StandInServer::kPort) + " && exec sleep 600"});
  ASSERT_TRUE(AnsweringWithin(true, seconds(30))) << older.err();

  const std::string taken = "127.0.0.1:31900 is taken by the stand-in server of another library (its state in " +
                            fs::canonical(first.supportPath()).string() + "/Zarn Media Server/Stand-in Server)\n";
  const struct
  {
    const char* what;
    const ScriptLibrary& library;
    int status;
    std::string errors;
  } cases[] = {{"another library", second, 1,
                "zarn.sh: waiting up to 1s (ZARN_STAND_IN_WAIT): " + taken + "zarn.sh: gave up waiting after 1s: " +
                  taken},
               {"the library it serves", first, 0, ""}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    fs::create_directories(c.library.media());
    auto run = zarnOf(c.library, {"--add-section", "Movies", "--type", "1", "--location", c.library.media()},
                      {"ZARN_STAND_IN_WAIT=1"});
    ASSERT_TRUE(run->wait(seconds(60)));
    EXPECT_EQ(c.status, run->status());
    EXPECT_EQ(c.errors, run->errors());
  }
  EXPECT_EQ("none", SectionStamp(second)) << "the second library took the older stand-in's stamps";
  const std::string stamp = SectionStamp(first);
  EXPECT_GT(std::stol(stamp == "none" ? "0" : stamp), kOlderStandInStamps);
  EXPECT_TRUE(Answering()) << "the older stand-in stopped under its own run";

  older.kill();
  EXPECT_TRUE(AnsweringWithin(false, seconds(30))) << "the older stand-in outlived its runs";
  EXPECT_TRUE(noneOfTheRunsLeftWithin(seconds(30))) << "a stand-in, keeper or program of the runs is left running";
}
