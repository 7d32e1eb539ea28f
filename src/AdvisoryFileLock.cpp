/*
 * Keeps one descriptor, opened on first use and closed only on destruction, and puts an exclusive
 * flock on it. Both ways of asking end in take(), which writes the process id only once the lock
 * is held. holder() reads that id through a descriptor of its own and asks for no lock, so it can
 * answer while another process holds the file.
 */
#include "AdvisoryFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

AdvisoryFileLock::AdvisoryFileLock(const std::string& path) : m_path(path)
{
}

AdvisoryFileLock::~AdvisoryFileLock()
{
  if (m_fd == -1)
    return;
  if (m_held)
  {
    // The id goes before the lock does; should it stay, the next holder
    // writes over it.
    const bool cleared = ftruncate(m_fd, 0) == 0;
    (void)cleared;
    flock(m_fd, LOCK_UN);
  }
  close(m_fd);
}

bool AdvisoryFileLock::open()
{
  if (m_fd == -1)
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  return m_fd != -1;
}

AdvisoryFileLock::Outcome AdvisoryFileLock::take(bool wait)
{
  if (m_held)
    return Outcome::Taken;
  if (!open())
    return Outcome::Unavailable;
  int rc;
  // A signal can break off a waiting flock with EINTR; asking again keeps it from ending the wait.
  do
    rc = flock(m_fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  while (rc != 0 && errno == EINTR);
  if (rc != 0)
    return errno == EWOULDBLOCK ? Outcome::Busy : Outcome::Unavailable;
  m_held = true;
  const std::string id = std::to_string(static_cast<long>(getpid())) + "\n";
  // Without the id the lock holds all the same; a waiting process just
  // cannot name this one.
  const bool named =
      ftruncate(m_fd, 0) == 0 && pwrite(m_fd, id.data(), id.size(), 0) == static_cast<ssize_t>(id.size());
  (void)named;
  return Outcome::Taken;
}

AdvisoryFileLock::Outcome AdvisoryFileLock::tryLock()
{
  return take(false);
}

AdvisoryFileLock::Outcome AdvisoryFileLock::lock()
{
  return take(true);
}

std::string AdvisoryFileLock::holder() const
{
  const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1)
    return std::string();
  char buffer[32];
  const ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
  close(fd);
  std::string text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  // Text with anything but digits counts as no id: "4711\n" is trimmed to "4711" and returned,
  // "47x" gives "".
  return text.find_first_not_of("0123456789") == std::string::npos ? text : std::string();
}
