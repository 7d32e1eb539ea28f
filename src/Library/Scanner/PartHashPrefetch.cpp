/*
 * Keeps a per-thread stack of prefetches, linked through m_outer, so scopes must close in reverse
 * order. Offer moves jobs from m_ahead to m_jobs, the one map Take searches.
 */
#include "Library/Scanner/PartHashPrefetch.h"

#include <utility>

namespace
{
// The innermost prefetch open on this thread.
thread_local PartHashPrefetch* t_prefetch = nullptr;
} // namespace

PartHashPrefetch::PartHashPrefetch(PartHasher& hasher)
  : m_hasher(hasher), m_ahead(hasher.takeAhead()), m_outer(t_prefetch)
{
  t_prefetch = this;
}

PartHashPrefetch::~PartHashPrefetch()
{
  t_prefetch = m_outer;
  if (!m_jobs.empty())
    m_hasher.drop(m_jobs);
  if (!m_ahead.empty())
    m_hasher.drop(m_ahead);
}

bool PartHashPrefetch::Open()
{
  return t_prefetch != nullptr;
}

void PartHashPrefetch::Offer(const std::vector<std::string>& files)
{
  if (!t_prefetch)
    return;
  std::vector<std::string> fresh;
  for (const std::string& file : files)
  {
    auto queued = t_prefetch->m_ahead.find(file);
    if (queued == t_prefetch->m_ahead.end())
    {
      // A name repeated in files lands here the second time, but queue skips it because m_jobs
      // already holds it.
      fresh.push_back(file);
      continue;
    }
    t_prefetch->m_jobs.emplace(file, std::move(queued->second));
    t_prefetch->m_ahead.erase(queued);
  }
  t_prefetch->m_hasher.queue(t_prefetch->m_jobs, fresh);
}

bool PartHashPrefetch::Take(const std::string& file, std::string& hash, std::string& openSubtitleHash)
{
  if (!t_prefetch)
    return false;
  auto found = t_prefetch->m_jobs.find(file);
  if (found == t_prefetch->m_jobs.end())
    return false;
  // The entry stays in m_jobs, so a second Take finds its job dropped and returns false.
  return t_prefetch->m_hasher.take(*found->second, hash, openSubtitleHash);
}
