/*
 * Lowercases a folder name once, then tests it against word lists as a whole name, beginning,
 * inner piece or ending; one list counts only for video.
 */
#include "Library/Scanner/LitterFolders.h"

#include <algorithm>
#include <iterator>

#include "ScannerVocabulary.h"
#include "UnicodeUtils.h"

namespace
{
// N is deduced from the array itself, so a plain pointer won't compile here.
template <typename Test, std::size_t N>
bool Any(const char* const (&words)[N], Test test)
{
  return std::any_of(std::begin(words), std::end(words), test);
}
} // namespace

bool LitterFolders::IsLitter(const std::string& name, bool video)
{
  namespace V = ScannerVocabulary;
  // Only the name is lowercased: a list word with a capital would never match.
  const std::string lower = toLower(name);
  const auto is = [&lower](const char* word) { return lower == word; };
  // rfind(word, 0) tries position 0 only, making it a prefix test. An empty prefix or infix would
  // match every folder.
  return Any(V::kLitterFolderNames, is) ||
         Any(V::kLitterFolderPrefixes, [&lower](const char* word) { return lower.rfind(word, 0) == 0; }) ||
         Any(V::kLitterFolderInfixes, [&lower](const char* word) { return lower.find(word) != std::string::npos; }) ||
         Any(V::kLitterFolderSuffixes, [&lower](const char* word) { return EndsWith(lower, word); }) ||
         (video && Any(V::kVideoLitterFolderNames, is));
}
