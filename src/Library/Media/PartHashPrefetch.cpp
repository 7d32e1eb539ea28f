#include "Library/Media/PartHashPrefetch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

#include "ElasticThreadPool.h"
#include "Library/Analysis/BogoHash.h"

// One file to hash; everything but the name is guarded by its hasher's mutex.
struct PartHashPrefetch::Job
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
using Job = PartHashPrefetch::Job;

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

// Hashes the files that one thread offers, one after another, on a pool of
// one worker of its own.
class PartHasher
{
public:
  void queue(std::vector<std::shared_ptr<Job>> jobs)
  {
    m_worker.schedule([this, jobs = std::move(jobs)] {
      std::size_t asked = 0;
      for (std::size_t next = 0; next < jobs.size(); ++next)
      {
        for (; asked < jobs.size() && asked <= next + kFilesAskedOfTheDisk; ++asked)
          if (queued(*jobs[asked]))
            ReadAhead(jobs[asked]->file);
        hash(*jobs[next]);
      }
    });
  }

  // The job's hashes when it was read and is unchanged since; a job not yet
  // started is dropped instead, and one under way waited for.
  bool take(Job& job, std::string& hash, std::string& openSubtitleHash)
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

  // Drops the jobs not started; one under way ends on its own.
  void drop(const std::unordered_map<std::string, std::shared_ptr<Job>>& jobs)
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& entry : jobs)
      if (entry.second->state == Job::State::Queued)
        entry.second->state = Job::State::Dropped;
  }

private:
  bool queued(const Job& job)
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    return job.state == Job::State::Queued;
  }

  void hash(Job& job)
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

  std::mutex m_mutex;
  std::condition_variable m_finished;
  // Last: going first, it lets the tasks still scheduled end (each skips the
  // files dropped by then) while everything above is still there.
  ElasticThreadPool m_worker{0, 1};
};

// This thread's hasher, made on its first offer, its innermost open
// prefetch, and the files offered ahead for the next prefetch it makes.
thread_local std::unique_ptr<PartHasher> t_hasher;
thread_local PartHashPrefetch* t_prefetch = nullptr;
thread_local std::unordered_map<std::string, std::shared_ptr<Job>> t_ahead;
} // namespace

PartHashPrefetch::PartHashPrefetch() : m_ahead(std::move(t_ahead)), m_outer(t_prefetch)
{
  t_ahead.clear();
  t_prefetch = this;
}

PartHashPrefetch::~PartHashPrefetch()
{
  t_prefetch = m_outer;
  if (t_hasher && !m_jobs.empty())
    t_hasher->drop(m_jobs);
  if (t_hasher && !m_ahead.empty())
    t_hasher->drop(m_ahead);
}

bool PartHashPrefetch::Open()
{
  return t_prefetch != nullptr;
}

namespace
{
// A new job for the file in jobs, and in queue for the hasher; nothing when
// jobs holds the file already.
void AddJob(std::unordered_map<std::string, std::shared_ptr<Job>>& jobs, const std::string& file,
            std::vector<std::shared_ptr<Job>>& queue)
{
  auto added = jobs.emplace(file, nullptr);
  if (!added.second)
    return;
  added.first->second = std::make_shared<Job>(file);
  queue.push_back(added.first->second);
}

// Hands the jobs to this thread's hasher, made on the first call.
void Queue(std::vector<std::shared_ptr<Job>> jobs)
{
  if (jobs.empty())
    return;
  if (!t_hasher)
    t_hasher = std::make_unique<PartHasher>();
  t_hasher->queue(std::move(jobs));
}
} // namespace

void PartHashPrefetch::Offer(const std::vector<std::string>& files)
{
  if (!t_prefetch)
    return;
  std::vector<std::shared_ptr<Job>> jobs;
  std::unordered_map<std::string, std::shared_ptr<Job>>& ahead = t_prefetch->m_ahead;
  for (const std::string& file : files)
  {
    auto queued = ahead.find(file);
    if (queued != ahead.end())
    {
      // Read ahead: the job goes on where it stands in the hasher's queue.
      t_prefetch->m_jobs.emplace(file, std::move(queued->second));
      ahead.erase(queued);
      continue;
    }
    AddJob(t_prefetch->m_jobs, file, jobs);
  }
  Queue(std::move(jobs));
}

void PartHashPrefetch::OfferAhead(const std::vector<std::string>& files)
{
  if (!t_prefetch)
    return;
  DropAhead();
  std::vector<std::shared_ptr<Job>> jobs;
  for (const std::string& file : files)
    AddJob(t_ahead, file, jobs);
  Queue(std::move(jobs));
}

void PartHashPrefetch::DropAhead()
{
  if (t_hasher && !t_ahead.empty())
    t_hasher->drop(t_ahead);
  t_ahead.clear();
}

bool PartHashPrefetch::Take(const std::string& file, std::string& hash, std::string& openSubtitleHash)
{
  if (!t_prefetch || !t_hasher)
    return false;
  auto found = t_prefetch->m_jobs.find(file);
  if (found == t_prefetch->m_jobs.end())
    return false;
  return t_hasher->take(*found->second, hash, openSubtitleHash);
}
