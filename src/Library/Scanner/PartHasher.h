#pragma once
// Hashes media files on a helper thread of its own (a pool of one worker,
// started on the first queue), one after another in the order they were
// queued, for the prefetches made on it (PartHashPrefetch). While it hashes
// one file it has the disk read the blocks of the files queued next, so that
// files not in memory are read together and not one after another.
//
// Its owner (the walk of one location) holds it for a walk: the files of the
// folder the walk enters next can be queued ahead, behind those of the
// folder it files (offerAhead), for the next prefetch made on it to take
// over. What no prefetch took is dropped at the walk's end.
//
// A job's state is guarded by the hasher's mutex. The files offered ahead,
// and the prefetches, belong to the thread that owns the hasher.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ElasticThreadPool.h"

class PartHasher
{
public:
  struct Job;
  // Jobs by file.
  typedef std::unordered_map<std::string, std::shared_ptr<Job>> Jobs;

  PartHasher() = default;
  // Drops the files offered ahead; a file under way is hashed to its end.
  ~PartHasher();
  PartHasher(const PartHasher&) = delete;
  PartHasher& operator=(const PartHasher&) = delete;

  // Queues the files that jobs does not hold yet, in this order, and adds
  // their jobs to it.
  void queue(Jobs& jobs, const std::vector<std::string>& files);
  // The job's hashes when its file was read and is unchanged since, handed
  // out once; a job not yet started is dropped instead, and one under way is
  // waited for.
  bool take(Job& job, std::string& hash, std::string& openSubtitleHash);
  // Drops the jobs not started; one under way ends on its own.
  void drop(const Jobs& jobs);

  // Queues, behind what is queued, files that the next prefetch made on this
  // hasher is likely to ask for; those of an earlier call not taken over yet
  // are dropped.
  void offerAhead(const std::vector<std::string>& files);
  // The files offered ahead, for the prefetch that takes them over.
  Jobs takeAhead();
  // Drops the files offered ahead that no prefetch took over.
  void dropAhead();

private:
  bool queued(const Job& job);
  void hash(Job& job);

  std::mutex m_mutex;
  std::condition_variable m_finished;
  Jobs m_ahead;
  // Last: going first, it lets the tasks still scheduled end (each skips the
  // files dropped by then) while everything above is still there.
  ElasticThreadPool m_worker{0, 1};
};
