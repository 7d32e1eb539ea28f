/*
 * Opens a file once and offers its size and reads at given offsets, with failures reported as 0 or
 * false.
 */
#include "Library/Analysis/ReadOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ReadOnlyFile::ReadOnlyFile(const std::string& path) : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC))
{
}

ReadOnlyFile::~ReadOnlyFile()
{
  if (m_fd >= 0)
    close(m_fd);
}

uint64_t ReadOnlyFile::size() const
{
  struct stat status = {};
  if (m_fd < 0 || fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0)
    return 0;
  return static_cast<uint64_t>(status.st_size);
}

ExifStructure::Reader ReadOnlyFile::reader() const
{
  // Only the descriptor number is captured; once the destructor closes it, the number may belong
  // to another file.
  const int fd = m_fd;
  return [fd](uint64_t offset, unsigned char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size)
    {
      const ssize_t n = pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
      // Zero means end of file: 100 bytes asked for at offset 950 of 1000 yield 50, then 0, so
      // false.
      if (n <= 0)
        return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  };
}
