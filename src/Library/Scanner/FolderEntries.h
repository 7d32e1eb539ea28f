#pragma once
// Reads the entries of a folder that is already open, straight from the
// kernel in large batches: opendir() would open the folder a second time by
// its whole path (and read its state again) for every folder of a walk.
//
// The descriptor is not owned and is read from where it stands. One reader
// belongs to one thread.

#include <cstddef>

class FolderEntries
{
public:
  explicit FolderEntries(int descriptor);
  FolderEntries(const FolderEntries&) = delete;
  FolderEntries& operator=(const FolderEntries&) = delete;

  // The next entry: its name, valid until the next call, and its type (a
  // DT_ value, DT_UNKNOWN when the file system does not tell). At the end the
  // name is null and errno is left as it was; on an error the name is null
  // and errno is set.
  void next(const char*& name, unsigned char& type);

private:
  static constexpr std::size_t kBufferSize = 16384;

  int m_descriptor;
  std::size_t m_used = 0;
  std::size_t m_offset = 0;
  bool m_done = false;
  alignas(8) char m_buffer[kBufferSize];
};
