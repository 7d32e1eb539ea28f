#pragma once
// The inline actions that list and administer sections: list (-l), info (-i),
// tree (-t), reset (-w), add-section (-n) and del-section (-D). They print to
// standard output; reset, add-section and del-section change the library.
//
// The command-line checks (usage errors) stay with the dispatch; these take
// their inputs as arguments so that they can run against any library.
//
// Failures: CreateSection and DeleteSection log their standard exceptions at
// ERROR, note them for the run's summary (RunReport) and return; the others
// let them out, and the dispatch notes them through ReportErrors so that the
// run still drains its notifications. Nothing but results reaches standard
// output, and every line goes out through TerminalText (names shown with
// their control characters escaped).

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Database;
class LibrarySection;

class ListingActions
{
public:
  // "%3d: %s\n" for every section, by name regardless of case.
  static void ListSections(const Database& db);
  // "%5d: %s\n" for the section's top-level items, with their stored titles.
  static void ListSectionItems(const Database& db, int sectionID);
  // "%5d: %s\n" for the children of each item, in order, with their display titles.
  static void ListItemChildren(const Database& db, int sectionID, const std::vector<int>& itemIDs);

  // "Title: %s\n" and a "  Part: %s\n" line per media file of each item.
  static void PrintItemInfo(const Database& db, const std::vector<int>& itemIDs);

  // Every top-level item of the section with the tree below it.
  static void PrintTree(const Database& db, int sectionID);

  // Removes every item of the section with its media, and its directory
  // rows; the section and its locations stay, their scan time cleared. The
  // section is saved first: without a running server to give it a change
  // stamp the reset stops before anything is destroyed, and before it says
  // how many items it deletes.
  static void ResetSection(const Database& db, int sectionID);

  // Creates a section of type 1, 2 or 8 with one location and prints its id.
  // Empty language and agent take the defaults ("en", the type's agent).
  // Returns the new id, or -1 when it could not be created (logged and noted).
  static int CreateSection(const Database& db, const std::string& name, int sectionType,
                           const std::string& location, const std::string& language, const std::string& agent);

  // Removes the section and everything in it, then prints
  // "Deleted section '<name>' with ID <id>."; errors are logged and noted.
  static void DeleteSection(const Database& db, const std::shared_ptr<LibrarySection>& section);

  // Runs an action; a standard exception that leaves it is noted as what
  // the clause says failed ("the listing failed") instead of ending the run.
  static void ReportErrors(const std::string& clause, const std::function<void()>& action);
};
