// The texts a list of remote items shows: titles with their decorations,
// creators and thumbnail addresses. Only attributes are read: an attribute
// present with an empty value counts as absent, a number that does not read
// counts as absent (the attribute container logs it).
#include "ZarnClient/ZarnItem.h"

#include <boost/filesystem/path.hpp>

#include "CommonStrings.h"
#include "Log.h"
#include "UnicodeUtils.h"
#include "ZarnClient/ZarnContainer.h"

namespace
{
// A null container counts as not mixed, so callers that test this first may use the container
// afterwards.
bool IsMixed(const ZarnContainerPtr& container)
{
  int mixed = 0;
  return container && container->get("mixedParents", mixed) && mixed != 0;
}

// " (year)" when the item has one.
std::string Year(const ZarnItem& item)
{
  std::string year;
  return item.get("year", year) ? " (" + year + ")" : std::string();
}

// The file name, without its last extension, of the last part with a "file".
bool TitleFromFiles(const ZarnItem& item, std::string& text)
{
  bool found = false;
  for (const ZarnMediaPtr& media : item.media)
    for (const ZarnPartPtr& part : media->parts)
    {
      std::string file;
      if (!part->get("file", file))
        continue;
      // Decoding comes before the path is split, so an escaped slash separates directories too:
      // "a%2Fb.mp3" gives "b". Each part with a file overwrites text, which is why the last one
      // wins.
      std::string decoded;
      UrlDecode(file, decoded, false); // a malformed escape keeps what was decoded before it
      text = boost::filesystem::path(decoded).filename().stem().string();
      found = true;
    }
  return found;
}

// Builds "Show - S2 E5 - Title" and leaves out what is unknown. Without a container neither show
// nor season is looked up, which gives "E5 - Title". The result is empty only when show, index and
// title are all missing.
std::string EpisodeText(const ZarnItem& item, const ZarnContainerPtr& container)
{
  std::string text;
  int season = -1;
  if (container)
  {
    std::string show, ignored;
    if (IsMixed(container))
    {
      // In a mixed list the season must come from the item, because the episodes need not share
      // one. The show is added only when the container has no "parentTitle"; the value read into
      // ignored serves just for that test.
      season = item.get("parentIndex", 0);
      if (!container->get("parentTitle", ignored) && item.get("grandparentTitle", show))
        text = show + " - ";
    }
    else
    {
      if (item.get("grandparentTitle", show))
        text = show + " - ";
      // Here the container's season comes first and the item's own is the fallback.
      if (!container->get("parentIndex", season))
        season = item.get("parentIndex", 0);
    }
  }
  int index = -1;
  // Season 0 or an unknown season drops the "S" part: season 0 with index 3 gives "E3 - ". An
  // index of -1 counts as none.
  if (item.get("index", index) && index != -1)
    text += season > 0 ? StringFormat("S%d E%d - ", season, index) : StringFormat("E%d - ", index);
  std::string title;
  item.get("title", title);
  return text + title;
}

// The year is added before the artist goes in front, so a mixed list shows "Artist - Album
// (1999)". Without "title" and "album" nothing is decorated and the result is false.
bool AlbumText(const ZarnItem& item, const ZarnContainerPtr& container, std::string& text)
{
  if (!item.getFirstOf("title", "album", text))
    return false;
  text += Year(item);
  std::string artist;
  if (IsMixed(container) && item.get("parentTitle", artist))
    text = artist + " - " + text;
  return true;
}

// A track without a title falls back to its file name and then gets neither number nor artist,
// even in a mixed list.
bool TrackText(const ZarnItem& item, const ZarnContainerPtr& container, std::string& text)
{
  if (!item.getFirstOf("title", "track", text))
    return TitleFromFiles(item, text);
  if (IsMixed(container))
  {
    // The number goes on first and the name in front of it: index 3, title "Song" and prefix
    // "Name" give "Name - 03 - Song".
    int index = 0;
    if (item.get("index", index))
      text = StringFormat("%02d", index) + " - " + text;
    std::string prefix, ignored;
    // When the container has a "parentTitle", the item's own "parentTitle" is the prefix;
    // otherwise it is the "grandparentTitle", one level further up.
    if (container->get("parentTitle", ignored))
      item.get("parentTitle", prefix);
    else
      item.get("grandparentTitle", prefix);
    if (!prefix.empty())
      text = prefix + " - " + text;
  }
  return true;
}

// The server a shared item comes from, or who recommended it.
std::string Suffix(const ZarnItem& item)
{
  // A nonzero "local" hides only the server name; a source or recommender is still shown. A server
  // name, when shown, rules out the other two.
  int local = 0;
  std::string serverName;
  if (!(item.get("local", local) && local != 0))
    item.get("serverName", serverName);
  if (!serverName.empty())
    return " (" + serverName + ")";
  std::string source, recommender;
  const bool hasSource = item.get("sourceTitle", source);
  const bool hasRecommender = item.get("recommender", recommender);
  if (hasSource && hasRecommender)
    return " (from " + source + ", recommended by " + recommender + ")";
  if (hasSource)
    return " (from " + source + ")";
  if (hasRecommender)
    return " (recommended by " + recommender + ")";
  return std::string();
}
} // namespace

// Chooses the attributes by type, then adds the suffix common to all types. On failure value is
// cleared and an error is logged, so callers need not reset it.
bool ZarnItem::getTitle(std::string* value, const ZarnContainerPtr& container, bool /*verbose*/) const
{
  std::string text;
  bool found = false;
  switch (type)
  {
  case ZarnItemMovie:
  case ZarnItemGenericVideo:
    found = get("title", text);
    if (found)
      text += Year(*this);
    break;
  case ZarnDirectorySeason:
    found = get("title", text);
    // A bare "2" becomes "Season 2", while "Season 2" and "season 2" stay as they are.
    if (found && !StartsWithNoCaseAscii(text, "season"))
      text = "Season " + text;
    break;
  case ZarnItemEpisode:
    text = EpisodeText(*this, container);
    found = !text.empty();
    break;
  case ZarnDirectoryArtist: found = getFirstOf("artist", "title", text); break;
  case ZarnDirectoryAlbum: found = AlbumText(*this, container, text); break;
  case ZarnItemTrack: found = TrackText(*this, container, text); break;
  case ZarnDirectoryGenre: found = getFirstOf("title", "genre", text); break;
  case ZarnItemSetting: found = getFirstOf("label", "id", text); break;
  default: found = getFirstOf("title", "name", text); break;
  }

  if (!found)
  {
    Log::Out(LOG_LEVEL_ERROR, "Unable to find title for item of type %d", static_cast<int>(type));
    value->clear();
    return false;
  }
  *value = text + Suffix(*this);
  return true;
}

// Value is cleared first, so a type without a creator leaves it empty.
bool ZarnItem::getCreator(std::string* value, ZarnContainerPtr container) const
{
  value->clear();
  switch (type)
  {
  case ZarnDirectoryShow: return get("studio", *value);
  // Goes through getTitle, so an artist's creator carries the same server or source suffix as its
  // title, and a missing one is logged.
  case ZarnDirectoryArtist: return getTitle(value, container, false);
  // The album's creator is read from the container, not the item; without a container there is
  // none.
  case ZarnDirectoryAlbum: return container && container->get("title2", *value);
  case ZarnItemMovie:
  case ZarnItemEpisode:
    // The writer is asked for only when no director with a text was found.
    if (getFirstTag("Director", value))
      return true;
    value->clear();
    return getFirstTag("Writer", value);
  case ZarnItemTrack: return getFirstOf("artist", "grandparentTitle", "title1", *value);
  default: return false;
  }
}

// The item's own "thumb" comes first, then the "key" of the first thumb element; later thumb
// elements are not tried.
bool ZarnItem::getThumb(std::string* value) const
{
  if (get("thumb", *value))
    return true;
  if (!thumbs.empty() && thumbs.front()->get("key", *value))
    return true;
  value->clear();
  return false;
}
