#include "LogQueue.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

#include "CommonFiles.h"

namespace
{
static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free,
              "the futex calls wait on the atomics' own words");
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "a signal handler reads the positions");
static_assert(LogQueue::kBytes % 8 == 0 && (LogQueue::kBytes & (LogQueue::kBytes - 1)) == 0,
              "records are aligned to eight bytes, so a header never runs over the ring's end");

constexpr std::uint64_t kMask = LogQueue::kBytes - 1;
constexpr std::size_t kHeaderBytes = sizeof(std::uint64_t);
// A quarter of the ring waiting wakes a lingering writer: it then writes
// while the threads that log have three quarters left to fill.
constexpr std::uint64_t kWakeBytes = LogQueue::kBytes / 4;
// The longest time and prefix a line keeps: the log's own are far shorter.
constexpr std::size_t kMaxTime = 64;
constexpr std::size_t kMaxPrefix = 128;

enum WriterState : int
{
  kBusy = 0,
  kAsleep = 1,
  kLingering = 2
};

// The claim a crash leaves behind: no batch of the writer reaches it.
constexpr std::uint64_t kTakenByCrash = UINT64_MAX;
// How long a crash waits for the writer's batch under way, and a second
// crash for the first one's lines: 1,000 pauses of a millisecond. The writer
// may be stuck behind a lock the crashed thread holds.
constexpr int kPauses = 1000;
// How long a crash waits for a line that a thread is still copying in.
constexpr int kLinePauses = 100;

void FutexWait(std::atomic<int>& word, int expected, const timespec* timeout)
{
  syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
}

void FutexWake(std::atomic<int>& word, int count)
{
  syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

timespec Timespec(std::chrono::nanoseconds span)
{
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  timespec t;
  t.tv_sec = static_cast<time_t>(seconds.count());
  t.tv_nsec = static_cast<long>((span - seconds).count());
  return t;
}

void Pause() noexcept
{
  struct timespec millisecond = {0, 1000000};
  nanosleep(&millisecond, nullptr);
}

} // namespace

void LogQueue::FreeBytes::operator()(char* bytes) const
{
  std::free(bytes);
}

LogQueue::LogQueue() : m_ring(static_cast<char*>(std::calloc(kBytes, 1)))
{
  if (!m_ring)
    throw std::bad_alloc();
}

LogQueue::~LogQueue() = default;

// ---------------------------------------------------------------------------
// Records: a header word, then the text, to a multiple of eight bytes. The
// header is never 0: the text holds at least its line feed.

std::uint64_t LogQueue::PackHeader(const Header& header)
{
  return static_cast<std::uint64_t>(header.textLength) | static_cast<std::uint64_t>(header.messageOffset) << 16 |
         static_cast<std::uint64_t>(header.lineFeedAdded ? 1 : 0) << 32 |
         static_cast<std::uint64_t>(static_cast<std::uint8_t>(static_cast<std::int8_t>(header.level))) << 40;
}

LogQueue::Header LogQueue::UnpackHeader(std::uint64_t word)
{
  Header header;
  header.textLength = static_cast<std::size_t>(word & 0xffff);
  header.messageOffset = static_cast<std::size_t>(word >> 16 & 0xffff);
  header.lineFeedAdded = (word >> 32 & 1) != 0;
  header.level = static_cast<std::int8_t>(static_cast<std::uint8_t>(word >> 40 & 0xff));
  return header;
}

std::uint64_t LogQueue::RecordSize(std::size_t textLength)
{
  return kHeaderBytes + ((static_cast<std::uint64_t>(textLength) + 7) & ~std::uint64_t(7));
}

std::uint64_t* LogQueue::headerAt(std::uint64_t position) const noexcept
{
  return reinterpret_cast<std::uint64_t*>(m_ring.get() + (position & kMask));
}

void LogQueue::copyIn(std::uint64_t at, const void* data, std::size_t size)
{
  const std::size_t offset = static_cast<std::size_t>(at & kMask);
  const std::size_t first = std::min(size, kBytes - offset);
  memcpy(m_ring.get() + offset, data, first);
  memcpy(m_ring.get(), static_cast<const char*>(data) + first, size - first);
}

void LogQueue::copyOut(std::uint64_t at, void* data, std::size_t size) const noexcept
{
  const std::size_t offset = static_cast<std::size_t>(at & kMask);
  const std::size_t first = std::min(size, kBytes - offset);
  memcpy(data, m_ring.get() + offset, first);
  memcpy(static_cast<char*>(data) + first, m_ring.get(), size - first);
}

// ---------------------------------------------------------------------------
// Handing lines in

std::uint64_t LogQueue::push(int level, std::string_view time, std::string_view prefix, std::string_view message)
{
  time = time.substr(0, kMaxTime);
  prefix = prefix.substr(0, kMaxPrefix);
  message = message.substr(0, kLineBytes - time.size() - prefix.size() - 1);
  Header header;
  header.lineFeedAdded = message.empty() || message.back() != '\n';
  header.messageOffset = time.size() + prefix.size();
  header.textLength = header.messageOffset + message.size() + (header.lineFeedAdded ? 1 : 0);
  header.level = level;

  if (!m_open.load(std::memory_order_acquire))
  {
    bool opened = false;
    const std::uint64_t number = pushWaiting(header, time, prefix, message, opened);
    if (!opened)
      return number;
  }

  const std::uint64_t size = RecordSize(header.textLength);
  std::uint64_t start = 0;
  if (!reserve(size, start))
    return 0;
  std::uint64_t at = start + kHeaderBytes;
  copyIn(at, time.data(), time.size());
  at += time.size();
  copyIn(at, prefix.data(), prefix.size());
  at += prefix.size();
  copyIn(at, message.data(), message.size());
  at += message.size();
  if (header.lineFeedAdded)
    copyIn(at, "\n", 1);
  // The header last: the line is whole once it is there.
  __atomic_store_n(headerAt(start), PackHeader(header), __ATOMIC_RELEASE);
  wakeWriterIfDue(start, start + size);
  return start + 1;
}

std::uint64_t LogQueue::pushWaiting(const Header& header, std::string_view time, std::string_view prefix,
                                    std::string_view message, bool& opened)
{
  std::lock_guard<std::mutex> lock(m_waitingMutex);
  opened = m_open.load(std::memory_order_relaxed);
  if (opened || m_closed.load())
    return 0;
  const std::uint64_t start = m_head.load(std::memory_order_relaxed);
  assert(start == m_waiting.size());
  const std::uint64_t word = PackHeader(header);
  m_waiting.append(reinterpret_cast<const char*>(&word), sizeof(word));
  m_waiting.append(time.data(), time.size());
  m_waiting.append(prefix.data(), prefix.size());
  m_waiting.append(message.data(), message.size());
  if (header.lineFeedAdded)
    m_waiting += '\n';
  m_waiting.append(static_cast<std::size_t>(RecordSize(header.textLength) - kHeaderBytes - header.textLength), '\0');
  m_head.store(m_waiting.size(), std::memory_order_release);
  return start + 1;
}

bool LogQueue::reserve(std::uint64_t size, std::uint64_t& start)
{
  std::uint64_t head = m_head.load(std::memory_order_relaxed);
  while (true)
  {
    if (m_closed.load(std::memory_order_relaxed))
      return false;
    // The acquire pairs with the writer's release of the bytes it cleared.
    // Compared by addition: the head read before may be older than the
    // release read now.
    if (head + size > m_released.load(std::memory_order_acquire) + kBytes)
    {
      waitForRoom(head + size);
      head = m_head.load(std::memory_order_relaxed);
      continue;
    }
    if (m_head.compare_exchange_weak(head, head + size, std::memory_order_seq_cst, std::memory_order_relaxed))
    {
      start = head;
      return true;
    }
  }
}

void LogQueue::waitForRoom(std::uint64_t end)
{
  m_roomWaiters.fetch_add(1);
  // A lingering writer would leave the ring full for the rest of its moment.
  wakeWriter(kLingering);
  wakeWriter(kAsleep);
  while (!m_closed.load() && end > m_released.load() + kBytes)
  {
    const int freed = m_roomFreed.load();
    if (m_closed.load() || end <= m_released.load() + kBytes)
      break;
    // Bounded, so that a wake-up lost to a writer that ended is no hang.
    const timespec timeout = Timespec(std::chrono::milliseconds(50));
    FutexWait(m_roomFreed, freed, &timeout);
  }
  m_roomWaiters.fetch_sub(1);
}

void LogQueue::wakeWriterIfDue(std::uint64_t start, std::uint64_t end)
{
  const int state = m_writerState.load();
  if (state == kAsleep)
  {
    wakeWriter(kAsleep);
  }
  else if (state == kLingering)
  {
    // The one line that brings the waiting bytes to a batch's worth wakes it.
    const std::uint64_t taken = m_released.load(std::memory_order_relaxed);
    if (end - taken >= kWakeBytes && start - taken < kWakeBytes)
      wakeWriter(kLingering);
  }
}

void LogQueue::wakeWriter(int from)
{
  int expected = from;
  if (m_writerState.compare_exchange_strong(expected, kBusy))
    FutexWake(m_writerState, 1);
}

std::uint64_t LogQueue::handedIn() const
{
  return m_head.load(std::memory_order_acquire);
}

std::vector<LogQueue::WaitingLine> LogQueue::waiting() const
{
  std::vector<WaitingLine> lines;
  std::lock_guard<std::mutex> lock(m_waitingMutex);
  if (m_open.load() || m_closed.load())
    return lines;
  std::size_t at = 0;
  while (at + kHeaderBytes <= m_waiting.size())
  {
    std::uint64_t word = 0;
    memcpy(&word, m_waiting.data() + at, sizeof(word));
    const Header header = UnpackHeader(word);
    WaitingLine line;
    line.level = header.level;
    line.text.assign(m_waiting, at + kHeaderBytes, header.textLength);
    line.messageOffset = header.messageOffset;
    line.messageLength = header.textLength - header.messageOffset - (header.lineFeedAdded ? 1 : 0);
    lines.push_back(std::move(line));
    at += static_cast<std::size_t>(RecordSize(header.textLength));
  }
  return lines;
}

// ---------------------------------------------------------------------------
// The writer's side

void LogQueue::open()
{
  std::lock_guard<std::mutex> lock(m_waitingMutex);
  if (m_open.load())
    return;
  const std::uint64_t start = m_head.load();
  m_ringStart.store(start);
  m_released.store(start);
  m_waitingBytes.store(m_waiting.data());
  m_open.store(true, std::memory_order_release);
}

void LogQueue::waitForLines(std::chrono::milliseconds linger)
{
  // Asleep until a first line. The state is stored before the head is
  // looked at, and a logging thread looks at the state after it moved the
  // head: one of the two sees the other.
  while (true)
  {
    m_writerState.store(kAsleep);
    if (m_head.load() != m_taken || m_closed.load())
      break;
    FutexWait(m_writerState, kAsleep, nullptr);
  }
  m_writerState.store(kBusy);
  if (m_closed.load())
    return;

  // More lines usually follow the first: they are gathered for a moment and
  // written together.
  const auto until = std::chrono::steady_clock::now() + linger;
  while (true)
  {
    m_writerState.store(kLingering);
    if (m_closed.load() || m_hurrying.load() > 0 || m_roomWaiters.load() > 0 ||
        m_head.load() - m_taken >= kWakeBytes)
      break;
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
      break;
    const timespec timeout = Timespec(left);
    FutexWait(m_writerState, kLingering, &timeout);
  }
  m_writerState.store(kBusy);
}

void LogQueue::hurry()
{
  m_hurrying.fetch_add(1);
  wakeWriter(kLingering);
}

void LogQueue::calm()
{
  m_hurrying.fetch_sub(1);
}

bool LogQueue::claim(std::uint64_t last)
{
  std::uint64_t current = m_claimed.load(std::memory_order_acquire);
  do
  {
    if (current == kTakenByCrash)
      return false;
  } while (!m_claimed.compare_exchange_weak(current, std::max(current, last), std::memory_order_acq_rel));
  return true;
}

bool LogQueue::take(Batch& batch)
{
  const std::uint64_t to = m_head.load(std::memory_order_acquire);
  if (to == m_taken || !claim(to))
    return false;
  batch.from = m_taken;
  batch.at = m_taken;
  batch.to = to;
  m_taken = to;
  return true;
}

bool LogQueue::waitingLine(std::uint64_t position, Line& line) const noexcept
{
  const char* waiting = m_waitingBytes.load();
  if (!waiting || position + kHeaderBytes > m_ringStart.load())
    return false;
  std::uint64_t word = 0;
  memcpy(&word, waiting + position, sizeof(word));
  const Header header = UnpackHeader(word);
  line.level = header.level;
  line.text = std::string_view(waiting + position + kHeaderBytes, header.textLength);
  line.messageOffset = header.messageOffset;
  line.messageLength = header.textLength - header.messageOffset - (header.lineFeedAdded ? 1 : 0);
  line.number = position + 1;
  line.end = position + RecordSize(header.textLength);
  return true;
}

bool LogQueue::next(Batch& batch, Line& line, char* scratch)
{
  if (batch.at >= batch.to || m_closed.load(std::memory_order_relaxed))
    return false;
  if (batch.at < m_ringStart.load(std::memory_order_relaxed))
  {
    if (!waitingLine(batch.at, line))
      return false;
    batch.at = line.end;
    return true;
  }

  // A line reserved and not yet whole: its thread is copying it in.
  std::uint64_t word = __atomic_load_n(headerAt(batch.at), __ATOMIC_ACQUIRE);
  for (int spins = 0; word == 0; ++spins)
  {
    if (m_closed.load(std::memory_order_relaxed))
      return false;
    if (spins > 64)
      sched_yield();
    word = __atomic_load_n(headerAt(batch.at), __ATOMIC_ACQUIRE);
  }
  const Header header = UnpackHeader(word);
  const std::uint64_t at = batch.at + kHeaderBytes;
  const std::size_t offset = static_cast<std::size_t>(at & kMask);
  if (offset + header.textLength <= kBytes)
  {
    line.text = std::string_view(m_ring.get() + offset, header.textLength);
  }
  else
  {
    copyOut(at, scratch, header.textLength);
    line.text = std::string_view(scratch, header.textLength);
  }
  line.level = header.level;
  line.messageOffset = header.messageOffset;
  line.messageLength = header.textLength - header.messageOffset - (header.lineFeedAdded ? 1 : 0);
  line.number = batch.at + 1;
  line.end = batch.at + RecordSize(header.textLength);
  batch.at = line.end;
  return true;
}

void LogQueue::written(const Line& line)
{
  m_written.store(line.end, std::memory_order_release);
}

void LogQueue::clearRing(std::uint64_t from, std::uint64_t to)
{
  if (to <= from)
    return;
  if (to - from >= kBytes)
  {
    memset(m_ring.get(), 0, kBytes);
    return;
  }
  const std::size_t offset = static_cast<std::size_t>(from & kMask);
  const std::size_t size = static_cast<std::size_t>(to - from);
  const std::size_t first = std::min(size, kBytes - offset);
  memset(m_ring.get() + offset, 0, first);
  memset(m_ring.get(), 0, size - first);
}

void LogQueue::finish(const Batch& batch)
{
  m_written.store(batch.to, std::memory_order_release);
  clearRing(std::max(batch.from, m_ringStart.load(std::memory_order_relaxed)), batch.to);
  // Released after the bytes are cleared: a thread that reserves them sees
  // them cleared.
  m_released.store(batch.to);
  if (m_roomWaiters.load() > 0)
  {
    m_roomFreed.fetch_add(1);
    FutexWake(m_roomFreed, INT32_MAX);
  }
}

void LogQueue::close()
{
  m_closed.store(true);
  wakeWriter(kAsleep);
  wakeWriter(kLingering);
  m_roomFreed.fetch_add(1);
  FutexWake(m_roomFreed, INT32_MAX);
}

bool LogQueue::closed() const
{
  return m_closed.load();
}

// ---------------------------------------------------------------------------
// A crash

void LogQueue::setDescriptor(int descriptor)
{
  m_descriptor.store(descriptor, std::memory_order_release);
}

std::size_t LogQueue::lineForCrash(std::uint64_t position, char* buffer, std::uint64_t& end) const noexcept
{
  Line line;
  if (position < m_ringStart.load())
  {
    if (!waitingLine(position, line))
      return 0;
    memcpy(buffer, line.text.data(), line.text.size());
    end = line.end;
    return line.text.size();
  }
  std::uint64_t word = __atomic_load_n(headerAt(position), __ATOMIC_ACQUIRE);
  for (int i = 0; i < kLinePauses && word == 0; ++i)
  {
    Pause();
    word = __atomic_load_n(headerAt(position), __ATOMIC_ACQUIRE);
  }
  if (word == 0)
    return 0;
  const Header header = UnpackHeader(word);
  if (header.textLength > kLineBytes)
    return 0;
  copyOut(position + kHeaderBytes, buffer, header.textLength);
  end = position + RecordSize(header.textLength);
  return header.textLength;
}

void LogQueue::waitForTheWriter(std::uint64_t claimed) const noexcept
{
  for (int i = 0; i < kPauses && m_written.load(std::memory_order_acquire) < claimed; ++i)
    Pause();
}

void LogQueue::writeOut(bool onWriterThread) noexcept
{
  int none = 0;
  if (!m_crash.compare_exchange_strong(none, 1))
  {
    for (int i = 0; i < kPauses && m_crash.load() == 1; ++i)
      Pause();
    return;
  }

  const std::uint64_t claimed = m_claimed.exchange(kTakenByCrash);
  // A writer on another thread finishes the batch it has begun: its lines
  // are then in the file once, in their place. A writer that was struck, or
  // is stuck past the wait, leaves its batch to be written here.
  if (!onWriterThread && m_descriptor.load() >= 0)
    waitForTheWriter(claimed);

  const int descriptor = m_descriptor.load(std::memory_order_acquire);
  if (descriptor >= 0)
    writeLines(descriptor);
  m_crash.store(2);
}

void LogQueue::writeLines(int descriptor) const noexcept
{
  std::uint64_t at = m_written.load(std::memory_order_acquire);
  const std::uint64_t to = m_head.load(std::memory_order_acquire);
  char line[kLineBytes];
  while (at < to)
  {
    std::uint64_t end = 0;
    const std::size_t length = lineForCrash(at, line, end);
    // A line still being copied in (by the very thread that was struck,
    // perhaps): where the next one begins is not known.
    if (length == 0)
      return;
    WriteWhole(descriptor, line, length);
    at = end;
  }
}
