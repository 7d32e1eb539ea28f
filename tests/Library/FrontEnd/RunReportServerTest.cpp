// The end of a run's report, through the built program: the note that
// points at the log names the file that holds the details when the run ends.
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "tests/Library/ProgramFaultFixture.h"
#include "tests/support/StandInServerFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using namespace zarn_test;
using std::chrono::seconds;

namespace
{
class RunReportTest : public ProgramFaultTest
{
protected:
  // A folder of files that are no media, each named by a path of some 3,900
  // bytes: the walk logs a line of that length for each ("Adding file for
  // scanner: ..."), so that so many of them fill the log past its rotation.
  void addLongNamedFiles(const std::string& folder, int files)
  {
    std::string path = folder;
    for (int depth = 0; depth < 17; ++depth)
      path += "/" + std::string(200, static_cast<char>('a' + depth));
    for (int i = 0; i < files; ++i)
      m_media.write(path + "/" + std::to_string(100000 + i) + std::string(190, 'n') + ".txt", "");
  }

  bool logFileHas(const std::string& file, const std::string& message) const
  {
    for (const std::string& line : LogMessages(file))
      if (line == message)
        return true;
    return false;
  }
};
} // namespace

// Regression: the note named the current log file whatever it held. A scan of
// a large library rotates the log within the run, so the lines the note
// points at were in an older file, or in none of the files kept.
TEST_F(RunReportTest, TheNoteNamesTheLogFileThatHoldsTheFirstLeftOutLine)
{
  const struct
  {
    const char* name;
    int logNumFiles;
    // Files whose lines, logged after the first left-out one, rotate the log.
    int filler;
    // The log file that holds the left-out line; "" when none does.
    std::string holding;
    std::string note;
  } cases[] = {
    {"the run's own file", 5, 0, logFile(), "The log has the details: " + logFile()},
    {"a file the run rotated", 5, 1400, logFile("Zarn Media Scanner.1"),
     "The log has the details: " + logFile("Zarn Media Scanner.1")},
    {"rotated out of every file kept", 0, 1400, "",
     "The log no longer has the details: this run's lines about them were rotated out of " + logFile() +
       ", the only log file kept."},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_sandbox.supportDir() + "/Zarn Media Server");
    fs::remove_all(m_media.path());
    fs::create_directories(m_media.path());
    m_sandbox.dir().write("support/Zarn Media Server/Preferences.xml",
                          "<Preferences LogNumFiles=\"" + std::to_string(c.logNumFiles) + "\"/>");
    video("Movies/A Movie (2000)/A Movie (2000).mkv");
    const std::string trailer = video("Movies/A Movie (2000)/A Movie (2000)-trailer.mkv");
    // Walked after the movie's folder: a first scan goes by name.
    addLongNamedFiles("Movies/Zz", c.filler);
    addSection(1, 1, "Zarn Movie Scanner", "agent.films", m_media.file("Movies"));
    StandInServer server;

    ProgramRun run({"-s", "-c", "1"});
    runWithin(run, seconds(120), c.name);
    EXPECT_EQ(0, run.status()) << run.errors();
    EXPECT_EQ("Note: an extra beside its movie was left out (" + trailer + ").\n" + c.note + "\n", run.errors());
    const std::string leftOut = "Leaving out " + trailer + ": an extra beside its movie.";
    for (const std::string& file : {logFile(), logFile("Zarn Media Scanner.1"), logFile("Zarn Media Scanner.2")})
      EXPECT_EQ(file == c.holding, logFileHas(file, leftOut)) << file;
  }
}
