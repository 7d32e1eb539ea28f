#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>

// What identifies a file on disk, read with one status call: whether it is
// there, and the fields two paths of one file share (device, inode, size and
// modification time, as equivalent paths are told by the file-system
// library).
struct FileIdentity
{
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  time_t modified = 0;

  // logFailure: a failure other than a missing file is logged as the
  // existence check logs it.
  static FileIdentity Read(const std::string& file, bool logFailure);

  bool sameFileAs(const FileIdentity& other) const
  {
    return exists && other.exists && device == other.device && inode == other.inode && size == other.size &&
           modified == other.modified;
  }
};
