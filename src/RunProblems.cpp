#include "RunProblems.h"

#include <cerrno>
#include <mutex>

#include "CommonStrings.h"
#include "Log.h"

namespace
{
const std::size_t kProblems = 3;

struct Noted
{
  std::size_t count = 0;
  std::string where;
};

std::mutex g_mutex;
Noted g_noted[kProblems];

std::size_t IndexOf(RunProblem problem)
{
  return static_cast<std::size_t>(problem);
}

void LogFirst(RunProblem problem, const std::string& where)
{
  switch (problem)
  {
  case RunProblem::ServerUnanswered:
    Log::Out(LOG_LEVEL_ERROR, "The media server at %s did not answer: changes that need it are not saved.",
             where.c_str());
    break;
  case RunProblem::LibraryReadOnly:
    Log::Out(LOG_LEVEL_ERROR, "The library database %s is read-only: nothing can be saved to it.", where.c_str());
    break;
  case RunProblem::DiskFull:
    Log::Out(LOG_LEVEL_ERROR, "No space left on the disk to write %s.", where.c_str());
    break;
  }
}

std::string Line(RunProblem problem, const Noted& noted)
{
  switch (problem)
  {
  case RunProblem::ServerUnanswered:
    return StringFormat("Error: the media server did not answer at %s: %zu change%s could not be saved; scan "
                        "again once it runs.\n",
                        noted.where.c_str(), noted.count, noted.count == 1 ? "" : "s");
  case RunProblem::LibraryReadOnly:
    return StringFormat("Error: the library database is read-only (%s): nothing could be saved.\n",
                        noted.where.c_str());
  case RunProblem::DiskFull:
    return StringFormat("Error: the disk is full: %s could not be written (%zu write%s failed).\n",
                        noted.where.c_str(), noted.count, noted.count == 1 ? "" : "s");
  }
  return std::string();
}
} // namespace

void RunProblems::Note(RunProblem problem, const std::string& where)
{
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    Noted& noted = g_noted[IndexOf(problem)];
    first = noted.count++ == 0;
    if (first)
      noted.where = where;
  }
  // Outside the lock: the log may itself note a full disk.
  if (first)
    LogFirst(problem, where);
}

std::size_t RunProblems::Count(RunProblem problem)
{
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_noted[IndexOf(problem)].count;
}

std::string RunProblems::Summary()
{
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string text;
  for (std::size_t i = 0; i < kProblems; ++i)
    if (g_noted[i].count > 0)
      text += Line(static_cast<RunProblem>(i), g_noted[i]);
  return text;
}

void RunProblems::Clear()
{
  std::lock_guard<std::mutex> lock(g_mutex);
  for (Noted& noted : g_noted)
    noted = Noted();
}

bool RunProblems::NoteIfDiskFull(int err, const std::string& path)
{
  if (err != ENOSPC && err != EDQUOT)
    return false;
  Note(RunProblem::DiskFull, path);
  return true;
}
