#pragma once
// Looks up the files of a folder through the folder's open descriptor, so each
// look-up resolves one name instead of the whole path: a scan looks at every
// file of a folder, and walking "/media/Photos/2019/Trip/..." again for each of
// them costs more than the look-up itself. Files of another folder reopen the
// handle on theirs; a folder that cannot be opened falls back to whole paths,
// so the results (and the error numbers) are those of the plain calls.
//
// One handle belongs to one thread and one task.

#include <sys/stat.h>

#include <string>

class FolderHandle
{
public:
  FolderHandle() = default;
  ~FolderHandle();
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  // stat(2) of the file, links followed: 0, or the error number.
  int stat(const std::string& fullPath, struct stat& st);
  // open(2) of the file with the flags: a descriptor, or -1 with errno set.
  int open(const std::string& fullPath, int flags);

  // Opens the folder itself, so that its own state, its listing and the
  // look-ups of its entries share one descriptor: false, with errno set, when
  // it cannot be opened as a folder (the handle then resolves whole paths).
  bool openFolder(const std::string& folder);
  // The descriptor of the folder opened last; -1 when none is open.
  int descriptor() const { return m_fd; }

private:
  // The descriptor to resolve the file's name against, and the name.
  int resolve(const std::string& fullPath, const char*& name);

  std::string m_folder;
  int m_fd = -1;
  bool m_open = false;
};
