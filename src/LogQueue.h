#pragma once
// The lines handed to the log and not yet written, in the order they were
// handed in, between every thread that logs and the log's one writer thread.
//
// Once the writer runs, a line is copied, as the file will hold it, into a
// ring of bytes: the logging thread reserves its place with a
// compare-and-swap on the ring's head, copies the line in and publishes it by
// storing its header last. It takes no lock and allocates nothing; it makes
// a system call only to wake a writer that sleeps (once per batch of lines),
// and waits only when the writer has let the ring fill up (a disk that
// stalls). The writer takes the published lines in order, writes them, and
// clears their bytes for the next lap.
//
// Before the writer runs (Log::Initialize), lines wait in a list under a
// mutex, as many as are logged; the writer takes them first.
//
// Every line has a number, from 1 on, in the order of the queue: the log
// tells by it which file a line went to.
//
// A fatal signal still writes the lines that are not in the file yet
// (writeOut): the writer claims a batch before it writes it and says how far
// the file holds it; a crash takes the claim away, lets a batch under way
// finish (for a bounded time), and writes what follows with write(2),
// allocating nothing and taking no lock.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class LogQueue
{
public:
  // The ring's size: about seven thousand lines of a walk.
  static constexpr std::size_t kBytes = std::size_t(1) << 20;
  // The longest line: a time, a prefix, a message of at most 4095 bytes and
  // the line feed.
  static constexpr std::size_t kLineBytes = 4096 + 256;

  // A line as the writer reads it.
  struct Line
  {
    int level = 0;
    // The line as the file holds it: time, prefix, message, line feed.
    std::string_view text;
    // The message within text, without a line feed the queue added.
    std::size_t messageOffset = 0;
    std::size_t messageLength = 0;
    std::uint64_t number = 0;
    // Where the next line of the queue begins.
    std::uint64_t end = 0;

    std::string_view message() const { return text.substr(messageOffset, messageLength); }
  };

  // A line waiting for a writer that does not run yet, copied out.
  struct WaitingLine
  {
    int level = 0;
    std::string text;
    std::size_t messageOffset = 0;
    std::size_t messageLength = 0;
  };

  // The lines the writer took at once.
  struct Batch
  {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::uint64_t at = 0;
  };

  LogQueue();
  ~LogQueue();
  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;

  // Any thread: hands in the line time + prefix + message, and a line feed
  // unless the message ends with one; a message longer than a line holds is
  // cut. Returns the line's number, or 0 when the queue is closed and the
  // line dropped.
  std::uint64_t push(int level, std::string_view time, std::string_view prefix, std::string_view message);
  // Every line handed in so far has a number up to this one.
  std::uint64_t handedIn() const;
  // The lines waiting for the writer to start, oldest first; none once it has.
  std::vector<WaitingLine> waiting() const;

  // The writer's side ----------------------------------------------------

  // From now on lines go to the ring; the lines that waited come first.
  void open();
  // Returns when lines are there, after lingering up to `linger` for more
  // (a busy program then wakes the writer once per batch, not per line), or
  // when the queue is closed.
  void waitForLines(std::chrono::milliseconds linger);
  // While hurry() calls outnumber calm() ones, the writer does not linger:
  // someone waits for the lines to be written.
  void hurry();
  void calm();
  // Takes every line handed in so far; false when there is none, or when a
  // crash has taken them (the writer then leaves them alone).
  bool take(Batch& batch);
  // The batch's next line, waiting for one still being copied in; false at
  // the batch's end or once the queue is closed. A line that runs over the
  // ring's end is put together in scratch (kLineBytes).
  bool next(Batch& batch, Line& line, char* scratch);
  // The file holds the queue's lines up to this one.
  void written(const Line& line);
  // The file holds the whole batch: its room in the ring is free again.
  void finish(const Batch& batch);
  // Lines handed in from now on are dropped, a thread waiting for room
  // gives up, and the writer's wait returns.
  void close();
  bool closed() const;

  // The file the lines go to, for a crash to write to; -1 while there is none.
  void setDescriptor(int descriptor);
  // From a fatal-signal handler: writes the lines that are not in the file.
  // When the writer thread is the one that was struck, its batch under way is
  // written again rather than lost (some of its lines may then appear twice).
  // A second signal while the first writes waits for it, briefly.
  void writeOut(bool onWriterThread) noexcept;

private:
  struct Header
  {
    std::size_t textLength = 0;
    std::size_t messageOffset = 0;
    bool lineFeedAdded = false;
    int level = 0;
  };
  static std::uint64_t PackHeader(const Header& header);
  static Header UnpackHeader(std::uint64_t word);
  // A line's bytes in the queue: its header word and its text, to a
  // multiple of eight.
  static std::uint64_t RecordSize(std::size_t textLength);

  std::uint64_t pushWaiting(const Header& header, std::string_view time, std::string_view prefix,
                            std::string_view message, bool& opened);
  // Reserves room for a record in the ring: its start, or false when closed.
  bool reserve(std::uint64_t size, std::uint64_t& start);
  void waitForRoom(std::uint64_t end);
  void copyIn(std::uint64_t at, const void* data, std::size_t size);
  void copyOut(std::uint64_t at, void* data, std::size_t size) const noexcept;
  std::uint64_t* headerAt(std::uint64_t position) const noexcept;
  void wakeWriterIfDue(std::uint64_t start, std::uint64_t end);
  void wakeWriter(int from);
  bool waitingLine(std::uint64_t position, Line& line) const noexcept;
  bool claim(std::uint64_t last);
  void clearRing(std::uint64_t from, std::uint64_t to);
  // The crash's share: the text of the line at position into buffer, its
  // record's end in end; 0 when it is not there whole.
  std::size_t lineForCrash(std::uint64_t position, char* buffer, std::uint64_t& end) const noexcept;
  void waitForTheWriter(std::uint64_t claimed) const noexcept;
  void writeLines(int descriptor) const noexcept;

  // The ring, zeroed where no line is: a line's header word is 0 until its
  // line is whole. Taken from calloc, so that a process that logs little
  // never touches most of it.
  struct FreeBytes
  {
    void operator()(char* bytes) const;
  };
  std::unique_ptr<char, FreeBytes> m_ring;

  // Positions count the bytes of every record ever handed in, the waiting
  // ones included: the ring's bytes of a position are at position % kBytes.
  std::atomic<std::uint64_t> m_head{0};
  // Where the ring's room ends: the writer has freed what is before it.
  std::atomic<std::uint64_t> m_released{0};
  // Where the writer's next batch begins (the writer's alone).
  std::uint64_t m_taken = 0;

  // Before open(): the records of the lines handed in, guarded by the mutex.
  // Left as it is afterwards, for a crash to read.
  mutable std::mutex m_waitingMutex;
  std::string m_waiting;
  std::atomic<bool> m_open{false};
  // Where the ring's lines begin (the waiting lines are before it), and the
  // waiting records as a crash reads them: both set by open().
  std::atomic<std::uint64_t> m_ringStart{0};
  std::atomic<const char*> m_waitingBytes{nullptr};

  // The writer: busy, asleep until a first line, or lingering for more.
  std::atomic<int> m_writerState{0};
  std::atomic<int> m_hurrying{0};
  std::atomic<bool> m_closed{false};
  // Threads waiting for room in the ring, and the count the writer moves on
  // when it frees some.
  std::atomic<int> m_roomWaiters{0};
  std::atomic<int> m_roomFreed{0};

  // The writer's claim and how far the file holds the lines, for a crash.
  std::atomic<std::uint64_t> m_claimed{0};
  std::atomic<std::uint64_t> m_written{0};
  std::atomic<int> m_descriptor{-1};
  // 0 until a crash, 1 while its lines are written, 2 once they are.
  std::atomic<int> m_crash{0};
};
