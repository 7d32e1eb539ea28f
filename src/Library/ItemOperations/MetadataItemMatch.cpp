// The agent search of an item: the running server hosts the metadata agents;
// the scanner sends it the item's hints and reads back scored candidates,
// best first. The refresh decides what to do with them.
//
// The search can take the agents a while: the thread's database session goes
// back to the pool while the request is out.

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommonNetwork.h"
#include "CommonStrings.h"
#include "HttpClient.h"
#include "Library/Database/Database.h"
#include "Library/Database/LongRunningOperation.h"
#include "Library/Media/MediaItem.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/MetadataItem/MetadataMatch.h"
#include "Library/Records/LibrarySection.h"
#include "Log.h"
#include "RunProblems.h"
#include "UnicodeUtils.h"
#include "XmlUtils.h"

namespace
{
const int kOwnerAccount = 1;
const int kSearchTimeoutSeconds = 300;
const char* const kPersonalMediaAgent = "vud.udozadi.dorevu.reve";

// The album artist is the artist the agents search under.
std::string RewriteBasicHints(const std::string& basicHints)
{
  std::map<std::string, std::string> hints;
  QueryStringToMap(basicHints, hints);
  auto albumArtist = hints.find("album_artist");
  if (albumArtist != hints.end() && !albumArtist->second.empty())
  {
    hints["artist"] = albumArtist->second;
    hints.erase("album_artist");
  }
  return MapToQueryString(hints, false);
}

// The item whose media supply the file hints of the search.
MetadataItemPtr FindScanItem(const Database& db, const MetadataItem& item)
{
  switch (item.metadataType)
  {
  case METADATA_SHOW:
  case METADATA_ARTIST: return item.findNewestGrandchild(db, kOwnerAccount);
  case METADATA_ALBUM:
  {
    const std::vector<MetadataItemPtr> children = item.findChildren(db);
    return children.empty() ? MetadataItemPtr() : MetadataItem::FindWithFullData(db, children.front()->id, kOwnerAccount);
  }
  case METADATA_MOVIE:
  case METADATA_PHOTO: return MetadataItem::FindWithFullData(db, item.id, kOwnerAccount);
  default: return MetadataItemPtr();
  }
}
} // namespace

bool MetadataItem::buildMatchRequest(const Database& db, std::map<std::string, std::string>& hints, std::string& url,
                                     const std::string& agent, const std::string& language, bool manual)
{
  MetadataItemPtr scanItem = FindScanItem(db, *this);
  if (!scanItem)
  {
    Log::Out(LOG_LEVEL_WARNING, "Match metadata: No item found for ID %d, perhaps was merged with another item.", id);
    return false;
  }

  std::string searchAgent = agent;
  if (searchAgent.empty())
  {
    auto identifier = hints.find("identifier");
    if (identifier != hints.end())
      searchAgent = identifier->second;
    else if (!isProvisional() && guid.find(':') != std::string::npos)
      searchAgent = guid.substr(0, guid.find(':'));
  }

  std::string lang = language;
  std::string basicHints;
  if (!scanItem->mediaItems.empty() && hints.empty())
  {
    const MediaItemPtr& media = scanItem->mediaItems.front();
    if (lang.empty() || searchAgent.empty())
    {
      if (LibrarySectionPtr section = LibrarySection::Find(db, media->librarySectionId))
      {
        // The language is settled with the agent as it was before the section's.
        if (lang.empty())
          lang = (searchAgent != kPersonalMediaAgent || metadataType == METADATA_PHOTO) ? section->language : "xn";
        if (searchAgent.empty())
          searchAgent = section->agent;
      }
    }
    // A media item without parts has no file to describe.
    if (!media->mediaParts.empty())
      media->computeHints(db, hints);
    basicHints = media->hints;
  }

  hints["lang"] = lang;
  if (parentId > 0)
  {
    if (MetadataItemPtr parent = Find(db, parentId))
    {
      hints["parentGUID"] = parent->guid;
      hints["parentID"] = std::to_string(parentId);
    }
  }

  if (searchAgent.empty())
    return false;

  std::string args = "mediaType=" + std::to_string(metadataType) + "&id=" + std::to_string(id) +
                     "&identifier=" + searchAgent;
  for (const auto& hint : hints)
  {
    if (hint.first == "identifier")
      continue;
    args += "&" + hint.first + "=" + UrlEncode(hint.second);
  }
  if (!basicHints.empty())
  {
    const std::string rewritten = RewriteBasicHints(basicHints);
    if (!rewritten.empty())
      args += "&" + rewritten;
  }
  if (manual)
    args += "&manual=1";

  url = GetLoopbackUrl("/system/agents/search?" + args, GetServerPort());
  return !url.empty();
}

std::vector<MetadataMatchPtr> MetadataItem::matchMetadata(const Database& db, std::map<std::string, std::string>& hints,
                                                          const std::string& agent, const std::string& language,
                                                          bool manual)
{
  std::vector<MetadataMatchPtr> matches;
  std::string url;
  if (!buildMatchRequest(db, hints, url, agent, language, manual))
    return matches;

  std::string body;
  try
  {
    {
      // The agents may take a while: other threads may use the session meanwhile.
      LongRunningOperation waiting(db);
      Log::Out(LOG_LEVEL_DEBUG, "Issuing search query: %s", url.c_str());
      body = HttpClient::Get(url, kSearchTimeoutSeconds, HttpHeaderList(), nullptr, nullptr, true, "", "", "", 0);
    }
    XmlDocument doc(body, false);
    XmlNodePtr root = doc.getRoot();
    std::vector<XmlNodePtr> children;
    if (root)
      root->getChildNodes(children);
    if (children.empty())
    {
      Log::Out(LOG_LEVEL_WARNING, "No matches for search.");
      RunProblems::Note(RunProblem::NoMatch, "'" + getTitle() + "'");
    }
    for (const XmlNodePtr& child : children)
    {
      MetadataMatchPtr match = MetadataMatch::CreateFromXml(child);
      Log::Out(LOG_LEVEL_DEBUG, "%3d: %s (%s)", match->score, match->name.c_str(), match->thumb.c_str());
      matches.push_back(match);
    }
  }
  catch (const std::runtime_error& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Exception caught while attempting to match metadata on item %d: %s", id, e.what());
    Log::Out(LOG_LEVEL_ERROR, "XML was (%zu bytes):\n%s", body.size(), body.c_str());
    // Not a search that found nothing: one that got no answer to read.
    RunProblems::NoteIfServerSilent(url);
    RunProblems::Note(RunProblem::ItemNotMatched, "'" + getTitle() + "'");
  }
  return matches;
}
