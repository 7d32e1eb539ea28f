#pragma once
// A circular byte buffer that can grow, for a producer and a consumer on two
// threads (the HTTP client collects response bodies in one).
//
// Every operation runs under one recursive mutex. A writer that finds too
// little room may wait in waitForFreeSpace until a read, a clear or the
// destructor wakes it; it must test freeSize() again, as the wait returns on
// any wake-up.

#include <condition_variable>
#include <cstdint>
#include <mutex>

class RingBuffer
{
public:
  // maxSize bounds the data held when the buffer has to grow; 0 means no limit.
  RingBuffer(uint32_t size, uint32_t maxSize);
  ~RingBuffer();
  RingBuffer(const RingBuffer&) = delete;
  RingBuffer& operator=(const RingBuffer&) = delete;

  // All or nothing: false when len exceeds the free space.
  bool write(const uint8_t* pData, uint32_t len);
  // Grows the storage when needed; false when the data would then exceed the
  // maximum or the storage cannot be had (the content is kept either way).
  bool writeAll(const uint8_t* pData, uint32_t len);
  // All or nothing: false when len exceeds the unread data.
  bool read(uint8_t* pData, uint32_t len);
  // Copies without consuming; false when len exceeds the unread data.
  bool peek(uint8_t* buffer, uint32_t len) const;
  // Drops up to len unread bytes from the front (they count as read).
  void skip(uint32_t len);
  // Takes back up to len of the last written, still unread bytes.
  void undo(uint32_t len);
  // Makes up to len of the last read bytes readable again, as far as they are
  // still in the storage: never bytes that were not written, nor read bytes
  // that later writes or a growth of the storage replaced.
  void backup(uint32_t len);
  // Distance of the first unread byte equal to ch from the front, or -1.
  int find(char ch) const;
  void clear();
  // New capacity holding the unread data at its start; false when newSize is
  // below the unread data or the storage cannot be had.
  bool resize(int newSize);
  void waitForFreeSpace();

  // The first unread byte; the data run in one piece only while they do not
  // wrap (always so when the buffer is only written, as the HTTP client does).
  const uint8_t* data() const;
  uint32_t dataSize() const;
  uint32_t freeSize() const;
  // Bytes of storage held, written or not.
  uint32_t capacity() const;
  bool okay() const { return m_okay; }

protected:
  void addBytes(uint32_t numBytes);
  void removeBytes(uint32_t numBytes);
  uint32_t linearDataSize() const;
  uint32_t linearFreeSize() const;
  uint8_t* free() const { return m_freePointer; }
  uint32_t size() const { return m_size; }

private:
  uint8_t* advance(uint8_t* pointer, uint32_t count) const;
  uint8_t* retreat(uint8_t* pointer, uint32_t count) const;
  bool resizeTo(uint32_t newSize);
  void readUnlocked(uint8_t* pData, uint32_t len);

  uint8_t* m_buffer = nullptr;
  uint8_t* m_dataPointer = nullptr;
  uint8_t* m_freePointer = nullptr;
  uint32_t m_size = 0;
  uint32_t m_maxSize = 0;
  uint32_t m_freeSize = 0;
  uint32_t m_dataSize = 0;
  uint32_t m_totalData = 0;
  uint32_t m_totalRead = 0;
  // Read bytes still intact just before m_dataPointer: the most backup may restore.
  uint32_t m_readBytesKept = 0;
  bool m_okay = false;
  mutable std::recursive_mutex m_mutex;
  std::condition_variable_any m_condition;
};
