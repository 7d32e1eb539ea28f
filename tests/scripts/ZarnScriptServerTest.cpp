// scripts/zarn.sh as a user runs it with no media server answering: the
// stand-in of the server is started for the run, shared by runs at once, and
// stopped once the last run that uses it has ended, also when a run is
// stopped by Ctrl-C or killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "AdvisoryFileLock.h"
#include "tests/Library/ProgramFixture.h"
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
