#include "Library/Scanner/HashMatchMemo.h"

#include <algorithm>
#include <utility>

HashMatchMemo::SizeMatch& HashMatchMemo::slotFor(int librarySectionID, long long size)
{
  const auto slot = (static_cast<unsigned long long>(size) * 31 + static_cast<unsigned>(librarySectionID)) %
                    kSizeSlots;
  return m_sizes[slot];
}

int HashMatchMemo::sizeMatchHint(int librarySectionID, long long size)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  const SizeMatch& kept = slotFor(librarySectionID, size);
  return kept.size == size && kept.section == librarySectionID ? kept.partId : -1;
}

void HashMatchMemo::noteSizeMatch(int librarySectionID, long long size, int partId)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  slotFor(librarySectionID, size) = SizeMatch{size, librarySectionID, partId};
}

HashMatchMemo::Lease HashMatchMemo::acquire(int librarySectionID, int displayOffset, const std::string& hash)
{
  Lease lease;
  lease.m_lock = std::unique_lock<std::mutex>(m_mutex);
  const auto now = std::chrono::steady_clock::now();
  std::string key = std::to_string(librarySectionID) + ':' + std::to_string(displayOffset) + ':' + hash;
  Known& known = m_known[key];
  const std::chrono::steady_clock::duration trusted =
    std::max<std::chrono::steady_clock::duration>(kFreshness, known.checkCost * kCheckCostFactor);
  if (known.throughId == 0 || now - known.checkedSince > trusted)
  {
    const std::chrono::steady_clock::duration lastCost = known.checkCost;
    m_total -= known.byFile.size();
    known = Known();
    known.checkedSince = now;
    known.checkCost = lastCost;
    lease.m_fullCheck = true;
  }
  lease.m_known = &known;
  lease.m_total = &m_total;
  return lease;
}

HashMatchMemo::Lease::Lease(Lease&& other) noexcept
  : m_lock(std::move(other.m_lock)), m_known(other.m_known), m_total(other.m_total), m_fullCheck(other.m_fullCheck)
{
  other.m_known = nullptr;
  other.m_fullCheck = false;
}

HashMatchMemo::Lease& HashMatchMemo::Lease::operator=(Lease&& other) noexcept
{
  if (this != &other)
  {
    finish();
    m_lock = std::move(other.m_lock);
    m_known = other.m_known;
    m_total = other.m_total;
    m_fullCheck = other.m_fullCheck;
    other.m_known = nullptr;
    other.m_fullCheck = false;
  }
  return *this;
}

HashMatchMemo::Lease::~Lease()
{
  finish();
}

void HashMatchMemo::Lease::finish()
{
  if (m_known && m_fullCheck)
    m_known->checkCost = std::chrono::steady_clock::now() - m_known->checkedSince;
  m_fullCheck = false;
}

void HashMatchMemo::Lease::addCopy(const MediaPart::HashMatch& match, const FileIdentity& identity)
{
  if (!m_known || *m_total >= kMaxCopies)
    return;
  if (m_known->throughId == 0)
    m_known->first = match;
  m_known->throughId = match.id;
  Copy copy;
  copy.id = match.id;
  copy.mediaItemId = match.mediaItemId;
  copy.size = identity.size;
  copy.modified = identity.modified;
  if (m_known->byFile.emplace(FileKey{identity.device, identity.inode}, copy).second)
    ++*m_total;
}

const HashMatchMemo::Copy* HashMatchMemo::Lease::sameFile(const FileIdentity& scanned) const
{
  if (!m_known || !scanned.exists)
    return nullptr;
  auto found = m_known->byFile.find(FileKey{scanned.device, scanned.inode});
  if (found == m_known->byFile.end() || found->second.size != scanned.size ||
      found->second.modified != scanned.modified)
    return nullptr;
  return &found->second;
}
