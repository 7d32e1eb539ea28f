/*
 * Decides at start-up whether the application support folder can be used and, if not, builds the
 * one line that says why. The path is looked up first; then the folder is made and tested, and the
 * first obstacle found becomes the reason in brackets. A lookup that throws gets a line of its
 * own, because there is no path to name yet.
 */
#include "Library/FrontEnd/StartUpFolders.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "PathUtils.h"

namespace fs = boost::filesystem;

namespace
{
// Why the run cannot use the folder (made when missing), or "".
std::string FolderProblem(const fs::path& folder)
{
  boost::system::error_code ec;
  if (fs::exists(folder, ec) && !fs::is_directory(folder, ec))
    return "it is a file, not a folder";
  // A folder that exists already is no error here, and the call sets ec afresh, so nothing the
  // checks above left in it counts.
  fs::create_directories(folder, ec);
  if (ec)
    return ec.message();
  if (access(folder.c_str(), W_OK) != 0)
    return std::strerror(errno);
  return std::string();
}

// The folder's text without the "/" the folder functions end it with.
std::string Shown(std::string folder)
{
  // The size check spares the root: "/a//" becomes "/a", but "/" stays "/".
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  return folder;
}
} // namespace

std::string StartUpFolders::ApplicationSupportProblem()
{
  std::string folder;
  try
  {
    folder = GetRizoRivDataPath(true, true);
  }
  catch (const std::exception& e)
  {
    return std::string("cannot locate the library (") + e.what() +
           "); set HOME, or set ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR to the media server's application "
           "support folder";
  }
  const std::string reason = FolderProblem(folder);
  if (reason.empty())
    return std::string();
  const bool fromHome = std::strcmp(ApplicationSupportVariable(), "HOME") == 0;
  return "the application support folder " + Shown(folder) + " cannot be used (" + reason + "); " +
         (fromHome ? "set HOME to your home folder, or ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR to a folder you "
                     "can write"
                   : "set ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR to a folder you can write");
}
