/*
 * Compares edit distance and the similarity built on it against tables of text pairs. Distance
 * must be symmetric, counts bytes and respects case; similarity ignores case. A pair of long texts
 * then exercises distance at size.
 */
#include <gtest/gtest.h>

#include <string>

#include "StringMetrics.h"

TEST(StringMetricsTest, LevenshteinDistanceTable)
{
  const struct
  {
    const char* a;
    const char* b;
    std::size_t distance;
  } cases[] = {{"flaw", "lawn", 2},  {"", "abc", 3},        {"abc", "", 3},          {"", "", 0},
               {"Abc", "abc", 1},    {"kitten", "sitting", 3}, {"same", "same", 0}, {"a", "b", 1},
               // Byte-wise: the two-byte é against e is one substitution and one insertion.
               {"\xc3\xa9", "e", 2}};
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.distance, StringMetrics::LevenshteinDistance(c.a, c.b)) << c.a << " / " << c.b;
    EXPECT_EQ(c.distance, StringMetrics::LevenshteinDistance(c.b, c.a)) << c.b << " / " << c.a;
  }
}

TEST(StringMetricsTest, NormalizedSimilarityTable)
{
  const struct
  {
    const char* a;
    const char* b;
    // One minus distance over the longer length: the last pair gives 1 - 1/13 = 12/13, and two
    // empty texts count as 1.0.
    double similarity;
  } cases[] = {{"Abc", "abc", 1.0}, {"abcd", "abce", 0.75}, {"", "", 1.0}, {"", "abc", 0.0},
               {"The Office", "the office", 1.0}, {"abc", "xyz", 0.0}, {"Copper Valley", "Copper Vally", 12.0 / 13.0}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(c.similarity, StringMetrics::NormalizedLevenshteinSimilarity(c.a, c.b)) << c.a << " / " << c.b;
}

TEST(StringMetricsTest, LongTextsStayWithinTwoRows)
{
  // A full table would hold about 25 million cells. Only the last byte differs, hence 1.
  const std::string a(5000, 'a');
  const std::string b = std::string(4999, 'a') + "b";
  EXPECT_EQ(1u, StringMetrics::LevenshteinDistance(a, b));
}
