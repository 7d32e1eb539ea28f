/*
 * Checks the order NaturalSort gives two texts, ignoring ASCII case and comparing digit runs by
 * value, and the StringWalker that steps through a text one byte at a time. The Sort helper hands
 * both strings over as length and bytes, for the table and for std::sort. The walker tests call
 * StringWalker directly, reading with peek and peeknumber and moving with progress.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "NaturalSort.h"
#include "StringWalker.h"

namespace
{
int Sort(const std::string& a, const std::string& b)
{
  return NaturalSort(nullptr, static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()), b.data());
}
} // namespace

TEST(NaturalSortTest, Table)
{
  const struct
  {
    const char* a;
    const char* b;
    int result;
  } cases[] = {
    {"file9", "file10", -1},
    {"File10", "file10", 0},
    {"abc", "abcd", -1},
    {"a1", "ab", -1},
    // A digit sorts first although the exclamation mark is a lower byte.
    {"a1", "a!", -1},
    // Equal numbers end the comparison.
    {"a01x", "a1y", 0},
    // The common first digit passes before 09 and 9 are compared.
    {"a109", "a19", 0},
    // A byte from 0x80 up counts as negative: é before a.
    {"\xc3\xa9", "a", -1},
    {"", "", 0},
    {"", "a", -1},
    {"Season 2", "Season 10", -1},
    {"b", "A", 1},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.result, Sort(c.a, c.b)) << c.a << " / " << c.b;
    // Swapping the arguments must flip the sign; a tie stays 0.
    EXPECT_EQ(-c.result, Sort(c.b, c.a)) << c.b << " / " << c.a;
  }
}

TEST(NaturalSortTest, TextsNeedNoTerminatingNul)
{
  const char a[] = {'x', '2', 'Z'};
  const char b[] = {'x', '1', '0', 'Z'};
  // The lengths leave out both Z bytes, so x2 is compared with x10, and 2 is below 10.
  EXPECT_EQ(-1, NaturalSort(nullptr, 2, a, 3, b));
}

TEST(NaturalSortTest, OrdersAListOfEpisodeFiles)
{
  std::vector<std::string> names{"Episode 10.mkv", "episode 2.mkv", "Episode 1.mkv", "Episode 21.mkv"};
  // std::sort needs a strict order, so a tie must give false.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return Sort(a, b) < 0; });
  EXPECT_EQ((std::vector<std::string>{"Episode 1.mkv", "episode 2.mkv", "Episode 10.mkv", "Episode 21.mkv"}), names);
}

TEST(StringWalkerTest, WalksLowerCasedBytesAndStopsAtTheEnd)
{
  StringWalker walker("A12b", 4);
  EXPECT_EQ('a', walker.peek());
  EXPECT_FALSE(walker.isNumberAtPosition());
  // Off a digit, peeknumber gives the largest long.
  EXPECT_EQ(std::numeric_limits<long>::max(), walker.peeknumber());
  walker.progress();
  EXPECT_TRUE(walker.isNumberAtPosition());
  EXPECT_EQ(12, walker.peeknumber());
  // peeknumber read both digits without moving. progress passes one byte, so b is two steps away.
  EXPECT_EQ(3, walker.remaining());
  walker.progress();
  walker.progress();
  EXPECT_EQ('b', walker.peek());
  walker.progress();
  EXPECT_TRUE(walker.done());
  walker.progress();
  EXPECT_TRUE(walker.done());
  EXPECT_EQ(0, walker.remaining());
}

TEST(StringWalkerTest, ARunBeyondLongIsClampedToTheLargestValue)
{
  const std::string digits(40, '9');
  StringWalker walker(digits.data(), static_cast<int>(digits.size()));
  EXPECT_EQ(std::numeric_limits<long>::max(), walker.peeknumber());
}
