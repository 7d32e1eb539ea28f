// The built program as a process: what a user sees on standard output, the
// exit status, and what a run leaves on disk.

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "CommonMachine.h"
#include "tests/Library/ProgramFixture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using namespace zarn_test;

TEST_F(ProgramTest, NoArgumentsAndHelpPrintTheUsageAndTouchNothing)
{
  const std::vector<std::vector<std::string>> cases = {{}, {"--help"}, {"-h", "-s", "-a"}};
  for (const auto& args : cases)
  {
    const Outcome outcome = RunProgram(args);
    EXPECT_EQ(0, outcome.status) << Joined(args);
    EXPECT_EQ(UsageText(), outcome.out) << Joined(args);
    EXPECT_EQ("", outcome.err) << Joined(args);
  }
  EXPECT_FALSE(fs::exists(m_sandbox.supportDir() + "/Zarn Media Server"));
}

// A command line that cannot be run was answered with the whole usage on
// standard output and status 0: a script could not tell a typo from a run.
// It is one line on standard error, status 2, before anything exists.
TEST_F(ProgramTest, CommandLineErrorsEndWithStatusTwoBeforeTheLogStarts)
{
  const struct
  {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
    {{"-s", "-a"}, "Cannot scan along with another action"},
    {{"-a", "-s"}, "Cannot scan along with another action"},
    {{"-n", "Films", "-T", "1", "-q", "/media/films", "-s"}, "Cannot add a section along with another action"},
    {{"-D", "-c", "1", "-r"}, "Cannot delete a section along with another action"},
    {{"--bogus"}, "unrecognised option '--bogus'"},
    {{"-T", "abc"}, "the argument ('abc') for option '--type' is invalid"},
    {{"-o", "1,x"}, "Invalid item list"},
    {{"-s", "-c", ""}, "Section must be an integer"},
    {{"-s", "--section="}, "Section must be an integer"},
    {{"-s", "-c", "12a"}, "Section must be an integer"},
    {{"-l", "-c", " 1"}, "Section must be an integer"},
    {{"-t", "-c", "2147483648"}, "Section must be an integer"},
    // Never widened to the whole library, nor dropped without a word.
    {{"-s", "-d", "/media/films"}, "A folder (-d) narrows the scan of a section: give the section with -c"},
    {{"-a", "-c", "1", "-d", "/media/films"}, "A folder (-d) only narrows a scan (-s)"},
    {{"-s", "-c", "1", "-d", ""}, "A folder given with -d must not be empty"},
    {{"-s", "-f", "15"}, "Cannot act on a file (-f) yet: give item ids with -o, or a section with -c"},
    {{"-r", "-f", "15"}, "Cannot act on a file (-f) yet: give item ids with -o, or a section with -c"},
    {{"-s", "-o", "15"}, "Cannot scan items (-o): give their section with -c, and a folder of it with -d"},
    {{"-a"}, "Give a section (-c) or item ids (-o) to analyse or index"},
    {{"-i", "-o", ""}, "Give at least one item id with -o"},
    {{"-g"}, "Give a section (-c) or item ids (-o) to regenerate"},
    {{"--analyze-deeply", "-c", "1"}, "Deep analysis takes item ids (-o)"},
    // A type given is named, not asked for again.
    {{"-n", "Films", "-T", "3", "-q", "/media/films"},
     "3 is not a section type that --add-section takes (1 = Movies, 2 = TV Shows, 8 = Music)"},
    {{"-n", "Photos", "-T", "13", "-q", "/media/photos"},
     "13 is not a section type that --add-section takes (1 = Movies, 2 = TV Shows, 8 = Music)"},
    {{"-n", "Films", "-q", "/media/films"},
     "You need to specify a section type with --type (1 = Movies, 2 = TV Shows, 8 = Music)"},
    // Without a name the parser took the next option for it: its value was
    // then called a stray word, or the type was asked for though given.
    {{"--add-section", "--type", "1", "--location", "/media/films"},
     "--add-section takes the section's name: --add-section NAME --type TYPE --location FOLDER"},
    {{"--add-section", "--type=1", "--location", "/media/films"},
     "--add-section takes the section's name: --add-section NAME --type TYPE --location FOLDER"},
    {{"--add-section", "-T1", "--location", "/media/films"},
     "--add-section takes the section's name: --add-section NAME --type TYPE --location FOLDER"},
    {{"-n", "-T", "1", "-q", "/media/films"},
     "--add-section takes the section's name: --add-section NAME --type TYPE --location FOLDER"},
    {{"--add-section"}, "--add-section takes the section's name: --add-section NAME --type TYPE --location FOLDER"},
    {{"-n", "Films", "-T", "1"}, "You need to specify a section location (a directory) with --location"},
    {{"-n", "", "-T", "1", "-q", "/media/films"}, "You need to specify a section name"},
    {{"-D"}, "You need to specify a section ID to delete: --del-section -c N"},
    {{"-t"}, "You need to specify a section ID to print its tree"},
    {{"-i"}, "Cannot get information for a section yet"},
    {{"-l", "-f", "5"}, "Cannot list that sort of item yet"},
  };
  for (const auto& c : cases)
  {
    const Outcome outcome = RunProgram(c.args);
    EXPECT_EQ(2, outcome.status) << Joined(c.args);
    EXPECT_EQ("", outcome.out) << Joined(c.args);
    EXPECT_EQ("Error: " + std::string(c.error) + "; see --help.\n", outcome.err) << Joined(c.args);
  }
  EXPECT_FALSE(fs::exists(logDir()));
}

// A word that is no option and no option's value was dropped without a word:
// a folder after --scan scanned every section, a bare "scan" did nothing,
// "--list movies" listed the sections. Values that cannot be used, and
// folders and files that cannot be, were taken as well (a NaN reached the
// frame seek, a damaged preference file was read as the defaults), or were
// told in the library's own text. Each gives its status and one line on
// standard error that names the word or what to fix, and the library stays as
// it was. (A log that cannot be written stops nothing: MainServerTest.)
TEST_F(ProgramTest, StrayWordsAndUnusableSettingsAreToldInOneLine)
{
  TempDir media, elsewhere;
  const std::string film = media.write("Movies/Dune (2021)/Dune (2021).mkv", std::string(4096, 'x'));
  const std::string folder = media.file("Movies/Dune (2021)");
  const std::string file = elsewhere.write("a-file", "not a folder");
  const std::string preferences = m_sandbox.supportDir() + "/Zarn Media Server/Preferences.xml";
  prepareLibrary("insert into library_sections (id, name, name_sort, section_type, agent, language, scanner) values "
                 "(1, 'Films', 'Films', 1, 'agent.films', 'en', 'Zarn Movie Scanner');"
                 "insert into section_locations (id, library_section_id, root_path) values (1, 1, '" +
                 media.file("Movies") + "');");
  auto library = [&] {
    return libraryValue("select (select group_concat(id || ':' || name || ':' || ifnull(scanned_at, ''), ',') from "
                        "library_sections) || '|' || (select count(*) from metadata_items) || '|' || "
                        "(select count(*) from media_parts) || '|' || (select count(*) from directories)");
  };
  const std::string before = library();

  using Env = std::vector<std::pair<std::string, std::optional<std::string>>>; // no value: unset
  const std::optional<std::string> kUnset;
  const struct
  {
    const char* what;
    std::vector<std::string> args;
    Env env;
    int status;
    std::string line;
  } cases[] = {
    {"a folder after --scan", {"--scan", folder}, {}, 2,
     "Error: '" + folder + "' is neither an option nor the value of one: to scan one folder, give its section and "
                           "the folder with -c N -d FOLDER; see --help."},
    {"a bare word", {"scan"}, {}, 2, "Error: 'scan' is neither an option nor the value of one; see --help."},
    {"a word after --list", {"--list", "movies"}, {}, 2,
     "Error: 'movies' is neither an option nor the value of one; see --help."},
    {"a word between two options", {"-s", "all", "-c", "1"}, {}, 2,
     "Error: 'all' is neither an option nor the value of one; see --help."},
    {"a section id without -c", {"--del-section", "1"}, {}, 2,
     "Error: '1' is neither an option nor the value of one: a section id goes with -c (--del-section -c 1); see "
     "--help."},
    {"a word after the end of the options", {"-s", "-c", "1", "--", "-r"}, {}, 2,
     "Error: '-r' is neither an option nor the value of one; see --help."},
    {"a word that would command the terminal", {"-l", "\x1b[2J\a"}, {}, 2,
     "Error: '\\x1b[2J\\x07' is neither an option nor the value of one; see --help."},
    {"a thumbnail offset that is no number", {"-a", "-o", "1", "--thumbOffset", "nan"}, {}, 2,
     "Error: The value of --thumbOffset must be a finite number (a percentage of the video); see --help."},
    {"an art offset without end", {"-a", "-o", "1", "--artOffset=-inf"}, {}, 2,
     "Error: The value of --artOffset must be a finite number (a percentage of the video); see --help."},
    {"an application support folder that is a file", {"-s", "-c", "1"},
     {{"ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", file}}, 1,
     "Error: the application support folder " + file +
       "/Zarn Media Server cannot be used (Not a directory); set ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR to a "
       "folder you can write."},
    {"a HOME that is a file", {"-l"},
     {{"ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", kUnset}, {"HOME", file}}, 1,
     "Error: the application support folder " + file +
       "/Library/Application Support/Zarn Media Server cannot be used (Not a directory); set HOME to your home "
       "folder, or ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR to a folder you can write."},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& setting : c.env)
      env.push_back(setting.second ? std::make_unique<ScopedEnv>(setting.first, *setting.second)
                                   : std::make_unique<ScopedEnv>(setting.first));
    const Outcome outcome = RunProgram(c.args);
    env.clear();
    EXPECT_EQ(c.status, outcome.status) << Joined(c.args);
    EXPECT_EQ("", outcome.out) << Joined(c.args);
    EXPECT_EQ(c.line + "\n", outcome.err) << Joined(c.args);
    EXPECT_EQ(before, library()) << Joined(c.args);
  }
  EXPECT_TRUE(fs::exists(film));
  EXPECT_EQ("not a folder", ReadFile(file));

  // A damaged preference file: the run goes on with the defaults, says so
  // once, and leaves the file as it was.
  const std::string damaged = "<Preferences LogVerbose=\"1\"";
  WriteBinaryFile(preferences, damaged);
  const Outcome listing = RunProgram({"-l"});
  EXPECT_EQ(0, listing.status);
  EXPECT_EQ("  1: Films\n", listing.out);
  EXPECT_EQ("Warning: the preferences file " + preferences +
              " cannot be read; the defaults are used until it is mended or replaced.\n",
            listing.err);
  EXPECT_EQ(damaged, ReadFile(preferences));
  EXPECT_EQ(before, library());

  // Another program's file in the preferences' place was read as if it held
  // nothing, without a word: one warning naming its root element, and the
  // run goes on with what that element carries.
  const std::string foreign = "<Settings LogVerbose=\"1\"><Preferences logDebug=\"1\"/></Settings>";
  WriteBinaryFile(preferences, foreign);
  const Outcome settings = RunProgram({"-l"});
  EXPECT_EQ(0, settings.status);
  EXPECT_EQ("  1: Films\n", settings.out);
  EXPECT_EQ("Warning: the root element of the preferences file " + preferences +
              " is <Settings>, not <Preferences>; only its attributes are read as preferences, and every other "
              "preference takes its default.\n",
            settings.err);
  EXPECT_EQ(foreign, ReadFile(preferences));
  EXPECT_EQ(before, library());
}

TEST_F(ProgramTest, ASectionThatDoesNotExistFailsBeforeAnyAction)
{
  const std::vector<std::vector<std::string>> cases = {
    {"-s", "-c", "12345"}, {"-w", "--section=12345"}, {"-l", "-c", "12345"}, {"-r", "-x", "-c", "12345"}};
  for (const auto& args : cases)
  {
    const Outcome outcome = RunProgram(args);
    EXPECT_EQ(1, outcome.status) << Joined(args);
    EXPECT_EQ("", outcome.out) << Joined(args);
    EXPECT_EQ("Error: Section doesn't exist: 12345 (--list shows the sections).\n", outcome.err) << Joined(args);
  }
}

TEST_F(ProgramTest, RunWithoutActionStartsUpLogsTheHeaderAndEnds)
{
  const Outcome outcome = RunProgram({"-v", "--no-thumbs"});
  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ("", outcome.out);
  EXPECT_TRUE(fs::exists(m_sandbox.databasePath()));

  const std::vector<std::string> messages = LogMessages(logFile());
  ASSERT_GE(messages.size(), 4u);
  EXPECT_TRUE(std::regex_match(messages[0], std::regex(R"(Zarn Media Scanner v\S+ - .* - build: \S+ - GMT -?\d\d:\d\d)")))
    << messages[0];
  EXPECT_NE(std::string::npos, messages[1].find(" version: ")) << messages[1];
  EXPECT_EQ(0u, messages[2].rfind("Processor ", 0)) << messages[2];
  EXPECT_EQ(kProgram + " -v --no-thumbs", messages[3]);
}

// Local time is the system's zone, or the one TZ names.
TEST_F(ProgramTest, LocalTimeIsTheSystemZoneOrTheOneTZNames)
{
  std::string systemOffset;
  {
    ScopedEnv unset("TZ");
    tzset();
    systemOffset = GetTZOffsetString();
  }
  tzset();
  const struct
  {
    const char* tz; // null: unset
    std::vector<std::string> offsets;
  } cases[] = {
    {nullptr, {systemOffset}},
    {"Australia/Lord_Howe", {"10:30", "11:00"}},
    {"America/New_York", {"-05:00", "-04:00"}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.tz ? c.tz : "unset");
    std::unique_ptr<ScopedEnv> tz = c.tz ? std::make_unique<ScopedEnv>("TZ", c.tz) : std::make_unique<ScopedEnv>("TZ");
    fs::remove_all(logDir());
    ASSERT_EQ(0, RunProgram({"-v", "--no-thumbs"}).status);
    const std::vector<std::string> messages = LogMessages(logFile());
    ASSERT_FALSE(messages.empty());
    std::smatch offset;
    ASSERT_TRUE(std::regex_search(messages[0], offset, std::regex(R"(GMT (-?\d\d:\d\d)$)"))) << messages[0];
    EXPECT_NE(c.offsets.end(), std::find(c.offsets.begin(), c.offsets.end(), offset[1].str())) << offset[1];
  }
}

// FFmpeg's and FreeImage's libraries (and the ~120 they pull in) open on the
// first call into them: a run that opens no media file does not pay for them.
TEST_F(ProgramTest, ARunThatOpensNoMediaLoadsNoMediaLibraries)
{
  TempDir trace;
  Outcome outcome;
  const std::string libraries = RunProgramTracingLibraries({"-l"}, trace.path(), outcome);
  EXPECT_EQ(0, outcome.status);
  ASSERT_NE(std::string::npos, libraries.find("libsqlite3.so")) << "no loader trace";
  EXPECT_EQ(std::string::npos, libraries.find("libavformat.so"));
  EXPECT_EQ(std::string::npos, libraries.find("libavcodec.so"));
  EXPECT_EQ(std::string::npos, libraries.find("libfreeimage.so"));
}

TEST_F(ProgramTest, LogFileSuffixIsAppendedWithoutSeparator)
{
  EXPECT_EQ(0, RunProgram({"-p", "--log-file-suffix=-2"}).status);
  EXPECT_TRUE(fs::exists(logFile("Zarn Media Scanner-2")));
  EXPECT_FALSE(fs::exists(logFile()));
}

// Without the template the library cannot be made: the run says so on
// standard error and fails, with the log's line for it.
TEST_F(ProgramTest, ALibraryThatCannotBeOpenedFailsWithOneLine)
{
  fs::remove(m_sandbox.templatePath());
  const Outcome outcome = RunProgram({"-s"});
  EXPECT_EQ(1, outcome.status);
  EXPECT_EQ("", outcome.out);
  EXPECT_EQ(0u, outcome.err.rfind("Error: the library database " + m_sandbox.databasePath() +
                                    " could not be made: The database template is missing: ",
                                  0))
    << outcome.err;
  bool logged = false;
  for (const std::string& message : LogMessages(logFile()))
    logged = logged || message.rfind("Database corruption: ", 0) == 0;
  EXPECT_TRUE(logged);
}
