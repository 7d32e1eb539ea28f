#include "Library/Scanner/PartHasher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <utility>

#include "Library/Analysis/BogoHash.h"

// One file to hash; everything but the name is guarded by its hasher's mutex.
struct PartHasher::Job
{
  enum class State
  {
    Queued,
    Running,
    Done,
    Failed,
    Dropped
  };

  explicit Job(std::string file) : file(std::move(file)) {}

  const std::string file;
  State state = State::Queued;
  std::string hash;
  std::string openSubtitleHash;
  struct stat identity = {};
};

namespace
{
bool Identify(const std::string& file, struct stat& state)
{
  return ::stat(file.c_str(), &state) == 0 && S_ISREG(state.st_mode);
}

bool SameFile(const struct stat& a, const struct stat& b)
{
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// How many files past the one being hashed have their blocks asked of the
// disk: the reads of the whole window are under way together, instead of
// one file's after another's.
constexpr std::size_t kFilesAskedOfTheDisk = 32;

// Asks the kernel to start reading the blocks the hash reads (the first and
// the last), without waiting for them. Only a regular file is opened: opening
// a FIFO would wait for a writer.
void ReadAhead(const std::string& file)
{
  struct stat state;
  if (::stat(file.c_str(), &state) != 0 || !S_ISREG(state.st_mode))
    return;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return;
  ::posix_fadvise(fd, 0, BogoHash::kBlockSize, POSIX_FADV_WILLNEED);
  if (state.st_size > BogoHash::kBlockSize)
    ::posix_fadvise(fd, state.st_size - BogoHash::kBlockSize, BogoHash::kBlockSize, POSIX_FADV_WILLNEED);
  ::close(fd);
}

// A new job for the file in jobs, and in queue for the hasher; nothing when
// jobs holds the file already.
void AddJob(PartHasher::Jobs& jobs, const std::string& file, std::vector<std::shared_ptr<PartHasher::Job>>& queue)
{
  auto added = jobs.emplace(file, nullptr);
  if (!added.second)
    return;
  added.first->second = std::make_shared<PartHasher::Job>(file);
  queue.push_back(added.first->second);
}
} // namespace

PartHasher::~PartHasher()
{
  dropAhead();
}

void PartHasher::queue(Jobs& jobs, const std::vector<std::string>& files)
{
  std::vector<std::shared_ptr<Job>> added;
  for (const std::string& file : files)
    AddJob(jobs, file, added);
  if (added.empty())
    return;
  m_worker.schedule([this, added = std::move(added)] {
    std::size_t asked = 0;
    for (std::size_t next = 0; next < added.size(); ++next)
    {
      for (; asked < added.size() && asked <= next + kFilesAskedOfTheDisk; ++asked)
        if (queued(*added[asked]))
          ReadAhead(added[asked]->file);
      hash(*added[next]);
    }
  });
}

bool PartHasher::take(Job& job, std::string& hash, std::string& openSubtitleHash)
{
  std::unique_lock<std::mutex> lock(m_mutex);
  if (job.state == Job::State::Queued)
  {
    job.state = Job::State::Dropped;
    return false;
  }
  m_finished.wait(lock, [&] { return job.state != Job::State::Running; });
  if (job.state != Job::State::Done)
    return false;
  job.state = Job::State::Dropped;
  lock.unlock();

  struct stat now;
  if (!Identify(job.file, now) || !SameFile(now, job.identity))
    return false;
  hash = std::move(job.hash);
  openSubtitleHash = std::move(job.openSubtitleHash);
  return true;
}

void PartHasher::drop(const Jobs& jobs)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& entry : jobs)
    if (entry.second->state == Job::State::Queued)
      entry.second->state = Job::State::Dropped;
}

void PartHasher::offerAhead(const std::vector<std::string>& files)
{
  dropAhead();
  queue(m_ahead, files);
}

PartHasher::Jobs PartHasher::takeAhead()
{
  return std::exchange(m_ahead, {});
}

void PartHasher::dropAhead()
{
  if (!m_ahead.empty())
    drop(m_ahead);
  m_ahead.clear();
}

bool PartHasher::queued(const Job& job)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return job.state == Job::State::Queued;
}

void PartHasher::hash(Job& job)
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (job.state != Job::State::Queued)
      return;
    job.state = Job::State::Running;
  }

  struct stat before, after;
  std::string hash, openSubtitleHash;
  // A file this process may not read is left to the filing thread, which
  // reports it when it makes a part: a listing's other files make none, and
  // nothing is logged about them here.
  bool read = Identify(job.file, before) && ::access(job.file.c_str(), R_OK) == 0;
  try
  {
    if (read)
      BogoHash::ComputeHashes(job.file, hash, openSubtitleHash);
  }
  catch (const std::exception&)
  {
    // The filing thread reads the file again and reports the error.
    read = false;
  }
  read = read && !hash.empty() && Identify(job.file, after) && SameFile(before, after);

  std::lock_guard<std::mutex> lock(m_mutex);
  if (read)
  {
    job.hash = std::move(hash);
    job.openSubtitleHash = std::move(openSubtitleHash);
    job.identity = before;
  }
  job.state = read ? Job::State::Done : Job::State::Failed;
  m_finished.notify_all();
}
