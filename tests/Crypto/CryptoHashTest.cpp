/*
 * Checks the digest class against known digests, fed as one string, in pieces and from files. File
 * digests are compared with the in-memory digest of the same bytes, which the known digests have
 * already tied down. Failure cases check both the returned value and the queued log lines, so the
 * number of lines matters as much as their text.
 */
#include <gtest/gtest.h>

#include <string>

#include <boost/filesystem.hpp>

#include "Crypto/CryptoHash.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;
using zarn_test::QueuedLogLines;
using zarn_test::TempDir;

namespace
{
// For each algorithm, the hex digests of the empty input and of "abc".
const struct
{
  HashAlgorithm algorithm;
  const char* empty;
  const char* abc;
} kVectors[] = {
    {ALG_MD5, "d41d8cd98f00b204e9800998ecf8427e", "900150983cd24fb0d6963f7d28e17f72"},
    {ALG_SHA1, "da39a3ee5e6b4b0d3255bfef95601890afd80709", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {ALG_SHA224, "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f",
     "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {ALG_SHA256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {ALG_SHA384,
     "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {ALG_SHA512,
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd4"
     "7417a81a538327af927da3e",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423"
     "643ce80e2a9ac94fa54ca49f"},
};

// Bytes that differ from block to block, so a lost or repeated block shows.
std::string Pattern(std::size_t size)
{
  std::string data(size, '\0');
  // The fixed seed makes each run produce the same bytes. The top byte of the state is taken
  // because the low bits of such a generator repeat after a short period; the unsigned overflow
  // simply wraps.
  uint32_t state = 12345;
  for (char& c : data)
  {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return data;
}
} // namespace

TEST(CryptoHashTest, PublishedVectors)
{
  for (const auto& v : kVectors)
  {
    EXPECT_EQ(v.empty, CryptoHash::GetText(v.algorithm, "")) << v.algorithm;
    EXPECT_EQ(v.abc, CryptoHash::GetText(v.algorithm, "abc")) << v.algorithm;
    // get() returns raw bytes and getText() two hex digits per byte, so the 40 digits of SHA-1
    // stand for 20 bytes.
    EXPECT_EQ(std::string(v.abc).size() / 2, CryptoHash(v.algorithm, "abc").get().size()) << v.algorithm;
  }
  // These 56 bytes do not fit in one 64-byte block together with the 9 bytes of padding and length
  // that SHA-1 needs at least, so a second block is processed.
  EXPECT_EQ("84983e441c3bd26ebaae4aa1f95129e5e54670f1",
            CryptoHash::GetText(ALG_SHA1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"));
}

TEST(CryptoHashTest, PiecesDigestLikeTheWhole)
{
  for (const auto& v : kVectors)
  {
    CryptoHash pieces(v.algorithm);
    pieces.update("a", 1);
    pieces.update(std::string("bc"));
    // A length of zero must leave the digest alone, whatever the pointer refers to.
    pieces.update("ignored", 0);
    EXPECT_EQ(v.abc, pieces.getText()) << v.algorithm;
  }
}

TEST(CryptoHashTest, EmbeddedNulIsDigested)
{
  // The explicit length is needed, as building the string from the bare literal would stop at the
  // NUL and leave just "ab".
  const std::string withNul("ab\0c", 4);
  EXPECT_NE(CryptoHash::GetText(ALG_SHA1, "ab"), CryptoHash::GetText(ALG_SHA1, withNul));
  CryptoHash raw(ALG_SHA1);
  raw.update(withNul.data(), 4);
  EXPECT_EQ(raw.getText(), CryptoHash::GetText(ALG_SHA1, withNul));
}

TEST(CryptoHashTest, UnknownAlgorithmGivesSixteenZeroBytes)
{
  // The value 42 is not a listed algorithm. The object can still be built and fed, and gives 16
  // zero bytes instead of throwing.
  CryptoHash hash(static_cast<HashAlgorithm>(42), "abc");
  EXPECT_EQ(std::string(16, '\0'), hash.get());
}

TEST(CryptoHashTest, FilesAcrossReadBoundaries)
{
  TempDir dir;
  // Sizes lie one below, on and one above 4096 and 262144, where a faulty read loop would drop or
  // repeat a block. 786437 is three times 262144 plus 5, so a short tail follows several full
  // blocks.
  for (std::size_t size : {0ul, 1ul, 4095ul, 4096ul, 4097ul, 262143ul, 262144ul, 262145ul, 786437ul})
  {
    const std::string content = Pattern(size);
    const std::string path = dir.write("f" + std::to_string(size), content);
    for (HashAlgorithm algorithm : {ALG_SHA1, ALG_MD5, ALG_SHA512})
      EXPECT_EQ(CryptoHash::GetText(algorithm, content), CryptoHash(algorithm).hashFile(path))
          << size << " " << algorithm;
  }
  EXPECT_TRUE(QueuedLogLines().empty());
}

TEST(CryptoHashTest, HashFileIgnoresEarlierInputAndServesSeveralFiles)
{
  TempDir dir;
  const std::string abc = dir.write("abc", "abc");
  const std::string empty = dir.write("empty", "");
  // hashFile must discard what was fed before and start afresh on each call; otherwise the digests
  // below would depend on the order of the files.
  CryptoHash hash(ALG_SHA1, "something fed before");
  EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", hash.hashFile(abc));
  EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", hash.hashFile(empty));
  EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", hash.hashFile(abc));
}

TEST(CryptoHashTest, UnreadableFiles)
{
  TempDir dir;
  const std::string missing = dir.file("missing");
  const std::string dangling = dir.file("dangling");
  boost::filesystem::create_symlink(dir.file("nowhere"), dangling);
  // A path below a regular file cannot be opened, which is a different failure from a missing name
  // or a link without a target.
  const std::string underFile = dir.write("file", "x") + "/child";

  CryptoHash hash(ALG_SHA1);
  for (const std::string& path : {missing, dangling, underFile})
  {
    EXPECT_EQ("", hash.hashFile(path)) << path;
    EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "CrytpoHash: Failed to open file for checking Sha1Sum: " + path)) << path;
  }
  // One line for each failed open. The count is taken here so that the folder case below can show
  // that it adds none.
  EXPECT_EQ(3u, QueuedLogLines().size());

  // A folder opens but cannot be read: no digest, and no line of its own.
  EXPECT_EQ("", hash.hashFile(dir.path()));
  EXPECT_EQ(3u, QueuedLogLines().size());
}

TEST(CryptoHashTest, MovedObjectKeepsItsDigest)
{
  // Only if the state after "a" travels with the move does adding "bc" give the digest of "abc".
  CryptoHash first(ALG_SHA256, "a");
  CryptoHash second(std::move(first));
  second.update(std::string("bc"));
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", second.getText());
}
