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
// Failures: a bad combination of options is a CommandLineError (main reports
// it with status 2; the parser refuses most of them before the run starts).
// Each library step catches standard exceptions, logs one ERROR line and
// notes the failure for the run's summary (RunReport), so that the steps
// after it, the background analysis and the notification drain still run;
// the run then ends with status 1. What escapes an inline action or the stage
// as a whole goes to main, which notes it the same way. Ids and sections that
// name nothing are noted and the action goes on with the rest.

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

// The section of -c, or empty when -c was not given or names no section (noted
// for the run's summary: the run does no action then). A text that is no id
// throws CommandLineError "Section must be an integer".
std::shared_ptr<LibrarySection> ResolveSection(const Database& db);

// What the action bits are called in the messages that name the action
// ("scan", "scan and refresh", "listing").
std::string ActionName(int action);

// The section's type (1 movies, 2 shows, 8 music, 13 photos), or -1 without one.
int RunSectionType(const std::shared_ptr<LibrarySection>& section);

// Runs the inline action that theAction names, if any; false when theAction
// names none.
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
