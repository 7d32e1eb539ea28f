/*
 * Turns full paths into a folder descriptor plus a last name for fstatat and openat, keeping the
 * descriptor while successive paths share a folder. Both look-ups go through resolve(), which
 * reopens on a change of folder; openFolder() sets up the same state in advance.
 */
#include "Library/Scanner/FolderHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

FolderHandle::~FolderHandle()
{
  if (m_fd >= 0)
    ::close(m_fd);
}

int FolderHandle::resolve(const std::string& fullPath, const char*& name)
{
  std::string::size_type slash = fullPath.rfind('/');
  // Without a slash, or with nothing after the last one, there is no folder and name to split, so
  // the path is used whole and the kept folder stays open.
  if (slash == std::string::npos || slash + 1 == fullPath.size())
  {
    name = fullPath.c_str();
    return AT_FDCWD;
  }
  if (!m_open || fullPath.compare(0, slash, m_folder) != 0 || m_folder.size() != slash)
  {
    if (m_fd >= 0)
      ::close(m_fd);
    m_folder.assign(fullPath, 0, slash);
    m_fd = ::open(slash == 0 ? "/" : m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Set even when the open failed, so the other files of that folder go straight to whole paths
    // instead of trying the open again.
    m_open = true;
  }
  if (m_fd < 0)
  {
    name = fullPath.c_str();
    return AT_FDCWD;
  }
  // Points into fullPath, so it is valid only as long as the caller's string.
  name = fullPath.c_str() + slash + 1;
  return m_fd;
}

int FolderHandle::stat(const std::string& fullPath, struct stat& st)
{
  const char* name = nullptr;
  int dir = resolve(fullPath, name);
  return ::fstatat(dir, name, &st, 0) == 0 ? 0 : errno;
}

int FolderHandle::open(const std::string& fullPath, int flags)
{
  const char* name = nullptr;
  int dir = resolve(fullPath, name);
  return ::openat(dir, name, flags);
}

bool FolderHandle::openFolder(const std::string& folder)
{
  if (m_fd >= 0)
    ::close(m_fd);
  // Kept as resolve() compares it: the entries' paths less their last slash.
  std::string::size_type end = folder.find_last_not_of('/');
  // "/media/a/" is kept as "/media/a", and "/" as the empty string, which is what resolve()
  // compares for "/file".
  m_folder.assign(folder, 0, end == std::string::npos ? 0 : end + 1);
  m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  m_open = true;
  return m_fd >= 0;
}
