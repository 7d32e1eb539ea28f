#pragma once
// Tells the user of what a scan leaves out by design (a sample, an extra, a
// folder never scanned, a link to a file filed under another path), so that
// nothing is left out in silence: each path once per scan, logged with its
// reason and counted on standard error under it (RunProblems::NoteLeftOut).
// The reasons and their words are the scanner modules' vocabulary
// (resources/Scanners/Common/ZarnVocabulary.py, read by the build): a reason
// a module gives that the vocabulary does not name is still counted, under
// its own words. A scanner holds one, on its scan's thread.

#include <set>
#include <string>

#include "RunProblems.h"

class LeftOutTeller
{
public:
  // Logs and notes path, left out for reason, unless this teller told it
  // already (a folder's filter and its scan both say what they leave out);
  // true when it told it now.
  bool tell(const std::string& reason, const std::string& path);
  // Whether path was told.
  bool told(const std::string& path) const;
  // The words of the note of a reason, and its place among the reasons.
  static LeftOutReasonWords WordsOf(const std::string& reason);

private:
  std::set<std::string> m_told;
};
