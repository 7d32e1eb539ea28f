#include "NamedMutex.h"

#include <cassert>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "Log.h"

namespace
{
constexpr mode_t kMutexFileMode = 0644;

bool SetLock(int fd, short type, bool wait)
{
  struct flock region = {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = 0;
  region.l_len = 0;
  int result;
  do
    result = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &region);
  while (result != 0 && errno == EINTR);
  return result == 0;
}

std::string MutexFolder()
{
  boost::system::error_code ec;
  if (boost::filesystem::is_directory("/dev/shm", ec))
    return "/dev/shm";
  boost::filesystem::path temporary = boost::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : temporary.string();
}
} // namespace

NamedMutex::~NamedMutex()
{
  close();
}

void NamedMutex::close()
{
  if (m_fd != -1)
    ::close(m_fd);
  m_fd = -1;
}

std::string NamedMutex::PathFor(const std::string& name)
{
  const std::string bare = !name.empty() && name[0] == '/' ? name.substr(1) : name;
  if (bare.empty() || bare.find('/') != std::string::npos || bare == "." || bare == "..")
    return std::string();
  return MutexFolder() + "/zarn-mutex." + bare;
}

int NamedMutex::OpenNamedMutex(const std::string& name, NamedMutexOption::Enum option)
{
  const std::string path = PathFor(name);
  if (path.empty())
  {
    Log::Out(LOG_LEVEL_ERROR, "Unable to open named mutex %s with option %d: %s", name.c_str(),
             static_cast<int>(option), "invalid name");
    return -1;
  }

  // No link is followed: the folder is shared with every user of the machine.
  const int common = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
  int fd = -1;
  switch (option)
  {
  case NamedMutexOption::OpenOnly: fd = ::open(path.c_str(), common); break;
  case NamedMutexOption::CreateOnly:
    unlink(path.c_str());
    fd = ::open(path.c_str(), common | O_CREAT | O_EXCL, kMutexFileMode);
    break;
  case NamedMutexOption::OpenOrCreate: fd = ::open(path.c_str(), common | O_CREAT, kMutexFileMode); break;
  default:
    assert(!"unknown NamedMutexOption");
    errno = EINVAL;
    break;
  }
  if (fd < 0)
  {
    Log::Out(LOG_LEVEL_ERROR, "Unable to open named mutex %s with option %d: %s", name.c_str(),
             static_cast<int>(option), strerror(errno));
    return -1;
  }
  // The creator's umask does not narrow what the others may do with it.
  struct stat info;
  if (fstat(fd, &info) == 0 && info.st_uid == geteuid() && (info.st_mode & 07777) != kMutexFileMode)
    fchmod(fd, kMutexFileMode);
  return fd;
}

bool NamedMutex::open(const std::string& name, NamedMutexOption::Enum option)
{
  close();
  m_name = name;
  m_fd = OpenNamedMutex(name, option);
  return m_fd != -1;
}

bool NamedMutex::lock()
{
  if (m_fd == -1)
    return false;
  if (SetLock(m_fd, F_WRLCK, true))
    return true;
  Log::Out(LOG_LEVEL_ERROR, "Unable to lock named mutex %s: %s", m_name.c_str(), strerror(errno));
  return false;
}

bool NamedMutex::tryLock()
{
  if (m_fd == -1)
    return false;
  if (SetLock(m_fd, F_WRLCK, false))
    return true;
  if (errno != EAGAIN && errno != EACCES)
    Log::Out(LOG_LEVEL_ERROR, "Unable to lock named mutex %s: %s", m_name.c_str(), strerror(errno));
  return false;
}

bool NamedMutex::unlock()
{
  if (m_fd == -1)
    return false;
  if (SetLock(m_fd, F_UNLCK, false))
    return true;
  Log::Out(LOG_LEVEL_ERROR, "Unable to unlock named mutex %s: %s", m_name.c_str(), strerror(errno));
  return false;
}
