// The members of an item that the refresh (ItemRefresh.cpp) builds on: the
// update request that has the server's agents fetch the item's metadata, and
// the refresh of an artist's albums. The agents and their bundles live in the
// server: after the "queued" notice the scanner neither waits nor reads what
// they write.
//
// Runs on the main thread (single items) or a refresh pool worker (one
// Database per task). Database errors pass to the caller.

#include <stdexcept>
#include <string>
#include <vector>

#include "CommonNetwork.h"
#include "CommonStrings.h"
#include "HttpClient.h"
#include "Library/Database/Database.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/LibrarySection.h"
#include "Log.h"
#include "RunProblems.h"
#include "UnicodeUtils.h"
#include "XmlUtils.h"

namespace
{
const int kOwnerAccount = 1;
const int kSynchronousTimeoutSeconds = 20;
const int kAsynchronousTimeoutSeconds = 90;
} // namespace

bool MetadataItem::requiresChildRefresh() const
{
  return metadataType == METADATA_ARTIST;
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
  const std::string url = GetLoopbackUrl(path, GetServerPort());
  const std::string body =
    HttpClient::Get(url, synchronous ? kSynchronousTimeoutSeconds : kAsynchronousTimeoutSeconds, HttpHeaderList(),
                    &status, nullptr, true, "", "", "", 0);
  if (body.empty() && RunProblems::NoteIfServerSilent(url))
  {
    Log::Out(LOG_LEVEL_ERROR, "No answer to the update of '%s'.", title.c_str());
    // An item without a match was counted as not matched by its search.
    if (!isProvisional())
      RunProblems::Note(RunProblem::ItemNotRefreshed, "'" + title + "'");
    return false;
  }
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
    {
      const std::string reason = root ? root->getAttribute("status") : std::string();
      Log::Out(LOG_LEVEL_ERROR, "Error response for update: %s (%s).", code.c_str(), reason.c_str());
      RunProblems::Note(RunProblem::AgentRefused, "'" + title + "' (" + (reason.empty() ? code : reason) + ")");
    }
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
