/*
 * Checks how a byte ring stores, grows, refuses and gives back data, mostly on buffers of a few
 * bytes whose positions can be worked out by hand. The helpers turn strings into byte calls and a
 * refused read into a marker text, so contents and refusals are compared in the same way. Tests
 * that need a known layout start from MakeWrapped and then read, peek, search, undo or back up.
 * The last test shares one buffer between a writing and a reading thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "RingBuffer.h"
#include "tests/support/BoundedWait.h"

namespace
{
// Exposes the piece sizes that the wrapping logic depends on.
class ProbedRingBuffer : public RingBuffer
{
public:
  using RingBuffer::linearDataSize;
  using RingBuffer::linearFreeSize;
  using RingBuffer::RingBuffer;
};

const uint8_t* Bytes(const std::string& text)
{
  return reinterpret_cast<const uint8_t*>(text.data());
}

// Uses only the capacity the buffer has now: text that does not fit is refused, even where no
// maximum is set.
bool Write(RingBuffer& buffer, const std::string& text)
{
  return buffer.write(Bytes(text), static_cast<uint32_t>(text.size()));
}

// Unlike Write, lets the buffer grow to take the text, up to its maximum.
bool WriteAll(RingBuffer& buffer, const std::string& text)
{
  return buffer.writeAll(Bytes(text), static_cast<uint32_t>(text.size()));
}

// Reads len bytes, or returns "<refused>" when the buffer refuses.
std::string Read(RingBuffer& buffer, uint32_t len)
{
  // With len 0, &out[0] is the string's terminating zero, so the buffer still gets a valid
  // pointer.
  std::string out(len, '\0');
  if (!buffer.read(reinterpret_cast<uint8_t*>(&out[0]), len))
    return "<refused>";
  return out;
}

std::string ReadAll(RingBuffer& buffer)
{
  return Read(buffer, buffer.dataSize());
}

std::string Peek(const RingBuffer& buffer, uint32_t len)
{
  std::string out(len, '\0');
  if (!buffer.peek(reinterpret_cast<uint8_t*>(&out[0]), len))
    return "<refused>";
  return out;
}

// A buffer of 8 bytes whose unread "wxyz" runs from position 6 over the end.
void MakeWrapped(RingBuffer& buffer)
{
  // These positions hold for a buffer that starts at 0: six bytes written and read leave both
  // positions at 6, so 'w' and 'x' land on 6 and 7, 'y' and 'z' on 0 and 1. A fatal assertion here
  // leaves only this helper, not the test that called it.
  ASSERT_TRUE(Write(buffer, "abcdef"));
  ASSERT_EQ("abcdef", Read(buffer, 6));
  ASSERT_TRUE(Write(buffer, "wxyz"));
}
} // namespace

TEST(RingBufferTest, WritingTheFreeSpaceFillsTheBuffer)
{
  ProbedRingBuffer buffer(8, 0);
  EXPECT_TRUE(buffer.okay());
  EXPECT_TRUE(Write(buffer, "12345678"));
  EXPECT_EQ(0u, buffer.freeSize());
  // Eight bytes bring the write position round to the read position, just as in an empty buffer;
  // the sizes must still tell full from empty.
  EXPECT_EQ(0u, buffer.linearFreeSize());
  EXPECT_EQ(8u, buffer.linearDataSize());
  EXPECT_FALSE(Write(buffer, "9"));
  EXPECT_EQ("12345678", ReadAll(buffer));
  EXPECT_EQ(0u, buffer.linearDataSize());
}

TEST(RingBufferTest, WriteAllGrowsWithinTheMaximum)
{
  // Growth goes to one and a half times the bytes needed, rounded down: 2 + 100 = 102 gives 153,
  // and 101 gives 151. The maximum limits the data, not the storage, so a maximum of 8 still
  // allows a capacity of 12. A maximum of 0 sets no limit, and data that already fits leaves the
  // capacity alone.
  const struct
  {
    uint32_t size, maxSize;
    std::string before, added;
    bool accepted;
    uint32_t capacity, dataSize;
  } cases[] = {
      {4, 8, "abc", "defgh", true, 12, 8},
      {4, 8, "abc", "defghi", false, 4, 3},
      {10, 10, "", "0123456789", true, 10, 10},
      {10, 10, "", "0123456789A", false, 10, 0},
      {4, 0, "ab", std::string(100, 'x'), true, 153, 102},
      {100, 0, "", std::string(101, 'x'), true, 151, 101},
      {20, 0, std::string(19, 'a'), "bc", true, 31, 21},
  };
  for (const auto& c : cases)
  {
    ProbedRingBuffer buffer(c.size, c.maxSize);
    ASSERT_TRUE(Write(buffer, c.before));
    EXPECT_EQ(c.accepted, WriteAll(buffer, c.added)) << c.size << "+" << c.added.size();
    EXPECT_EQ(c.capacity, buffer.capacity()) << c.size << "+" << c.added.size();
    EXPECT_EQ(c.dataSize, buffer.dataSize()) << c.size << "+" << c.added.size();
    // A refused writeAll must store nothing, not even the part that would have fitted.
    EXPECT_EQ(c.accepted ? c.before + c.added : c.before, ReadAll(buffer));
  }
}

TEST(RingBufferTest, GrowingKeepsWrappedDataInOrder)
{
  RingBuffer buffer(8, 0);
  MakeWrapped(buffer);
  // 4 + 10 bytes exceed the capacity of 8, so the growth has to join the two pieces, "wx" at the
  // end and "yz" at the start, in reading order.
  EXPECT_TRUE(WriteAll(buffer, "0123456789"));
  EXPECT_EQ("wxyz0123456789", ReadAll(buffer));
}

TEST(RingBufferTest, CollectsABodyInOnePieceLikeTheHttpClient)
{
  RingBuffer buffer(524288, 16777216);
  std::string body;
  for (int i = 0; i < 40; ++i)
  {
    // The lengths differ by one byte each and add up to 656,140, more than the initial 524,288.
    // The piece with i = 31 is the first that no longer fits and makes the buffer grow with data
    // in it.
    std::string piece(16384 + i, static_cast<char>('a' + i % 26));
    ASSERT_TRUE(WriteAll(buffer, piece)) << i;
    body += piece;
  }
  ASSERT_EQ(body.size(), buffer.dataSize());
  // data() is read as one block here, which works because nothing was read before and so the
  // content does not wrap.
  EXPECT_EQ(body, std::string(reinterpret_cast<const char*>(buffer.data()), buffer.dataSize()));
}

TEST(RingBufferTest, BodyAboveTheMaximumIsRefusedAndTheContentKept)
{
  RingBuffer buffer(16, 64);
  ASSERT_TRUE(WriteAll(buffer, std::string(40, 'a')));
  // 40 + 25 = 65, one byte above the maximum of 64.
  EXPECT_FALSE(WriteAll(buffer, std::string(25, 'b')));
  EXPECT_EQ(std::string(40, 'a'), ReadAll(buffer));
}

TEST(RingBufferTest, LengthsNearTheIntegerLimitAreRefused)
{
  RingBuffer buffer(16, 0);
  ASSERT_TRUE(Write(buffer, "abc"));
  const uint8_t byte = 0;
  // 3 + 0xFFFFFFFF wraps to 2 in 32 bits and would seem to fit. The source is a single byte, so
  // the refusal has to come before any copying.
  EXPECT_FALSE(buffer.writeAll(&byte, 0xFFFFFFFFu));
  EXPECT_FALSE(buffer.resize(-1));
  // Two bytes cannot hold the three unread ones, so shrinking is refused rather than cutting data
  // off.
  EXPECT_FALSE(buffer.resize(2));
  EXPECT_EQ("abc", ReadAll(buffer));
}

TEST(RingBufferTest, RefusedReadAndPeekLeaveTheData)
{
  RingBuffer buffer(8, 0);
  ASSERT_TRUE(Write(buffer, "abc"));
  EXPECT_EQ("<refused>", Read(buffer, 4));
  EXPECT_EQ("<refused>", Peek(buffer, 4));
  EXPECT_EQ("ab", Peek(buffer, 2));
  EXPECT_EQ("", Peek(buffer, 0));
  EXPECT_EQ(3u, buffer.dataSize());
  EXPECT_EQ("abc", ReadAll(buffer));
}

TEST(RingBufferTest, WrappedDataReadPeekAndFind)
{
  ProbedRingBuffer buffer(8, 0);
  MakeWrapped(buffer);
  // Only 'w' and 'x' lie before the end of the storage; the free piece runs from position 2 up to
  // the read position 6.
  EXPECT_EQ(2u, buffer.linearDataSize());
  EXPECT_EQ(4u, buffer.linearFreeSize());
  EXPECT_EQ("wxyz", Peek(buffer, 4));
  // Positions count from the first unread byte, not from the start of the storage: 'y' lies at
  // storage position 0 but is found at 2.
  const struct
  {
    char ch;
    int position;
  } cases[] = {{'w', 0}, {'x', 1}, {'y', 2}, {'z', 3}, {'a', -1}};
  for (const auto& c : cases)
    EXPECT_EQ(c.position, buffer.find(c.ch)) << c.ch;
  EXPECT_EQ("wxyz", ReadAll(buffer));
  // Reading does not erase the storage, so 'w' may still lie there; the search must stop at the
  // unread data.
  EXPECT_EQ(-1, buffer.find('w'));
}

TEST(RingBufferTest, FindOnAnEmptyBufferIsMinusOne)
{
  RingBuffer buffer(8, 0);
  EXPECT_EQ(-1, buffer.find('\0'));
}

TEST(RingBufferTest, SkipAndUndoClampToTheUnreadData)
{
  RingBuffer buffer(8, 0);
  ASSERT_TRUE(Write(buffer, "abcdef"));
  buffer.skip(2);
  EXPECT_EQ("cd", Peek(buffer, 2));
  // undo takes bytes back from the writing end, skip drops them from the reading end: "abcdef"
  // loses "ab" to the skip and 'f' to the undo.
  buffer.undo(1);
  EXPECT_EQ("cde", ReadAll(buffer));

  MakeWrapped(buffer);
  buffer.undo(3);
  EXPECT_EQ("w", Peek(buffer, 1));
  EXPECT_EQ(1u, buffer.dataSize());
  buffer.undo(100);
  EXPECT_EQ(0u, buffer.dataSize());
  EXPECT_EQ(8u, buffer.freeSize());

  ASSERT_TRUE(Write(buffer, "abc"));
  buffer.skip(100);
  EXPECT_EQ(0u, buffer.dataSize());
  EXPECT_EQ(8u, buffer.freeSize());
}

TEST(RingBufferTest, BackupMakesReadBytesReadableAgain)
{
  RingBuffer buffer(8, 0);
  MakeWrapped(buffer);
  EXPECT_EQ("wxy", Read(buffer, 3));
  buffer.backup(2);
  EXPECT_EQ("xyz", ReadAll(buffer));
  // Backing up across the start of the storage.
  buffer.backup(6);
  // After the reads the read position is 2; six steps back lead over 0 to position 4, where 'e'
  // and 'f' of the first write still lie.
  EXPECT_EQ("efwxyz", ReadAll(buffer));
}

// backup used to count written bytes, so it could move the data pointer back
// over storage that was never written (or was overwritten since) and hand out
// those bytes as data.
TEST(RingBufferTest, BackupNeverExposesBytesThatWereNotWritten)
{
  // A backup reaches only bytes that were read and are still in the storage; a larger count is cut
  // down to them. In the overwrite case "123456" covers positions 0 to 5, so of the 5 asked for
  // only "gh" comes back. A resize carries over just the unread bytes, leaving nothing to back up
  // to.
  const struct
  {
    const char* name;
    std::function<void(RingBuffer&)> prepare;
    uint32_t backup;
    std::string expected;
  } cases[] = {
      {"written but barely read",
       [](RingBuffer& b) {
         Write(b, "abcde");
         Read(b, 2);
       },
       4, "abcde"},
      {"nothing read yet", [](RingBuffer& b) { Write(b, "abc"); }, 3, "abc"},
      {"read bytes overwritten by later writes",
       [](RingBuffer& b) {
         Write(b, "abcdefgh");
         Read(b, 8);
         Write(b, "123456");
       },
       5, "gh123456"},
      {"storage replaced by a growth",
       [](RingBuffer& b) {
         Write(b, "abcd");
         Read(b, 2);
         b.resize(32);
       },
       2, "cd"},
      {"emptied by clear",
       [](RingBuffer& b) {
         Write(b, "abcd");
         Read(b, 4);
         b.clear();
       },
       4, ""},
      {"backed up already",
       [](RingBuffer& b) {
         Write(b, "abcd");
         Read(b, 2);
         b.backup(2);
         Read(b, 1);
       },
       3, "abcd"},
      {"a count that is negative as a signed number",
       [](RingBuffer& b) {
         Write(b, "abcd");
         Read(b, 2);
       },
       0x80000000u, "abcd"},
  };
  for (const auto& c : cases)
  {
    RingBuffer buffer(8, 0);
    c.prepare(buffer);
    buffer.backup(c.backup);
    EXPECT_EQ(c.expected.size(), buffer.dataSize()) << c.name;
    EXPECT_EQ(c.expected, ReadAll(buffer)) << c.name;
  }
}

TEST(RingBufferTest, ClearEmptiesTheBuffer)
{
  RingBuffer buffer(8, 0);
  MakeWrapped(buffer);
  buffer.clear();
  EXPECT_EQ(0u, buffer.dataSize());
  EXPECT_EQ(8u, buffer.freeSize());
  ASSERT_TRUE(Write(buffer, "12345678"));
  EXPECT_EQ("12345678", ReadAll(buffer));
}

TEST(RingBufferTest, WriterWaitingForFreeSpaceIsWokenByARead)
{
  RingBuffer buffer(4, 0);
  ASSERT_TRUE(Write(buffer, "abcd"));
  std::atomic<bool> written{false};
  std::thread writer([&] {
    // Bounded: the reader below frees room within a few rounds.
    for (int round = 0; round < 1000 && !written; ++round)
    {
      if (Write(buffer, "ef"))
        written = true;
      else if (buffer.freeSize() < 2)
        buffer.waitForFreeSpace();
    }
  });
  ASSERT_TRUE(zarn_test::WaitUntil([&] {
    // Reads one byte at a time until two are free; after that an empty read
    // keeps waking the writer, which may have tested the space just before a wake-up.
    if (written)
      return true;
    uint8_t byte;
    // Stops at two unread bytes, so "cd" stays in the buffer for the final check while the writer
    // gets its room for "ef".
    buffer.read(&byte, buffer.dataSize() > 2 ? 1 : 0);
    return written.load();
  }));
  // The join comes before the last read, so the main thread then has the buffer to itself.
  zarn_test::RunWithin("writer", [&] { writer.join(); });
  EXPECT_EQ("cdef", ReadAll(buffer));
}
