#include "PathUtils.h"

#include <libgen.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/regex.hpp>

#include "AppVersion.h"
#include "CommonFiles.h"
#include "CommonStrings.h"
#include "UnicodeUtils.h"

namespace fs = boost::filesystem;

namespace
{
// An empty value counts as unset: an empty folder variable would otherwise
// turn into a relative folder below whatever the working directory is.
std::optional<std::string> EnvironmentValue(const char* name)
{
  const char* value = getenv(name);
  if (value == nullptr || *value == '\0')
    return std::nullopt;
  return std::string(value);
}

fs::path HomeFolder(const char* what)
{
  std::optional<std::string> home = EnvironmentValue("HOME");
  if (!home)
    throw std::runtime_error(std::string("HOME is not set: cannot locate the ") + what + " folder");
  return fs::path(*home);
}

const char* const kServerFolder = "Zarn Media Server";
const char* const kApplicationSupportVariable = "ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR";
} // namespace

std::string EnsureEndsWithPathSeparator(const std::string& pathString)
{
  if (!pathString.empty() && pathString.back() == '/')
    return pathString;
  return pathString + "/";
}

const char* ApplicationSupportVariable()
{
  return EnvironmentValue(kApplicationSupportVariable) ? kApplicationSupportVariable : "HOME";
}

std::string GetRizoRivDataPath(bool fullPath, bool /*usePref*/)
{
  fs::path root;
  if (std::optional<std::string> dir = EnvironmentValue(kApplicationSupportVariable))
    root = *dir;
  else
    root = HomeFolder("application support") / "Library" / "Application Support";
  if (fullPath)
    root /= kServerFolder;
  CreateDirectories(root, false);
  return EnsureEndsWithPathSeparator(root.string());
}

fs::path GetZarnDatabasePath()
{
  fs::path p = fs::path(GetRizoRivDataPath(true, true)) / "Plug-in Support" / "Databases";
  CreateDirectories(p, false);
  return p;
}

fs::path GetZarnAutoUpdatePath(const std::string& version)
{
  fs::path p = fs::path(GetRizoRivDataPath(true, true)) / "Updates" / version;
  CreateDirectories(p, false);
  return p;
}

std::string GetZarnCrashPath(const std::string& product)
{
  fs::path p = fs::path(GetRizoRivDataPath(true, true)) / "Crash Reports" / GetAppVersion();
  if (!product.empty())
    p /= product;
  CreateDirectories(p, true);
  return p.string();
}

std::string GetZarnSupportDirectoryPath(const std::string& subdirectory)
{
  return (fs::path(GetRizoRivDataPath(true, true)) / subdirectory).string();
}

std::string GetZarnLogPath()
{
  fs::path p;
  if (std::optional<std::string> dir = EnvironmentValue("ZARN_MEDIA_SERVER_LOG_DIR"))
    p = *dir;
  else if (std::optional<std::string> support = EnvironmentValue(kApplicationSupportVariable))
    p = fs::path(*support) / kServerFolder / "Logs";
  else
    p = HomeFolder("log") / "Library" / "Logs" / kServerFolder;
  fs::create_directories(p);
  return EnsureEndsWithPathSeparator(p.string());
}

std::string GetZarnCachePath()
{
  fs::path p;
  if (std::optional<std::string> dir = EnvironmentValue("ZARN_MEDIA_SERVER_CACHE_DIR"))
    p = *dir;
  else if (std::optional<std::string> support = EnvironmentValue(kApplicationSupportVariable))
    p = fs::path(*support) / kServerFolder / "Cache";
  else
    p = HomeFolder("cache") / "Library" / "Caches" / "ZarnMediaServer";
  fs::create_directories(p);
  return EnsureEndsWithPathSeparator(p.string());
}

std::string GetZarnBinaryPath()
{
  if (std::optional<std::string> home = EnvironmentValue("ZARN_MEDIA_SERVER_HOME"))
    return EnsureEndsWithPathSeparator(*home);
  return EnsureEndsWithPathSeparator(GetZarnAuxiliaryExecutablePath(""));
}

std::string GetZarnResourcePath()
{
  return GetZarnBinaryPath() + "Resources/";
}

fs::path GetZarnTunerSharedPath()
{
  fs::path p = fs::path(GetZarnResourcePath()) / "Tuner" / "Shared";
  CreateDirectories(p, true);
  return p;
}

fs::path GetZarnTunerPrivatePath()
{
  fs::path p = fs::path(GetZarnResourcePath()) / "Tuner" / "Private";
  CreateDirectories(p, true);
  return p;
}

namespace
{
// The program's folder. The running executable cannot change, so it is read
// once: every HTTP request asks for the CA bundle beside it.
fs::path ProgramFolder()
{
  static const std::optional<fs::path> folder = []() -> std::optional<fs::path> {
    char buffer[4096];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0)
      return std::nullopt;
    buffer[length] = '\0';
    return fs::path(dirname(buffer));
  }();
  if (!folder)
    throw std::runtime_error("Cannot read /proc/self/exe to locate the program folder");
  return *folder;
}
} // namespace

std::string GetZarnAuxiliaryExecutablePath(const std::string& resource)
{
  return (ProgramFolder() / resource).string();
}

// ---------------------------------------------------------------------------
// Path rules

namespace
{
// The elements of p with "." dropped and ".." resolved against the element
// before it, without touching the disk. ".." above the root stays at the root;
// leading ".." of a relative path are kept, since nothing is known above it.
std::vector<std::string> LexicalElements(const fs::path& p)
{
  std::vector<std::string> elements;
  bool absolute = p.has_root_directory();
  for (const fs::path& element : p)
  {
    std::string name = element.string();
    if (name == ".")
      continue;
    if (name == "..")
    {
      bool canPop = !elements.empty() && elements.back() != ".." && !(absolute && elements.size() == 1);
      if (canPop)
        elements.pop_back();
      else if (!absolute)
        elements.push_back(name);
      continue;
    }
    elements.push_back(name);
  }
  return elements;
}
} // namespace

bool IsChildPath(fs::path parent, fs::path child)
{
  if (parent.empty() || child.empty() || parent.has_root_directory() != child.has_root_directory())
    return false;
  // Without resolving "..", "/loc/../x" would look inside "/loc".
  std::vector<std::string> parentElements = LexicalElements(parent);
  std::vector<std::string> childElements = LexicalElements(child);
  if (childElements.size() < parentElements.size())
    return false;
  for (std::size_t i = 0; i < parentElements.size(); ++i)
  {
    if (parentElements[i] != childElements[i])
      return false;
  }
  return true;
}

std::string PathLastSegment(const std::string& path)
{
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string PathExtension(const std::string& path)
{
  const std::string segment = PathLastSegment(path);
  const std::string::size_type dot = segment.rfind('.');
  if (dot == std::string::npos || segment == "." || segment == "..")
    return std::string();
  return segment.substr(dot);
}

std::string GetFileExtensionFromUri(const std::string& uri)
{
  std::string rest = uri.substr(0, uri.find_first_of("?#"));
  std::size_t slash = rest.rfind('/');
  if (slash != std::string::npos)
    rest = rest.substr(slash);
  std::size_t encodedSlash = rest.rfind("%2F");
  if (encodedSlash != std::string::npos)
    rest = rest.substr(encodedSlash);
  std::size_t dot = rest.rfind('.');
  if (dot == std::string::npos || dot + 1 == rest.size())
    return std::string();
  return rest.substr(dot + 1);
}

namespace
{
constexpr std::size_t kMaxSegmentBytes = 255;

bool IsReservedName(const std::string& segment, const std::string& invalid)
{
  return segment == invalid || segment.compare(0, invalid.size() + 1, invalid + ".") == 0;
}

// Device names that some file systems the library may live on refuse, with or
// without an extension.
bool IsReservedName(const std::string& segment)
{
  if (segment == "." || segment == "..")
    return true;
  const std::string lower = toLower(segment);
  for (const char* name : {"con", "prn", "aux", "nul"})
  {
    if (IsReservedName(lower, name))
      return true;
  }
  for (int digit = 1; digit <= 9; ++digit)
  {
    if (IsReservedName(lower, StringFormat("com%d", digit)) || IsReservedName(lower, StringFormat("lpt%d", digit)))
      return true;
  }
  return false;
}

bool IsReplacedInSegment(unsigned char c, bool asciiOnly)
{
  static const std::string kReplaced("<>:,%+\"/\\|?*!", 13);
  if (c == '\0' || kReplaced.find(static_cast<char>(c)) != std::string::npos)
    return true;
  return asciiOnly && (c < 0x20 || c > 0x7E);
}
} // namespace

std::string SanitizePathSegment(const std::string& segment, bool asciiOnly, const std::string& suffix,
                                bool cleanUnderscores)
{
  if (suffix.size() >= kMaxSegmentBytes)
    throw std::invalid_argument(StringFormat("path segment suffix of %zu bytes leaves no room for a name", suffix.size()));

  std::string text = asciiOnly ? segment : removeDiacritics(segment);
  for (std::size_t i = 0; i < text.size() && text[i] == '.'; ++i)
    text[i] = '_';
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '.'; --i)
    text[i - 1] = '_';
  if (text.empty())
    text = "_";
  for (char& c : text)
  {
    if (IsReplacedInSegment(static_cast<unsigned char>(c), asciiOnly))
      c = '_';
  }
  if (IsReservedName(text))
    text += "_";
  if (text.size() > kMaxSegmentBytes - suffix.size())
    text.resize(kMaxSegmentBytes - suffix.size());
  if (cleanUnderscores)
  {
    static const boost::regex kRuns("[ _]+");
    text = boost::regex_replace(text, kRuns, " ");
  }
  return text + suffix;
}

bool RemoveTrailingSlashesFromPath(std::string& path)
{
  if (path.empty() || path == "/")
    return false;
  std::size_t last = path.find_last_not_of('/');
  if (last == std::string::npos)
  {
    path.clear();
    return true;
  }
  if (last + 1 == path.size())
    return false;
  path.erase(last + 1);
  return true;
}

std::string GetNormalizedPath(const std::string& path)
{
  return path;
}

fs::path GetUniqueTempFileName(const std::string& prefix)
{
  return fs::temp_directory_path() / (prefix + CreateUuid());
}
