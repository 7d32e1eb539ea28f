#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Library/Scanner/FileIdentity.h"
#include "Library/Media/MediaPart.h"

// What content matching has learnt, during one scan, about the stored copies
// of one content: parts of the same hash, section and display offset whose
// files were there, and not the scanned file, when it last looked.
//
// Matching a new file by content looks for the first stored part whose file
// is gone (a move) among every stored part of that content, so without this a
// library holding many copies of one file pays, for each new copy, one row and
// one status read per earlier copy: the scan grows with the square of the
// copies. With it each stored copy is read and checked once, and later files
// ask the database only for the parts filed since.
//
// What is known is trusted for a short while only: a copy deleted or moved
// during the scan is seen again within that time, as a status read would have
// seen it. The while is kFreshness, or ten times what the last full check of
// the content's copies took when that is longer: with a quarter of a million
// copies a full check takes over a second, and renewing it every second made
// each new copy pay for one again. Matching given no memo (outside a scan)
// keeps nothing and reads every candidate, as it always did.
//
// It also keeps, for a few sizes at a time, the stored part that the search
// for a part of a new file's size (MediaPart::FindMatchBySize) found last in
// a section: files of one size come in runs (copies, episodes made alike),
// and the size's older parts of other sections come first in its index, so
// the search would step over all of them again for every file of the run.
// The part kept is tried first, and only as a hint: it is read again under
// the same conditions.
//
// Its owner is the walk's filing (WalkFiling), which hands it to every
// assimilation it makes: what one scan learnt is forgotten with its filing,
// and two scans never share it.
//
// Threads: the filing's thread, but the memo is guarded by its own mutex and
// held through a Lease for the span of one match. It is only ever taken
// before the database's locks, never under them by another path.
class HashMatchMemo
{
public:
  static constexpr std::chrono::milliseconds kFreshness{1000};
  static constexpr int kCheckCostFactor = 10;
  // Bound on the copies kept over all contents (about 64 bytes each): past it
  // matching goes on reading the database for what is not kept.
  static constexpr size_t kMaxCopies = 300000;

  HashMatchMemo() = default;
  HashMatchMemo(const HashMatchMemo&) = delete;
  HashMatchMemo& operator=(const HashMatchMemo&) = delete;

  struct FileKey
  {
    dev_t device;
    ino_t inode;
    bool operator==(const FileKey& other) const { return device == other.device && inode == other.inode; }
  };
  struct FileKeyHash
  {
    size_t operator()(const FileKey& key) const
    {
      return std::hash<unsigned long long>()(static_cast<unsigned long long>(key.inode) * 1000003ULL ^
                                             static_cast<unsigned long long>(key.device));
    }
  };
  // A stored copy as matching needs it again: its row and the file's size and
  // time when it was checked (with the device and inode, its identity).
  struct Copy
  {
    int id = -1;
    int mediaItemId = -1;
    off_t size = 0;
    time_t modified = 0;
  };

  // The copies known for one content.
  struct Known
  {
    std::chrono::steady_clock::time_point checkedSince;
    // How long the last full check of the copies took (from the reset of
    // the entry to the end of the match that read them all).
    std::chrono::steady_clock::duration checkCost{0};
    // Every stored part of the content with an id up to this one is a copy
    // kept here (parts are read in id order); later ones are still to read.
    int throughId = 0;
    // The copy with the lowest id: what a duplicate is reported against.
    MediaPart::HashMatch first;
    // The first copy on each file.
    std::unordered_map<FileKey, Copy, FileKeyHash> byFile;
  };

  // The memo's entry for one content, held under the memo's lock; empty when
  // default-made (matching without a memo).
  class Lease
  {
  public:
    Lease() = default;
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    ~Lease();
    Known* operator->() const { return m_known; }
    Known& operator*() const { return *m_known; }
    explicit operator bool() const { return m_known != nullptr; }

    // Records a part read after throughId that is a copy, checked now. A part
    // that is not a copy ends what can be recorded for this match (the id
    // order would have a hole).
    void addCopy(const MediaPart::HashMatch& match, const FileIdentity& identity);
    // The known copy that is the scanned file itself under another path.
    const Copy* sameFile(const FileIdentity& scanned) const;

  private:
    friend class HashMatchMemo;
    // Records what a full check took, when this lease made one.
    void finish();

    std::unique_lock<std::mutex> m_lock;
    Known* m_known = nullptr;
    size_t* m_total = nullptr;
    bool m_fullCheck = false;
  };

  Lease acquire(int librarySectionID, int displayOffset, const std::string& hash);

  // The part found last for a file of this size in the section, to be tried
  // first; -1 when none is kept.
  int sizeMatchHint(int librarySectionID, long long size);
  // Keeps the part found for a file of this size in the section.
  void noteSizeMatch(int librarySectionID, long long size, int partId);

private:
  // One size's part; the sizes share a few slots.
  struct SizeMatch
  {
    long long size = -1;
    int section = 0;
    int partId = -1;
  };
  static constexpr std::size_t kSizeSlots = 64;

  SizeMatch& slotFor(int librarySectionID, long long size);

  std::mutex m_mutex;
  size_t m_total = 0;
  std::unordered_map<std::string, Known> m_known;
  SizeMatch m_sizes[kSizeSlots];
};
