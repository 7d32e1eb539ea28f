#pragma once
// How a run ends for the user: what failed is noted as it happens, and at the
// end one line per cause goes to standard error (RunProblems), followed by
// the log file that holds the details when the log knows more, and the exit status follows from
// what was noted:
//   0  the action did what was asked (warnings may have been told);
//   1  it failed, or saved less than it should;
//   2  the command line is wrong (reported by the parser, before the run).
// Standard output carries results only: no error text ever goes there.
//
// Main thread only, except NoteFailure, which any thread may call.

#include <exception>
#include <string>

class RunReport
{
public:
  // Notes that what the clause says failed ("the section 'Films' was not
  // created"). The exception's text is added when no cause that explains
  // lost work (a silent server, a read-only, locked or damaged database, a
  // full disk) was noted, as it is then the only reason the user gets.
  static void NoteFailure(const std::string& clause, const std::exception& e);

  // Writes the summary of what went wrong to standard error, and then, when
  // a line of it has more in the log, the log file that holds the first of
  // those details, or that they were rotated out of every file kept.
  static void Print();

  // 1 when something failed, else 0.
  static int ExitStatus();

  // One line on standard error at once: "Warning: <text>" for what the user
  // should look at though the action went on, "Note: <text>" for what an
  // action left undone by design (nothing to analyse, items a refresh left
  // unmatched).
  static void Warn(const std::string& text);
  static void Tell(const std::string& text);
};
