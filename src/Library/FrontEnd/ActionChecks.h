#pragma once
// What the dispatch checks of a run's targets against the library and the
// disk before an action runs, and what it tells the user after one: item ids
// that name no item, a folder to scan that is not one of the section's, the
// location of a new section, a section added twice or with an agent nothing
// knows, and the items a refresh left without a match.
//
// A target that cannot be honoured is refused with a message naming it, never
// widened: a folder outside the section once scanned nothing, or the whole
// library, without a word. The checks that need neither the library nor the
// disk are the command line's (ProgramOptions).
//
// Main thread only. Refusals are std::runtime_error with the message the user
// reads; warnings and notes go to standard error at once.

#include <memory>
#include <string>
#include <vector>

class Database;
class LibrarySection;

class ActionChecks
{
public:
  // The ids that name an item, in their order; each id that does not is
  // noted for the run's summary (the run then fails).
  static std::vector<int> ExistingItems(const Database& db, const std::vector<int>& ids);

  // A folder as typed, absolute (a relative one is taken from the working
  // folder) and lexically normal: no "." or ".." steps and no trailing
  // separator. Links are kept: a location may be a link on purpose.
  static std::string AbsoluteFolder(const std::string& typed);

  // The folder that -d names, absolute, once it is known to be a folder
  // inside one of the section's locations, in a section scanned whole before
  // (only then does the library know the folders above it).
  static std::string ScanFolder(const Database& db, const LibrarySection& section, const std::string& typed);

  // The location of a new section, absolute, once it is known to be a folder.
  static std::string NewSectionLocation(const std::string& typed);

  // Warns of a section with the same name or a location on the same folder,
  // inside the new one or holding it.
  static void WarnOfDuplicates(const Database& db, const std::string& name, const std::string& location);

  // Warns of an agent given for a new section that neither this program nor
  // a section of the library names: a mistyped one was stored without a word,
  // and the section's items then found no match. The section takes it all
  // the same (the server may host it).
  static void WarnOfUnknownAgent(const Database& db, const std::string& agent, int sectionType);

  // The items of the section that a refresh matches (movies, shows, artists
  // and albums) still without a match.
  static std::size_t UnmatchedItems(const Database& db, const LibrarySection& section);

  // After a refresh without --force, one note per section that still holds
  // items without a match, with the command that searches for them: such a
  // refresh only waits for what a scan of the same run scheduled.
  static void TellUnmatched(const Database& db, const std::vector<std::shared_ptr<LibrarySection>>& sections);
};
