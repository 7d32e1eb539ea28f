#include "RingBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
// Storage left as the allocator hands it out, or null when it cannot be had
// (never throws). Nothing reads a byte the counters do not mark as written, so
// filling it first would only cost a page fault and a clear of every page of a
// buffer that a short body barely touches.
uint8_t* ObtainStorage(uint32_t size)
{
  return static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(size, 1)));
}
} // namespace

RingBuffer::RingBuffer(uint32_t size, uint32_t maxSize) : m_maxSize(maxSize)
{
  m_buffer = ObtainStorage(size);
  m_okay = m_buffer != nullptr;
  // Without storage the buffer holds nothing: writes are refused until a
  // growth obtains some.
  m_size = m_okay ? size : 0;
  m_freeSize = m_size;
  m_dataPointer = m_buffer;
  m_freePointer = m_buffer;
}

RingBuffer::~RingBuffer()
{
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::free(m_buffer);
  m_buffer = nullptr;
  m_condition.notify_all();
}

uint8_t* RingBuffer::advance(uint8_t* pointer, uint32_t count) const
{
  if (m_size == 0)
    return pointer;
  const uint64_t offset = static_cast<uint64_t>(pointer - m_buffer) + count % m_size;
  return m_buffer + offset % m_size;
}

uint8_t* RingBuffer::retreat(uint8_t* pointer, uint32_t count) const
{
  if (m_size == 0)
    return pointer;
  const uint64_t offset = static_cast<uint64_t>(pointer - m_buffer) + m_size - count % m_size;
  return m_buffer + offset % m_size;
}

void RingBuffer::addBytes(uint32_t numBytes)
{
  m_freePointer = advance(m_freePointer, numBytes);
  m_freeSize -= numBytes;
  m_dataSize += numBytes;
  // New data fill the free space from its front; read bytes kept for backup
  // lie at its back and survive only while the free space still covers them.
  m_readBytesKept = std::min(m_readBytesKept, m_freeSize);
}

void RingBuffer::removeBytes(uint32_t numBytes)
{
  m_dataPointer = advance(m_dataPointer, numBytes);
  m_freeSize += numBytes;
  m_dataSize -= numBytes;
  m_totalRead += numBytes;
  m_readBytesKept += numBytes;
}

uint32_t RingBuffer::linearDataSize() const
{
  if (m_dataSize == 0)
    return 0;
  if (m_freePointer > m_dataPointer)
    return static_cast<uint32_t>(m_freePointer - m_dataPointer);
  return static_cast<uint32_t>(m_buffer + m_size - m_dataPointer);
}

uint32_t RingBuffer::linearFreeSize() const
{
  if (m_freeSize == 0)
    return 0;
  if (m_dataPointer > m_freePointer)
    return static_cast<uint32_t>(m_dataPointer - m_freePointer);
  return static_cast<uint32_t>(m_buffer + m_size - m_freePointer);
}

bool RingBuffer::write(const uint8_t* pData, uint32_t len)
{
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (len > m_freeSize)
    return false;
  while (len > 0)
  {
    const uint32_t piece = std::min(len, linearFreeSize());
    std::memcpy(m_freePointer, pData, piece);
    addBytes(piece);
    m_totalData += piece;
    pData += piece;
    len -= piece;
  }
  return true;
}

bool RingBuffer::writeAll(const uint8_t* pData, uint32_t len)
{
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_freeSize >= len)
    return write(pData, len);

  // 64-bit sums: a length near the 32-bit limit must fail, not wrap to a small size.
  const uint64_t needed = static_cast<uint64_t>(len) + m_dataSize;
  if (m_maxSize != 0 && needed > m_maxSize)
    return false;
  constexpr uint64_t kLargest = std::numeric_limits<int>::max();
  if (needed > kLargest)
    return false;
  const uint64_t grown = std::max(needed * 3 / 2, static_cast<uint64_t>(m_size) * 3 / 2);
  if (!resizeTo(static_cast<uint32_t>(std::min(grown, kLargest))))
    return false;
  return write(pData, len);
}

void RingBuffer::readUnlocked(uint8_t* pData, uint32_t len)
{
  while (len > 0)
  {
    const uint32_t piece = std::min(len, linearDataSize());
    std::memcpy(pData, m_dataPointer, piece);
    removeBytes(piece);
    pData += piece;
    len -= piece;
  }
}

bool RingBuffer::read(uint8_t* pData, uint32_t len)
{
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (len > m_dataSize)
    return false;
  readUnlocked(pData, len);
  if (m_freeSize > 0)
    m_condition.notify_all();
  return true;
}

bool RingBuffer::peek(uint8_t* buffer, uint32_t len) const
{
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (len > m_dataSize)
    return false;
  if (len == 0)
    return true;
  const uint32_t first = std::min(len, linearDataSize());
  std::memcpy(buffer, m_dataPointer, first);
  std::memcpy(buffer + first, m_buffer, len - first);
  return true;
}

void RingBuffer::skip(uint32_t len)
{
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  uint32_t remaining = std::min(len, m_dataSize);
  while (remaining > 0)
  {
    const uint32_t piece = std::min(remaining, linearDataSize());
    removeBytes(piece);
    remaining -= piece;
  }
}

void RingBuffer::undo(uint32_t len)
{
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const uint32_t count = std::min(len, m_dataSize);
  m_freePointer = retreat(m_freePointer, count);
  m_dataSize -= count;
  m_freeSize += count;
}

void RingBuffer::backup(uint32_t len)
{
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Only read bytes still in the storage come back: counting written bytes
  // instead would step the data pointer into storage never written (or
  // overwritten since), and hand it out as data.
  const uint32_t count = std::min(len, m_readBytesKept);
  m_dataPointer = retreat(m_dataPointer, count);
  m_dataSize += count;
  m_freeSize -= count;
  m_readBytesKept -= count;
  m_totalData -= std::min(count, m_totalData);
  m_totalRead -= std::min(count, m_totalRead);
}

int RingBuffer::find(char ch) const
{
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_dataSize == 0)
    return -1;
  const uint32_t first = linearDataSize();
  if (const void* hit = std::memchr(m_dataPointer, ch, first))
    return static_cast<int>(static_cast<const uint8_t*>(hit) - m_dataPointer);
  if (const void* hit = std::memchr(m_buffer, ch, m_dataSize - first))
    return static_cast<int>(first + (static_cast<const uint8_t*>(hit) - m_buffer));
  return -1;
}

void RingBuffer::clear()
{
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_dataPointer = m_buffer;
  m_freePointer = m_buffer;
  m_freeSize = m_size;
  m_dataSize = 0;
  m_totalData = 0;
  m_totalRead = 0;
  m_readBytesKept = 0;
  m_condition.notify_all();
}

bool RingBuffer::resize(int newSize)
{
  if (newSize < 0)
    return false;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return resizeTo(static_cast<uint32_t>(newSize));
}

bool RingBuffer::resizeTo(uint32_t newSize)
{
  if (newSize < m_dataSize)
    return false;
  uint8_t* storage = ObtainStorage(newSize);
  if (!storage)
    return false;

  const uint32_t dataSize = m_dataSize;
  readUnlocked(storage, dataSize);
  // Moving the data is not reading them, and the bytes read before stay
  // behind in the old storage.
  m_totalRead -= dataSize;
  m_readBytesKept = 0;

  std::free(m_buffer);
  m_buffer = storage;
  m_size = newSize;
  m_dataPointer = m_buffer;
  m_dataSize = dataSize;
  m_freeSize = newSize - dataSize;
  m_freePointer = advance(m_buffer, dataSize);
  m_condition.notify_all();
  return true;
}

void RingBuffer::waitForFreeSpace()
{
  std::unique_lock<std::recursive_mutex> lock(m_mutex);
  m_condition.wait(lock);
}

const uint8_t* RingBuffer::data() const
{
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_dataPointer;
}

uint32_t RingBuffer::dataSize() const
{
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_dataSize;
}

uint32_t RingBuffer::freeSize() const
{
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_freeSize;
}

uint32_t RingBuffer::capacity() const
{
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_size;
}
