// The texts that name an item: its display title (generated for untitled
// seasons and episodes, translated for the requesting client), the full title
// with show and season or artist and album in front, plural type names and
// the item's key path.

#include <cstdio>
#include <ctime>
#include <string>

#include <boost/format.hpp>
#include <boost/locale/format.hpp>
#include <boost/locale/message.hpp>

#include "HTTP/HttpRequest.h"
#include "Library/Database/Database.h"
#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/DbType.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "UnicodeUtils.h"

namespace
{
std::string Translate(const char* message, const HttpRequest& req)
{
  // A message without a translation in the request's locale comes back unchanged, so the English
  // text doubles as the fallback.
  return boost::locale::translate(message).str(req.locale);
}

// A translated message with one argument, written out under the global locale.
template <class T>
std::string TranslateFormat(const char* message, const HttpRequest& req, const T& argument)
{
  // Translation comes before the argument is put in, so the catalogue needs one entry with "{1}"
  // and not one per number.
  boost::locale::format format(Translate(message, req));
  format % argument;
  return format.str(std::locale());
}

std::string FormatTime(const tm& time, const char* pattern)
{
  // The patterns used here give 5 or 10 characters. A longer one must still fit into 64 with its
  // terminator, as strftime leaves the buffer unspecified otherwise.
  char buffer[64] = {0};
  strftime(buffer, sizeof(buffer), pattern, &time);
  return buffer;
}
} // namespace

std::string MetadataItem::getTitle() const
{
  HttpRequest req{UserPtr()};
  return getLocalizedTitle(req);
}

std::string MetadataItem::getLocalizedTitle(const HttpRequest& req) const
{
  // A stored title wins over a generated one and is not translated.
  if (!title.empty())
    return title;
  if (metadataType == METADATA_SEASON)
    return GetSeasonTitle(req, index);
  if (metadataType == METADATA_EPISODE)
  {
    // Zero is a real episode number; a negative index means none, and the air date serves instead.
    if (index >= 0)
      return TranslateFormat("Episode {1}", req, index);
    if (IsTmNull(originallyAvailableAt))
      return Translate("Episode", req);
    // The date is already text when it is put in, so March 5 reads "Episode 03-05" where no
    // translation applies. The message must stay as it is, being the lookup key.
    return TranslateFormat("Episode {1,ftime='%m-%d'}", req, FormatTime(originallyAvailableAt, "%m-%d"));
  }
  return title;
}

std::string MetadataItem::GetSeasonTitle(const HttpRequest& req, int seasonIndex)
{
  if (seasonIndex == 0)
    return Translate("Specials", req);
  return TranslateFormat("Season {1}", req, seasonIndex);
}

std::string MetadataItem::getFullTitle(const Database& db) const
{
  if (metadataType == METADATA_MOVIE)
    return title;

  if (metadataType == METADATA_EPISODE)
  {
    MetadataItemPtr season = Find(db, parentId);
    // Each step up the tree is its own lookup. If the season or the show is not found, the plain
    // title at the end is used.
    MetadataItemPtr show = season ? Find(db, season->parentId) : MetadataItemPtr();
    if (season && show)
    {
      // Season 1, episode 5 gives "<show> S01 E05"; without an index, an air date gives "<show>
      // 2020-03-05".
      if (index != -1)
        return (boost::format("%s S%02d E%02d") % show->title % season->index % index).str();
      if (!IsTmNull(originallyAvailableAt))
        return (boost::format("%s %s") % show->title % FormatTime(originallyAvailableAt, "%F")).str();
    }
  }
  else if (metadataType == METADATA_TRACK)
  {
    MetadataItemPtr album = Find(db, parentId);
    MetadataItemPtr artist = album ? Find(db, album->parentId) : MetadataItemPtr();
    if (album && artist)
    {
      if (index != -1)
        return (boost::format("%s / %s (track %d)") % artist->title % album->title % index).str();
      // A track without a number shows its own title, or the album's when it has none.
      return (boost::format("%s / %s") % artist->title % (title.empty() ? album->title : title)).str();
    }
  }
  return getTitle();
}

std::string MetadataItem::GetLocalizedPluralType(HttpRequest& req, int type)
{
  switch (type)
  {
  case METADATA_MOVIE: return Translate("Movies", req);
  case METADATA_SHOW: return Translate("TV Shows", req);
  case METADATA_SEASON: return Translate("Seasons", req);
  case METADATA_EPISODE: return Translate("Episodes", req);
  case METADATA_ARTIST: return Translate("Artists", req);
  case METADATA_ALBUM: return Translate("Albums", req);
  case METADATA_TRACK: return Translate("Tracks", req);
  case METADATA_PHOTO: return Translate("Photos", req);
  case METADATA_PHOTO_ALBUM: return Translate("Photo Albums", req);
  default: return std::string();
  }
}

std::string MetadataItem::getKey() const
{
  DatabaseConfig* config = Database::GetConfig();
  std::string prefix = config->handlerPrefix();
  // Items of an EPG database are addressed by guid, which must be encoded to fit into a path;
  // others by their row id.
  std::string key = config->isEpg() ? UrlEncode(guid) : std::to_string(id);

  std::string path;
  // A leaf's key leads to the item itself, that of a show or another container to its children.
  if (IsLeafType(metadataType))
    path = prefix + "/metadata/" + key;
  else if (metadataType == METADATA_PLAYLIST || metadataType == 42)
    path = "/playlists/" + key + "/items";
  else if (metadataType == METADATA_DIRECTORY)
    path = "/playlists?parent=" + key;
  else
    path = prefix + "/metadata/" + key + "/children";

  if (!keyArgs.empty())
    path += "?" + keyArgs;
  return path;
}
