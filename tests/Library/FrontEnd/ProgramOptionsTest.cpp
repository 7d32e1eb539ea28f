/*
 * Feeds command lines to ReadProgramOptions and checks both the verdict it returns and the globals
 * it fills, such as theAction, theObject and theItems. Most tests are tables: a row goes through
 * Read, which resets the globals and builds an argv, and the results are compared before the next
 * row overwrites them. A verdict is Run, UsageError with a text, or ShowUsage without one. The
 * last tests call itemize, PrintUsage and CommandLineErrorLine directly and need no command line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Library/FrontEnd/ProgramOptions.h"
#include "tests/support/TestSupport.h"

namespace
{
typedef CommandLineVerdict V;

// Reads one command line from a clean state; the program name is added.
CommandLineVerdict Read(const std::vector<std::string>& args)
{
  // The results live in globals that outlast a call, so without this reset a value from an earlier
  // row, say its section, could still be there when the next row is checked.
  ResetProgramOptions();
  // The first entry takes the place of the program name in argv[0], so an empty args gives a count
  // of 1, which is the case of a run without arguments.
  std::vector<const char*> argv{"Zarn Media Scanner"};
  // The array holds pointers into the strings of args, so args must stay unchanged until the call
  // below is done. Taking each string by reference matters: a pointer into a loop copy would
  // dangle after its turn.
  for (const std::string& arg : args)
    argv.push_back(arg.c_str());
  // No null pointer closes this array, unlike the argv of main, so the count is the only mark of
  // its end.
  return ReadProgramOptions(static_cast<int>(argv.size()), argv.data());
}

// Puts each argument in brackets for failure messages, so that empty arguments and blanks stay
// visible: -s, -c and an empty string give "[-s][-c][]".
std::string Joined(const std::vector<std::string>& args)
{
  std::string text;
  for (const std::string& arg : args)
    text += "[" + arg + "]";
  return text;
}

// Read resets before a command line and this fixture resets after each test, so the last row of a
// table leaves no options behind for other tests in the same program.
class ProgramOptionsTest : public ::testing::Test
{
protected:
  void TearDown() override { ResetProgramOptions(); }
};
} // namespace

// Command lines that are accepted, with the action, target, section text and item ids each must
// leave in the globals. Short, joined, long and abbreviated spellings of one request must come to
// the same result.
TEST_F(ProgramOptionsTest, ActionsAndTargets)
{
  const struct
  {
    std::vector<std::string> args;
    // Actions are bits that can be combined: scan with refresh is 3, and -a with -b is 3072, that
    // is 1024 + 2048. Some rows give the plain number, which also pins the values of the
    // constants.
    int action;
    // A single kind of target, not a set of bits: with both -c 2 and -o 7 it is OBJ_ITEM, in
    // whichever order they are typed.
    int object;
    std::string section;
    // Ids stay in typed order with duplicates kept, so "3,1,3" gives 3, 1, 3. The id of -f lands
    // in the same list, and only the object kind tells it from an item. An empty -o passes here
    // because no action is given; with -r it is a usage error.
    std::vector<int> items;
  } cases[] = {
    {{"-s"}, CMD_SCAN, OBJ_NONE, "", {}},
    {{"-s", "-r"}, CMD_SCAN | CMD_REFRESH, OBJ_NONE, "", {}},
    {{"-r", "-s"}, 3, OBJ_NONE, "", {}},
    {{"-sr"}, 3, OBJ_NONE, "", {}},
    {{"-a", "-b", "-c", "1"}, 3072, OBJ_SECTION, "1", {}},
    {{"-b", "-a", "-o", "2"}, 3072, OBJ_ITEM, "", {2}},
    {{"-ab", "-c1"}, 3072, OBJ_SECTION, "1", {}},
    {{"-b", "-c", "3"}, CMD_MAKE_INDEX, OBJ_SECTION, "3", {}},
    {{"--analyze-deeply", "-o", "4"}, CMD_DEEP_ANALYZE, OBJ_ITEM, "", {4}},
    {{"-l"}, CMD_LIST, OBJ_NONE, "", {}},
    {{"-i", "-o", "5"}, CMD_INFO, OBJ_ITEM, "", {5}},
    {{"-g", "-c", "3"}, CMD_REGENERATE, OBJ_SECTION, "3", {}},
    {{"-t", "-c", "1"}, CMD_DUMP, OBJ_SECTION, "1", {}},
    {{"-w", "-c", "1"}, CMD_RESET, OBJ_SECTION, "1", {}},
    {{"-D", "-c", "2"}, CMD_DEL_SECTION, OBJ_SECTION, "2", {}},
    // Boost styles: value after "=", attached short value, abbreviations.
    {{"--scan", "--section=1"}, CMD_SCAN, OBJ_SECTION, "1", {}},
    {{"-s", "-c1"}, CMD_SCAN, OBJ_SECTION, "1", {}},
    {{"--sc", "--sec", "7"}, CMD_SCAN, OBJ_SECTION, "7", {}},
    {{"--refr", "--it=2,3"}, CMD_REFRESH, OBJ_ITEM, "", {2, 3}},
    {{"--analyze", "-c", "4"}, CMD_ANALYZE, OBJ_SECTION, "4", {}},
    // The section text is kept as typed; whether it names a section is
    // for main to find out.
    {{"-s", "--section=-4"}, CMD_SCAN, OBJ_SECTION, "-4", {}},
    {{"-s", "-c", "+7"}, CMD_SCAN, OBJ_SECTION, "+7", {}},
    // A folder narrows the scan of a section.
    {{"-s", "-c", "2", "-d", "Movies"}, CMD_SCAN, OBJ_SECTION, "2", {}},
    {{"-s", "-r", "-c", "2", "-d", "/m"}, CMD_SCAN | CMD_REFRESH, OBJ_SECTION, "2", {}},
    // -c with -o: the items win as the target, both texts are kept.
    {{"-r", "-c", "2", "-o", "7"}, CMD_REFRESH, OBJ_ITEM, "2", {7}},
    {{"-r", "-o", "7", "-c", "2"}, CMD_REFRESH, OBJ_ITEM, "2", {7}},
    {{"-g", "-o", "7"}, CMD_REGENERATE, OBJ_ITEM, "", {7}},
    {{"-o", "1,2,3"}, CMD_NONE, OBJ_ITEM, "", {1, 2, 3}},
    {{"-o", "1,,3"}, CMD_NONE, OBJ_ITEM, "", {1, 3}},
    {{"-o", "3,1,3"}, CMD_NONE, OBJ_ITEM, "", {3, 1, 3}},
    {{"--item=-5"}, CMD_NONE, OBJ_ITEM, "", {-5}},
    {{"-o", ""}, CMD_NONE, OBJ_ITEM, "", {}},
    {{"-f", "9"}, CMD_NONE, OBJ_FILE, "", {9}},
    {{"-n", "Music", "-T", "8", "-q", "/m"}, CMD_NEW_SECTION, OBJ_NONE, "", {}},
    // Switches without effect.
    {{"-v", "-p", "-e"}, CMD_NONE, OBJ_NONE, "", {}},
    {{"-vpe", "-c", "1"}, CMD_NONE, OBJ_SECTION, "1", {}},
  };
  for (const auto& c : cases)
  {
    const CommandLineVerdict verdict = Read(c.args);
    // A refused row ends the whole test, since the globals compared below mean little without a
    // Run verdict. The parser's message is printed to show why the row was refused.
    ASSERT_EQ(V::Run, verdict.kind) << Joined(c.args) << ": " << verdict.error;
    EXPECT_EQ(c.action, theAction) << Joined(c.args);
    EXPECT_EQ(c.object, theObject) << Joined(c.args);
    EXPECT_EQ(c.section, theSection) << Joined(c.args);
    EXPECT_EQ(c.items, theItems) << Joined(c.args);
  }
}

// Command lines that must be refused, each with its full message. For clashing actions the one
// named does not follow the typed order: "-s -a" and "-a -s" both say "Cannot scan". A change in
// the order of the checks can therefore change the text of a row that breaks two rules.
TEST_F(ProgramOptionsTest, UsageErrors)
{
  const struct
  {
    std::vector<std::string> args;
    // Where a stray word looks like a section id, the text suggests the right form: "-D 6" gives
    // "--del-section -c 6". With "-t -c 2 3" a section is already given, so the 3 gets no such
    // hint.
    std::string error;
  } cases[] = {
    {{"-r", "-a"}, "Cannot analyze along with another action"},
    {{"-s", "-a"}, "Cannot scan along with another action"},
    {{"-a", "-s"}, "Cannot scan along with another action"},
    {{"-a", "--analyze-deeply"}, "Cannot deep analyze along with another action"},
    {{"-r", "--analyze-deeply"}, "Cannot deep analyze along with another action"},
    {{"-s", "-b"}, "Cannot scan along with another action"},
    {{"-r", "-b"}, "Cannot index along with another action"},
    {{"-r", "-a", "-b"}, "Cannot analyze along with another action"},
    {{"-s", "-r", "-b"}, "Cannot index along with another action"},
    {{"-a", "-b", "-s"}, "Cannot scan along with another action"},
    {{"-l", "-i"}, "Cannot list along with another action"},
    {{"-i", "-s"}, "Cannot get information along with another action"},
    {{"-g", "-t"}, "Cannot print a tree along with another action"},
    {{"-l", "-g"}, "Cannot regenerate along with another action"},
    {{"-w", "-s"}, "Cannot reset a section along with another action"},
    {{"-t", "-w"}, "Cannot reset a section along with another action"},
    // add-section and del-section with another action were dropped without
    // a word.
    {{"-s", "-n", "Music"}, "Cannot add a section along with another action"},
    {{"-n", "Music", "-s"}, "Cannot add a section along with another action"},
    {{"-n", "Music", "-D"}, "Cannot delete a section along with another action"},
    {{"-D", "-l"}, "Cannot delete a section along with another action"},
    {{"-r", "-D"}, "Cannot delete a section along with another action"},
    {{"-f", "7", "-c", "2"}, "Cannot select a file and something else"},
    {{"-o", "7", "-f", "8"}, "Cannot select a file and something else"},
    {{"-o", "1,x"}, "Invalid item list"},
    {{"-o", "1, 2"}, "Invalid item list"},
    {{"-o", "1,"}, "Invalid item list"},
    {{"-o", ",1"}, "Invalid item list"},
    {{"-o", "99999999999"}, "Invalid item list"},
    {{"-f", "a"}, "Invalid item list"},
    {{"-s", "-c", "12a"}, "Section must be an integer"},
    {{"-l", "-c", "1 "}, "Section must be an integer"},
    // Targets an action cannot take: refused, never widened or dropped.
    {{"-s", "-d", "/m"}, "A folder (-d) narrows the scan of a section: give the section with -c"},
    {{"-r", "-c", "1", "-d", "/m"}, "A folder (-d) only narrows a scan (-s)"},
    {{"-d", "/m"}, "A folder (-d) only narrows a scan (-s)"},
    {{"-s", "-c", "1", "--directory="}, "the argument for option '--directory' should follow immediately after the "
                                         "equal sign"},
    {{"-s", "-c", "1", "-d", ""}, "A folder given with -d must not be empty"},
    {{"-s", "-f", "15"}, "Cannot act on a file (-f) yet: give item ids with -o, or a section with -c"},
    {{"-a", "-f", "15"}, "Cannot act on a file (-f) yet: give item ids with -o, or a section with -c"},
    {{"-s", "-o", "15"}, "Cannot scan items (-o): give their section with -c, and a folder of it with -d"},
    {{"-a"}, "Give a section (-c) or item ids (-o) to analyse or index"},
    {{"-b"}, "Give a section (-c) or item ids (-o) to analyse or index"},
    {{"-g"}, "Give a section (-c) or item ids (-o) to regenerate"},
    {{"--analyze-deeply"}, "Deep analysis takes item ids (-o)"},
    {{"-r", "-o", ""}, "Give at least one item id with -o"},
    {{"-l", "-o", "3"}, "You need to specify a section ID to list the children of items"},
    {{"-l", "-f", "3"}, "Cannot list that sort of item yet"},
    {{"-i", "-c", "3"}, "Cannot get information for a section yet."},
    {{"-t"}, "You need to specify a section ID to print its tree"},
    {{"-w"}, "You need to specify a section ID to reset"},
    {{"-D"}, "You need to specify a section ID to delete: --del-section -c N"},
    {{"-n", "", "-T", "1", "-q", "/m"}, "You need to specify a section name."},
    {{"-n", "Films", "-T", "5", "-q", "/m"},
     "5 is not a section type that --add-section takes (1 = Movies, 2 = TV Shows, 8 = Music)"},
    {{"-n", "Films", "-q", "/m"},
     "You need to specify a section type with --type (1 = Movies, 2 = TV Shows, 8 = Music)"},
    {{"-n", "Films", "-T", "2"}, "You need to specify a section location (a directory) with --location"},
    // The parser's own texts.
    {{"-T", "abc"}, "the argument ('abc') for option '--type' is invalid"},
    {{"--bogus"}, "unrecognised option '--bogus'"},
    {{"-c"}, "the required argument for option '--section' is missing"},
    {{"--s", "1"}, "option '--s' is ambiguous and matches '--scan', and '--section'"},
    {{"--item="}, "the argument for option '--item' should follow immediately after the equal sign"},
    {{"-s", "-s"}, "option '--scan' cannot be specified more than once"},
    {{"--thumbOffset", "half"}, "the argument ('half') for option '--thumbOffset' is invalid"},
    // Numbers the parser takes that are no percentage.
    {{"-a", "-o", "1", "--thumbOffset", "nan"},
     "The value of --thumbOffset must be a finite number (a percentage of the video)"},
    {{"-a", "-o", "1", "--thumbOffset=-inf"},
     "The value of --thumbOffset must be a finite number (a percentage of the video)"},
    {{"-a", "-o", "1", "--artOffset", "INF"},
     "The value of --artOffset must be a finite number (a percentage of the video)"},
    // Words that are neither options nor their values were dropped: refused,
    // the first one named, with the form meant where it can be told.
    {{"scan"}, "'scan' is neither an option nor the value of one"},
    {{"-l", "movies", "shows"}, "'movies' is neither an option nor the value of one"},
    {{"-s", "x", "-c", "1"}, "'x' is neither an option nor the value of one"},
    {{"-s", "-c", "1", "--", "-r"}, "'-r' is neither an option nor the value of one"},
    {{"-D", "6"}, "'6' is neither an option nor the value of one: a section id goes with -c (--del-section -c 6)"},
    {{"-r", "-x", "3"}, "'3' is neither an option nor the value of one: a section id goes with -c (--refresh -c 3)"},
    {{"-t", "-c", "2", "3"}, "'3' is neither an option nor the value of one"},
    {{"-i", "5"}, "'5' is neither an option nor the value of one"},
    {{"-s", "/"}, "'/' is neither an option nor the value of one: to scan one folder, give its section and the "
                  "folder with -c N -d FOLDER"},
    {{"-l", "/"}, "'/' is neither an option nor the value of one"},
  };
  for (const auto& c : cases)
  {
    const CommandLineVerdict verdict = Read(c.args);
    // Unlike the table of accepted lines, a failing row does not stop the others, so one run lists
    // all the rows that differ.
    EXPECT_EQ(V::UsageError, verdict.kind) << Joined(c.args);
    // The whole text must match, including messages worded by the parsing library, so a library
    // that phrases them differently fails those rows although the line is still refused.
    EXPECT_EQ(c.error, verdict.error) << Joined(c.args);
  }
}

// An empty -c value once read as "no section" and widened the action to the
// whole library.
TEST_F(ProgramOptionsTest, EmptySectionValueIsNotTheWholeLibrary)
{
  // The empty value comes as a separate argument, after an equal sign and with an abbreviated
  // name. The row with -o 1 shows that the section is checked even when items are the target.
  const std::vector<std::vector<std::string>> cases = {
    {"-s", "-c", ""}, {"-s", "--section", ""}, {"-s", "--section="}, {"-s", "--sec="},
    {"-r", "-o", "1", "-c", ""}, {"-w", "-c", ""}, {"-D", "--section="}};
  for (const auto& args : cases)
  {
    const CommandLineVerdict verdict = Read(args);
    EXPECT_EQ(V::UsageError, verdict.kind) << Joined(args);
    // "--section=" has to reach this check and get this text, whereas "--item=" and "--directory="
    // are already turned down by the parser with a message of its own.
    EXPECT_EQ("Section must be an integer", verdict.error) << Joined(args);
  }
}

TEST_F(ProgramOptionsTest, HelpAndNoArgumentsShowUsageWithoutError)
{
  // Help wins over mistakes on the same line: "-h -s -a" and "-l -i --help" combine actions that
  // clash, and "-h -o x" has a bad item list, yet none of them may be reported. The first row has
  // no arguments at all.
  const std::vector<std::vector<std::string>> cases = {
    {}, {"-h"}, {"--help"}, {"-h", "-s", "-a"}, {"-l", "-i", "--help"}, {"-h", "-o", "x"}};
  for (const auto& args : cases)
  {
    const CommandLineVerdict verdict = Read(args);
    EXPECT_EQ(V::ShowUsage, verdict.kind) << Joined(args);
    EXPECT_EQ("", verdict.error) << Joined(args);
  }
}

TEST_F(ProgramOptionsTest, NewSectionValuesAreStoredAsTyped)
{
  // The values are only looked at after a Run verdict. All three required ones are given here,
  // name, type and location; UsageErrors has the rows where one is empty or absent.
  ASSERT_EQ(V::Run,
            Read({"-n", "Films", "-T", "1", "-q", "media/films/", "-A", "com.example.agent", "-L", "de"}).kind);
  EXPECT_EQ(CMD_NEW_SECTION, theAction);
  EXPECT_EQ("Films", theSectionName);
  // The type is stored as a number. Only 1, 2 and 8 are taken for a new section, so 5 is refused
  // in UsageErrors.
  EXPECT_EQ(1, theSectionType);
  // Made absolute and normal by the action, which knows the working folder.
  EXPECT_EQ("media/films/", theSectionLocation);
  EXPECT_EQ("com.example.agent", theSectionAgent);
  EXPECT_EQ("de", theSectionLang);
}

TEST_F(ProgramOptionsTest, ModifiersAndTheirInitialValues)
{
  // A bare scan touches none of the modifiers, so the values below are the initial ones.
  ASSERT_EQ(V::Run, Read({"-s"}).kind);
  EXPECT_FALSE(force);
  // Thumbnails start switched on, so the option for them is a negative one: --no-thumbs turns this
  // to false further down.
  EXPECT_TRUE(thumbs);
  EXPECT_FALSE(chapterThumbsOnly);
  // -1.0 is what the two offsets hold when their options are not given, so code that uses them has
  // to tell it from a typed percentage.
  EXPECT_EQ(-1.0, thumbPercent);
  EXPECT_EQ(-1.0, artPercent);
  EXPECT_EQ("", logFileSuffix);
  EXPECT_EQ("", strDirectory);

  ASSERT_EQ(V::Run, Read({"-a", "-o", "3", "-x", "--thumbOffset", "150", "--artOffset=12.5", "--no-thumbs",
                          "--chapter-thumbs-only", "--log-file-suffix=-2"})
                      .kind);
  EXPECT_TRUE(force);
  EXPECT_FALSE(thumbs);
  EXPECT_TRUE(chapterThumbsOnly);
  // 150 is stored as typed, with no cap at 100; of the numbers the parser takes, UsageErrors shows
  // nan and infinities refused. Comparing doubles exactly works here because 150 and 12.5 have
  // exact binary forms.
  EXPECT_EQ(150.0, thumbPercent);
  EXPECT_EQ(12.5, artPercent);
  // The value begins with a dash, so it is attached with an equal sign, which keeps it from
  // looking like an option. It is kept as text, sign included.
  EXPECT_EQ("-2", logFileSuffix);

  ASSERT_EQ(V::Run, Read({"-s", "-c", "2", "-d", "/media/a b"}).kind);
  // The blank is part of one argument, so the path must come through whole and not be split into
  // words.
  EXPECT_EQ("/media/a b", strDirectory);
  // A folder narrows a scan and is no target of its own.
  EXPECT_EQ(OBJ_SECTION, theObject);
}

// itemize appends numbers to the caller's list and returns false at the first bad piece. Empty
// pieces between numbers are skipped, so "1,,,2" is good, but a comma at the end is not: "1,"
// fails after adding 1.
TEST(ItemizeTest, SplitsAndStopsAtTheFirstBadPiece)
{
  const struct
  {
    const char* text;
    bool ok;
    // What was added before a failure stays: "1,x,3" returns false and leaves the 1, so a caller
    // cannot take a filled list as success. The smallest int is written as -2147483647 - 1 because
    // 2147483648 does not fit an int before the minus applies.
    std::vector<int> items;
  } cases[] = {
    {"1", true, {1}},
    {"1,2,3", true, {1, 2, 3}},
    {"1,,,2", true, {1, 2}},
    {"+4,-4", true, {4, -4}},
    {"2147483647", true, {2147483647}},
    {"-2147483648", true, {-2147483647 - 1}},
    {"2147483648", false, {}},
    {"1,x,3", false, {1}},
    {"1, 2", false, {1}},
    {" 1", false, {}},
    {"1 ", false, {}},
    {"1,", false, {1}},
    {",", false, {}},
    {"0x10", false, {}},
    {"1.5", false, {}},
  };
  for (const auto& c : cases)
  {
    // The 99 is there beforehand to show that itemize adds to the list and neither clears nor
    // overwrites it, even when the text is refused.
    std::vector<int> items{99};
    EXPECT_EQ(c.ok, itemize(c.text, items)) << c.text;
    std::vector<int> expected{99};
    expected.insert(expected.end(), c.items.begin(), c.items.end());
    EXPECT_EQ(expected, items) << c.text;
  }
}

TEST(UsageTextTest, TheFixedText)
{
  const std::string text = zarn_test::Written(PrintUsage);

  // Position 0 means that the text starts with this line, with nothing printed ahead of it.
  EXPECT_EQ(0u, text.find("  -h, --help           Display this message.\n"));
  EXPECT_NE(std::string::npos, text.find("\n Actions:\n\n  -r, --refresh        Refresh the metadata.\n"));
  // Both lines are searched as one string, so they must also stay next to each other and in this
  // order.
  EXPECT_NE(std::string::npos,
            text.find("  -n, --add-section <name> --type <type:1,2,8> --agent <identifier> --location <path> "
                      "--lang <code> Add a new section.\n  -D, --del-section    Delete the section given with -c.\n"));
  const std::string tail = "  --artOffset <percent>   Percent offset into video for fanart image generated during "
                           "media analysis.\n\n";
  // This must hold before the subtraction below: sizes are unsigned, so a text shorter than the
  // tail would wrap to a huge position and substr would throw instead of giving a plain failure.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(tail, text.substr(text.size() - tail.size()));
  // Only some lines are compared word for word, so the count of line ends covers the rest: adding
  // or removing a line of help fails here until the number is changed too.
  EXPECT_EQ(35, std::count(text.begin(), text.end(), '\n')) << text;
}

// One line, ending in exactly one full stop whatever the message ends in.
TEST(UsageTextTest, TheErrorLineNamesTheProblemAndTheHelp)
{
  const struct
  {
    const char* message;
    // A message that already ends in a full stop loses it before "; see --help." is added, so
    // "yet." becomes "yet;". In the last row the line feed becomes the four characters \x0a, and
    // the b after them is the typed letter, not a hex digit.
    const char* line;
  } cases[] = {
    {"Invalid item list", "Error: Invalid item list; see --help.\n"},
    {"Cannot get information for a section yet.", "Error: Cannot get information for a section yet; see --help.\n"},
    {"unrecognised option '-z'", "Error: unrecognised option '-z'; see --help.\n"},
    // A word typed is quoted shown: it can neither break the line nor
    // command the terminal.
    {"'a\nb\x1b[2J' is neither an option nor the value of one",
     "Error: 'a\\x0ab\\x1b[2J' is neither an option nor the value of one; see --help.\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.line, CommandLineErrorLine(c.message)) << c.message;
}
