#include "Library/Scanner/FileIdentity.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "Log.h"

FileIdentity FileIdentity::Read(const std::string& file, bool logFailure)
{
  FileIdentity identity;
  struct stat st;
  if (::stat(file.c_str(), &st) != 0)
  {
    if (logFailure && errno != ENOENT && errno != ENOTDIR)
      Log::Out(LOG_LEVEL_ERROR, "Couldn't check for the existence of file %s: %s", file.c_str(), strerror(errno));
    return identity;
  }
  identity.exists = true;
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
  identity.size = st.st_size;
  identity.modified = st.st_mtime;
  return identity;
}
