// The quick analysis of a part: what the file system tells about its file.
#include "Library/MediaPart.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

#include "Library/Database.h"
#include "Log.h"

namespace
{
// Extensions of disc structures, disc images and stream links, lower case.
const char* const kNeverAnalysed[] = {".ifo", ".bup", ".iso", ".img", ".strm"};

// The last "." of the last path component and what follows it; "" when none.
std::string LastExtension(const std::string& file)
{
  std::string::size_type slash = file.rfind('/');
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  std::string::size_type dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// One stat for existence, size and both times: a scan calls this for every
// file it sees. False when the file is missing or cannot be examined (logged
// as the existence test logs it).
bool StatFile(const std::string& file, struct stat& st)
{
  if (::stat(file.c_str(), &st) == 0)
    return true;
  int err = errno;
  if (err != ENOENT && err != ENOTDIR)
    Log::Out(LOG_LEVEL_ERROR, "Couldn't check for the existence of file %s: %s", file.c_str(), strerror(err));
  return false;
}
} // namespace

bool MediaPart::shouldAnalyze() const
{
  if (file.empty())
    return false;
  std::string extension = LastExtension(file);
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  for (const char* never : kNeverAnalysed)
    if (extension == never)
      return false;
  return true;
}

void MediaPart::turboAnalyze()
{
  try
  {
    struct stat st;
    if (file.empty() || !StatFile(file, st))
      return;
    size = static_cast<int64_t>(st.st_size);
    createdAt = Database::ToTm(st.st_ctime);
    updatedAt = Database::ToTm(st.st_mtime);
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_WARNING, "Exception caught analyzing %s (%s)", file.c_str(), e.what());
  }
}

bool MediaPart::turboAnalyzeAndExtractHints(int metadataType, std::map<std::string, std::string>& hints)
{
  try
  {
    struct stat st;
    if (file.empty() || !StatFile(file, st))
      return false;
    size = static_cast<int64_t>(st.st_size);
    createdAt = Database::ToTm(st.st_ctime);
    updatedAt = Database::ToTm(st.st_mtime);
    // The date hints of the file come from the media inspectors; without
    // them the scan keeps the scanner's own hints.
    static_cast<void>(metadataType);
    static_cast<void>(hints);
    return true;
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_WARNING, "Exception caught analyzing %s (%s)", file.c_str(), e.what());
    return false;
  }
}
