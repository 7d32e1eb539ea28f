#pragma once
// An advisory lock on a file shared by processes (flock): while one process
// holds it, another that asks for it waits, or learns that it is taken. The
// kernel releases it when the holder ends, however it ends, so a killed
// process never leaves it behind. The holder writes its process id into the
// file, so that a waiting process can say whom it waits for.
//
// One object per process and file; not for several threads at once.

#include <string>

class AdvisoryFileLock
{
public:
  enum class Outcome
  {
    Taken,      // this process holds it now
    Busy,       // another process holds it (tryLock only)
    Unavailable // the file cannot be opened or locked here (read-only folder, ...)
  };

  explicit AdvisoryFileLock(const std::string& path);
  ~AdvisoryFileLock();
  AdvisoryFileLock(const AdvisoryFileLock&) = delete;
  AdvisoryFileLock& operator=(const AdvisoryFileLock&) = delete;

  Outcome tryLock();
  // Waits as long as another process holds it.
  Outcome lock();
  // The process id the holder wrote, or "" when none can be read.
  std::string holder() const;
  const std::string& path() const { return m_path; }

private:
  bool open();
  Outcome take(bool wait);

  std::string m_path;
  int m_fd = -1;
  bool m_held = false;
};
