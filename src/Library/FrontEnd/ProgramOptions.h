#pragma once
// The scanner's command line: the option globals and their parser.
//
// The globals hold their initial values from load time until
// parseProgramOptions runs, once, on the main thread before any other thread
// of the program exists; afterwards they are only read, so they need no lock.
// A command line that cannot be run is refused before anything of the run
// exists (nothing is logged, as the log does not exist yet), and so is a word
// that is neither an option nor an option's value, which nothing would read:
// one line on
// standard error names the problem, and the process ends with status 2, so
// that a script tells a typo from a run. Asked for (no arguments, --help), the
// usage text goes to standard output and the status is 0.

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

// The bits of theAction. Only scan with refresh and analyze with index are
// ever set together.
enum CMD_Action
{
  CMD_NONE = 0,
  CMD_REFRESH = 1,
  CMD_SCAN = 2,
  CMD_INFO = 4,
  CMD_LIST = 8,
  CMD_REGENERATE = 16,
  CMD_SEARCH = 32,
  CMD_DUMP = 64,
  CMD_RESET = 128,
  CMD_NEW_SECTION = 256,
  CMD_DEL_SECTION = 512,
  CMD_ANALYZE = 1024,
  CMD_MAKE_INDEX = 2048,
  CMD_DEEP_ANALYZE = 4096
};

// The value of theObject. A directory only narrows a section scan, so
// OBJ_DIRECTORY is never set.
enum CMD_Object
{
  OBJ_NONE = 0,
  OBJ_SECTION = 1,
  OBJ_ITEM = 2,
  OBJ_DIRECTORY = 3,
  OBJ_FILE = 4
};

extern int theAction;
extern int theObject;
extern std::string strDirectory;
extern bool force;
extern bool thumbs;
extern bool chapterThumbsOnly;
extern double thumbPercent;
extern double artPercent;
// The text of -c as typed; main turns it into a section.
extern std::string theSection;
// The text of -o or -f as typed, and the ids read from it in their order.
extern std::string strTheItems;
extern std::vector<int> theItems;
extern std::string logFileSuffix;
extern std::string theSectionName;
extern std::string theSectionAgent;
extern std::string theSectionLocation;
extern std::string theSectionLang;
extern int theSectionType;

// The exit status of a command line that cannot be run.
const int kCommandLineStatus = 2;

// A command line found wrong after start-up (main reports it as the parser's
// own, with kCommandLineStatus).
class CommandLineError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// Fills the option globals from the command line. Returns only when the
// command line asks for a run; otherwise ends the process inside usage.
void parseProgramOptions(int argc, char** argv);

// Without err: the usage text on standard output, and the process ends with
// status 0. With err: its line (CommandLineErrorLine) on standard error, and
// the process ends with kCommandLineStatus.
[[noreturn]] void usage(const char* err);

// "Error: <err>; see --help.\n", with the full stop err may end in left out.
std::string CommandLineErrorLine(const std::string& err);

// Appends the ids of a comma-separated list to items (adjacent commas count
// as one); false at the first piece that is not a whole decimal int, with the
// ids before it kept.
bool itemize(const std::string& strTheItems, std::vector<int>& items);

// What a command line asks of the process: a run, the usage text, or an error
// line. parseProgramOptions acts on it.
struct CommandLineVerdict
{
  enum Kind
  {
    Run,
    ShowUsage,
    UsageError
  };
  Kind kind = Run;
  std::string error;
};

// What --add-section lacks in the option globals (a name, a type it takes, a
// location), as the line to refuse it with; "" when it has it all. Checked
// with the command line, before anything of the run exists, so that one that
// can never work costs nothing.
std::string NewSectionProblem();

// Reads the command line into the option globals without ending the process.
CommandLineVerdict ReadProgramOptions(int argc, const char* const argv[]);

// The usage text, to any stream.
void PrintUsage(std::FILE* out);

// Puts every option global back to its initial value (the state before
// parsing), for callers that read more than one command line in a process.
void ResetProgramOptions();
