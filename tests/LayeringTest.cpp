// The libraries of src/ form one order (cmake/ZarnTargets.cmake, written by the
// build to layers.txt): a file may include headers of its own layer and of the
// layers its layer links, directly or through others, never one above. The
// linker catches an upward call only when the call is made; this catches the
// include as soon as it is written, naming the file and the line.
//
// An include is resolved as the compiler resolves it, so that no spelling the
// compiler accepts slips past: a quoted name is looked for beside the including
// file first ("../Scanner/Dir.h", "Dir.h") and then under src/; a name in angle
// brackets under src/ only (<Library/Scanner/Dir.h>). The repository root is no
// include folder of the program's libraries, and nothing may reach src/ through
// it ("src/Log.h"): such a name is reported wherever it is written, tests and
// benchmarks included.

#include <gtest/gtest.h>

#include <algorithm>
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
  std::vector<std::string> throughRoot; // "file:line: includes \"src/X\" through the repository root"
};

struct Include
{
  int line;
  bool quoted;        // "name" rather than <name>
  std::string target; // as written
};

bool IsSourceFile(const fs::path& path)
{
  return fs::is_regular_file(path) && (path.extension() == ".h" || path.extension() == ".cpp");
}

std::vector<Include> IncludesOf(const fs::path& path)
{
  static const std::regex include(R"re(^\s*#\s*include\s*(["<])([^">]+)[">])re");
  std::vector<Include> includes;
  std::ifstream in(path.string());
  std::string line;
  for (int number = 1; std::getline(in, line); ++number)
  {
    std::smatch match;
    if (std::regex_search(line, match, include))
      includes.push_back({number, match[1] == "\"", match[2]});
  }
  return includes;
}

bool ThroughRoot(const Include& include)
{
  return boost::starts_with(include.target, "src/");
}

std::string Where(const std::string& file, const Include& include)
{
  return file + ":" + std::to_string(include.line) + ": includes " + (include.quoted ? "\"" : "<") + include.target +
         (include.quoted ? "\"" : ">");
}

// The src/-relative path the compiler opens for the include of a file in
// folder (src/-relative), or empty when it opens nothing under src/ (a system
// or test header). Beside the including file first for a quoted name, as the
// compiler does; the result is normalised, so "../" cannot hide a folder.
std::string Resolve(const fs::path& srcRoot, const fs::path& folder, const Include& include)
{
  std::vector<fs::path> candidates;
  if (include.quoted)
    candidates.push_back(folder / include.target);
  candidates.push_back(fs::path(include.target));
  for (const fs::path& candidate : candidates)
  {
    const fs::path normal = candidate.lexically_normal();
    if (normal.empty() || *normal.begin() == "..")
      continue; // outside src/
    if (fs::is_regular_file(srcRoot / normal))
      return normal.generic_string();
  }
  return std::string();
}

Findings Check(const fs::path& srcRoot, const std::vector<Layer>& layers)
{
  LayerOrder order(layers);
  Findings findings;
  for (fs::recursive_directory_iterator it(srcRoot), end; it != end; ++it)
  {
    const fs::path& path = it->path();
    if (!IsSourceFile(path))
      continue;
    const fs::path relPath = fs::relative(path, srcRoot);
    const std::string rel = relPath.generic_string();
    const std::string from = order.layerOf(rel);
    if (from.empty())
    {
      findings.unplaced.push_back(rel);
      continue;
    }
    for (const Include& include : IncludesOf(path))
    {
      if (ThroughRoot(include))
      {
        findings.throughRoot.push_back(Where(rel, include) + " through the repository root");
        continue;
      }
      const std::string target = Resolve(srcRoot, relPath.parent_path(), include);
      const std::string to = target.empty() ? std::string() : order.layerOf(target);
      if (!to.empty() && !order.mayInclude(from, to))
        findings.upward.push_back(Where(rel, include) + " (" + from + " may not reach " + to + ")");
    }
  }
  std::sort(findings.upward.begin(), findings.upward.end());
  std::sort(findings.unplaced.begin(), findings.unplaced.end());
  std::sort(findings.throughRoot.begin(), findings.throughRoot.end());
  return findings;
}

// The includes through the repository root in the folders of the repository
// that hold no layer (tests, benchmarks), whose files may include
// "tests/support/..." that way but never a file of src/.
std::vector<std::string> ThroughRootOutsideSrc(const fs::path& repoRoot, const std::vector<std::string>& folders)
{
  std::vector<std::string> found;
  for (const std::string& folder : folders)
    for (fs::recursive_directory_iterator it(repoRoot / folder), end; it != end; ++it)
    {
      if (!IsSourceFile(it->path()))
        continue;
      for (const Include& include : IncludesOf(it->path()))
        if (ThroughRoot(include))
          found.push_back(Where(fs::relative(it->path(), repoRoot).generic_string(), include) +
                          " through the repository root");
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
// through two steps and one file outside every layer; then every spelling of
// an upward include that the compiler accepts, each in a file of its own, and
// the same spellings running down the order, which pass.
TEST(LayeringTest, AnUpwardIncludeIsNamedWithItsFileAndLineHoweverItIsSpelt)
{
  fs::path root = fs::temp_directory_path() / fs::unique_path("layering-%%%%-%%%%");
  Write(root / "Log.h", "#pragma once\n");
  Write(root / "Log.cpp", "#include \"Log.h\"\n\n#include \"Library/Database/Database.h\"\n");
  Write(root / "Library/Database/Database.h", "#pragma once\n#include \"Log.h\"\n");
  Write(root / "Library/Top/Top.cpp", "#include \"Library/Database/Database.h\"\n#include \"Log.h\"\n");
  Write(root / "Stray/Stray.cpp", "#include \"Log.h\"\n");

  // Upward, spelt relative to the including file, in angle brackets, and
  // through the repository root.
  Write(root / "Library/Database/Relative.cpp", "#include \"../Top/Top.h\"\n");
  Write(root / "Library/Database/Angle.cpp", "#include <Library/Top/Top.h>\n");
  Write(root / "Library/Database/Root.cpp", "#include \"src/Library/Database/Database.h\"\n");
  Write(root / "Library/Top/Top.h", "#pragma once\n");
  // Downward in the same spellings, and a quoted name found beside the file.
  Write(root / "Library/Top/Down.cpp", "#include \"../Database/Database.h\"\n#include <Library/Database/Database.h>\n"
                                       "#include <Log.h>\n#include \"Top.h\"\n#include <string>\n");
  // A quoted name is found beside the including file before src/: here the
  // folder's own Config.h, which the table places in the top layer.
  Write(root / "Config.h", "#pragma once\n");
  Write(root / "Library/Database/Config.h", "#pragma once\n");
  Write(root / "Library/Database/Beside.cpp", "#include \"Config.h\"\n");
  std::istringstream table("foundation|.||\n"
                           "library_db|Library/Database||foundation\n"
                           "top|Library/Top|Library/Database/Config|library_db\n");

  Findings findings = Check(root, ParseLayers(table));
  fs::remove_all(root);

  const std::vector<std::string> upward = {
    "Library/Database/Angle.cpp:1: includes <Library/Top/Top.h> (library_db may not reach top)",
    "Library/Database/Beside.cpp:1: includes \"Config.h\" (library_db may not reach top)",
    "Library/Database/Relative.cpp:1: includes \"../Top/Top.h\" (library_db may not reach top)",
    "Log.cpp:3: includes \"Library/Database/Database.h\" (foundation may not reach library_db)"};
  EXPECT_EQ(upward, findings.upward) << boost::join(findings.upward, "\n");
  EXPECT_EQ(std::vector<std::string>{"Stray/Stray.cpp"}, findings.unplaced);
  EXPECT_EQ(std::vector<std::string>{"Library/Database/Root.cpp:1: includes \"src/Library/Database/Database.h\" "
                                     "through the repository root"},
            findings.throughRoot);
}
