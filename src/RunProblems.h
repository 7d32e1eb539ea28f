#pragma once
// What went wrong in this run that the user must hear of, not only the log:
// a media server that does not answer, a library database that cannot be
// written, a disk that is full, folders that cannot be read, files that were
// not filed, items the agents found nothing for. Each may strike many files,
// so the log alone held thousands of lines and no summary, and the run looked
// like one that had nothing to do.
//
// The first note of a cause logs it once at ERROR (or WARN for a warning),
// naming the address or the path; later notes only count. The log line of
// the first case is remembered, so that the end of the run can say which log
// file holds it. At the end of the
// run main writes one line per cause to standard error (Summary), each with
// its count and the first path, and the run fails (exit status 1) when a
// cause of the failing kind was noted (Failed); warnings ("Warning: ...")
// and notes ("Note: ...") leave it a success. Any thread may note: one mutex
// guards the table.
//
// What was lost (files not filed, items not matched, an action not done) is
// told with the cause that explains it when there is one (the server that did
// not answer, the read-only or locked database, the full disk), so that the
// user reads one line per cause with the count of what was actually lost, and
// on a line of its own otherwise.

#include <cstddef>
#include <cstdint>
#include <string>

// What a scan left out by design, named like media, so that nothing is left
// out in silence: the reason it was left out for, and the words of the note
// for one case and for several ("a sample was left out", "samples were left
// out"). The scanners take them from the scanner modules' vocabulary, and
// the place of the reason there: the summary tells the reasons in that order.
struct LeftOutReasonWords
{
  std::string reason;
  std::string one;
  std::string many;
  std::size_t order = 0;
};

enum class RunProblem
{
  // Causes that strike every write of a kind; "where" says where.
  ServerUnanswered,  // the server's address
  ServerMisanswered, // the server's address and the request with what it got, most often from another program
                     // on the port: "127.0.0.1:31900 (GET /library/changestamp got status 404)"
  LibraryReadOnly,   // the library's files that cannot be written, separated by ", "
  LibraryLocked,     // the library database
  LibraryDamaged,    // the library database and SQLite's reason
  DiskFull,          // the file that could not be written
  // What could not be read: the run did less than asked.
  LocationUnavailable, // the location's root folder
  FolderUnreadable,    // the folder and the reason
  ImageNotDrawn,       // the media file: none of the images asked of it (thumbnail and art, or chapter images)
                       // could be drawn
  // What was lost.
  FileNotFiled,     // the media file
  AnalysisNotSaved, // the media item
  ItemNotMatched,   // the item's title
  ItemNotRefreshed, // the item's title: a matched item whose update was never asked for
  ActionFailed,     // what failed and why, as a clause ("the section 'Films' was not created")
  ItemMissing,      // the id given that names no item
  SectionMissing,   // the id given that names no section
  // Warnings: the run did what was asked, and the user should know.
  EmptyLocation,       // a location's root folder, empty and holding no items yet
  EmptyMediaFile,      // the file
  UnreadableMediaFile, // the file
  NotMediaFile,        // the file: readable, but analysis finds no media in it
  NoMatch,             // the item's title: no candidate, or none scored high enough (NoteApart)
  AgentRefused,        // the item's title and the agent's answer
};
// How many causes there are: a cause added after AgentRefused moves this on.
constexpr std::size_t kRunProblemCount = static_cast<std::size_t>(RunProblem::AgentRefused) + 1;

class RunProblems
{
public:
  static void Note(RunProblem problem, const std::string& where);
  // Notes a case that the cause's line also counts apart: of the items the
  // agents found no match for (NoMatch), one whose best candidate scored
  // below the score a match needs.
  static void NoteApart(RunProblem problem, const std::string& where);
  // How often the cause was noted in this run.
  static std::size_t Count(RunProblem problem);
  // Notes a file or folder left out by design (a note: the run stays a
  // success). Each reason is a line of its own after every cause, in the
  // order of the reasons (those of one order as first noted), in the words
  // its first note gave.
  // The line that told of it is the one this thread logged last, or the
  // one named (Log::LastLineOfThisThread right after it).
  static void NoteLeftOut(const LeftOutReasonWords& words, const std::string& where, std::uint64_t logLine = 0);
  // How often a reason was noted in this run.
  static std::size_t LeftOutCount(const std::string& reason);
  // Whether the log has more about a note than the summary says: about
  // every cause but an id that names nothing, and every reason for leaving
  // out.
  static bool LogKnowsMore();
  // The number of the log line that tells of the earliest of those notes'
  // first cases (for a cause, the line its noting thread logged last, or the
  // one the cause logs itself); 0 when none was logged.
  static std::uint64_t FirstLogLine();
  // Whether a cause that makes the run fail was noted.
  static bool Failed();
  // Whether a cause that strikes every write of a kind (the first group of
  // RunProblem) was noted: it then explains what was lost.
  static bool CauseNoted();
  // One line per cause noted, each ending in a line feed; "" when none. The
  // paths and names in it are shown as TerminalText shows them, so a name
  // can neither break a line nor reach the terminal as a command.
  static std::string Summary();
  // Forgets every note (for tests).
  static void Clear();
  // Notes DiskFull when err is a file system's "no space" (ENOSPC, EDQUOT);
  // true when it did.
  static bool NoteIfDiskFull(int err, const std::string& path);
  // Notes ServerUnanswered when the server of url is taken to be down (its
  // last request got no answer); true when it did.
  static bool NoteIfServerSilent(const std::string& url);
  // Notes ServerMisanswered for the server of url: it answered the request,
  // but not as the media server does ("GET /library/changestamp got status
  // 404").
  static void NoteServerMisanswered(const std::string& url, const std::string& answer);
  // How often the server was noted silent or misanswering: while it is, no
  // change can be saved.
  static std::size_t ServerFaults();

private:
  static void NoteCase(RunProblem problem, const std::string& where, bool apart);
};
