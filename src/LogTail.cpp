#include "LogTail.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace
{
// The claim a crash leaves behind: no batch of the writer reaches it.
constexpr std::uint64_t kTakenByCrash = UINT64_MAX;
// How long a crash waits for the writer's batch under way, and a second
// crash for the first one's lines: 1,000 pauses of a millisecond. The writer
// may be stuck behind a lock the crashed thread holds.
constexpr int kPauses = 1000;

void Pause() noexcept
{
  struct timespec millisecond = {0, 1000000};
  nanosleep(&millisecond, nullptr);
}

void WriteAll(int descriptor, const char* data, std::size_t size) noexcept
{
  while (size > 0)
  {
    const ssize_t n = ::write(descriptor, data, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The decimal text of n; snprintf may allocate, and is no use in a handler.
std::size_t Decimal(std::uint64_t n, char* buffer) noexcept
{
  char digits[24];
  std::size_t count = 0;
  do
  {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  for (std::size_t i = 0; i < count; ++i)
    buffer[i] = digits[count - 1 - i];
  return count;
}

void WriteLostCount(int descriptor, std::uint64_t lost) noexcept
{
  static const char kBefore[] = "(";
  static const char kAfter[] = " lines logged before these were lost in the crash)\n";
  char text[sizeof(kBefore) + 24 + sizeof(kAfter)];
  std::size_t length = 0;
  memcpy(text, kBefore, sizeof(kBefore) - 1);
  length += sizeof(kBefore) - 1;
  length += Decimal(lost, text + length);
  memcpy(text + length, kAfter, sizeof(kAfter) - 1);
  length += sizeof(kAfter) - 1;
  WriteAll(descriptor, text, length);
}
} // namespace

LogTail::LogTail() = default;

void LogTail::put(std::uint64_t at, const void* data, std::size_t size)
{
  const std::size_t offset = static_cast<std::size_t>(at % kBytes);
  const std::size_t first = std::min(size, kBytes - offset);
  memcpy(m_ring + offset, data, first);
  memcpy(m_ring, static_cast<const char*>(data) + first, size - first);
}

void LogTail::get(std::uint64_t at, void* data, std::size_t size) const noexcept
{
  const std::size_t offset = static_cast<std::size_t>(at % kBytes);
  const std::size_t first = std::min(size, kBytes - offset);
  memcpy(data, m_ring + offset, first);
  memcpy(static_cast<char*>(data) + first, m_ring, size - first);
}

std::uint64_t LogTail::record(const std::string& time, const char* prefix, const std::string& message)
{
  const std::size_t prefixLength = strlen(prefix);
  const bool lineFeed = message.empty() || message.back() != '\n';
  // Only a message longer than the log ever makes is cut, to keep the line
  // feed.
  const std::size_t messageLength =
    std::min(message.size(), kLineBytes - std::min(kLineBytes, time.size() + prefixLength + 1));
  Header header;
  header.sequence = m_recorded.load(std::memory_order_relaxed) + 1;
  header.length = static_cast<std::uint32_t>(time.size() + prefixLength + messageLength + (lineFeed ? 1 : 0));

  // The bytes are reserved before they change: a handler that copied them
  // meanwhile sees the reservation and leaves the line alone.
  const std::uint64_t start = m_reserved.load(std::memory_order_relaxed);
  m_reserved.store(start + sizeof(Header) + header.length, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);

  std::uint64_t at = start;
  auto append = [&](const void* data, std::size_t size) {
    put(at, data, size);
    at += size;
  };
  append(&header, sizeof(Header));
  append(time.data(), time.size());
  append(prefix, prefixLength);
  append(message.data(), messageLength);
  if (lineFeed)
    append("\n", 1);

  m_starts[header.sequence % kLines].store(start, std::memory_order_release);
  m_recorded.store(header.sequence, std::memory_order_release);
  return header.sequence;
}

bool LogTail::claim(std::uint64_t last)
{
  std::uint64_t current = m_claimed.load(std::memory_order_acquire);
  do
  {
    if (current == kTakenByCrash)
      return false;
  } while (!m_claimed.compare_exchange_weak(current, std::max(current, last), std::memory_order_acq_rel));
  return true;
}

void LogTail::written(std::uint64_t last)
{
  m_written.store(last, std::memory_order_release);
}

void LogTail::setDescriptor(int descriptor)
{
  m_descriptor.store(descriptor, std::memory_order_release);
}

std::size_t LogTail::copyLine(std::uint64_t sequence, char* buffer) const noexcept
{
  const std::uint64_t start = m_starts[sequence % kLines].load(std::memory_order_acquire);
  Header header;
  get(start, &header, sizeof(Header));
  const bool plausible = header.sequence == sequence && header.length <= kLineBytes;
  if (plausible)
    get(start + sizeof(Header), buffer, header.length);
  std::atomic_thread_fence(std::memory_order_acquire);
  // Bytes reserved a whole ring past the line's start have overwritten it.
  const bool whole = m_reserved.load(std::memory_order_relaxed) <= start + kBytes;
  return plausible && whole ? header.length : 0;
}

void LogTail::waitForTheWriter(std::uint64_t claimed) const noexcept
{
  for (int i = 0; i < kPauses && m_written.load(std::memory_order_acquire) < claimed; ++i)
    Pause();
}

void LogTail::writeOut(bool onWriterThread) noexcept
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
  // are then in the file once, in their place. A writer that crashed, or is
  // stuck past the wait, leaves its batch to be written here.
  if (!onWriterThread && m_descriptor.load() >= 0)
    waitForTheWriter(claimed);

  const int descriptor = m_descriptor.load(std::memory_order_acquire);
  if (descriptor >= 0)
    writeLines(descriptor);
  m_crash.store(2);
}

void LogTail::writeLines(int descriptor) const noexcept
{
  const std::uint64_t from = m_written.load(std::memory_order_acquire) + 1;
  const std::uint64_t to = m_recorded.load(std::memory_order_acquire);
  if (from > to)
    return;
  char line[kLineBytes];
  // The ring lets its oldest lines go first: the lines it lost come before
  // the first one it still holds.
  std::uint64_t first = std::max(from, to + 1 > kLines ? to + 1 - kLines : std::uint64_t(1));
  std::size_t length = 0;
  while (first <= to && (length = copyLine(first, line)) == 0)
    ++first;
  if (first > from)
    WriteLostCount(descriptor, first - from);
  if (first > to)
    return;
  WriteAll(descriptor, line, length);
  for (std::uint64_t sequence = first + 1; sequence <= to; ++sequence)
    if ((length = copyLine(sequence, line)) > 0)
      WriteAll(descriptor, line, length);
}
