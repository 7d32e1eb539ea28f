#include "Library/FrontEnd/ProgramOptions.h"

#include <cmath>
#include <cstdlib>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/program_options.hpp>

#include "CommonStrings.h"
#include "MetadataType.h"
#include "TerminalText.h"
#include "UnicodeUtils.h"

namespace po = boost::program_options;

int theAction = CMD_NONE;
int theObject = OBJ_NONE;
std::string strDirectory;
bool force = false;
bool thumbs = true;
bool chapterThumbsOnly = false;
double thumbPercent = -1.0;
double artPercent = -1.0;
std::string theSection;
std::string strTheItems;
std::vector<int> theItems;
std::string logFileSuffix;
std::string theSectionName;
std::string theSectionAgent;
std::string theSectionLocation;
std::string theSectionLang;
int theSectionType = -1;

namespace
{
const char* const kUsagePieces[] = {
  "  -h, --help           Display this message.\n",
  "  -v, --verbose        Show more output.\n",
  "  -p, --progress       Show special progress output.\n",
  "  --log-file-suffix    Specify suffix for log file.\n",
  "\n Actions:\n\n",
  "  -r, --refresh        Refresh the metadata.\n",
  "  -a, --analyze        Analyze media information.\n",
  "  --analyze-deeply     Fully read and perform deep media analysis.\n",
  "  -b, --index          Generate a media index file.\n",
  "  -s, --scan           Scan for new media.\n",
  "  -i, --info           Get information.\n",
  "  -l, --list           List.\n",
  "  -g, --generate       Regenerate thumbnails/fanart.\n",
  "  -t, --tree           Show a section tree.\n",
  "  -w, --reset          Delete all media out of a section.\n",
  "  -n, --add-section <name> --type <type:1,2,8> --agent <identifier> --location <path> --lang <code> Add a new "
  "section.\n",
  "  -D, --del-section    Delete the section given with -c.\n",
  "\n Items to which actions apply:\n\n",
  "  -c, --section        A library section ID.\n",
  "  -o, --item           An item ID.\n",
  "  -d, --directory      A directory path.\n",
  "  -f, --file           A file.\n",
  "\n Modifiers to actions:\n\n",
  "  -x, --force          Force an operation (e.g. refresh).\n",
  "  --no-thumbs          Do not regenerate thumbs when analyzing.\n",
  "  --chapter-thumbs-only   Only generate chapter thumbnails during generate pass\n",
  "  --thumbOffset <percent> Percent offset into video for thumbnail image generated during media analysis.\n",
  "  --artOffset <percent>   Percent offset into video for fanart image generated during media analysis.\n",
  "\n",
};

void DeclareOptions(po::options_description& desc)
{
  desc.add_options()
    ("help,h", "Display this message.")
    ("verbose,v", "Show more output.")
    ("progress,p", "Show special progress output.")
    ("log-file-suffix", po::value<std::string>(), "Log file suffix.")
    ("refresh,r", "Refresh the metadata.")
    ("analyze,a", "Analyze media information.")
    ("analyze-deeply", "Fully read and perform deep media analysis.")
    ("index,b", "Generate media index.")
    ("scan,s", "Scan for new media.")
    ("list,l", "List.")
    ("info,i", "Get information.")
    ("generate,g", "Regenerate thumbnails/fanart.")
    ("tree,t", "Show a section tree.")
    ("reset,w", "Delete all media out of a section.")
    ("add-section,n", po::value<std::string>(), "Add a new section")
    ("del-section,D", "Delete a library section")
    ("section,c", po::value<std::string>(), "A library section ID.")
    ("item,o", po::value<std::string>(), "An item ID.")
    ("directory,d", po::value<std::string>(), "A directory path.")
    ("file,f", po::value<std::string>(), "A file.")
    ("location,q", po::value<std::string>(), "Location of new section")
    ("type,T", po::value<int>(), "Section type for new section - <type:1,2,8>")
    ("agent,A", po::value<std::string>(), "Primary agent for new section.")
    ("lang,L", po::value<std::string>(), "Language code for new section.")
    ("force,x", "Force an operation (e.g. refresh)")
    ("deep,e", "Perform a deep scan.")
    ("thumbOffset", po::value<double>(),
     "Milliseconds offset into video for thumbnail image generated during media analysis.")
    ("artOffset", po::value<double>(),
     "Milliseconds offset into video for fanart image generated during media analysis.")
    ("no-thumbs", "Don't extract media thumbnails when performing media analysis.")
    ("chapter-thumbs-only", "Only generate chapter thumbnails during generate pass");
}

CommandLineVerdict Error(const std::string& message)
{
  CommandLineVerdict verdict;
  verdict.kind = CommandLineVerdict::UsageError;
  verdict.error = message;
  return verdict;
}

// One action option. It is admitted only while theAction holds one of the
// allowed values; the tests run in a fixed order, so the later action of a
// conflicting pair is the one that reports it, whatever the command line order.
struct ActionRule
{
  const char* option;
  CMD_Action bit;
  int allowedA;
  int allowedB;
  const char* conflict;
  // Whether the action takes a section with -c.
  bool takesSection;
};

const int kAny = -1;

const ActionRule kActionRules[] = {
  {"refresh", CMD_REFRESH, kAny, kAny, nullptr, true},
  {"analyze", CMD_ANALYZE, CMD_NONE, CMD_NONE, "Cannot analyze along with another action", true},
  {"analyze-deeply", CMD_DEEP_ANALYZE, CMD_NONE, CMD_NONE, "Cannot deep analyze along with another action", false},
  {"index", CMD_MAKE_INDEX, CMD_NONE, CMD_ANALYZE, "Cannot index along with another action", true},
  {"scan", CMD_SCAN, CMD_NONE, CMD_REFRESH, "Cannot scan along with another action", true},
  {"info", CMD_INFO, CMD_NONE, CMD_NONE, "Cannot get information along with another action", false},
  {"list", CMD_LIST, CMD_NONE, CMD_NONE, "Cannot list along with another action", true},
  {"generate", CMD_REGENERATE, CMD_NONE, CMD_NONE, "Cannot regenerate along with another action", true},
  {"tree", CMD_DUMP, CMD_NONE, CMD_NONE, "Cannot print a tree along with another action", true},
  {"reset", CMD_RESET, CMD_NONE, CMD_NONE, "Cannot reset a section along with another action", true},
  // A section added or deleted beside another action was once dropped
  // without a word: the user believed it done.
  {"add-section", CMD_NEW_SECTION, CMD_NONE, CMD_NONE, "Cannot add a section along with another action", false},
  {"del-section", CMD_DEL_SECTION, CMD_NONE, CMD_NONE, "Cannot delete a section along with another action", true},
};

bool ReadActions(const po::variables_map& vm, std::string& error)
{
  for (const ActionRule& rule : kActionRules)
  {
    if (!vm.count(rule.option))
      continue;
    const bool admitted = rule.allowedA == kAny || theAction == rule.allowedA || theAction == rule.allowedB;
    if (!admitted)
    {
      error = rule.conflict;
      return false;
    }
    theAction |= rule.bit;
  }
  if (vm.count("add-section"))
    theSectionName = vm["add-section"].as<std::string>();
  return true;
}

void ReadNewSection(const po::variables_map& vm)
{
  if (vm.count("type"))
    theSectionType = vm["type"].as<int>();
  if (vm.count("location"))
    theSectionLocation = vm["location"].as<std::string>();
  if (vm.count("agent"))
    theSectionAgent = vm["agent"].as<std::string>();
  if (vm.count("lang"))
    theSectionLang = vm["lang"].as<std::string>();
}

bool ReadTargets(const po::variables_map& vm, std::string& error)
{
  if (vm.count("section"))
  {
    theObject = OBJ_SECTION;
    theSection = vm["section"].as<std::string>();
    // An empty id would otherwise read as "no section" further on and widen
    // the action to the whole library.
    int id = 0;
    if (!safe_lexical_cast(theSection, id))
    {
      error = "Section must be an integer";
      return false;
    }
  }
  if (vm.count("item"))
  {
    theObject = OBJ_ITEM;
    strTheItems = vm["item"].as<std::string>();
  }
  if (vm.count("directory"))
  {
    strDirectory = vm["directory"].as<std::string>();
    // An empty folder would read as "no folder" and widen the scan to the
    // whole section.
    if (strDirectory.empty())
    {
      error = "A folder given with -d must not be empty";
      return false;
    }
  }
  if (vm.count("file"))
  {
    if (theObject != OBJ_NONE)
    {
      error = "Cannot select a file and something else";
      return false;
    }
    theObject = OBJ_FILE;
    strTheItems = vm["file"].as<std::string>();
  }
  if (!strTheItems.empty() && !itemize(strTheItems, theItems))
  {
    error = "Invalid item list";
    return false;
  }
  return true;
}

// A percentage into the video, or "" when the option's value cannot be one.
// Any finite value keeps its meaning (one outside 0 to 100 leaves the frame
// to the analysis); "nan" and "inf", which the number parser takes, reached
// the frame seek.
std::string ReadPercent(const po::variables_map& vm, const char* option, double& percent)
{
  if (!vm.count(option))
    return std::string();
  const double value = vm[option].as<double>();
  if (!std::isfinite(value))
    return std::string("The value of --") + option + " must be a finite number (a percentage of the video)";
  percent = value;
  return std::string();
}

bool ReadModifiers(const po::variables_map& vm, std::string& error)
{
  if (vm.count("force"))
    force = true;
  error = ReadPercent(vm, "thumbOffset", thumbPercent);
  if (error.empty())
    error = ReadPercent(vm, "artOffset", artPercent);
  if (!error.empty())
    return false;
  if (vm.count("no-thumbs"))
    thumbs = false;
  if (vm.count("chapter-thumbs-only"))
    chapterThumbsOnly = true;
  if (vm.count("log-file-suffix"))
    logFileSuffix = vm["log-file-suffix"].as<std::string>();
  return true;
}

// Why a word that is neither an option nor an option's value is refused:
// nothing reads it, and dropping it widened or emptied the command (a folder
// after --scan scanned every section, "--del-section 6" deleted nothing).
// Where the word reads as what the user meant, the line says how to say it.
std::string StrayWordProblem(const po::variables_map& vm, const std::string& word)
{
  const std::string problem = "'" + word + "' is neither an option nor the value of one";
  boost::system::error_code ec;
  if (vm.count("scan") && boost::filesystem::is_directory(word, ec))
    return problem + ": to scan one folder, give its section and the folder with -c N -d FOLDER";
  int id = 0;
  if (!vm.count("section") && safe_lexical_cast(word, id))
    for (const ActionRule& rule : kActionRules)
      if (rule.takesSection && vm.count(rule.option))
        return problem + ": a section id goes with -c (--" + rule.option + " -c " + word + ")";
  return problem;
}

bool Acts(int action)
{
  return (theAction & action) != 0;
}

// Whether the action can be done on the targets given; "" when it can. An
// action is never widened: a file, items or a folder that an action cannot
// take once made it act on the whole library, or do nothing, without a word.
std::string TargetProblem()
{
  const bool section = !theSection.empty();
  if (!strDirectory.empty() && !Acts(CMD_SCAN))
    return "A folder (-d) only narrows a scan (-s)";
  if (!strDirectory.empty() && !section)
    return "A folder (-d) narrows the scan of a section: give the section with -c";
  if (theObject == OBJ_ITEM && theItems.empty() && theAction != CMD_NONE)
    return "Give at least one item id with -o";
  if (theObject == OBJ_FILE && theAction != CMD_NONE && !Acts(CMD_LIST | CMD_INFO))
    return "Cannot act on a file (-f) yet: give item ids with -o, or a section with -c";
  if (Acts(CMD_SCAN) && theObject == OBJ_ITEM && !section)
    return "Cannot scan items (-o): give their section with -c, and a folder of it with -d";
  if (Acts(CMD_ANALYZE | CMD_MAKE_INDEX) && theObject != OBJ_SECTION && theObject != OBJ_ITEM)
    return "Give a section (-c) or item ids (-o) to analyse or index";
  if (Acts(CMD_REGENERATE) && theObject != OBJ_SECTION && theObject != OBJ_ITEM)
    return "Give a section (-c) or item ids (-o) to regenerate";
  if (Acts(CMD_DEEP_ANALYZE) && theObject != OBJ_ITEM)
    return "Deep analysis takes item ids (-o)";
  if (Acts(CMD_LIST) && theObject == OBJ_FILE)
    return "Cannot list that sort of item yet";
  if (Acts(CMD_LIST) && theObject == OBJ_ITEM && !section)
    return "You need to specify a section ID to list the children of items";
  if (Acts(CMD_INFO) && theObject != OBJ_ITEM)
    return "Cannot get information for a section yet.";
  if (Acts(CMD_DUMP) && !section)
    return "You need to specify a section ID to print its tree";
  if (Acts(CMD_RESET) && !section)
    return "You need to specify a section ID to reset";
  if (Acts(CMD_DEL_SECTION) && !section)
    return "You need to specify a section ID to delete: --del-section -c N";
  if (Acts(CMD_NEW_SECTION))
    return NewSectionProblem();
  return std::string();
}

// What is said when the word after --add-section is no name: the parser took
// the next option ("--type") for the name and then found its value stray, or
// found no value at all.
const char kAddSectionTakesAName[] =
  "--add-section takes the section's name: --add-section NAME --type TYPE --location FOLDER";

// The option of desc that a word typed on the command line names ("--type",
// "--type=1", "--ty", "-T", "-T1"), or null.
const po::option_description* OptionNamedBy(const po::options_description& desc, const std::string& word)
{
  if (word.size() < 2 || word[0] != '-')
    return nullptr;
  try
  {
    if (word[1] == '-')
      return desc.find_nothrow(word.substr(2, word.find('=') - 2), true);
    return desc.find_nothrow(word.substr(0, 2), false);
  }
  catch (const po::error&)
  {
    return nullptr; // ambiguous: no one option
  }
}

// Whether the parser found --add-section without the name it takes.
bool AddSectionLacksItsName(const po::options_description& desc, const po::variables_map& vm)
{
  return vm.count("add-section") && OptionNamedBy(desc, vm["add-section"].as<std::string>());
}

bool AddSectionLacksItsName(const po::options_description& desc, const po::invalid_command_line_syntax& e)
{
  const po::option_description* option = OptionNamedBy(desc, e.get_option_name());
  return e.kind() == po::invalid_command_line_syntax::missing_parameter && option &&
         option->long_name() == "add-section";
}

// "--section=" (or an abbreviation of it) is refused by the option library
// as a malformed token before any value is stored; it is an empty section id
// all the same, and gets the same answer as "-c ''".
bool IsEmptySectionAssignment(const po::options_description& desc, const po::invalid_command_line_syntax& e)
{
  if (e.kind() != po::invalid_command_line_syntax::empty_adjacent_parameter)
    return false;
  const std::string& typed = e.get_option_name();
  if (typed.compare(0, 2, "--") != 0)
    return false;
  try
  {
    const po::option_description* option = desc.find_nothrow(typed.substr(2), true);
    return option && option->long_name() == "section";
  }
  catch (const po::error&)
  {
    return false; // ambiguous: the library's own message stands
  }
}
} // namespace

CommandLineVerdict ReadProgramOptions(int argc, const char* const argv[])
{
  CommandLineVerdict verdict;
  if (argc <= 1)
  {
    verdict.kind = CommandLineVerdict::ShowUsage;
    return verdict;
  }

  po::options_description desc("Options", po::options_description::m_default_line_length,
                               po::options_description::m_default_line_length / 2);
  DeclareOptions(desc);

  po::variables_map vm;
  // The words that are neither options nor options' values, in their order.
  std::vector<std::string> strayWords;
  try
  {
    const po::parsed_options parsed = po::command_line_parser(argc, argv).options(desc).run();
    po::store(parsed, vm);
    po::notify(vm);
    strayWords = po::collect_unrecognized(parsed.options, po::include_positional);
  }
  catch (const po::invalid_command_line_syntax& e)
  {
    if (IsEmptySectionAssignment(desc, e))
      return Error("Section must be an integer");
    if (AddSectionLacksItsName(desc, e))
      return Error(kAddSectionTakesAName);
    return Error(e.what());
  }
  catch (const po::error& e)
  {
    return Error(e.what());
  }

  if (vm.count("help"))
  {
    verdict.kind = CommandLineVerdict::ShowUsage;
    return verdict;
  }

  // Before the stray words: the option taken for the name left its value
  // stray.
  if (AddSectionLacksItsName(desc, vm))
    return Error(kAddSectionTakesAName);
  if (!strayWords.empty())
    return Error(StrayWordProblem(vm, strayWords.front()));

  std::string error;
  if (!ReadActions(vm, error))
    return Error(error);
  ReadNewSection(vm);
  if (!ReadTargets(vm, error))
    return Error(error);
  if (!ReadModifiers(vm, error))
    return Error(error);
  error = TargetProblem();
  if (!error.empty())
    return Error(error);
  return verdict;
}

std::string NewSectionProblem()
{
  const std::string typesTaken = "1 = Movies, 2 = TV Shows, 8 = Music";
  if (theSectionName.empty())
    return "You need to specify a section name.";
  if (theSectionType == -1)
    return "You need to specify a section type with --type (" + typesTaken + ")";
  if (theSectionType != METADATA_MOVIE && theSectionType != METADATA_SHOW && theSectionType != METADATA_ARTIST)
    return StringFormat("%d is not a section type that --add-section takes (%s)", theSectionType,
                        typesTaken.c_str());
  if (theSectionLocation.empty())
    return "You need to specify a section location (a directory) with --location";
  return std::string();
}

void parseProgramOptions(int argc, char** argv)
{
  const CommandLineVerdict verdict = ReadProgramOptions(argc, argv);
  if (verdict.kind == CommandLineVerdict::ShowUsage)
    usage(nullptr);
  if (verdict.kind == CommandLineVerdict::UsageError)
    usage(verdict.error.c_str());
}

void PrintUsage(std::FILE* out)
{
  for (const char* piece : kUsagePieces)
    std::fputs(piece, out);
}

std::string CommandLineErrorLine(const std::string& err)
{
  // Some messages end in a full stop of their own, the parser's never do:
  // the line ends in exactly one.
  std::string message = err;
  while (!message.empty() && message.back() == '.')
    message.pop_back();
  // The message may quote what was typed: shown, it stays one line.
  return "Error: " + TerminalText::Shown(message) + "; see --help.\n";
}

void usage(const char* err)
{
  if (!err)
  {
    PrintUsage(stdout);
    std::fflush(stdout);
    std::exit(0);
  }
  std::fputs(CommandLineErrorLine(err).c_str(), stderr);
  std::fflush(stderr);
  std::exit(kCommandLineStatus);
}

bool itemize(const std::string& strTheItems, std::vector<int>& items)
{
  std::vector<std::string> pieces;
  boost::split(pieces, strTheItems, boost::is_any_of(","), boost::token_compress_on);
  for (const std::string& piece : pieces)
  {
    int id = 0;
    if (!safe_lexical_cast(piece, id))
      return false;
    items.push_back(id);
  }
  return true;
}

void ResetProgramOptions()
{
  theAction = CMD_NONE;
  theObject = OBJ_NONE;
  strDirectory.clear();
  force = false;
  thumbs = true;
  chapterThumbsOnly = false;
  thumbPercent = -1.0;
  artPercent = -1.0;
  theSection.clear();
  strTheItems.clear();
  theItems.clear();
  logFileSuffix.clear();
  theSectionName.clear();
  theSectionAgent.clear();
  theSectionLocation.clear();
  theSectionLang.clear();
  theSectionType = -1;
}
