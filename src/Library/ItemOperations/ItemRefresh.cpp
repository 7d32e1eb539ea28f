#include "Library/ItemOperations/ItemRefresh.h"

#include <map>
#include <string>
#include <vector>

#include "CommonStrings.h"
#include "IVA/ImaggaRequestHandler.h"
#include "Library/Database/Database.h"
#include "Library/Database/LongRunningOperation.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/MetadataItem/MetadataMatch.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"
#include "MetadataType.h"
#include "Progress.h"
#include "RunProblems.h"
#include "StringMetrics.h"

namespace
{
// A candidate is adopted from this score up.
const int kAdoptionScore = 80;
// A recorded show keeps its guid unless the candidate's name is this close.
const double kRecordedShowSimilarity = 0.9;
const char* const kRecordedShowPrefix = "com.gracenote.";
const char* const kLocalMediaAgent = "zav.ivezavo.vivido.localmedia";
const char* const kPhotoGuidPrefix = "vud.udozadi.dorevu.reve://";

void Notify(const MetadataItem& item, int state, const std::string& metadataState)
{
  LibraryTimeline_ChangeItemState(item.librarySectionId, item.id, item.metadataType, state, metadataState, "", -1, -1);
}

// The agents' road: search when needed, adopt the best candidate, ask for the
// update. The types that take a step their own way override it.
class AgentRefresh : public ItemRefresh
{
public:
  bool refresh(const Database& db, MetadataItem& item, const std::string& agent, const std::string& language,
               bool force, bool synchronous) const override
  {
    bool updateMetadata = force;
    const bool searchNeeded = item.isProvisional() || item.guid.find(agent) == std::string::npos;
    if (searchNeeded && search(db, item, agent, language))
      updateMetadata = true;
    if (!updateMetadata)
      return false;

    Progress::Line("Requesting metadata for '%s'", item.title.c_str());
    Notify(item, 3, "queued");
    Log::Out(LOG_LEVEL_DEBUG, "Refreshing metadata for '%s' (agent: %s)", item.title.c_str(), agent.c_str());
    if (!requestUpdate(db, item, force, synchronous))
      Notify(item, 5, "idle");

    // The albums found with a new artist are matched along with it; those the
    // agents matched before are left to their own refreshes.
    if (item.requiresChildRefresh())
      item.refreshChildItems(false);
    return true;
  }

protected:
  // The score the best candidate is adopted by.
  virtual int adoptionScore(const MetadataItem&, const MetadataMatch& best) const { return best.score; }

  // Sends the item's update request; true when the server accepted it.
  virtual bool requestUpdate(const Database& db, MetadataItem& item, bool force, bool synchronous) const
  {
    return item.refreshMetadataWithoutMatch(db, std::string(), force, synchronous, false);
  }

private:
  // Searches and adopts the best candidate when it scores high enough; true
  // when there was any candidate (the update is then asked for).
  bool search(const Database& db, MetadataItem& item, const std::string& agent, const std::string& language) const
  {
    std::string searchAgent = agent;
    if (searchAgent == kLocalMediaAgent)
      if (LibrarySectionPtr section = LibrarySection::Find(db, item.librarySectionId))
        searchAgent = section->agent;

    Log::Out(LOG_LEVEL_DEBUG, "Matching '%s' (ID %d) with agent %s", item.getTitle().c_str(), item.id,
             searchAgent.c_str());
    Progress::Line("Matching '%s'", item.getTitle().c_str());
    Notify(item, 2, "matching");

    std::map<std::string, std::string> hints;
    const std::vector<MetadataMatchPtr> matches = item.matchMetadata(db, hints, searchAgent, language, false);
    if (matches.empty())
    {
      Notify(item, 5, "idle");
      return false;
    }
    const MetadataMatchPtr& best = matches.front();
    Log::Out(LOG_LEVEL_DEBUG, " * Score: %d (%s)", best->score, best->name.c_str());
    Progress::Line("Score for '%s' (%d) is %d", best->name.c_str(), best->year, best->score);

    // A candidate without a guid names nothing: adopting it would leave the
    // item with an empty identity.
    const bool scoresEnough = adoptionScore(item, *best) >= kAdoptionScore;
    if (scoresEnough && (best->guid != item.guid || best->name != item.title) && !best->name.empty() &&
        !best->guid.empty())
      item.setGuidAndTitle(db, best->guid, best->name, std::map<int, std::string>(), best->thumb);
    else
      NoteIfStillUnmatched(item, scoresEnough);
    return true;
  }

  // An item whose candidates were all turned down is left without a match
  // as surely as one the agents found nothing for, and the run's summary
  // counts it with them (an item that keeps another agent's match is not
  // left without one).
  static void NoteIfStillUnmatched(const MetadataItem& item, bool scoredEnough)
  {
    if (!item.isProvisional())
      return;
    const std::string title = "'" + item.getTitle() + "'";
    if (scoredEnough)
      RunProblems::Note(RunProblem::NoMatch, title);
    else
      RunProblems::NoteApart(RunProblem::NoMatch, title);
  }
};

// A recorded show's guid names its recording; only a candidate whose name is
// close to the title may replace it.
class ShowRefresh : public AgentRefresh
{
protected:
  int adoptionScore(const MetadataItem& item, const MetadataMatch& best) const override
  {
    if (item.guid.rfind(kRecordedShowPrefix, 0) != 0)
      return best.score;
    const double similarity = StringMetrics::NormalizedLevenshteinSimilarity(item.title, best.name);
    if (similarity >= kRecordedShowSimilarity)
      return best.score;
    Log::Out(LOG_LEVEL_DEBUG,
             "Not updating GUID for recorded show \"%s\" (\"%s\" doesn't look like a match with Lev similarity "
             "of %.3f)",
             item.title.c_str(), best.name.c_str(), similarity);
    return -1;
  }
};

// The agents update a show as a whole; a provisional episode has nothing of
// its own to ask for, so its show is updated.
class EpisodeRefresh : public AgentRefresh
{
protected:
  bool requestUpdate(const Database& db, MetadataItem& item, bool force, bool synchronous) const override
  {
    if (!item.isProvisional())
      return AgentRefresh::requestUpdate(db, item, force, synchronous);
    MetadataItemPtr season = item.parentId > 0 ? MetadataItem::Find(db, item.parentId) : MetadataItemPtr();
    MetadataItemPtr show = season && season->parentId > 0 ? MetadataItem::Find(db, season->parentId)
                                                          : MetadataItemPtr();
    return show && show->refreshMetadataWithoutMatch(db, std::string(), force, synchronous, false);
  }
};

// Photos never meet the agents: a fixed provisional guid and, when the
// section asks for it, the server's automatic tagging.
class PhotoRefresh : public ItemRefresh
{
public:
  bool refresh(const Database& db, MetadataItem& item, const std::string&, const std::string& language, bool force,
               bool) const override
  {
    if (item.isProvisional())
      adoptPhotoGuid(db, item, language);

    if (item.metadataType == METADATA_PHOTO && (force || item.index < 2))
    {
      LibrarySectionPtr section = LibrarySection::Find(db, item.librarySectionId);
      if (section && section->arePhotoAutoTagsEnabled())
      {
        LongRunningOperation waiting(db);
        ImaggaRequestHandler::ProcessImageAsync(item.id);
        return true;
      }
    }
    return false;
  }

private:
  static void adoptPhotoGuid(const Database& db, MetadataItem& item, const std::string& language)
  {
    const std::string photoGuid =
      kPhotoGuidPrefix + std::to_string(item.id) + "?lang=" + (language.empty() ? std::string("xn") : language);
    const MetadataItem before = item;
    try
    {
      // The settings and views that follow the guid move in the same
      // transaction as the row's guid and hash: all or nothing.
      db.runTransaction(__FILE__, __LINE__, [&] {
        if (item.setGuid(db, photoGuid))
          item.saveFields(db, std::vector<std::string>{"guid", "hash"});
      });
    }
    catch (...)
    {
      // Memory goes back to what the rolled-back row holds; the error goes on.
      item = before;
      throw;
    }
  }
};
} // namespace

const ItemRefresh& ItemRefresh::For(const Database& db, const MetadataItem& item)
{
  static const AgentRefresh agents;
  static const ShowRefresh show;
  static const EpisodeRefresh episode;
  static const PhotoRefresh photo;
  if (item.metadataType == METADATA_PHOTO || item.getSectionType(db) == METADATA_PHOTO)
    return photo;
  switch (item.metadataType)
  {
  case METADATA_SHOW: return show;
  case METADATA_EPISODE: return episode;
  default: return agents;
  }
}

bool ItemRefresh::Refresh(const Database& db, MetadataItem& item, const std::string& agent,
                          const std::string& language, bool force, bool synchronous)
{
  return For(db, item).refresh(db, item, agent, language, force, synchronous);
}
