#pragma once
// Every new media part is hashed before its row is written, on the thread
// that files it, and in a folder the scan has just filed every file that the
// scanner makes a part of is new. While the filing thread works through such
// a folder's items one by one, a PartHashPrefetch has their files hashed by a
// PartHasher (a helper thread the walk holds), in the order offered: each
// part's hash is then ready, or under way, when the part asks for it, and
// its reading no longer holds up the filing thread.
//
// The prefetch is a scope on the filing thread: the scanner offers files to,
// and the part takes hashes from, the innermost one open on its thread.
// Only a file that is still the one that was read is served: same device,
// inode, size, modification and change times as before and after the helper
// read it. Anything else (a file not offered, one not started yet, one that
// could not be read or that changed) is hashed by the caller as before, so
// the hashes stored never differ from those read on the filing thread.

#include <string>
#include <vector>

#include "Library/Scanner/PartHasher.h"

class PartHashPrefetch
{
public:
  // Opens on this thread, with the files offered ahead on the hasher.
  explicit PartHashPrefetch(PartHasher& hasher);
  // Drops the files no part took.
  ~PartHashPrefetch();
  PartHashPrefetch(const PartHashPrefetch&) = delete;
  PartHashPrefetch& operator=(const PartHashPrefetch&) = delete;

  // Whether a prefetch is open on this thread: offering is worth its cost.
  static bool Open();

  // Queues the files for the innermost prefetch open on this thread, in this
  // order; a file it already holds is not queued again, and one offered ahead
  // goes on where it stands in the hasher's queue. Without an open prefetch
  // it does nothing. The scan offers a new folder's whole listing before the
  // scanner sorts out which files are parts: the scanner's work on the
  // folder comes before the first part asks for a hash, time enough for the
  // helper to read that file (from the disk, when it is not in memory).
  // Files that make no part are never taken and are dropped with the
  // prefetch; the scanner's own offer of the parts then adds only those the
  // listing lacked.
  static void Offer(const std::vector<std::string>& files);

  // The hashes read ahead for file by the innermost prefetch open on this
  // thread: waited for while under way, handed out once. False, and nothing
  // set, when the caller must hash the file itself; a file still queued is
  // then dropped from the queue.
  static bool Take(const std::string& file, std::string& hash, std::string& openSubtitleHash);

private:
  PartHasher& m_hasher;
  PartHasher::Jobs m_jobs;
  // Offered ahead for this prefetch, not yet named by its offers.
  PartHasher::Jobs m_ahead;
  PartHashPrefetch* m_outer;
};
