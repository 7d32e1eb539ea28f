#pragma once
// The dispatch of one run's action, after start-up: the section named with -c,
// the inline actions (list, generate, tree, reset, info, add-section,
// del-section) and the library stage (scan, refresh, analyse, index, deep
// analysis) with the waits that end it.
//
// Everything here runs on the main thread with the run's Database, after
// parseProgramOptions has filled the option globals. The actions read those
// globals rather than taking them as arguments, because the command line is
// their only source and they are fixed for the whole run.
//
// Failures: a bad combination of options is a usage error (usage text, status
// 0). Each library step catches standard exceptions and logs one ERROR line so
// that the steps after it, the background analysis and the notification drain
// still run; what escapes an inline action or the stage as a whole goes to
// main, which reports it.

#include <cstddef>
#include <memory>
#include <string>

class Database;
class ElasticThreadPool;
class LibrarySection;

// Reads the section id typed with -c: an optional sign and decimal digits
// within the range of int, nothing else.
bool ParseSectionId(const std::string& text, int& id);

// The section with this id, or empty when there is none.
std::shared_ptr<LibrarySection> FindRunSection(const Database& db, int id);

// The section of -c, or empty when -c was not given. A text that is no id
// ends the run with "Section must be an integer", an id without a section
// with "Section doesn't exist", before any action runs.
std::shared_ptr<LibrarySection> ResolveSection(const Database& db);

// The section's type (1 movies, 2 shows, 8 music, 13 photos), or -1 without one.
int RunSectionType(const std::shared_ptr<LibrarySection>& section);

// Runs the inline action that theAction names, if any; false when theAction
// names none. list ends the process with status 0 once it has printed.
bool RunInlineAction(const Database& db, const std::shared_ptr<LibrarySection>& section);

void ListAction(const Database& db);
void GenerateAction(const Database& db, const std::shared_ptr<LibrarySection>& section);
void TreeAction(const Database& db);
void ResetAction(const Database& db);
void InfoAction(const Database& db);
void AddSectionAction(const Database& db);
void DelSectionAction(const Database& db, const std::shared_ptr<LibrarySection>& section);

// The steps of the library stage. Each lets its standard exceptions out;
// RunLibraryStage logs them and goes on with the next step.
void ScanAction(const Database& db, const std::shared_ptr<LibrarySection>& section, bool refreshing);
void RefreshAction(const Database& db, const std::shared_ptr<LibrarySection>& section);
// Section-wide work goes to analysisPool, item-level work runs on this thread.
void AnalyzeAndIndexAction(const Database& db, const std::shared_ptr<LibrarySection>& section,
                           ElasticThreadPool& analysisPool);
void DeepAnalyzeAction(const Database& db);

// How many section-wide analyse and index tasks run at once: photo sections
// one per processor, music sections one per two processors (at least two
// either way), anything else, or no section, one at a time. sectionType is -1
// without a section; cpuCount may be 0 when the machine cannot tell.
std::size_t AnalysisPoolSize(int sectionType, int cpuCount);

// Runs the library stage: the steps whose bits theAction holds, the hand-over
// of queued background analysis in every run, then the wait for the per-run
// pool and the background analysis pools.
void RunLibraryStage(const Database& db, const std::shared_ptr<LibrarySection>& section);
