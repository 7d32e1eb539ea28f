/*
 * Finds the folders the database layer uses from environment variables, with fallbacks, and wraps
 * Boost's file operations. Paths travel as plain strings. The file operations take an error code
 * instead of throwing and turn a failure into a log line and false.
 */
#include "Library/DatabaseFiles.h"

#include <cstdlib>

#include <boost/filesystem.hpp>

#include "Log.h"

namespace fs = boost::filesystem;

namespace DatabaseFiles
{
std::string DatabaseFolder()
{
  const char* support = getenv("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR");
  fs::path root;
  // A variable set to an empty text counts as unset. With HOME=/home/u the root is then
  // /home/u/Library/Application Support.
  if (support && *support)
    root = support;
  else
    root = fs::path(getenv("HOME") ? getenv("HOME") : "/") / "Library" / "Application Support";
  fs::path folder = root / "Zarn Media Server" / "Plug-in Support" / "Databases";
  boost::system::error_code ec;
  // The path is returned whether or not the folder could be made; one that already exists is no
  // error.
  fs::create_directories(folder, ec);
  return folder.string();
}

std::string TemporaryFolder()
{
  // Called without an error code, so it throws when no usable temporary folder is found.
  return fs::temp_directory_path().string();
}

std::string ResourcePath(const std::string& resource)
{
  const char* home = getenv("ZARN_MEDIA_SERVER_HOME");
  fs::path root = home && *home ? fs::path(home) / "Resources" : fs::path(ZARN_BINARY_DIR) / "Resources";
  return (root / resource).string();
}

std::string Join(const std::string& folder, const std::string& name)
{
  return (fs::path(folder) / name).string();
}

bool Exists(const std::string& path)
{
  boost::system::error_code ec;
  bool exists = fs::exists(path, ec);
  // A missing file is a plain no, without a log line; other errors are logged and also answer
  // false.
  if (ec && ec != boost::system::errc::no_such_file_or_directory)
    Log::Out(LOG_LEVEL_ERROR, "Couldn't check for the existence of file %s: %s", path.c_str(),
             ec.message().c_str());
  return exists && !ec;
}

bool Copy(const std::string& source, const std::string& target)
{
  boost::system::error_code ec;
  fs::copy_file(source, target, fs::copy_option::overwrite_if_exists, ec);
  if (ec)
  {
    Log::Out(LOG_LEVEL_ERROR, "Couldn't copy file %s to %s: %s", source.c_str(), target.c_str(),
             ec.message().c_str());
    return false;
  }
  return true;
}

bool Move(const std::string& source, const std::string& target)
{
  boost::system::error_code ec;
  // A rename can't cross file systems: such a move fails here and leaves the source in place.
  fs::rename(source, target, ec);
  if (ec)
  {
    Log::Out(LOG_LEVEL_ERROR, "Couldn't rename file %s to %s: %s", source.c_str(), target.c_str(),
             ec.message().c_str());
    return false;
  }
  return true;
}

bool Remove(const std::string& path)
{
  boost::system::error_code ec;
  fs::remove(path, ec);
  if (ec && ec != boost::system::errc::no_such_file_or_directory)
  {
    Log::Out(LOG_LEVEL_ERROR, "Couldn't delete the file %s: %s", path.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}
} // namespace DatabaseFiles
