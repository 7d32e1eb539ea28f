/*
 * Keeps a process-wide tally of what went wrong and turns it into the closing text of the run.
 * Cases arrive through NoteCase, which fills a table with one entry per RunProblem, or
 * NoteLeftOut, which fills a list with one entry per reason. Both keep a count and the details of
 * the first case alone. The questions about the run and Summary read the same two stores under the
 * same mutex. The helpers above the public methods take no lock themselves, so those that read the
 * stores count on a caller that holds it. The order of the enum matters: it decides which problems
 * fail the run, and it lets Summary meet the causes before the losses they explain.
 */
#include "RunProblems.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "CommonStrings.h"
#include "HostCircuitBreaker.h"
#include "Log.h"
#include "TerminalText.h"

namespace
{

// A value-initialised Noted means nothing was noted, which is the state Clear puts back. The place
// and the log line belong to the first case; later cases raise only the counts.
struct Noted
{
  std::size_t count = 0;
  // Of count, the cases the line counts apart (NoteApart).
  std::size_t apart = 0;
  // Set once, when count goes from 0 to 1, and already passed through TerminalText::Shown, so the
  // summary can insert it as it is.
  std::string where;
  // The log line of the first case (Log's number), 0 when none.
  std::uint64_t logLine = 0;
};

// Guards g_noted and g_leftOut. It is not recursive: a method that holds it must not call another
// public method that locks it, such as Count or Note.
std::mutex g_mutex;
// Indexed by the enum's value through IndexOf, so walking it from the start visits the problems in
// the order of their declaration.
Noted g_noted[kRunProblemCount];

// The words are those of the first note for the reason. A later note with the same reason but
// other words or another order only adds to the count.
struct NotedLeftOut
{
  LeftOutReasonWords words;
  Noted noted;
};
// Few reasons, each looked up by its text: a list keeps the order of the first notes.
std::vector<NotedLeftOut> g_leftOut;

// Call with g_mutex held. The pointer points into the vector, so it must not be used after another
// reason is appended, which can move the elements.
NotedLeftOut* FindLeftOut(const std::string& reason)
{
  for (NotedLeftOut& one : g_leftOut)
    if (one.words.reason == reason)
      return &one;
  return nullptr;
}

// The enumerators count up from 0 without gaps and kRunProblemCount is one past the last, so the
// result always fits g_noted.
std::size_t IndexOf(RunProblem problem)
{
  return static_cast<std::size_t>(problem);
}

// The causes that strike every write of a kind: what was lost is told with
// the first of them that was noted.
const RunProblem kCauses[] = {RunProblem::ServerUnanswered, RunProblem::ServerMisanswered,
                              RunProblem::LibraryReadOnly,  RunProblem::LibraryLocked,
                              RunProblem::LibraryDamaged,   RunProblem::DiskFull};
// Losses tells its clauses in this order. A problem added here needs a case in LossClause too, or
// it would add an empty clause to the list. ItemMissing and SectionMissing are not in it, so they
// keep lines of their own even when a cause was noted.
const RunProblem kLosses[] = {RunProblem::FileNotFiled, RunProblem::AnalysisNotSaved, RunProblem::ItemNotMatched,
                              RunProblem::ItemNotRefreshed, RunProblem::ActionFailed};

// The summary names the first case of each cause, the log every case and its
// detail; only an id that names nothing has nothing more to it.
bool KnownToTheLog(RunProblem problem)
{
  return problem != RunProblem::ItemMissing && problem != RunProblem::SectionMissing;
}

// Warnings and notes, from EmptyLocation on, leave the run a success.
bool FailsTheRun(RunProblem problem)
{
  // This compares places in the enum: SectionMissing, declared just before EmptyLocation, fails
  // the run, while NoMatch, declared after it, does not. A new problem must be declared on the
  // side that fits it.
  return problem < RunProblem::EmptyLocation;
}

bool IsIn(RunProblem problem, const RunProblem* begin, const RunProblem* end)
{
  for (const RunProblem* p = begin; p != end; ++p)
    if (*p == problem)
      return true;
  return false;
}

bool IsCause(RunProblem problem)
{
  return IsIn(problem, std::begin(kCauses), std::end(kCauses));
}

bool IsLoss(RunProblem problem)
{
  return IsIn(problem, std::begin(kLosses), std::end(kLosses));
}

// The causes log themselves once here; the other notes come from places that
// log the detail of each case themselves.
void LogFirst(RunProblem problem, const std::string& where)
{
  // The text is passed as an argument, never as the format, so a "%" in a path is printed as it
  // stands. Problems without a case here log nothing.
  switch (problem)
  {
  case RunProblem::ServerUnanswered:
    Log::Out(LOG_LEVEL_ERROR, "The media server at %s did not answer: changes that need it are not saved.",
             where.c_str());
    break;
  case RunProblem::ServerMisanswered:
    Log::Out(LOG_LEVEL_ERROR,
             "The server at %s did not answer as the media server does: changes that need it are not saved.",
             where.c_str());
    break;
  case RunProblem::LibraryReadOnly:
    Log::Out(LOG_LEVEL_ERROR, "The library database is read-only (%s cannot be written): nothing can be saved to it.",
             where.c_str());
    break;
  case RunProblem::LibraryLocked:
    Log::Out(LOG_LEVEL_ERROR, "The library database %s stayed locked by another program: writes are lost.",
             where.c_str());
    break;
  case RunProblem::LibraryDamaged:
    Log::Out(LOG_LEVEL_ERROR, "The library database is damaged: %s.", where.c_str());
    break;
  case RunProblem::DiskFull:
    Log::Out(LOG_LEVEL_ERROR, "No space left on the disk to write %s.", where.c_str());
    break;
  default:
    break;
  }
}

// The phrase for one case carries its own number, the other gets it put in front: with "1 item was
// not matched" and "items were not matched", a count of 1 gives the first unchanged and 3 gives "3
// items were not matched".
std::string Plural(std::size_t count, const char* one, const char* many)
{
  return count == 1 ? std::string(one) : StringFormat("%zu %s", count, many);
}

// The line of a cause counted with its first case: one (with "%s" for the
// case) when there was one, many (with "%zu" for the count and "%s" for the
// first case) otherwise.
std::string CountedLine(const Noted& noted, const char* one, const char* many)
{
  if (noted.count == 1)
    return StringFormat(one, noted.where.c_str());
  // The count goes in before the place, so a format for many must have its "%zu" ahead of its
  // "%s". A count of 0 would also end up here; Summary skips such entries beforehand.
  return StringFormat(many, noted.count, noted.where.c_str());
}

// Gives a bare clause without "Error:" or a full stop, so that it can stand in a list after a
// cause as well as in a line of its own.
std::string LossClause(RunProblem problem, const Noted& noted)
{
  switch (problem)
  {
  case RunProblem::FileNotFiled:
    return Plural(noted.count, "1 media file was not filed", "media files were not filed");
  case RunProblem::AnalysisNotSaved:
    return "the analysis of " + Plural(noted.count, "1 media item", "media items") + " was not saved";
  case RunProblem::ItemNotMatched:
    return Plural(noted.count, "1 item was not matched", "items were not matched");
  case RunProblem::ItemNotRefreshed:
    return Plural(noted.count, "1 item was not refreshed", "items were not refreshed");
  case RunProblem::ActionFailed:
    // Here the place is itself the clause that says what failed. Three failed actions give the
    // first one's clause followed by "(and 2 more)"; the count is at least 1, so the subtraction
    // cannot wrap.
    return noted.count == 1 ? noted.where : StringFormat("%s (and %zu more)", noted.where.c_str(), noted.count - 1);
  default:
    return std::string();
  }
}

// What was lost, as one list of clauses ("3 media files were not filed, the
// section 'Films' was not created"); "" when nothing was counted.
std::string Losses()
{
  std::string text;
  // Reads g_noted without locking: Summary, which calls it, holds the mutex.
  for (RunProblem loss : kLosses)
  {
    const Noted& noted = g_noted[IndexOf(loss)];
    if (noted.count > 0)
      text += (text.empty() ? "" : ", ") + LossClause(loss, noted);
  }
  return text;
}

// "Error: <what happened>[: <what was lost>]; <what to do>."
std::string CauseLine(RunProblem problem, const Noted& noted, const std::string& lost)
{
  const char* where = noted.where.c_str();
  std::string what, advice;
  switch (problem)
  {
  case RunProblem::ServerUnanswered:
    what = StringFormat("the media server did not answer at %s", where);
    advice = "run the same command again once it answers";
    break;
  case RunProblem::ServerMisanswered:
    what = StringFormat("the server at %s did not answer as the media server does", where);
    advice = "run the same command again once the media server is what answers there";
    break;
  case RunProblem::LibraryReadOnly:
    what = "the library database is read-only";
    advice = StringFormat("make %s writable and run the same command again", where);
    break;
  case RunProblem::LibraryLocked:
    what = StringFormat("the library database %s stayed locked by another program", where);
    advice = "run the same command again once it is free";
    break;
  case RunProblem::LibraryDamaged:
    what = StringFormat("the library database is damaged (%s)", where);
    advice = "restore it from a backup, or move it aside to start an empty library";
    break;
  case RunProblem::DiskFull:
    // The one cause that tells its own count: 1 gives "1 write failed" and 2 gives "2 writes
    // failed".
    what = StringFormat("the disk is full: %s could not be written (%zu write%s failed)", where, noted.count,
                        noted.count == 1 ? "" : "s");
    advice = "make room and run the same command again";
    break;
  default:
    return std::string();
  }
  // With two failed writes to /a and three unmatched items this gives "Error: the disk is full: /a
  // could not be written (2 writes failed): 3 items were not matched; make room and run the same
  // command again." Without losses the colon before them is dropped as well.
  return "Error: " + what + (lost.empty() ? "" : ": " + lost) + "; " + advice + ".\n";
}

// A line ends in one full stop, also when the reason it quotes (an
// exception's text) ends in one of its own.
std::string WithOneFullStop(std::string line)
{
  // Only a line that ends in at least two full stops and a line feed needs work; any other, the
  // empty one included, goes back unchanged.
  if (line.size() < 3 || line.compare(line.size() - 3, 3, "..\n") != 0)
    return line;
  // The line feed has to go first, so that back() sees the last full stop. "not done...\n" becomes
  // "not done...", the loop cuts it to "not done.", and the line feed is put back.
  line.pop_back();
  while (line.size() > 1 && line.back() == '.' && line[line.size() - 2] == '.')
    line.pop_back();
  return line + "\n";
}

// An item left without a match whose best candidate scored too low was once
// not counted at all: the line then told of fewer items than kept no match.
std::string NoMatchLine(const Noted& noted)
{
  // These formats leave out the full stop and the line feed, because a clause about low scores may
  // still follow.
  std::string line = CountedLine(noted, "Warning: the agents found no match for %s",
                                 "Warning: the agents found no match for %zu items (the first: %s)");
  // NoteCase raises apart only together with count, so apart never exceeds it. Five items of which
  // two were noted apart give "; 2 had candidates below the score needed" after the count of five.
  if (noted.apart > 0 && noted.count == 1)
    line += "; it had a candidate below the score needed";
  else if (noted.apart > 0)
    line += StringFormat("; %zu had %s below the score needed", noted.apart,
                         noted.apart == 1 ? "a candidate" : "candidates");
  return line + ".\n";
}

// Gives a complete line for each problem that is not a cause. A new enumerator without a case here
// yields an empty string: it would still count in Failed, yet Summary would show nothing for it.
std::string OwnLine(RunProblem problem, const Noted& noted)
{
  switch (problem)
  {
  case RunProblem::LocationUnavailable:
    return CountedLine(noted,
                       "Error: the section location %s is missing, unreadable or empty: its items are kept; scan "
                       "again once it is back.\n",
                       "Error: %zu section locations are missing, unreadable or empty (the first: %s): their items "
                       "are kept; scan again once they are back.\n");
  case RunProblem::FolderUnreadable:
    return CountedLine(noted, "Error: a folder could not be read (%s): what it holds was not scanned.\n",
                       "Error: %zu folders could not be read (the first: %s): what they hold was not scanned.\n");
  case RunProblem::ImageNotDrawn:
    return CountedLine(noted, "Error: no image could be drawn from %s; its images were not generated.\n",
                       "Error: no image could be drawn from %zu media files (the first: %s); their images were not "
                       "generated.\n");
  case RunProblem::FileNotFiled:
    return CountedLine(noted, "Error: a media file was not filed (%s).\n",
                       "Error: %zu media files were not filed (the first: %s).\n");
  case RunProblem::AnalysisNotSaved:
    return CountedLine(noted, "Error: the analysis of a media item was not saved (%s).\n",
                       "Error: the analysis of %zu media items was not saved (the first: %s).\n");
  case RunProblem::ItemNotMatched:
    return CountedLine(noted, "Error: an item could not be matched (%s).\n",
                       "Error: %zu items could not be matched (the first: %s).\n");
  case RunProblem::ItemNotRefreshed:
    return CountedLine(noted, "Error: an item could not be refreshed (%s).\n",
                       "Error: %zu items could not be refreshed (the first: %s).\n");
  case RunProblem::ActionFailed:
    // Shares the clause with Losses, so several failed actions read the same with or without a
    // cause.
    return "Error: " + LossClause(problem, noted) + ".\n";
  case RunProblem::ItemMissing:
    return CountedLine(noted, "Error: no item has the id %s.\n",
                       "Error: %zu item ids name no item (the first: %s).\n");
  case RunProblem::SectionMissing:
    // Names the first id only; further ones are counted but not told.
    return StringFormat("Error: Section doesn't exist: %s (--list shows the sections).\n", noted.where.c_str());
  case RunProblem::EmptyLocation:
    return CountedLine(noted, "Warning: the section location %s is empty: there was nothing to scan.\n",
                       "Warning: %zu section locations are empty (the first: %s): there was nothing to scan.\n");
  case RunProblem::EmptyMediaFile:
    return CountedLine(noted, "Warning: a media file is empty (%s); it is filed all the same.\n",
                       "Warning: %zu media files are empty (the first: %s); they are filed all the same.\n");
  case RunProblem::UnreadableMediaFile:
    return CountedLine(noted, "Warning: a media file cannot be read (%s); it is filed, but cannot be analysed.\n",
                       "Warning: %zu media files cannot be read (the first: %s); they are filed, but cannot be "
                       "analysed.\n");
  case RunProblem::NotMediaFile:
    return CountedLine(noted,
                       "Warning: a file holds no media that analysis can read (%s); it is filed as its name "
                       "reads, without streams.\n",
                       "Warning: %zu files hold no media that analysis can read (the first: %s); they are filed "
                       "as their names read, without streams.\n");
  case RunProblem::NoMatch:
    return NoMatchLine(noted);
  case RunProblem::AgentRefused:
    return CountedLine(noted, "Warning: the agents refused the metadata request for %s.\n",
                       "Warning: the agents refused %zu metadata requests (the first: for %s).\n");
  default:
    return std::string();
  }
}
} // namespace

void RunProblems::Note(RunProblem problem, const std::string& where)
{
  NoteCase(problem, where, false);
}

void RunProblems::NoteApart(RunProblem problem, const std::string& where)
{
  NoteCase(problem, where, true);
}

// Works in three steps: count under the lock, log without it, then lock again to store the log
// line. Only the first case goes past the first step.
void RunProblems::NoteCase(RunProblem problem, const std::string& where, bool apart)
{
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    Noted& noted = g_noted[IndexOf(problem)];
    // The old count decides, so of several threads noting at once exactly one sees first as true.
    // The count is raised before anything is logged: if writing that line makes the log note a
    // full disk again, the inner call finds the entry counted and returns instead of logging
    // without end.
    first = noted.count++ == 0;
    if (apart)
      ++noted.apart;
    // Only the summary reads it, for the terminal: the log has it as it is.
    if (first)
      noted.where = TerminalText::Shown(where);
  }
  if (!first)
    return;
  // Outside the lock: the log may itself note a full disk.
  LogFirst(problem, where);
  // The line the cause logged just now, or else the line this thread logged
  // last: the detail that came before the note.
  const std::uint64_t line = Log::LastLineOfThisThread();
  // Until this is stored, other threads can see the case counted with a log line of 0, which
  // FirstLogLine takes as none.
  std::lock_guard<std::mutex> lock(g_mutex);
  g_noted[IndexOf(problem)].logLine = line;
}

std::size_t RunProblems::Count(RunProblem problem)
{
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_noted[IndexOf(problem)].count;
}

void RunProblems::NoteLeftOut(const LeftOutReasonWords& words, const std::string& where, std::uint64_t logLine)
{
  // Asked before locking, so that g_mutex is not held during a call into Log. A caller that has
  // logged other lines since can name the right one; 0 means it named none.
  const std::uint64_t line = logLine != 0 ? logLine : Log::LastLineOfThisThread();
  std::lock_guard<std::mutex> lock(g_mutex);
  NotedLeftOut* leftOut = FindLeftOut(words.reason);
  // The new entry is taken from what emplace_back returns, since appending can move the list and a
  // pointer found earlier would no longer hold.
  if (leftOut == nullptr)
    leftOut = &g_leftOut.emplace_back(NotedLeftOut{words, Noted()});
  if (leftOut->noted.count++ == 0)
  {
    leftOut->noted.where = TerminalText::Shown(where);
    leftOut->noted.logLine = line;
  }
}

std::size_t RunProblems::LeftOutCount(const std::string& reason)
{
  std::lock_guard<std::mutex> lock(g_mutex);
  const NotedLeftOut* leftOut = FindLeftOut(reason);
  return leftOut == nullptr ? 0 : leftOut->noted.count;
}

bool RunProblems::LogKnowsMore()
{
  std::lock_guard<std::mutex> lock(g_mutex);
  for (std::size_t i = 0; i < kRunProblemCount; ++i)
    if (g_noted[i].count > 0 && KnownToTheLog(static_cast<RunProblem>(i)))
      return true;
  // An entry is created and counted under one lock, so a list that is not empty means that
  // something was left out.
  return !g_leftOut.empty();
}

std::uint64_t RunProblems::FirstLogLine()
{
  std::lock_guard<std::mutex> lock(g_mutex);
  std::uint64_t first = 0;
  const auto consider = [&first](const Noted& noted) {
    if (noted.count > 0 && noted.logLine != 0 && (first == 0 || noted.logLine < first))
      first = noted.logLine;
  };
  // Ids that name nothing are passed over even if they have a line stored, in step with
  // LogKnowsMore.
  for (std::size_t i = 0; i < kRunProblemCount; ++i)
    if (KnownToTheLog(static_cast<RunProblem>(i)))
      consider(g_noted[i]);
  for (const NotedLeftOut& leftOut : g_leftOut)
    consider(leftOut.noted);
  return first;
}

// Looks at the table only: what was left out by design never makes the run fail.
bool RunProblems::Failed()
{
  std::lock_guard<std::mutex> lock(g_mutex);
  for (std::size_t i = 0; i < kRunProblemCount; ++i)
    if (g_noted[i].count > 0 && FailsTheRun(static_cast<RunProblem>(i)))
      return true;
  return false;
}

// Narrower than Failed: an unreadable folder or an unmatched item fails the run, but gives false
// here.
bool RunProblems::CauseNoted()
{
  std::lock_guard<std::mutex> lock(g_mutex);
  for (RunProblem cause : kCauses)
    if (g_noted[IndexOf(cause)].count > 0)
      return true;
  return false;
}

std::string RunProblems::Summary()
{
  // Held until the text is complete, because the helpers read the stores and the pointers
  // collected below point into g_leftOut.
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string text;
  // Works because the causes are declared before the losses: when the loop reaches a loss, it is
  // settled whether a cause has already told it.
  bool lossesTold = false;
  for (std::size_t i = 0; i < kRunProblemCount; ++i)
  {
    const RunProblem problem = static_cast<RunProblem>(i);
    const Noted& noted = g_noted[i];
    if (noted.count == 0)
      continue;
    if (IsCause(problem))
    {
      // Only the first cause lists the losses. With a silent server, a full disk and three
      // unmatched items, the server's line tells of the three items, the disk's line does not, and
      // the items get no line of their own.
      text += WithOneFullStop(CauseLine(problem, noted, lossesTold ? std::string() : Losses()));
      lossesTold = true;
    }
    else if (!IsLoss(problem) || !lossesTold)
    {
      // Problems that are neither cause nor loss, such as an unreadable folder, come here whether
      // or not a cause was noted.
      text += WithOneFullStop(OwnLine(problem, noted));
    }
  }
  std::vector<const NotedLeftOut*> leftOuts;
  for (const NotedLeftOut& leftOut : g_leftOut)
    leftOuts.push_back(&leftOut);
  // Sorts pointers, so g_leftOut itself keeps the order of the first notes, and the stable sort
  // keeps that order among equals: reasons noted with orders 2, 0, 2 are told as second, first,
  // third.
  std::stable_sort(leftOuts.begin(), leftOuts.end(),
                   [](const NotedLeftOut* a, const NotedLeftOut* b) { return a->words.order < b->words.order; });
  // The words come from outside: "%" in them is text, not a format.
  for (const NotedLeftOut* leftOut : leftOuts)
    text += leftOut->noted.count == 1
              ? "Note: " + leftOut->words.one + " (" + leftOut->noted.where + ").\n"
              : StringFormat("Note: %zu ", leftOut->noted.count) + leftOut->words.many + " (the first: " +
                  leftOut->noted.where + ").\n";
  return text;
}

// Resets the counts too, so the next note of a cause is a first case again and is logged again.
void RunProblems::Clear()
{
  std::lock_guard<std::mutex> lock(g_mutex);
  for (Noted& noted : g_noted)
    noted = Noted();
  g_leftOut.clear();
}

bool RunProblems::NoteIfDiskFull(int err, const std::string& path)
{
  // A used-up quota counts as a full disk, since the write fails for want of room in both cases.
  // Any other error leaves the table untouched.
  if (err != ENOSPC && err != EDQUOT)
    return false;
  Note(RunProblem::DiskFull, path);
  return true;
}

bool RunProblems::NoteIfServerSilent(const std::string& url)
{
  // The breaker is asked about the same string that is noted, so the summary names the server and
  // not the whole request.
  const std::string server = HostCircuitBreaker::ServerOf(url);
  if (HostCircuitBreaker::Get().answering(server))
    return false;
  Note(RunProblem::ServerUnanswered, server);
  return true;
}

// The answer is kept only for the first case; later ones, even with another answer, just raise the
// count.
void RunProblems::NoteServerMisanswered(const std::string& url, const std::string& answer)
{
  Note(RunProblem::ServerMisanswered, HostCircuitBreaker::ServerOf(url) + " (" + answer + ")");
}

// Adds both kinds: two unanswered requests and one misanswered give 3. Count locks on each call,
// so g_mutex must not be held here.
std::size_t RunProblems::ServerFaults()
{
  return Count(RunProblem::ServerUnanswered) + Count(RunProblem::ServerMisanswered);
}
