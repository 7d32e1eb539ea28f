#pragma once
// What went wrong in this run that the user must hear of, not only the log:
// a media server that does not answer, a library database that cannot be
// written, a disk that is full. Each struck many saves or files, so the log
// alone held thousands of lines and no summary, and the run looked like one
// that had nothing to do.
//
// The first note of a cause logs it once at ERROR, naming the address or the
// path; later notes only count. At the end of the run main writes one line
// per cause to standard error (Summary). Any thread may note: one mutex
// guards the table. Exit statuses do not change.

#include <cstddef>
#include <string>

enum class RunProblem
{
  ServerUnanswered, // where: the server's address
  LibraryReadOnly,  // where: the library database
  DiskFull,         // where: the file that could not be written
};

class RunProblems
{
public:
  static void Note(RunProblem problem, const std::string& where);
  // How often the cause was noted in this run.
  static std::size_t Count(RunProblem problem);
  // One line per cause noted, each ending in a line feed; "" when none.
  static std::string Summary();
  // Forgets every note (for tests).
  static void Clear();
  // Notes DiskFull when err is a file system's "no space" (ENOSPC, EDQUOT);
  // true when it did.
  static bool NoteIfDiskFull(int err, const std::string& path);
};
