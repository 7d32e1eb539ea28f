/*
 * Fills the edit-distance table row by row, keeping two rows, and scales the result by the longer
 * length to get a similarity.
 */
#include "StringMetrics.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include <boost/algorithm/string/case_conv.hpp>

std::size_t StringMetrics::LevenshteinDistance(const std::string& s1, const std::string& s2)
{
  const std::size_t len2 = s2.size();
  std::vector<std::size_t> previous(len2 + 1);
  std::vector<std::size_t> current(len2 + 1);
  // The row for an empty s1: reaching the first j bytes of s2 takes j insertions.
  std::iota(previous.begin(), previous.end(), std::size_t(0));

  for (std::size_t i = 0; i < s1.size(); ++i)
  {
    current[0] = i + 1;
    for (std::size_t j = 0; j < len2; ++j)
    {
      const std::size_t substitution = previous[j] + (s1[i] == s2[j] ? 0 : 1);
      current[j + 1] = std::min({previous[j + 1] + 1, current[j] + 1, substitution});
    }
    // The finished row moves to previous, which is why the result is read from there, even when s1
    // is empty.
    previous.swap(current);
  }
  return previous[len2];
}

double StringMetrics::NormalizedLevenshteinSimilarity(const std::string& s1, const std::string& s2)
{
  // The global locale, which the program leaves classic: ASCII letters only.
  const std::string lower1 = boost::algorithm::to_lower_copy(s1);
  const std::string lower2 = boost::algorithm::to_lower_copy(s2);
  const std::size_t maxLength = std::max(lower1.size(), lower2.size());
  if (maxLength == 0)
    return 1.0;
  // The distance never exceeds maxLength, so the unsigned subtraction cannot wrap. "Kitten" and
  // "sitting" differ by 3: (7 - 3) / 7 = 0.571.
  const std::size_t distance = LevenshteinDistance(lower1, lower2);
  return static_cast<double>(maxLength - distance) / static_cast<double>(maxLength);
}
