// File hashes checked against an independent computation (Python's hashlib)
// over files around the block size.
#include "Library/Analysis/BogoHash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Library/Media/MediaPart.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;
using zarn_test::HasLogLineContaining;

namespace
{
// What the hashes must be, from the file's bytes alone.
const char* const kReferenceScript = R"PY(
import hashlib, struct, sys
BLOCK = 65536
for path in sys.argv[1:]:
    data = open(path, 'rb').read()
    size = len(data)
    first = data[:BLOCK]
    material = str(size) + hashlib.sha1(first).hexdigest()
    if size < BLOCK:
        print(material, '-')
        continue
    last = data[size - BLOCK:]
    material += hashlib.sha1(last).hexdigest()
    total = size
    for block in (first, last):
        for i in range(0, len(block) // 8 * 8, 8):
            total += struct.unpack_from('<Q', block, i)[0]
    print(hashlib.sha1(material.encode()).hexdigest(), '%016x' % (total & 0xffffffffffffffff))
)PY";

struct Expected
{
  std::string content;
  std::string openSubtitles;
};

class BogoHashTest : public ::testing::Test
{
protected:
  std::string makeFile(const std::string& name, size_t size, bool zeros = false)
  {
    std::string bytes(size, '\0');
    if (!zeros)
    {
      std::mt19937 random(static_cast<unsigned>(size) * 7919u + 1);
      for (char& c : bytes)
        c = static_cast<char>(random() & 0xff);
    }
    return dir.write(name, bytes);
  }

  // Runs the reference script once over every file.
  std::vector<Expected> reference(const std::vector<std::string>& files)
  {
    std::string script = dir.write("reference.py", kReferenceScript);
    std::string command = "python3 '" + script + "'";
    for (const std::string& f : files)
      command += " '" + f + "'";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(nullptr, pipe);
    std::string output;
    char buffer[256];
    while (pipe && fgets(buffer, sizeof(buffer), pipe))
      output += buffer;
    EXPECT_EQ(0, pipe ? pclose(pipe) : -1) << output;

    std::vector<Expected> results;
    std::istringstream lines(output);
    Expected e;
    while (lines >> e.content >> e.openSubtitles)
    {
      if (e.openSubtitles == "-")
        e.openSubtitles.clear();
      results.push_back(e);
    }
    EXPECT_EQ(files.size(), results.size()) << output;
    return results;
  }

  zarn_test::TempDir dir;
};

bool IsFortyHexDigits(const std::string& text)
{
  return std::regex_match(text, std::regex("[0-9a-f]{40}"));
}
} // namespace

TEST_F(BogoHashTest, HashesMatchAnIndependentComputation)
{
  const size_t sizes[] = {0, 1, 7, 65535, 65536, 65537, 65540, 131071, 131072, 200003, 1 << 20};
  std::vector<std::string> files;
  for (size_t size : sizes)
    files.push_back(makeFile("file-" + std::to_string(size), size));
  std::vector<Expected> expected = reference(files);
  ASSERT_EQ(files.size(), expected.size());

  for (size_t i = 0; i < files.size(); ++i)
  {
    SCOPED_TRACE("size " + std::to_string(sizes[i]));
    std::string content = "unchanged", openSubtitles = "unchanged";
    BogoHash::ComputeHashes(files[i], content, openSubtitles);
    EXPECT_EQ(expected[i].content, content);
    EXPECT_EQ(expected[i].openSubtitles, openSubtitles);
    if (sizes[i] >= 65536)
      EXPECT_TRUE(IsFortyHexDigits(content)) << content;
    else
      EXPECT_EQ(std::to_string(sizes[i]).size() + 40, content.size()) << content;
    EXPECT_EQ(sizes[i] < 65536 ? 0u : 16u, openSubtitles.size());
  }
}

TEST_F(BogoHashTest, OpenSubtitlesHashKeepsItsLeadingZeros)
{
  // Zero bytes add nothing: the sum is the size alone.
  std::string file = makeFile("zeros", 65536, true);
  std::string content, openSubtitles;
  BogoHash::ComputeHashes(file, content, openSubtitles);
  EXPECT_EQ("0000000000010000", openSubtitles);
}

// A file under one block keeps its size in front of the digest of its one
// block, not hashed again: that is the form media bundles and the server's
// matching know. Nor does it log a failed seek on the way.
TEST_F(BogoHashTest, TinyFilesKeepTheSizeAndTheDigestOfTheirOneBlock)
{
  const std::pair<size_t, const char*> cases[] = {
    {0, "0da39a3ee5e6b4b0d3255bfef95601890afd80709"}, // "0" and the SHA-1 of nothing
    {65535, nullptr},
  };
  for (const auto& c : cases)
  {
    std::string file = makeFile("tiny-" + std::to_string(c.first), c.first);
    std::string content, openSubtitles = "unchanged";
    BogoHash::ComputeHashes(file, content, openSubtitles);
    SCOPED_TRACE("size " + std::to_string(c.first));
    if (c.second)
    {
      EXPECT_EQ(c.second, content);
    }
    const std::string size = std::to_string(c.first);
    EXPECT_EQ(size, content.substr(0, size.size()));
    EXPECT_TRUE(IsFortyHexDigits(content.substr(size.size()))) << content;
    EXPECT_EQ("", openSubtitles);
  }
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Computing hash for a tiny file, only using first block."));
  EXPECT_FALSE(HasLogLineContaining(LOG_LEVEL_ERROR, "seeking"));
}

TEST_F(BogoHashTest, AMissingFileHasNoHashes)
{
  std::string content = "old", openSubtitles = "old";
  BogoHash::ComputeHashes(dir.file("missing.mkv"), content, openSubtitles);
  EXPECT_EQ("", content);
  EXPECT_EQ("", openSubtitles);
}

TEST_F(BogoHashTest, AnUnreadableFileThrowsAndLeavesTheResults)
{
  // A folder exists but is no file to hash (the tests may run as root, which
  // reads files whatever their mode).
  std::string folder = dir.write("folder/inside", "x");
  folder = dir.file("folder");
  std::string content = "old", openSubtitles = "old";
  EXPECT_THROW(BogoHash::ComputeHashes(folder, content, openSubtitles), std::exception);
  EXPECT_EQ("old", content);
  EXPECT_EQ("old", openSubtitles);

  // The part's hashing logs it and carries on.
  MediaPart::ComputeHashes(folder, content, openSubtitles);
  EXPECT_EQ("old", content);
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "Exception computing file hashes: "));
}

TEST_F(BogoHashTest, HashBlockSumsWholeWordsOnly)
{
  uint64_t block[2] = {0x0102030405060708ull, 0xffffffffffffffffull};
  std::string sha;
  uint64_t sum = 1;
  BogoHash::HashBlock(block, 15, sha, sum); // the second word is incomplete
  EXPECT_EQ(1 + 0x0102030405060708ull, sum);
  EXPECT_TRUE(IsFortyHexDigits(sha));
}
