/*
 * Carries out the action held in the option globals, through two entry points. RunInlineAction
 * compares theAction as a whole value and finishes its work before returning, while
 * RunLibraryStage tests the bits one by one and runs scan, refresh, analysis and deep analysis in
 * that order. The section found from -c travels down as a pointer that may be null, and several
 * steps choose their scope by it. Section-wide analysis becomes tasks on a pool owned by the
 * stage, which therefore ends by waiting for them; work on typed item ids runs on the calling
 * thread.
 */
#include "Library/FrontEnd/ActionDispatch.h"

#include <algorithm>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "CommonMachine.h"
#include "CommonStrings.h"
#include "ElasticThreadPool.h"
#include "Library/Database/Database.h"
#include "Library/Database/LongRunningOperation.h"
#include "Library/FrontEnd/ActionChecks.h"
#include "Library/FrontEnd/ListingActions.h"
#include "Library/FrontEnd/ProgramOptions.h"
#include "Library/FrontEnd/RunReport.h"
#include "Library/FrontEnd/ThumbnailRegeneration.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Scanner/Library.h"
#include "Library/Scanner/WalkFiling.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"
#include "RunProblems.h"
#include "UnicodeUtils.h"

namespace
{
// List with -o, tree and reset read their section from the text of -c; the
// command line is refused without it (ProgramOptions), and callers that set
// the options themselves get the same answer.
void RequireSectionText(const char* message)
{
  if (theSection.empty())
    throw CommandLineError(message);
}

// The id typed with -c; start-up has checked it already.
int RunSectionID()
{
  int id = -1;
  ParseSectionId(theSection, id);
  return id;
}

// The item tasks of section-wide analyse and index, on the per-run pool.
// Each opens its own session and loads the item afresh; a task that fails is
// noted for the run's summary (the run fails) and the others go on.
const int kOwnerAccount = 1;
// Stands in both places where AnalyzeItems passes thumbPercent and artPercent, so section-wide
// tasks do not depend on those two options.
const double kAnalysisChoosesFrame = -1.0;

// Runs the task at once on the calling thread, which is why the callers' lambdas may capture their
// parameters by reference. Only exceptions derived from std::exception are turned into a note;
// anything else passes through.
template <class Task>
void NotingFailure(const char* what, int id, Task task)
{
  try
  {
    task();
  }
  catch (const std::exception& e)
  {
    RunReport::NoteFailure(StringFormat("the %s of item %d failed", what, id), e);
  }
}

// Takes plain values rather than an item or the caller's session, since it runs later on a pool
// thread. An id whose item has gone by then is skipped without a note.
void AnalyzeThenIndexInServer(int id, bool generateThumbs, bool forced)
{
  NotingFailure("analysis", id, [&] {
    Database db;
    if (MetadataItemPtr item = MetadataItem::FindWithFullData(db, id, kOwnerAccount))
      item->analyzeThenIndexInServer(kAnalysisChoosesFrame, kAnalysisChoosesFrame, generateThumbs, forced);
  });
}

void IndexInServer(int id, bool forced)
{
  NotingFailure("index", id, [&] {
    Database db;
    if (MetadataItemPtr item = MetadataItem::Find(db, id))
      item->indexInServer(forced);
  });
}

void AnalyzeItem(int id, bool generateThumbs, bool forced)
{
  NotingFailure("analysis", id, [&] {
    Database db;
    if (MetadataItemPtr item = MetadataItem::FindWithFullData(db, id, kOwnerAccount))
      item->analyze(kAnalysisChoosesFrame, kAnalysisChoosesFrame, generateThumbs, forced);
  });
}

bool IsIndexable(int metadataType)
{
  // Decides between the index and analysis branches for both section-wide and item-level work, so
  // the two paths agree on what gets an index file.
  return metadataType == METADATA_MOVIE || metadataType == METADATA_EPISODE;
}

// Movies and photos are the section's items themselves; shows and artists
// are analysed through their episodes and tracks.
std::vector<int> SectionItemsToAnalyze(const Database& db, const LibrarySection& section)
{
  // Stays empty for a section of any other type, which the caller then reports as nothing to do.
  std::vector<int> ids;
  const int type = section.sectionType;
  if (type == METADATA_MOVIE || type == METADATA_PHOTO)
  {
    MetadataItem::FindAllInSectionByType(db, ids, section.id, type, "");
  }
  else if (type == METADATA_SHOW || type == METADATA_ARTIST)
  {
    // The items wanted lie two levels down: a show's grandchildren are its episodes, an artist's
    // are its tracks. The level between, seasons or albums, is not collected.
    std::vector<int> topIDs;
    MetadataItem::FindAllInSectionByType(db, topIDs, section.id, type, "");
    for (int topID : topIDs)
    {
      MetadataItemPtr top = MetadataItem::Find(db, topID);
      // The id was listed a moment ago, but the item may no longer load; the rest of the section
      // still counts.
      if (!top)
        continue;
      std::vector<MetadataItemPtr> leaves;
      top->findGrandchildrenWithFullData(db, leaves, kOwnerAccount, "", "", "");
      for (const MetadataItemPtr& leaf : leaves)
        ids.push_back(leaf->id);
    }
  }
  return ids;
}

// Queues one task per suitable item and returns without waiting; RunLibraryStage waits at its end.
// Each item is loaded here only to learn its type, and the task gets the id alone.
void ScheduleSectionAnalysis(const Database& db, const LibrarySection& section, ElasticThreadPool& analysisPool)
{
  const bool analyzing = (theAction & CMD_ANALYZE) != 0;
  const bool indexing = (theAction & CMD_MAKE_INDEX) != 0;
  // Local copies let the lambdas capture the options by value, so the pool threads never read the
  // globals.
  const bool generateThumbs = thumbs;
  const bool forced = force;
  std::size_t scheduled = 0;
  for (int id : SectionItemsToAnalyze(db, section))
  {
    MetadataItemPtr item = MetadataItem::Find(db, id);
    if (!item)
      continue;
    // Counted ahead and taken back in the last branch. With only the index bit set, each track of
    // a music section goes up and down by one, the total stays 0 and the message below is printed.
    ++scheduled;
    if (indexing && IsIndexable(item->metadataType))
    {
      // With both bits set, one task does both jobs, rather than two tasks that could work on the
      // same item at the same time.
      if (analyzing)
        analysisPool.schedule([id, generateThumbs, forced] { AnalyzeThenIndexInServer(id, generateThumbs, forced); });
      else
        analysisPool.schedule([id, forced] { IndexInServer(id, forced); });
    }
    else if (analyzing)
    {
      // Also reached with both bits set when the type has no index, such as a photo or a track: it
      // is analysed and the index request is dropped for it.
      analysisPool.schedule([id, generateThumbs, forced] { AnalyzeItem(id, generateThumbs, forced); });
    }
    else
    {
      --scheduled;
    }
  }
  // With both bits set, the wording follows the analysis.
  if (scheduled == 0)
    RunReport::Tell(StringFormat("nothing to %s in section %d (%s): %s.", analyzing ? "analyse" : "index",
                                 section.id, section.name.c_str(),
                                 analyzing ? "it holds no items" : "index files are made for movies and episodes"));
}

// The item-level twin of ScheduleSectionAnalysis: same choice of branch, but run in turn on this
// thread with the caller's session. There is no catch per item, so an exception ends the loop and
// RunLibraryStage notes it as a failed analysis.
void AnalyzeItems(const Database& db)
{
  const bool analyzing = (theAction & CMD_ANALYZE) != 0;
  const bool indexing = (theAction & CMD_MAKE_INDEX) != 0;
  for (int id : ActionChecks::ExistingItems(db, theItems))
  {
    MetadataItemPtr item = MetadataItem::FindWithCompleteData(db, id, kOwnerAccount);
    if (!item)
      continue;
    if (indexing && IsIndexable(item->metadataType))
    {
      if (analyzing)
        item->analyzeThenIndexInServer(kAnalysisChoosesFrame, kAnalysisChoosesFrame, thumbs, force);
      else
        item->indexInServer(force);
    }
    else if (analyzing)
    {
      // Only here do --thumbOffset and --artOffset reach the analysis.
      item->analyze(thumbPercent, artPercent, thumbs, force);
    }
  }
}

bool IsRefreshedByAgents(int metadataType)
{
  return metadataType == METADATA_MOVIE || metadataType == METADATA_SHOW || metadataType == METADATA_ARTIST;
}

// -r -o: the section of -c gives every item its default agent and language.
// Without -c each item takes them from its own section, so that a film is
// never matched with the agent of some other kind of section.
void RefreshItems(const Database& db, const std::shared_ptr<LibrarySection>& section)
{
  // Remembers each section looked up, including one that was not found, which is stored as a null
  // pointer. Ten items of one section cost one lookup.
  std::map<int, LibrarySectionPtr> ownSections;
  bool refreshed = false;
  const std::vector<int> existing = ActionChecks::ExistingItems(db, theItems);
  for (int id : existing)
  {
    MetadataItemPtr item = MetadataItem::Find(db, id);
    if (!item || !IsRefreshedByAgents(item->metadataType))
      continue;
    // Set before the refresh itself, so it means that a suitable item was found, not that a match
    // was made.
    refreshed = true;
    LibrarySectionPtr defaults = section;
    if (!defaults)
    {
      auto known = ownSections.find(item->librarySectionId);
      if (known == ownSections.end())
        known = ownSections.emplace(item->librarySectionId, LibrarySection::Find(db, item->librarySectionId)).first;
      defaults = known->second;
    }
    // Without a section the defaults are empty strings, and getAgent and getLanguage are still
    // asked with them.
    const std::string agent = defaults ? defaults->agent : std::string();
    const std::string language = defaults ? defaults->language : std::string();
    item->refreshMetadata(db, item->getAgent(agent), item->getLanguage(language), force, false);
  }
  if (section)
    COCOA_DestructionBatchFlush(section->id);
  // Printed only when some typed id named an item: ids that name nothing were already noted by
  // ExistingItems, and a second message would blame their type.
  if (!refreshed && !existing.empty())
    RunReport::Tell("nothing to refresh: the agents match movies, shows and artists (seasons, episodes, albums "
                    "and tracks with them).");
}

// The sections a refresh of the whole library went through.
std::vector<LibrarySectionPtr> RefreshedSections(const Database& db, const std::shared_ptr<LibrarySection>& section)
{
  if (section)
    return {section};
  return LibrarySection::FindAll(db);
}

// Set onlyLeaves for ids typed by the user, which may name a show or an album; those are then
// passed over. A caller whose query already picked one type passes false, and no type is filtered
// out.
void RegenerateItems(const Database& db, const std::vector<int>& ids, bool onlyLeaves)
{
  for (int id : ids)
  {
    MetadataItemPtr item = MetadataItem::FindWithFullData(db, id, kOwnerAccount);
    if (!item)
      continue;
    const int type = item->metadataType;
    if (onlyLeaves && type != METADATA_MOVIE && type != METADATA_EPISODE && type != METADATA_TRACK &&
        type != METADATA_PHOTO)
      continue;
    ThumbnailRegeneration::extractFrames(db, item, chapterThumbsOnly, force);
  }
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
  if (theSection.empty())
    return nullptr;
  int id = 0;
  if (!ParseSectionId(theSection, id))
    throw CommandLineError("Section must be an integer");
  std::shared_ptr<LibrarySection> section = FindRunSection(db, id);
  // The null returned below looks the same as the one for an absent -c; this note is what tells
  // the two apart.
  if (!section)
    RunProblems::Note(RunProblem::SectionMissing, theSection);
  return section;
}

std::string ActionName(int action)
{
  // Matches the whole value, so the two combined labels are needed beside the single ones. A
  // combination without a label of its own, such as scan with analyse, is called "run".
  switch (action)
  {
  case CMD_SCAN | CMD_REFRESH: return "scan and refresh";
  case CMD_ANALYZE | CMD_MAKE_INDEX: return "analysis and index";
  case CMD_REFRESH: return "refresh";
  case CMD_SCAN: return "scan";
  case CMD_INFO: return "information";
  case CMD_LIST: return "listing";
  case CMD_REGENERATE: return "regeneration";
  case CMD_DUMP: return "tree";
  case CMD_RESET: return "reset";
  case CMD_NEW_SECTION: return "add-section";
  case CMD_DEL_SECTION: return "del-section";
  case CMD_ANALYZE: return "analysis";
  case CMD_MAKE_INDEX: return "index";
  case CMD_DEEP_ANALYZE: return "deep analysis";
  default: return "run";
  }
}

int RunSectionType(const std::shared_ptr<LibrarySection>& section)
{
  if (!section)
    return -1;
  return section->sectionType;
}

// The actions' exceptions pass straight through. True means that the action was taken on, not that
// it succeeded: AddSectionAction, for one, returns normally after noting a bad location.
bool RunInlineAction(const Database& db, const std::shared_ptr<LibrarySection>& section)
{
  // An equality test, unlike the bit tests of RunLibraryStage: an inline action's bit combined
  // with another bit matches no label and gives false.
  switch (theAction)
  {
  case CMD_LIST:
    ListAction(db);
    return true;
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

// The option checks stand outside ReportErrors, so a CommandLineError leaves this function
// directly. TreeAction, ResetAction and InfoAction keep the same order.
void ListAction(const Database& db)
{
  if (theObject != OBJ_NONE && theObject != OBJ_SECTION && theObject != OBJ_ITEM)
    throw CommandLineError("Cannot list that sort of item yet");
  if (theObject == OBJ_ITEM)
    RequireSectionText("You need to specify a section ID to list the children of items");
  ListingActions::ReportErrors("the listing failed", [&] {
    if (theObject == OBJ_NONE)
      ListingActions::ListSections(db);
    else if (theObject == OBJ_SECTION)
      ListingActions::ListSectionItems(db, RunSectionID());
    else
      ListingActions::ListItemChildren(db, RunSectionID(), ActionChecks::ExistingItems(db, theItems));
  });
}

// Does nothing when the object is neither items nor a section that was found.
void GenerateAction(const Database& db, const std::shared_ptr<LibrarySection>& section)
{
  ListingActions::ReportErrors("the regeneration failed", [&] {
    if (theObject == OBJ_ITEM)
    {
      RegenerateItems(db, ActionChecks::ExistingItems(db, theItems), true);
    }
    else if (theObject == OBJ_SECTION && section)
    {
      // Shows and music regenerate through their episodes and tracks.
      int type = section->sectionType;
      // The query below goes by type within the section, so asking for episodes finds them
      // directly, without walking through shows and seasons as SectionItemsToAnalyze does. Movie
      // and photo sections keep their own type.
      if (type == METADATA_SHOW)
        type = METADATA_EPISODE;
      else if (type == METADATA_ARTIST)
        type = METADATA_TRACK;
      std::vector<int> ids;
      MetadataItem::FindAllInSectionByType(db, ids, section->id, type, "");
      // The query returned a single type, so no filter is needed.
      RegenerateItems(db, ids, false);
    }
  });
}

void TreeAction(const Database& db)
{
  RequireSectionText("You need to specify a section ID to print its tree");
  ListingActions::ReportErrors("the tree failed", [&] { ListingActions::PrintTree(db, RunSectionID()); });
}

void ResetAction(const Database& db)
{
  RequireSectionText("You need to specify a section ID to reset");
  ListingActions::ReportErrors("the reset of section " + theSection + " did not finish",
                               [&] { ListingActions::ResetSection(db, RunSectionID()); });
}

void InfoAction(const Database& db)
{
  if (theObject != OBJ_ITEM)
    throw CommandLineError("Cannot get information for a section yet.");
  ListingActions::ReportErrors("the information failed",
                               [&] { ListingActions::PrintItemInfo(db, ActionChecks::ExistingItems(db, theItems)); });
}

// Works in a fixed order: check the options, settle the location, warn, create. Only the first two
// can stop the creation by design; the warnings let it go on.
void AddSectionAction(const Database& db)
{
  const std::string problem = NewSectionProblem();
  if (!problem.empty())
    throw CommandLineError(problem);
  // Stored as typed, a relative location made every later scan depend on the
  // folder it ran from, and one that does not exist made an empty section.
  std::string location;
  try
  {
    location = ActionChecks::NewSectionLocation(theSectionLocation);
  }
  catch (const std::runtime_error& e)
  {
    // Noted here rather than thrown on, so the message can name the section; nothing has been
    // stored at this point.
    RunReport::NoteFailure("the section '" + theSectionName + "' was not created", e);
    return;
  }
  // Both warnings must come before CreateSection. Afterwards the new section would be in the
  // library, matching its own name and location and naming its own agent. The comparison uses the
  // absolute location, the same text that is stored.
  ActionChecks::WarnOfDuplicates(db, theSectionName, location);
  ActionChecks::WarnOfUnknownAgent(db, theSectionAgent, theSectionType);
  ListingActions::CreateSection(db, theSectionName, theSectionType, location, theSectionLang, theSectionAgent);
}

void DelSectionAction(const Database& db, const std::shared_ptr<LibrarySection>& section)
{
  if (!section)
    throw CommandLineError("You need to specify a section ID to delete: --del-section -c N");
  ListingActions::DeleteSection(db, section);
}

// The refreshing flag tells the scan whether the run also refreshes; RunLibraryStage takes it from
// the refresh bit.
void ScanAction(const Database& db, const std::shared_ptr<LibrarySection>& section, bool refreshing)
{
  WalkFiling filing;
  // ScanFolder is evaluated before scanSubdirectory is entered, so a refused folder throws before
  // anything is scanned, and the stage notes it as a failed scan.
  if (section && !strDirectory.empty())
    section->scanSubdirectory(db, ActionChecks::ScanFolder(db, *section, strDirectory), refreshing, filing);
  else if (section)
    section->scan(db, refreshing, filing);
  else
    Library::Get()->scan(db, refreshing, filing);
}

void RefreshAction(const Database& db, const std::shared_ptr<LibrarySection>& section)
{
  if (theObject == OBJ_SECTION && section)
  {
    // A movie or music section refreshed its new items while it scanned:
    // without force there is only that work to wait for.
    if (force || !section->refreshesAsItScans())
      section->refreshMetadata(db, force);
    else
      LibrarySection::waitForRefreshToFinish();
    COCOA_DestructionBatchFlush(section->id);
  }
  else if (theObject == OBJ_ITEM)
  {
    RefreshItems(db, section);
    // Leaves before the report on unmatched items, which speaks of whole sections and not of the
    // ids typed.
    return;
  }
  else
  {
    Library::Get()->refreshMetadata(db, force);
  }
  // Without force, a refresh of a movie or music section only waits for what
  // a scan of the same run scheduled: after a plain scan it matched nothing,
  // and said nothing.
  if (!force)
    ActionChecks::TellUnmatched(db, RefreshedSections(db, section));
}

// On return, item-level work is done but section-wide work may have only been queued.
void AnalyzeAndIndexAction(const Database& db, const std::shared_ptr<LibrarySection>& section,
                           ElasticThreadPool& analysisPool)
{
  if (theObject == OBJ_SECTION && section)
    ScheduleSectionAnalysis(db, *section, analysisPool);
  else if (theObject == OBJ_ITEM)
    AnalyzeItems(db);
}

// Goes through every part of every media of each item, so an item with two media of two parts each
// has four parts analysed, one after another on this thread.
void DeepAnalyzeAction(const Database& db)
{
  if (theObject != OBJ_ITEM)
    return;
  for (int id : ActionChecks::ExistingItems(db, theItems))
  {
    MetadataItemPtr item = MetadataItem::FindWithFullData(db, id, kOwnerAccount);
    if (!item)
      continue;
    // A part whose run failed has logged why; the next part is still analysed.
    for (const MediaItemPtr& media : item->mediaItems)
      for (const MediaPartPtr& part : media->mediaParts)
        part->deepMediaAnalysis(db, item->metadataType, force);
  }
}

std::size_t AnalysisPoolSize(int sectionType, int cpuCount)
{
  // Raised to zero before the cast, since a negative count would turn into a huge unsigned number.
  const std::size_t cpus = static_cast<std::size_t>(std::max(0, cpuCount));
  // With 8 processors this gives 8 for photos and 4 for music; with 1 or 0 both give 2. For music,
  // 5 processors give 2, as the division drops the remainder.
  if (sectionType == METADATA_PHOTO)
    return std::max<std::size_t>(2, cpus);
  if (sectionType == METADATA_ARTIST)
    return std::max<std::size_t>(2, cpus / 2);
  return 1;
}

void RunLibraryStage(const Database& db, const std::shared_ptr<LibrarySection>& section)
{
  // Destroyed (stopped and joined) on every way out, also when an exception
  // leaves the stage between its steps.
  ElasticThreadPool analysisPool(0, AnalysisPoolSize(RunSectionType(section), GetNumCPUs()));

  // Every step has its own try block, so a failed scan does not keep the refresh or the analysis
  // from running. The order lets later steps work on what the earlier ones brought into the
  // library.
  if (theAction & CMD_SCAN)
  {
    try
    {
      ScanAction(db, section, (theAction & CMD_REFRESH) != 0);
    }
    catch (const std::exception& e)
    {
      Log::Out(LOG_LEVEL_ERROR, "Exception thrown while scanning: %s", e.what());
      RunReport::NoteFailure("the scan failed", e);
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
      RunReport::NoteFailure("the refresh failed", e);
    }
  }

  // Stands outside the conditions and after the catch blocks above, so it runs even when the scan
  // or the refresh failed or was not asked for.
  MediaItem::FlushPendingBackgroundAnalysis();

  if (theAction & (CMD_ANALYZE | CMD_MAKE_INDEX))
  {
    try
    {
      AnalyzeAndIndexAction(db, section, analysisPool);
    }
    catch (const std::exception& e)
    {
      Log::Out(LOG_LEVEL_ERROR, "Exception thrown during analysis: %s", e.what());
      RunReport::NoteFailure("the analysis failed", e);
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
      RunReport::NoteFailure("the deep analysis failed", e);
    }
  }

  // The tasks open sessions of their own: lend ours back while we wait, or a
  // busy pool could starve them.
  LongRunningOperation waiting(db);
  // The main thread has made its last use of db by now, which is what allows the session to be
  // lent. The object above must stay in scope until both waits are over, so new work on db belongs
  // before it.
  analysisPool.stopAndWait();
  MediaItem::WaitForBackgroundAnalysis();
}
