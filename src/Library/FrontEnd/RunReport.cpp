#include "Library/FrontEnd/RunReport.h"

#include <cstdio>

#include "Log.h"
#include "RunProblems.h"
#include "TerminalText.h"

namespace
{
// The summary names the first case of each cause, the log every case and its
// detail; only an id that names nothing has nothing more to it.
bool LogKnowsMore()
{
  for (std::size_t i = 0; i < kRunProblemCount; ++i)
  {
    const RunProblem problem = static_cast<RunProblem>(i);
    if (problem != RunProblem::ItemMissing && problem != RunProblem::SectionMissing &&
        RunProblems::Count(problem) > 0)
      return true;
  }
  return false;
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

void RunReport::Print(const std::string& logPath)
{
  const std::string summary = RunProblems::Summary();
  if (summary.empty())
    return;
  TerminalText::Lines(stderr, summary);
  if (!logPath.empty() && LogKnowsMore())
    TerminalText::Line(stderr, "The log has the details: " + logPath);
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
