#pragma once
// How far apart two texts are: the Levenshtein edit distance and a similarity
// between 0 and 1 derived from it. The refresh uses the similarity to refuse
// a recorded show's match whose name does not look like the show's title.
//
// Byte-wise: a UTF-8 character of several bytes counts as several. No state;
// any thread.

#include <cstddef>
#include <string>

class StringMetrics
{
public:
  // Single-byte insertions, deletions and substitutions at unit cost, case
  // counts. Time is the product of the lengths; memory two rows of s2's length.
  static std::size_t LevenshteinDistance(const std::string& s1, const std::string& s2);
  // (longer length - distance) / longer length of the ASCII-lower-cased
  // texts; 1.0 for two empty texts.
  static double NormalizedLevenshteinSimilarity(const std::string& s1, const std::string& s2);
};
