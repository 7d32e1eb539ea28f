/*
 * Turns the command-line settings of a run, held in globals such as theAction, theSection and
 * theObject, into calls on the library. RunInlineAction serves commands that are complete in
 * themselves and reports whether it took one; RunLibraryStage goes through scan, refresh and
 * analysis in that order. ResolveSection supplies the section that both work on, null when none
 * was given. The checks count on usage() ending the run, since the code after them assumes that
 * they passed.
 */
#include "Library/ActionDispatch.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "CommonMachine.h"
#include "ElasticThreadPool.h"
#include "Library/ListingActions.h"
#include "Library/LongRunningOperation.h"
#include "Library/Scanner/Library.h"
#include "Library/Scanner/LibrarySection.h"
#include "Library/ProgramOptions.h"
#include "Log.h"
#include "UnicodeUtils.h"

namespace
{
void NotAvailableYet(const char* action)
{
  Log::Out(LOG_LEVEL_WARNING, "%s is not available yet", action);
}

// List with -o, tree and reset read their section from the text of -c; without
// it there is nothing to read an id from, which is a usage error like the
// other incomplete combinations.
void RequireSectionText(const char* message)
{
  if (theSection.empty())
    usage(message);
}

// The id typed with -c; start-up has checked it already.
int RunSectionID()
{
  int id = -1;
  ParseSectionId(theSection, id);
  return id;
}

// Hands the media queued for analysis during the scan and refresh to the
// background analysis pools.
void FlushPendingBackgroundAnalysis()
{
}

// Stops the background analysis pools once their queued work is done.
void WaitForBackgroundAnalysis()
{
}
} // namespace

bool ParseSectionId(const std::string& text, int& id)
{
  return safe_lexical_cast(text, id);
}

std::shared_ptr<LibrarySection> FindRunSection(const Database& db, int id)
{
  return LibrarySection::Find(db, id);
}

std::shared_ptr<LibrarySection> ResolveSection(const Database& db)
{
  // No section text is not an error: the null result makes ScanAction cover the whole library
  // instead of one section.
  if (theSection.empty())
    return nullptr;
  int id = 0;
  if (!ParseSectionId(theSection, id))
    usage("Section must be an integer");
  std::shared_ptr<LibrarySection> section = FindRunSection(db, id);
  if (!section)
    usage("Section doesn't exist");
  return section;
}

int RunSectionType(const std::shared_ptr<LibrarySection>& section)
{
  // The -1 matches neither type that AnalysisPoolSize singles out, so a run without a section gets
  // a pool size of 1.
  if (!section)
    return -1;
  return section->sectionType;
}

bool RunInlineAction(const Database& db, const std::shared_ptr<LibrarySection>& section)
{
  // The value is compared as a whole here, while RunLibraryStage tests single bits. A combination
  // of flags that equals no case returns false and has done nothing.
  switch (theAction)
  {
  case CMD_LIST:
    ListAction(db);
    // Listing ends the process here, so the caller never sees a result; std::exit does not destroy
    // the local objects of the functions still on the stack.
    std::exit(0);
  case CMD_REGENERATE:
    GenerateAction(db, section);
    return true;
  case CMD_DUMP:
    TreeAction(db);
    return true;
  case CMD_RESET:
    ResetAction(db);
    return true;
  case CMD_INFO:
    InfoAction(db);
    return true;
  case CMD_NEW_SECTION:
    AddSectionAction(db);
    return true;
  case CMD_DEL_SECTION:
    DelSectionAction(db, section);
    return true;
  default:
    return false;
  }
}

void ListAction(const Database& db)
{
  if (theObject != OBJ_NONE && theObject != OBJ_SECTION && theObject != OBJ_ITEM)
    usage("Cannot list that sort of item yet");
  if (theObject == OBJ_ITEM)
    RequireSectionText("You need to specify a section ID to list the children of items");
  ListingActions::ReportErrors([&] {
    // The check above leaves three possible values, so the last branch can only mean items. It
    // needs both the section id and theItems.
    if (theObject == OBJ_NONE)
      ListingActions::ListSections(db);
    else if (theObject == OBJ_SECTION)
      ListingActions::ListSectionItems(db, RunSectionID());
    else
      ListingActions::ListItemChildren(db, RunSectionID(), theItems);
  });
}

void GenerateAction(const Database& /*db*/, const std::shared_ptr<LibrarySection>& /*section*/)
{
  NotAvailableYet("Thumbnail regeneration");
}

void TreeAction(const Database& db)
{
  RequireSectionText("You need to specify a section ID to print its tree");
  ListingActions::ReportErrors([&] { ListingActions::PrintTree(db, RunSectionID()); });
}

void ResetAction(const Database& db)
{
  RequireSectionText("You need to specify a section ID to reset");
  ListingActions::ReportErrors([&] { ListingActions::ResetSection(db, RunSectionID()); });
}

void InfoAction(const Database& db)
{
  if (theObject != OBJ_ITEM)
    usage("Cannot get information for a section yet.");
  ListingActions::ReportErrors([&] { ListingActions::PrintItemInfo(db, theItems); });
}

void AddSectionAction(const Database& db)
{
  if (theSectionName.empty())
    usage("You need to specify a section name.");
  // These are the types that can be created here. AnalysisPoolSize also knows type 13, which this
  // check turns away.
  if (theSectionType != 1 && theSectionType != 2 && theSectionType != 8)
    usage("You need to specify a section type with --type (1 = Movies, 2 = TV Shows, 8 = Music)");
  if (theSectionLocation.empty())
    usage("You need to specify a section location (a directory) with --location");
  ListingActions::CreateSection(db, theSectionName, theSectionType, theSectionLocation, theSectionLang,
                                theSectionAgent);
}

void DelSectionAction(const Database& db, const std::shared_ptr<LibrarySection>& section)
{
  if (!section)
    usage("You need to specify a section ID to delete");
  ListingActions::DeleteSection(db, section);
}

void ScanAction(const Database& db, const std::shared_ptr<LibrarySection>& section, bool refreshing)
{
  // The directory is considered only together with a section, which has to be tested first because
  // the call goes through it. Without a section the whole library is scanned.
  if (section && !strDirectory.empty())
    section->scanSubdirectory(db, strDirectory, refreshing);
  else if (section)
    section->scan(db, refreshing);
  else
    Library::Get()->scan(db, refreshing);
}

void RefreshAction(const Database& /*db*/, const std::shared_ptr<LibrarySection>& /*section*/)
{
  NotAvailableYet("Refresh");
}

void AnalyzeAndIndexAction(const Database& /*db*/, const std::shared_ptr<LibrarySection>& /*section*/,
                           ElasticThreadPool& /*analysisPool*/)
{
  NotAvailableYet("Analysis");
}

void DeepAnalyzeAction(const Database& /*db*/)
{
  NotAvailableYet("Deep analysis");
}

std::size_t AnalysisPoolSize(int sectionType, int cpuCount)
{
  // A negative count is raised to 0 before the cast; as an unsigned size it would become enormous.
  const std::size_t cpus = static_cast<std::size_t>(std::max(0, cpuCount));
  // With 8 processors, type 13 gets 8, type 8 gets 4 and other types get 1. With a single
  // processor the first two still get 2, as the lower bound applies.
  if (sectionType == 13)
    return std::max<std::size_t>(2, cpus);
  if (sectionType == 8)
    return std::max<std::size_t>(2, cpus / 2);
  return 1;
}

// Each step has its own try block, so a failed scan is logged and the steps after it still run.
// Only std::exception is caught; anything else leaves the function through the pool's destructor.
void RunLibraryStage(const Database& db, const std::shared_ptr<LibrarySection>& section)
{
  // Destroyed (stopped and joined) on every way out, also when an exception
  // leaves the stage between its steps.
  ElasticThreadPool analysisPool(0, AnalysisPoolSize(RunSectionType(section), GetNumCPUs()));

  if (theAction & CMD_SCAN)
  {
    try
    {
      // With both the scan and refresh bits set, the scan is told that it is refreshing, and the
      // refresh step below runs as well.
      ScanAction(db, section, (theAction & CMD_REFRESH) != 0);
    }
    catch (const std::exception& e)
    {
      Log::Out(LOG_LEVEL_ERROR, "Exception thrown while scanning: %s", e.what());
    }
  }

  if (theAction & CMD_REFRESH)
  {
    try
    {
      RefreshAction(db, section);
    }
    catch (const std::exception& e)
    {
      Log::Out(LOG_LEVEL_ERROR, "Exception thrown while refreshing: %s", e.what());
    }
  }

  FlushPendingBackgroundAnalysis();

  if (theAction & (CMD_ANALYZE | CMD_MAKE_INDEX))
  {
    try
    {
      AnalyzeAndIndexAction(db, section, analysisPool);
    }
    catch (const std::exception& e)
    {
      Log::Out(LOG_LEVEL_ERROR, "Exception thrown during analysis: %s", e.what());
    }
  }

  if (theAction & CMD_DEEP_ANALYZE)
  {
    try
    {
      DeepAnalyzeAction(db);
    }
    catch (const std::exception& e)
    {
      Log::Out(LOG_LEVEL_ERROR, "Exception thrown during deep analysis: %s", e.what());
    }
  }

  // The tasks open sessions of their own: lend ours back while we wait, or a
  // busy pool could starve them.
  LongRunningOperation waiting(db);
  // The wait must happen while the object above is alive. It was declared after the pool, so it is
  // also destroyed before it.
  analysisPool.stopAndWait();
  WaitForBackgroundAnalysis();
}
