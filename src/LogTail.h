#pragma once
// The last lines handed to the log, kept whole where a fatal-signal handler
// can still write them: the writer thread gathers lines for a moment before
// it writes them, so the lines that explain a crash are the ones most likely
// still waiting when it happens.
//
// Each line is copied, as the file will hold it, into a ring of bytes when
// it is queued (under the log's queue lock, so sequence numbers follow the
// queue's order); the ring keeps the newest lines and lets the oldest go. The
// writer claims the lines of a batch before writing them and says when they
// are on disk; a crash takes the claim away from it, lets a batch already
// under way finish (for a bounded time), and writes what follows with
// write(2).
//
// writeOut allocates nothing and takes no lock: the crashed thread may hold
// the allocator's or the queue's. Only the newest lines the ring holds (about
// two thousand of a usual length) can be written after a crash; how many older
// ones were lost is said in their place.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class LogTail
{
public:
  // The ring's size, and how many of the newest lines it can find again.
  static constexpr std::size_t kBytes = std::size_t(1) << 18;
  static constexpr std::size_t kLines = std::size_t(1) << 12;
  // The longest line kept: the time, the prefix, a message of at most 4095
  // bytes and the line feed.
  static constexpr std::size_t kLineBytes = 4096 + 128;

  LogTail();
  LogTail(const LogTail&) = delete;
  LogTail& operator=(const LogTail&) = delete;

  // Keeps the line (time, prefix, message, and a line feed when the message
  // does not end with one) and returns its sequence number, from 1 on.
  // Called under the log's queue lock only.
  std::uint64_t record(const std::string& time, const char* prefix, const std::string& message);

  // The writer takes the lines up to `last` for writing: false once a crash
  // has taken them, and the writer then leaves them alone.
  bool claim(std::uint64_t last);
  // The writer's lines up to `last` are in the file.
  void written(std::uint64_t last);
  // The file the lines go to; -1 while there is none.
  void setDescriptor(int descriptor);

  // From a fatal-signal handler: writes the lines not yet in the file. When
  // the writer thread crashed itself, its batch under way is written again
  // rather than lost (some of its lines may then appear twice). A second
  // crash while the first writes waits for it, briefly.
  void writeOut(bool onWriterThread) noexcept;

private:
  struct Header
  {
    std::uint64_t sequence;
    std::uint32_t length;
  };
  static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "a signal handler reads the counters");

  void put(std::uint64_t at, const void* data, std::size_t size);
  void get(std::uint64_t at, void* data, std::size_t size) const noexcept;
  // Copies the line into buffer when the ring still holds it whole; its
  // length, else 0.
  std::size_t copyLine(std::uint64_t sequence, char* buffer) const noexcept;
  void waitForTheWriter(std::uint64_t claimed) const noexcept;
  void writeLines(int descriptor) const noexcept;

  // Not cleared: only the bytes of recorded lines are ever read, and
  // clearing would make every process that logs touch all of it at once.
  char m_ring[kBytes];
  // Where each of the newest lines begins, by sequence number modulo kLines.
  std::atomic<std::uint64_t> m_starts[kLines] = {};
  // Bytes the ring has taken so far, counting laps; the writer of a line
  // reserves its bytes before it copies them, so a reader can tell that a
  // line it copied was being overwritten.
  std::atomic<std::uint64_t> m_reserved{0};
  std::atomic<std::uint64_t> m_recorded{0};
  std::atomic<std::uint64_t> m_claimed{0};
  std::atomic<std::uint64_t> m_written{0};
  std::atomic<int> m_descriptor{-1};
  // 0 until a crash, 1 while its lines are written, 2 once they are.
  std::atomic<int> m_crash{0};
};
