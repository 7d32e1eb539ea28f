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

  // Whether storedFile, which leads to the very file scanned as scannedFile,
  // is a name of that file in its own right (a hard link) rather than an old
  // name that now only leads to it: a symbolic link left at the old name, a
  // folder replaced by a link to its new place, a change of case on a file
  // system that ignores case. A second name is still there, so the scanned
  // file is not the stored one renamed: taking it for a rename moved the part
  // from one name to the other on every scan. False when it cannot be told
  // (a name or folder that cannot be read): the file is then taken for moved,
  // as before.
  static bool IsSecondName(const std::string& storedFile, const std::string& scannedFile);
};
