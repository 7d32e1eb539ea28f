#include "Library/Scanner/LeftOutTeller.h"

#include <iterator>

#include "Log.h"
#include "ScannerVocabulary.h"

namespace
{
const ScannerVocabulary::LeftOutReason* Known(const std::string& reason)
{
  for (const ScannerVocabulary::LeftOutReason& known : ScannerVocabulary::kLeftOutReasons)
    if (reason == known.reason)
      return &known;
  return nullptr;
}
} // namespace

bool LeftOutTeller::tell(const std::string& reason, const std::string& path)
{
  if (!m_told.insert(path).second)
    return false;
  if (const ScannerVocabulary::LeftOutReason* known = Known(reason))
    Log::Out(LOG_LEVEL_INFO, "Leaving out %s: %s.", path.c_str(), known->logged);
  else
    Log::Out(LOG_LEVEL_INFO, "Leaving out %s (%s).", path.c_str(), reason.c_str());
  RunProblems::NoteLeftOut(WordsOf(reason), path);
  return true;
}

bool LeftOutTeller::told(const std::string& path) const
{
  return m_told.count(path) > 0;
}

LeftOutReasonWords LeftOutTeller::WordsOf(const std::string& reason)
{
  const std::size_t known = std::size(ScannerVocabulary::kLeftOutReasons);
  if (const ScannerVocabulary::LeftOutReason* words = Known(reason))
    return {reason, words->one, words->many, static_cast<std::size_t>(words - ScannerVocabulary::kLeftOutReasons)};
  // After the reasons the vocabulary names.
  return {reason, "a file was left out as '" + reason + "'", "files were left out as '" + reason + "'", known};
}
