// A media item's hints: the scanner's, parsed once, and those an agent's match
// request is sent with.
#include "Library/Media/MediaItem.h"

#include "HTTP/RequestHandler.h"
#include "Library/Media/MediaPart.h"
#include "UnicodeUtils.h"

std::map<std::string, std::string>& MediaItem::getHintDictionary()
{
  if (!hints.empty() && m_hintDict.empty())
    RequestHandler::ParseArguments(hints, m_hintDict, true);
  return m_hintDict;
}

void MediaItem::computeHints(const Database&, std::map<std::string, std::string>& hintMap)
{
  const MediaPartPtr& first = mediaParts.front();
  hintMap["openSubtitlesHash"] = first->openSubtitleHash;
  hintMap["duration"] = std::to_string(duration);
  hintMap["filename"] = UrlEncode(first->file);
  hintMap["zarnHash"] = first->hash;
  const std::map<std::string, std::string>& own = getHintDictionary();
  auto episodic = own.find("episodic");
  if (episodic != own.end())
    hintMap["episodic"] = episodic->second;
}
