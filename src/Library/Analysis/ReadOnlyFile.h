#pragma once
// A file opened for reads at any offset (pread), for the header checks that
// walk a file's structure before a library sees it.
//
// Threads: any; reads do not move a shared position.

#include <cstdint>
#include <string>

#include "Library/Analysis/ExifStructure.h"

class ReadOnlyFile
{
public:
  explicit ReadOnlyFile(const std::string& path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool isOpen() const { return m_fd >= 0; }
  // 0 when closed or not a regular file with content.
  uint64_t size() const;
  // Reads the whole range or reports false; valid while this object lives.
  ExifStructure::Reader reader() const;

private:
  int m_fd;
};
