#include "Library/FrontEnd/RunReport.h"

#include <cstdio>

#include "Log.h"
#include "RunProblems.h"
#include "TerminalText.h"

namespace
{
// Where the details are: the log file that holds the first of them when the
// run ends (a large library's run may have rotated it to an older file, or
// out of every file kept); "" when the log keeps no file.
std::string LogNote(std::uint64_t firstLine)
{
  // Every line handed in so far is then in its file, and rotated as it will be.
  Log::Flush();
  LogLineFile where = Log::FileHolding(firstLine);
  if (firstLine == 0 && Log::WritesFile() && !SysLogEnabled())
  {
    // No line of this run was named: the current file holds the run's end.
    try
    {
      where.path = Log::Get()->getLogPath(0);
      where.where = LogLineFile::Where::Kept;
    }
    catch (const std::exception&) // the log folder cannot be told: no note
    {
    }
  }
  switch (where.where)
  {
  case LogLineFile::Where::Kept: return "The log has the details: " + where.path.string();
  case LogLineFile::Where::RotatedOut:
    return "The log no longer has the details: this run's lines about them were rotated out of " +
           (where.filesKept == 1 ? where.path.string() + ", the only log file kept."
                                 : where.path.string() + " and the " + std::to_string(where.filesKept - 1) +
                                     " older log files kept.");
  case LogLineFile::Where::Nowhere: break;
  }
  return std::string();
}
} // namespace

void RunReport::NoteFailure(const std::string& clause, const std::exception& e)
{
  Log::Out(LOG_LEVEL_ERROR, "%s: %s", clause.c_str(), e.what());
  if (RunProblems::CauseNoted())
    RunProblems::Note(RunProblem::ActionFailed, clause);
  else
    RunProblems::Note(RunProblem::ActionFailed, clause + ": " + e.what());
}

void RunReport::Print()
{
  const std::string summary = RunProblems::Summary();
  if (summary.empty())
    return;
  TerminalText::Lines(stderr, summary);
  const std::string note = RunProblems::LogKnowsMore() ? LogNote(RunProblems::FirstLogLine()) : std::string();
  if (!note.empty())
    TerminalText::Line(stderr, note);
  std::fflush(stderr);
}

int RunReport::ExitStatus()
{
  return RunProblems::Failed() ? 1 : 0;
}

void RunReport::Warn(const std::string& text)
{
  TerminalText::Line(stderr, "Warning: " + text);
  std::fflush(stderr);
}

void RunReport::Tell(const std::string& text)
{
  TerminalText::Line(stderr, "Note: " + text);
  std::fflush(stderr);
}
