/*
 * Hands out folder entries one by one from a buffer that is refilled with getdents64 whenever the
 * last batch is used up; a negative descriptor counts as already at the end.
 */
#include "Library/Scanner/FolderEntries.h"

#include <dirent.h>
#include <sys/types.h>

#include <cerrno>

FolderEntries::FolderEntries(int descriptor) : m_descriptor(descriptor)
{
  m_done = descriptor < 0;
}

void FolderEntries::next(const char*& name, unsigned char& type)
{
  name = nullptr;
  type = DT_UNKNOWN;
  while (!m_done && m_offset >= m_used)
  {
    const ssize_t got = ::getdents64(m_descriptor, m_buffer, sizeof(m_buffer));
    if (got < 0 && errno == EINTR)
    {
      // Cleared before the retry, so that an interrupted read followed by a normal end does not
      // look like an error to the caller.
      errno = 0;
      continue;
    }
    if (got <= 0)
    {
      // 0 is the end; an error keeps its errno for the caller.
      m_done = true;
      return;
    }
    m_used = static_cast<std::size_t>(got);
    m_offset = 0;
  }
  if (m_done)
    return;
  const auto* entry = reinterpret_cast<const struct dirent64*>(m_buffer + m_offset);
  // Records vary in length, so the step is the one the kernel wrote into the entry.
  m_offset += entry->d_reclen;
  name = entry->d_name;
  type = entry->d_type;
}
