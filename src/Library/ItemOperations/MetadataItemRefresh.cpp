// Refreshing an item through the running server's metadata agents: a search
// (MetadataItemMatch.cpp), the adoption of the best candidate's identity when
// it scores 80 or more (MetadataItemIdentity.cpp), and an update request that
// has the agents fetch the item's metadata. The agents and their bundles live
// in the server: after the "queued" notice the scanner neither waits nor reads
// what they write.
//
// Photos never meet the agents: they get a fixed provisional guid and, when
// the section asks for it, go to the server's automatic tagging.
//
// Runs on the main thread (single items) or a refresh pool worker (one
// Database per task). Database errors pass to the caller.

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommonNetwork.h"
#include "CommonStrings.h"
#include "HttpClient.h"
#include "IVA/ImaggaRequestHandler.h"
#include "Library/Database/Database.h"
#include "Library/Database/LongRunningOperation.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/MetadataItem/MetadataMatch.h"
#include "Library/Records/LibrarySection.h"
#include "Library/Server/ServerNotifications.h"
#include "Log.h"
#include "StringMetrics.h"
#include "UnicodeUtils.h"
#include "XmlUtils.h"

namespace
{
const int kOwnerAccount = 1;
// A candidate is adopted from this score up.
const int kAdoptionScore = 80;
// A recorded show keeps its guid unless the candidate's name is this close.
const double kRecordedShowSimilarity = 0.9;
const char* const kRecordedShowPrefix = "com.gracenote.";
const char* const kLocalMediaAgent = "zav.ivezavo.vivido.localmedia";
const char* const kPhotoGuidPrefix = "vud.udozadi.dorevu.reve://";
const int kSynchronousTimeoutSeconds = 20;
const int kAsynchronousTimeoutSeconds = 90;

// One line, one write: refreshes on several pool threads must not interleave.
void Progress(const std::string& line)
{
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void Notify(const MetadataItem& item, int state, const std::string& metadataState)
{
  LibraryTimeline_ChangeItemState(item.librarySectionId, item.id, item.metadataType, state, metadataState, "", -1, -1);
}
} // namespace

bool MetadataItem::requiresChildRefresh() const
{
  return metadataType == METADATA_ARTIST;
}

bool MetadataItem::refreshMetadata(const Database& db, const std::string& agent, const std::string& language,
                                   bool force, bool synchronous)
{
  if (metadataType == METADATA_PHOTO || getSectionType(db) == METADATA_PHOTO)
    return refreshPhoto(db, language, force);

  bool updateMetadata = force;
  const bool searchNeeded = isProvisional() || guid.find(agent) == std::string::npos;
  if (searchNeeded)
  {
    std::string searchAgent = agent;
    if (searchAgent == kLocalMediaAgent)
      if (LibrarySectionPtr section = LibrarySection::Find(db, librarySectionId))
        searchAgent = section->agent;

    Log::Out(LOG_LEVEL_DEBUG, "Matching '%s' (ID %d) with agent %s", getTitle().c_str(), id, searchAgent.c_str());
    Progress(StringFormat("GUI: Matching '%s'\n", getTitle().c_str()));
    Notify(*this, 2, "matching");

    std::map<std::string, std::string> hints;
    const std::vector<MetadataMatchPtr> matches = matchMetadata(db, hints, searchAgent, language, false);
    if (matches.empty())
    {
      Notify(*this, 5, "idle");
    }
    else
    {
      const MetadataMatchPtr& best = matches.front();
      Log::Out(LOG_LEVEL_DEBUG, " * Score: %d (%s)", best->score, best->name.c_str());
      Progress(StringFormat("GUI: Score for '%s' (%d) is %d\n", best->name.c_str(), best->year, best->score));
      updateMetadata = true;

      int bestScore = best->score;
      if (metadataType == METADATA_SHOW && guid.rfind(kRecordedShowPrefix, 0) == 0)
      {
        const double similarity = StringMetrics::NormalizedLevenshteinSimilarity(title, best->name);
        if (similarity < kRecordedShowSimilarity)
        {
          Log::Out(LOG_LEVEL_DEBUG,
                   "Not updating GUID for recorded show \"%s\" (\"%s\" doesn't look like a match with Lev similarity "
                   "of %.3f)",
                   title.c_str(), best->name.c_str(), similarity);
          bestScore = -1;
        }
      }

      // A candidate without a guid names nothing: adopting it would leave the
      // item with an empty identity.
      if (bestScore >= kAdoptionScore && (best->guid != guid || best->name != title) && !best->name.empty() &&
          !best->guid.empty())
        setGuidAndTitle(db, best->guid, best->name, std::map<int, std::string>(), best->thumb);
    }
  }

  if (!updateMetadata)
    return false;

  Progress(StringFormat("GUI: Requesting metadata for '%s'\n", title.c_str()));
  Notify(*this, 3, "queued");
  Log::Out(LOG_LEVEL_DEBUG, "Refreshing metadata for '%s' (agent: %s)", title.c_str(), agent.c_str());

  bool accepted = false;
  if (metadataType == METADATA_EPISODE && isProvisional())
  {
    // The agents update a show as a whole; a provisional episode has nothing of its own to ask for.
    MetadataItemPtr season = parentId > 0 ? Find(db, parentId) : MetadataItemPtr();
    MetadataItemPtr show = season && season->parentId > 0 ? Find(db, season->parentId) : MetadataItemPtr();
    if (show)
      accepted = show->refreshMetadataWithoutMatch(db, std::string(), force, synchronous, false);
  }
  else
  {
    accepted = refreshMetadataWithoutMatch(db, std::string(), force, synchronous, false);
  }
  if (!accepted)
    Notify(*this, 5, "idle");

  // The albums found with a new artist are matched along with it; those the
  // agents matched before are left to their own refreshes.
  if (requiresChildRefresh())
    refreshChildItems(false);
  return true;
}

bool MetadataItem::refreshPhoto(const Database& db, const std::string& language, bool force)
{
  if (isProvisional())
  {
    const std::string photoGuid =
      kPhotoGuidPrefix + std::to_string(id) + "?lang=" + (language.empty() ? std::string("xn") : language);
    const MetadataItem before = *this;
    try
    {
      // The settings and views that follow the guid move in the same
      // transaction as the row's guid and hash: all or nothing.
      db.runTransaction(__FILE__, __LINE__, [&] {
        if (setGuid(db, photoGuid))
          saveFields(db, std::vector<std::string>{"guid", "hash"});
      });
    }
    catch (...)
    {
      *this = before;
      throw;
    }
  }

  if (metadataType == METADATA_PHOTO && (force || index < 2))
  {
    LibrarySectionPtr section = LibrarySection::Find(db, librarySectionId);
    if (section && section->arePhotoAutoTagsEnabled())
    {
      LongRunningOperation waiting(db);
      ImaggaRequestHandler::ProcessImageAsync(id);
      return true;
    }
  }
  return false;
}

bool MetadataItem::refreshMetadataWithoutMatch(const Database& db, const std::string& singleAgent, bool force,
                                               bool synchronous, bool periodic)
{
  if (metadataType == METADATA_PHOTO)
    return false;

  std::string path = "/system/agents/update?mediaType=" + std::to_string(metadataType) + "&force=" +
                     (force ? "1" : "0");
  if (periodic)
    path += "&periodic=1";
  if (parentId > 0)
  {
    if (MetadataItemPtr parent = Find(db, parentId))
      path += "&parentGUID=" + UrlEncode(parent->guid) + "&parentID=" + std::to_string(parentId);
  }
  Log::Out(LOG_LEVEL_DEBUG, "Refreshing GUID: '%s'", guid.c_str());
  path += "&guid=" + UrlEncode(guid) + "&id=" + std::to_string(id);
  if (!singleAgent.empty())
    path += "&agent=" + singleAgent;
  if (synchronous)
    path += "&async=0";

  long status = 0;
  const std::string body =
    HttpClient::Get(GetLoopbackUrl(path, GetServerPort()), synchronous ? kSynchronousTimeoutSeconds
                                                                       : kAsynchronousTimeoutSeconds,
                    HttpHeaderList(), &status, nullptr, true, "", "", "", 0);
  bool accepted = false;
  try
  {
    XmlDocument doc(body, false);
    XmlNodePtr root = doc.getRoot();
    const std::string code = root ? root->getAttribute("code") : std::string();
    // A refusal is never taken for an acceptance, whatever its body says.
    if (code == "0" && status >= 200 && status < 300)
      accepted = true;
    else if (code == "0")
      Log::Out(LOG_LEVEL_ERROR, "Error response for update: HTTP status %ld.", status);
    else
      Log::Out(LOG_LEVEL_ERROR, "Error response for update: %s (%s).", code.c_str(),
               root ? root->getAttribute("status").c_str() : "");
  }
  catch (const std::runtime_error&)
  {
    Log::Out(LOG_LEVEL_ERROR, "Error parsing XML response for update.");
  }

  if (accepted && synchronous)
    reload(db, false, true, kOwnerAccount);
  return accepted;
}

void MetadataItem::refreshChildItems(bool force)
{
  if (metadataType != METADATA_ARTIST)
    return;
  Database db;
  Log::Out(LOG_LEVEL_DEBUG, "Refreshing child items for item %d (%s) force: %d", id, getFullTitle(db).c_str(),
           force ? 1 : 0);
  LibrarySectionPtr section = LibrarySection::Find(db, librarySectionId);
  if (!section)
    return;
  const std::string agent = getAgent(section->agent);
  const std::string language = getLanguage(section->language);
  for (const MetadataItemPtr& child : findChildren(db))
  {
    if (!force && !(child->isProvisional() && child->refreshedAt.tm_year == 0))
      continue;
    Log::Out(LOG_LEVEL_DEBUG, "Refreshing child item '%s' with agent %s", child->getFullTitle(db).c_str(),
             agent.c_str());
    child->refreshMetadata(db, agent, language, force, false);
  }
}
