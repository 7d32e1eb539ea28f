// The libraries of src/ form one order (cmake/ZarnTargets.cmake, written by the
// build to layers.txt): a file may include headers of its own layer and of the
// layers its layer links, directly or through others, never one above. The
// linker catches an upward call only when the call is made; this catches the
// include as soon as it is written, naming the file and the line.
//
// An include is read and resolved as the compiler does, so that no spelling it
// accepts slips past. Directives are read after joining lines that end in a
// backslash and blanking comments ("#include \", "# /* */ include", "%:include",
// "#import", "#include_next"); a name given through a macro is what the file's
// own #define makes of it, and one that the file does not define is reported.
// A quoted name is looked for beside the including file first ("../Scanner/Dir.h",
// "Dir.h") and then under src/; a name in angle brackets under src/ only
// (<Library/Scanner/Dir.h>). Every file under src/ that the compiler reads is
// checked: headers and sources of every C++ extension (".hpp", ".inc", ...) and
// any file an include names. The repository root is no include folder of the
// program's libraries, and nothing may reach src/ through it ("src/Log.h",
// "../src/Log.h"): such a name is reported wherever it is written, tests and
// benchmarks included.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/algorithm/string.hpp>
#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

namespace
{
struct Layer
{
  std::string name;
  std::vector<std::string> dirs;  // folders under src/, "." for src/ itself
  std::vector<std::string> files; // src/-relative paths without extension
  std::vector<std::string> deps;
};

std::vector<std::string> Words(const std::string& text)
{
  std::vector<std::string> words;
  boost::split(words, text, boost::is_any_of("; "), boost::token_compress_on);
  words.erase(std::remove(words.begin(), words.end(), std::string()), words.end());
  return words;
}

// One line per layer: "name|dir;dir|file;file|dep;dep".
std::vector<Layer> ParseLayers(std::istream& in)
{
  std::vector<Layer> layers;
  std::string line;
  while (std::getline(in, line))
  {
    if (line.empty())
      continue;
    std::vector<std::string> fields;
    boost::split(fields, line, boost::is_any_of("|"));
    if (fields.size() != 4)
      throw std::runtime_error("malformed layer line: " + line);
    layers.push_back({fields[0], Words(fields[1]), Words(fields[2]), Words(fields[3])});
  }
  return layers;
}

class LayerOrder
{
public:
  explicit LayerOrder(const std::vector<Layer>& layers)
  {
    for (const Layer& layer : layers)
    {
      for (const std::string& dir : layer.dirs)
        m_layerOfDir[dir == "." ? "" : dir] = layer.name;
      for (const std::string& file : layer.files)
        m_layerOfFile[file] = layer.name;
      m_deps[layer.name] = layer.deps;
    }
  }

  // The layer of a src/-relative path, empty when no layer holds its folder.
  std::string layerOf(const std::string& path) const
  {
    fs::path p(path);
    std::string stem = (p.parent_path() / p.stem()).generic_string();
    auto file = m_layerOfFile.find(stem);
    if (file != m_layerOfFile.end())
      return file->second;
    auto dir = m_layerOfDir.find(p.parent_path().generic_string());
    return dir == m_layerOfDir.end() ? std::string() : dir->second;
  }

  bool mayInclude(const std::string& from, const std::string& to) const
  {
    if (from == to)
      return true;
    std::set<std::string> seen;
    std::vector<std::string> open{from};
    while (!open.empty())
    {
      std::string layer = open.back();
      open.pop_back();
      auto deps = m_deps.find(layer);
      if (deps == m_deps.end())
        continue;
      for (const std::string& dep : deps->second)
      {
        if (dep == to)
          return true;
        if (seen.insert(dep).second)
          open.push_back(dep);
      }
    }
    return false;
  }

private:
  std::map<std::string, std::string> m_layerOfDir;
  std::map<std::string, std::string> m_layerOfFile;
  std::map<std::string, std::vector<std::string>> m_deps;
};

struct Findings
{
  std::vector<std::string> upward;      // "file:line: includes X (layer a may not reach layer b)"
  std::vector<std::string> unplaced;    // files under src/ that no layer holds
  std::vector<std::string> throughRoot; // names that reach src/ from outside it: "src/X", "../src/X", "/abs/src/X"
  std::vector<std::string> unfollowed;  // includes whose name a macro of another file or with arguments makes
};

struct Include
{
  int line;
  bool quoted;          // "name" rather than <name>
  std::string target;   // the name the compiler looks for; empty when the test cannot tell it (Findings::unfollowed)
  std::string spelling; // as written, for the message
};

// What the compiler reads as C or C++ by its name. A file of another name is
// read as well when an include names it (Check follows includes to it).
bool IsSourceFile(const fs::path& path)
{
  static const std::set<std::string> extensions = {".h",   ".hh",  ".hpp", ".hxx", ".inc", ".inl",
                                                   ".ipp", ".tcc", ".c",   ".cc",  ".cpp", ".cxx"};
  return fs::is_regular_file(path) && extensions.count(path.extension().string()) > 0;
}

struct Directive
{
  int line;
  std::string text; // after the '#', comments replaced by a blank
};

bool IsIdentifierChar(char c)
{
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The directives of a file as the preprocessor finds them: a backslash at the
// end of a line joins the next one to it, a comment is one blank (so neither
// can hide an include), and a '#' counts only where it opens a line, outside
// comments and literals (so an include in a comment or a raw string is none).
// "%:" is the '#' digraph.
std::vector<Directive> DirectivesOf(const std::string& raw)
{
  std::string text;
  std::vector<int> lineOf; // the line of raw where each character of text stands
  int line = 1;
  for (size_t i = 0; i < raw.size(); ++i)
  {
    if (raw[i] == '\\')
    {
      size_t j = i + 1;
      while (j < raw.size() && (raw[j] == ' ' || raw[j] == '\t' || raw[j] == '\r'))
        ++j;
      if (j < raw.size() && raw[j] == '\n')
      {
        ++line;
        i = j;
        continue;
      }
    }
    text += raw[i];
    lineOf.push_back(line);
    if (raw[i] == '\n')
      ++line;
  }

  static const std::regex includeWord(R"(\s*(include|include_next|import)\s*)");
  std::vector<Directive> directives;
  bool inDirective = false;
  bool lineStart = true; // nothing but blanks and comments since the line began
  auto emit = [&](const std::string& piece) {
    if (inDirective)
      directives.back().text += piece;
  };
  // A literal ends at its closing quote or, unterminated, at the end of the line.
  auto literalEnd = [&](size_t i, char quote) {
    for (++i; i < text.size() && text[i] != '\n'; ++i)
    {
      if (text[i] == '\\')
        ++i;
      else if (text[i] == quote)
        return i + 1;
    }
    return std::min(i, text.size());
  };
  const size_t n = text.size();
  size_t i = 0;
  while (i < n)
  {
    const char c = text[i];
    const char next = i + 1 < n ? text[i + 1] : '\0';
    if (c == '\n')
    {
      inDirective = false;
      lineStart = true;
      ++i;
    }
    else if (c == '/' && next == '/')
    {
      i = std::min(text.find('\n', i), n);
      emit(" ");
    }
    else if (c == '/' && next == '*')
    {
      const size_t close = text.find("*/", i + 2);
      i = close == std::string::npos ? n : close + 2;
      emit(" ");
    }
    else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v')
    {
      emit(std::string(1, c));
      ++i;
    }
    else if (lineStart && (c == '#' || (c == '%' && next == ':')))
    {
      directives.push_back({lineOf[i], std::string()});
      inDirective = true;
      lineStart = false;
      i += c == '#' ? 1 : 2;
    }
    else if (inDirective && c == '<' && std::regex_match(directives.back().text, includeWord))
    {
      // A name in angle brackets is read whole: "//" inside it is no comment.
      size_t close = text.find_first_of(">\n", i);
      close = close == std::string::npos || text[close] == '\n' ? std::min(close, n) : close + 1;
      emit(text.substr(i, close - i));
      i = close;
    }
    else if (c == '"' || c == '\'')
    {
      lineStart = false;
      const size_t end = literalEnd(i, c);
      emit(text.substr(i, end - i));
      i = end;
    }
    else if (IsIdentifierChar(c))
    {
      lineStart = false;
      size_t end = i;
      const bool number = std::isdigit(static_cast<unsigned char>(c));
      // A number runs on through digit separators (1'000) and exponent signs.
      while (end < n && (IsIdentifierChar(text[end]) || (number && text[end] == '.') ||
                         (number && text[end] == '\'' && end + 1 < n && IsIdentifierChar(text[end + 1])) ||
                         (number && (text[end] == '+' || text[end] == '-') &&
                          std::strchr("eEpP", text[end - 1]))))
        ++end;
      const std::string word = text.substr(i, end - i);
      if (end < n && text[end] == '"' && !word.empty() && word.back() == 'R' &&
          (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR"))
      {
        // A raw string: R"delim( ... )delim", across lines.
        const size_t open = text.find('(', end);
        const std::string close =
          ")" + (open == std::string::npos ? std::string() : text.substr(end + 1, open - end - 1)) + "\"";
        const size_t found = open == std::string::npos ? std::string::npos : text.find(close, open);
        end = found == std::string::npos ? n : found + close.size();
      }
      emit(text.substr(i, end - i));
      i = end;
    }
    else
    {
      lineStart = false;
      emit(std::string(1, c));
      ++i;
    }
  }
  return directives;
}

// The includes of a file, a name given through a macro replaced by what the
// file's own #define says (a macro of another file or of the command line is
// beyond this test: such an include is reported for its name to be written).
std::vector<Include> IncludesOf(const fs::path& path)
{
  static const std::regex include(R"(^\s*(include|include_next|import)\b\s*(.*?)\s*$)");
  static const std::regex define(R"(^\s*define\s+([A-Za-z_]\w*)(\(?)\s*(.*?)\s*$)");
  static const std::regex undef(R"(^\s*undef\s+([A-Za-z_]\w*))");
  static const std::regex name(R"re(^(?:"([^"]*)"|<([^>]*)>))re");
  static const std::regex macro(R"(^[A-Za-z_]\w*$)");

  std::ifstream in(path.string(), std::ios::binary);
  std::ostringstream raw;
  raw << in.rdbuf();

  std::map<std::string, std::string> defines; // object-like macros so far
  std::set<std::string> functionLike;
  std::vector<Include> includes;
  for (const Directive& directive : DirectivesOf(raw.str()))
  {
    std::smatch match;
    if (std::regex_search(directive.text, match, define))
    {
      if (match[2].length() > 0)
        functionLike.insert(match[1]);
      else
        defines[match[1]] = match[3];
    }
    else if (std::regex_search(directive.text, match, undef))
    {
      defines.erase(match[1]);
      functionLike.erase(match[1]);
    }
    else if (std::regex_search(directive.text, match, include))
    {
      const std::string written = match[2];
      std::string expanded = written;
      // A macro may name another; a bound stops one that names itself.
      for (int depth = 0; depth < 16 && std::regex_match(expanded, macro) && defines.count(expanded) &&
                          !functionLike.count(expanded);
           ++depth)
        expanded = defines[expanded];
      std::smatch parts;
      if (std::regex_search(expanded, parts, name))
      {
        const bool quoted = parts[1].matched;
        const std::string target = quoted ? parts[1] : parts[2];
        const std::string asName = quoted ? "\"" + target + "\"" : "<" + target + ">";
        includes.push_back({directive.line, quoted, target,
                            expanded == written ? asName : asName + " through the macro " + written});
      }
      else
        includes.push_back({directive.line, false, std::string(), written});
    }
  }
  return includes;
}

bool ThroughRoot(const Include& include)
{
  return boost::starts_with(include.target, "src/");
}

std::string Where(const std::string& file, const Include& include)
{
  return file + ":" + std::to_string(include.line) + ": includes " + include.spelling;
}

struct Resolved
{
  std::string path;         // src/-relative, empty when the compiler opens nothing under src/
  bool fromOutside = false; // the name leaves src/ on its way there ("../src/Log.h", an absolute path)
};

// The file under src/ the compiler opens for the include of a file in folder
// (src/-relative; "../tests/X" for a file outside src/). A quoted name is
// looked for beside the including file first, as the compiler does, then
// under src/. The result is normalised, so "../" cannot hide a folder.
Resolved Resolve(const fs::path& srcRoot, const fs::path& folder, const Include& include)
{
  const fs::path name(include.target);
  std::vector<fs::path> candidates; // src/-relative, or absolute
  if (name.is_absolute())
    candidates.push_back(name);
  else
  {
    if (include.quoted)
      candidates.push_back(folder / name);
    candidates.push_back(name);
  }
  for (const fs::path& candidate : candidates)
  {
    const fs::path full = (candidate.is_absolute() ? candidate : srcRoot / candidate).lexically_normal();
    if (!fs::is_regular_file(full))
      continue;
    const fs::path rel = full.lexically_relative(srcRoot.lexically_normal());
    if (rel.empty() || *rel.begin() == "..")
      return Resolved(); // a file outside src/: the compiler opens it, and nothing under src/
    int depth = 0; // folders below src/, walking the name as written
    bool left = candidate.is_absolute();
    for (const fs::path& part : candidate)
    {
      if (part == "..")
        left = left || --depth < 0;
      else if (part != ".")
        ++depth;
    }
    return {rel.generic_string(), left};
  }
  return Resolved();
}

Findings Check(const fs::path& srcRoot, const std::vector<Layer>& layers)
{
  LayerOrder order(layers);
  Findings findings;
  std::vector<std::string> files; // src/-relative
  for (fs::recursive_directory_iterator it(srcRoot), end; it != end; ++it)
    if (IsSourceFile(it->path()))
      files.push_back(fs::relative(it->path(), srcRoot).generic_string());
  std::set<std::string> seen(files.begin(), files.end());
  while (!files.empty())
  {
    const std::string rel = files.back();
    files.pop_back();
    const std::string from = order.layerOf(rel);
    if (from.empty())
    {
      findings.unplaced.push_back(rel);
      continue;
    }
    for (const Include& include : IncludesOf(srcRoot / rel))
    {
      if (include.target.empty())
      {
        findings.unfollowed.push_back(Where(rel, include) + ", a name the test cannot follow (a macro of another file, or one with arguments): write the header's name");
        continue;
      }
      if (ThroughRoot(include))
      {
        findings.throughRoot.push_back(Where(rel, include) + " through the repository root");
        continue;
      }
      const Resolved target = Resolve(srcRoot, fs::path(rel).parent_path(), include);
      if (target.path.empty())
        continue;
      // A file of any name is read when it is included: its own includes count.
      if (seen.insert(target.path).second)
        files.push_back(target.path);
      if (target.fromOutside)
      {
        findings.throughRoot.push_back(Where(rel, include) + " from outside src/");
        continue;
      }
      const std::string to = order.layerOf(target.path);
      if (!to.empty() && !order.mayInclude(from, to))
        findings.upward.push_back(Where(rel, include) + " (" + from + " may not reach " + to + ")");
    }
  }
  std::sort(findings.upward.begin(), findings.upward.end());
  std::sort(findings.unplaced.begin(), findings.unplaced.end());
  std::sort(findings.throughRoot.begin(), findings.throughRoot.end());
  std::sort(findings.unfollowed.begin(), findings.unfollowed.end());
  return findings;
}

// The includes that reach src/ through the repository root from the folders of
// the repository that hold no layer (tests, benchmarks), whose files may
// include "tests/support/..." that way and src/ through its own name
// ("Library/..."), but never "src/..." or "../../src/...".
std::vector<std::string> ThroughRootOutsideSrc(const fs::path& repoRoot, const std::vector<std::string>& folders)
{
  const fs::path srcRoot = repoRoot / "src";
  std::vector<std::string> found;
  for (const std::string& folder : folders)
    for (fs::recursive_directory_iterator it(repoRoot / folder), end; it != end; ++it)
    {
      if (!IsSourceFile(it->path()))
        continue;
      const std::string rel = fs::relative(it->path(), repoRoot).generic_string();
      const fs::path fromSrc = fs::path("..") / fs::path(rel).parent_path();
      for (const Include& include : IncludesOf(it->path()))
        if (ThroughRoot(include))
          found.push_back(Where(rel, include) + " through the repository root");
        else if (!include.target.empty() && Resolve(srcRoot, fromSrc, include).fromOutside)
          found.push_back(Where(rel, include) + " from outside src/");
    }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<Layer> BuildLayers()
{
  std::ifstream in(std::string(ZARN_BINARY_DIR) + "/layers.txt");
  if (!in)
    throw std::runtime_error("layers.txt is missing from the build folder");
  return ParseLayers(in);
}

void Write(const fs::path& path, const std::string& text)
{
  fs::create_directories(path.parent_path());
  std::ofstream(path.string()) << text;
}
} // namespace

TEST(LayeringTest, EveryIncludeUnderSrcRunsDownTheOrder)
{
  Findings findings = Check(fs::path(ZARN_SOURCE_DIR) / "src", BuildLayers());
  EXPECT_TRUE(findings.upward.empty()) << boost::join(findings.upward, "\n");
  EXPECT_TRUE(findings.unplaced.empty()) << "files in folders that no layer holds (add the folder to "
                                            "cmake/ZarnTargets.cmake):\n"
                                         << boost::join(findings.unplaced, "\n");
  EXPECT_TRUE(findings.throughRoot.empty()) << boost::join(findings.throughRoot, "\n");
  EXPECT_TRUE(findings.unfollowed.empty()) << boost::join(findings.unfollowed, "\n");
}

TEST(LayeringTest, NoTestOrBenchmarkReachesSrcThroughTheRepositoryRoot)
{
  const std::vector<std::string> found = ThroughRootOutsideSrc(ZARN_SOURCE_DIR, {"tests", "benchmarks"});
  EXPECT_TRUE(found.empty()) << boost::join(found, "\n");
}

TEST(LayeringTest, TheFoundationReachesNothingOfTheLibrary)
{
  LayerOrder order(BuildLayers());
  for (const char* header : {"Library/Database/Database.h", "Library/Server/ServerNotifications.h",
                             "Library/MetadataItem/MetadataItem.h", "ZarnClient/ZarnItem.h"})
    EXPECT_FALSE(order.mayInclude("foundation", order.layerOf(header))) << header;
  EXPECT_TRUE(order.mayInclude("frontend", "foundation"));
  EXPECT_TRUE(order.mayInclude("library_model", "library_server"));
}

// The records, items, types and media lie below what is done to them: they
// reach an operation only through the records' hook table.
TEST(LayeringTest, TheLibraryModelReachesNoneOfItsOperations)
{
  LayerOrder order(BuildLayers());
  const std::string model = order.layerOf("Library/MetadataItem/MetadataItem.h");
  EXPECT_EQ("library_model", model);
  for (const char* header : {"Library/Records/LibrarySection.h", "Library/Records/LibraryHooks.h",
                             "Library/Media/MediaItem.h", "Library/MetadataTypes/Movie.h"})
    EXPECT_EQ(model, order.layerOf(header)) << header;
  for (const char* header : {"Library/Scanner/ScannerOperation.h", "Library/ItemOperations/ItemRefresh.h",
                             "Library/AnalysisPipeline/AnalysisQueue.h", "Library/MediaWizard/QueryFwd.h",
                             "Library/Services/ZarnServices.h"})
  {
    EXPECT_EQ("library_ops", order.layerOf(header)) << header;
    EXPECT_FALSE(order.mayInclude(model, order.layerOf(header))) << header;
  }
}

// A tree of three layers with one include in each direction, one include
// through two steps and one file outside every layer; then every way of writing
// an upward include that the compiler accepts, each in a file of its own, and
// the same ways running down the order, which pass.
TEST(LayeringTest, AnUpwardIncludeIsNamedWithItsFileAndLineHoweverItIsSpelt)
{
  const fs::path repo = fs::temp_directory_path() / fs::unique_path("layering-%%%%-%%%%");
  const fs::path root = repo / "src";
  Write(root / "Log.h", "#pragma once\n");
  Write(root / "Log.cpp", "#include \"Log.h\"\n\n#include \"Library/Database/Database.h\"\n");
  Write(root / "Library/Database/Database.h", "#pragma once\n#include \"Log.h\"\n");
  Write(root / "Library/Top/Top.cpp", "#include \"Library/Database/Database.h\"\n#include \"Log.h\"\n");
  Write(root / "Library/Top/Top.h", "#pragma once\n");
  Write(root / "Stray/Stray.cpp", "#include \"Log.h\"\n");

  // One file per way to write an upward include, with what the test says of it.
  struct Escape
  {
    const char* file; // under src/
    const char* text;
    int line;
    const char* finding;
  };
  const Escape upwardEscapes[] = {
    {"Library/Database/Relative.cpp", "#include \"../Top/Top.h\"\n", 1, "includes \"../Top/Top.h\""},
    {"Library/Database/Angle.cpp", "#include <Library/Top/Top.h>\n", 1, "includes <Library/Top/Top.h>"},
    {"Library/Database/Macro.cpp", "#define TOP_HEADER \"Library/Top/Top.h\"\n#include TOP_HEADER\n",
     2, "includes \"Library/Top/Top.h\" through the macro TOP_HEADER"},
    {"Library/Database/MacroChain.cpp", "#define TOP_NAME <Library/Top/Top.h>\n#define TOP TOP_NAME\n\n#include TOP\n",
     4, "includes <Library/Top/Top.h> through the macro TOP"},
    {"Library/Database/Inline.hpp", "#pragma once\n#include \"Library/Top/Top.h\"\n",
     2, "includes \"Library/Top/Top.h\""},
    {"Library/Database/Table.inc", "\n#include <Library/Top/Top.h>\n", 2, "includes <Library/Top/Top.h>"},
    // Read only because Uses.cpp includes it: a name the compiler has no rule for.
    {"Library/Database/Columns.def", "#include \"Library/Top/Top.h\"\n", 1, "includes \"Library/Top/Top.h\""},
    {"Library/Database/Spliced.cpp", "#include \\\n  \"Library/Top/Top.h\"\n", 1, "includes \"Library/Top/Top.h\""},
    {"Library/Database/Commented.cpp", "# /* a note */ include /* and\nanother */ <Library/Top/Top.h>\n",
     1, "includes <Library/Top/Top.h>"},
    {"Library/Database/Digraph.cpp", "%:include \"Library/Top/Top.h\"\n", 1, "includes \"Library/Top/Top.h\""},
    {"Library/Database/Import.cpp", "#import \"Library/Top/Top.h\"\n", 1, "includes \"Library/Top/Top.h\""},
    {"Library/Database/Next.cpp", "#include_next <Library/Top/Top.h>\n", 1, "includes <Library/Top/Top.h>"},
  };
  std::vector<std::string> upward = {
    "Log.cpp:3: includes \"Library/Database/Database.h\" (foundation may not reach library_db)",
    // A quoted name is found beside the including file before src/: here the
    // folder's own Config.h, which the table places in the top layer.
    "Library/Database/Beside.cpp:1: includes \"Config.h\" (library_db may not reach top)"};
  for (const Escape& escape : upwardEscapes)
  {
    Write(root / escape.file, escape.text);
    upward.push_back(std::string(escape.file) + ":" + std::to_string(escape.line) + ": " + escape.finding +
                     " (library_db may not reach top)");
  }
  Write(root / "Library/Database/Uses.cpp", "#include \"Columns.def\"\n");
  Write(root / "Config.h", "#pragma once\n");
  Write(root / "Library/Database/Config.h", "#pragma once\n");
  Write(root / "Library/Database/Beside.cpp", "#include \"Config.h\"\n");

  // Names that reach src/ from outside it, down the order or not.
  Write(root / "Library/Database/Root.cpp", "#include \"src/Library/Database/Database.h\"\n");
  Write(root / "Library/Database/Parent.cpp", "#include \"../../../src/Library/Top/Top.h\"\n");
  Write(root / "Library/Top/Absolute.cpp", "#include \"" + (root / "Log.h").generic_string() + "\"\n");
  // A macro of another file or of the command line.
  Write(root / "Library/Database/Elsewhere.cpp", "#include <string>\n#include ZARN_CONFIG_HEADER\n");
  Write(root / "Library/Database/Function.cpp", "#define HEADER(x) <Library/x>\n#include HEADER(Top/Top.h)\n");

  // Down the order in the same ways, and upward includes that the compiler never sees.
  Write(root / "Library/Top/Down.cpp",
        "#include \"../Database/Database.h\"\n#include <Library/Database/Database.h>\n"
        "#include <Log.h>\n#include \"Top.h\"\n#include <string>\n"
        "#define DATABASE \"Library/Database/Database.h\"\n#include DATABASE\n"
        "#include \\\n  <Log.h>\n%:include \"Log.h\"\n");
  Write(root / "Library/Database/Quiet.cpp",
        "// #include \"Library/Top/Top.h\"\n/*\n#include \"Library/Top/Top.h\"\n*/\n"
        "const char* text = R\"x(\n#include \"Library/Top/Top.h\"\n)x\";\n"
        "const char* quote = \"/*\";\nint n = 1'000;\nchar c = '\"';\n"
        "#define TOP_HEADER \"Library/Top/Top.h\"\n#undef TOP_HEADER\n#define TOP_HEADER \"Library/Database/Database.h\"\n"
        "#include TOP_HEADER\n");

  // Tests and benchmarks reach src/ through its own name only.
  Write(repo / "tests/support/Fixture.h", "#pragma once\n");
  Write(repo / "tests/LogTest.cpp", "#include \"Log.h\"\n#include \"tests/support/Fixture.h\"\n#include \"src/Log.h\"\n");
  Write(repo / "tests/Library/ParentTest.cpp",
        "#include \"Library/Top/Top.h\"\n#include \"../support/Fixture.h\"\n#include \"../../src/Log.h\"\n");

  std::istringstream table("foundation|.||\n"
                           "library_db|Library/Database||foundation\n"
                           "top|Library/Top|Library/Database/Config|library_db\n");
  Findings findings = Check(root, ParseLayers(table));
  const std::vector<std::string> outside = ThroughRootOutsideSrc(repo, {"tests"});
  fs::remove_all(repo);

  std::sort(upward.begin(), upward.end());
  EXPECT_EQ(upward, findings.upward) << boost::join(findings.upward, "\n");
  EXPECT_EQ(std::vector<std::string>{"Stray/Stray.cpp"}, findings.unplaced);
  const std::vector<std::string> throughRoot = {
    "Library/Database/Parent.cpp:1: includes \"../../../src/Library/Top/Top.h\" from outside src/",
    "Library/Database/Root.cpp:1: includes \"src/Library/Database/Database.h\" through the repository root",
    "Library/Top/Absolute.cpp:1: includes \"" + (root / "Log.h").generic_string() + "\" from outside src/"};
  EXPECT_EQ(throughRoot, findings.throughRoot) << boost::join(findings.throughRoot, "\n");
  const std::vector<std::string> unfollowed = {
    "Library/Database/Elsewhere.cpp:2: includes ZARN_CONFIG_HEADER, a name the test cannot follow (a macro of "
    "another file, or one with arguments): write the header's name",
    "Library/Database/Function.cpp:2: includes HEADER(Top/Top.h), a name the test cannot follow (a macro of "
    "another file, or one with arguments): write the header's name"};
  EXPECT_EQ(unfollowed, findings.unfollowed) << boost::join(findings.unfollowed, "\n");
  const std::vector<std::string> fromTests = {
    "tests/Library/ParentTest.cpp:3: includes \"../../src/Log.h\" from outside src/",
    "tests/LogTest.cpp:3: includes \"src/Log.h\" through the repository root"};
  EXPECT_EQ(fromTests, outside) << boost::join(outside, "\n");
}
