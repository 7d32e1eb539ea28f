// The record itself: construction, the metadata types, the virtual operations
// and the GUID helpers. Saving, loading, fields, user fields, titles and tags
// live in the MetadataItem*.cpp files beside this one.

#include "Library/MetadataItem/MetadataItem.h"

#include <cctype>

#include "Crypto/CryptoHash.h"
#include "Library/MetadataTypes/Clip.h"
#include "Library/MetadataTypes/Episode.h"
#include "Library/MetadataTypes/Movie.h"
#include "Library/MetadataTypes/Photo.h"
#include "Library/MetadataTypes/Track.h"
#include "Library/Records/LibraryHooks.h"
#include "Log.h"
#include "SerializationFormatter.h"

namespace
{
const char* const kProvisionalPrefix = "local://";
const char* const kPersonalMediaPrefix = "vud.udozadi.dorevu.reve://";

bool StartsWith(const std::string& text, const char* prefix)
{
  // compare stops at the end of the text, so a text shorter than the prefix, even an empty one, is
  // simply unequal and nothing is thrown.
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}
} // namespace

MetadataItem::MetadataItem(int librarySectionID, int type, const MediaItemPtr& mediaItem)
  : librarySectionId(librarySectionID), metadataType(type)
{
  // The list and the count are set together, so that an item built without media keeps an empty
  // list and a count of 0.
  if (mediaItem)
  {
    mediaItems.push_back(mediaItem);
    mediaItemCount = 1;
  }
}

MetadataItem::~MetadataItem() = default;

// --- Metadata types ---------------------------------------------------------

std::string MetadataItem::GetType(int type)
{
  switch (type)
  {
  case METADATA_MOVIE: return "movie";
  case METADATA_SHOW: return "show";
  case METADATA_SEASON: return "season";
  case METADATA_EPISODE: return "episode";
  case METADATA_TRAILER: return "trailer";
  case METADATA_ARTIST: return "artist";
  case METADATA_ALBUM: return "album";
  case METADATA_TRACK: return "track";
  case METADATA_CLIP: return "clip";
  // Photos and photo albums share one name, so the name alone does not lead back to the type.
  case METADATA_PHOTO:
  case METADATA_PHOTO_ALBUM: return "photo";
  case METADATA_PLAYLIST:
  // 42 is answered like METADATA_PLAYLIST, here and in GetClassName; the two switches have to stay
  // in step.
  case 42: return "playlist";
  case METADATA_DIRECTORY: return "directory";
  case METADATA_PODCAST: return "podcast";
  case METADATA_COMMON: return "common";
  default: break;
  }
  // An unknown type still gets a usable text instead of an empty one, because doSerialize writes
  // the result unconditionally.
  Log::Out(LOG_LEVEL_DEBUG, "Asked for unknown type: %d", type);
  return "unknown";
}

int MetadataItem::ParseType(const std::string& metadataTypeName)
{
  return ParseMetadataType(metadataTypeName);
}

std::string MetadataItem::GetClassName(int type)
{
  // The result names the element that serialize writes. A type without a case, METADATA_PODCAST
  // for one, becomes "Media", and unlike in GetType nothing is logged.
  switch (type)
  {
  case METADATA_MOVIE:
  case METADATA_EPISODE:
  case METADATA_TRAILER:
  case METADATA_CLIP: return "Video";
  case METADATA_SHOW:
  case METADATA_SEASON:
  case METADATA_ARTIST:
  case METADATA_ALBUM:
  case METADATA_PHOTO_ALBUM:
  case METADATA_DIRECTORY: return "Directory";
  case METADATA_TRACK: return "Track";
  case METADATA_PHOTO: return "Photo";
  case METADATA_PLAYLIST:
  case 42: return "Playlist";
  case METADATA_COMMON: return "Common";
  default: return "Media";
  }
}

bool MetadataItem::IsLeafType(int type)
{
  // METADATA_TRAILER is not in this list although its class name is "Video"; GetLeafType therefore
  // gives -1 for it.
  return type == METADATA_MOVIE || type == METADATA_EPISODE || type == METADATA_TRACK || type == METADATA_CLIP ||
         type == METADATA_PHOTO;
}

int MetadataItem::GetLeafType(int theType)
{
  // Containers lead straight to the bottom of their tree: an artist gives the track type, where
  // GetChildType gives the album, one level down.
  if (theType == METADATA_SHOW || theType == METADATA_SEASON)
    return METADATA_EPISODE;
  if (theType == METADATA_MOVIE)
    return METADATA_MOVIE;
  if (theType == METADATA_ARTIST || theType == METADATA_ALBUM || theType == METADATA_PODCAST)
    return METADATA_TRACK;
  if (theType == METADATA_PHOTO || theType == METADATA_PHOTO_ALBUM)
    return METADATA_PHOTO;
  // What is left are episodes, tracks and clips, which are their own leaf type, and types without
  // one, such as playlists, which give -1.
  return IsLeafType(theType) ? theType : -1;
}

int MetadataItem::GetChildType(int parentType)
{
  switch (parentType)
  {
  case METADATA_SHOW: return METADATA_SEASON;
  case METADATA_SEASON: return METADATA_EPISODE;
  case METADATA_ARTIST: return METADATA_ALBUM;
  case METADATA_ALBUM: return METADATA_TRACK;
  case METADATA_PHOTO_ALBUM: return METADATA_PHOTO;
  default: return -1;
  }
}

MetadataItemPtr MetadataItem::Create(int type)
{
  // The cases are the same five types as in IsLeafType. Asking for a show or an album logs an
  // error, and the caller has to test for the empty pointer.
  switch (type)
  {
  case METADATA_MOVIE: return std::make_shared<Movie>();
  case METADATA_EPISODE: return std::make_shared<Episode>();
  case METADATA_TRACK: return std::make_shared<Track>();
  case METADATA_CLIP: return std::make_shared<Clip>();
  case METADATA_PHOTO: return std::make_shared<Photo>();
  default: break;
  }
  Log::Out(LOG_LEVEL_ERROR, "Unknown metadata type: %d", type);
  return MetadataItemPtr();
}

// --- Virtual operations -----------------------------------------------------

std::string MetadataItem::className() const
{
  return GetClassName(metadataType);
}

bool MetadataItem::allowSerializerToSetClassName() const
{
  return true;
}

// The item's identity and the fields every listing shows; the server's own
// replies add what they need around it.
void MetadataItem::serialize(const SerializationFormatterPtr& formatter)
{
  // Asked for once, so that the opening and the closing name agree.
  const std::string name = className();
  serializeClassStart(formatter, name);
  doSerialize(formatter);
  // Without tag children the element closes itself. Otherwise its start tag has to end before the
  // first child is written, and the closing tag then needs the name. The test must agree with
  // serializeTagElements, or children would be lost or an element left open for none.
  if (!hasTagElements(formatter->getRequest()))
  {
    formatter->emitClassEnd();
    return;
  }
  formatter->emitTagEnd();
  serializeTagElements(formatter);
  formatter->emitFullClassEnd(name);
}

void MetadataItem::doSerialize(const SerializationFormatterPtr& formatter)
{
  // An unsaved item has id -1 and no row to address, so it goes out without "ratingKey" and "key".
  if (id > 0)
  {
    serializeAttribute(formatter, "ratingKey", id);
    serializeAttribute(formatter, "key", getKey());
  }
  if (parentId > 0)
    serializeAttribute(formatter, "parentRatingKey", parentId);
  if (librarySectionId > 0)
    serializeAttribute(formatter, "librarySectionID", librarySectionId);
  serializeAttribute(formatter, "guid", guid);
  serializeAttribute(formatter, "type", GetType(metadataType));
  serializeAttribute(formatter, "title", title);
  // A missing "titleSort" means that there is none or that it equals the title.
  if (!titleSort.empty() && titleSort != title)
    serializeAttribute(formatter, "titleSort", titleSort);
  if (!originalTitle.empty())
    serializeAttribute(formatter, "originalTitle", originalTitle);
  if (!summary.empty())
    serializeAttribute(formatter, "summary", summary);
  if (!studio.empty())
    serializeAttribute(formatter, "studio", studio);
  // Index 0 is a real index and is written; only -1 means none. For year and duration below, 0
  // counts as absent as well.
  if (index != -1)
    serializeAttribute(formatter, "index", index);
  if (year > 0)
    serializeAttribute(formatter, "year", year);
  if (duration > 0)
    serializeAttribute(formatter, "duration", duration);
}

// --- GUID helpers -----------------------------------------------------------

bool MetadataItem::refreshMetadata(const Database& db, const std::string& agent, const std::string& language,
                                   bool force, bool synchronous)
{
  // The refresh talks to the server's agents, which the record does not
  // reach: the operations install how each type is refreshed.
  return LibraryHooks::RefreshMetadata(db, *this, agent, language, force, synchronous);
}

bool MetadataItem::IsProvisional(const std::string& itemGuid)
{
  // An item without a guid has no identity from an agent either, so the empty text counts as
  // provisional.
  return itemGuid.empty() || StartsWith(itemGuid, kProvisionalPrefix);
}

bool MetadataItem::isProvisional() const
{
  return IsProvisional(guid);
}

std::string MetadataItem::buildProvisionalGuid() const
{
  return kProvisionalPrefix + std::to_string(id);
}

bool MetadataItem::IsPersonalMedia(const std::string& itemGuid)
{
  // Only the beginning is compared. An empty guid is therefore provisional but not personal media.
  return StartsWith(itemGuid, kPersonalMediaPrefix);
}

bool MetadataItem::isPersonalMedia() const
{
  return IsPersonalMedia(guid);
}

std::string MetadataItem::getAgent(const std::string& defaultAgent) const
{
  if (isProvisional())
    return defaultAgent;
  std::size_t colon = guid.find(':');
  return colon == std::string::npos ? defaultAgent : guid.substr(0, colon);
}

std::string MetadataItem::getLanguage() const
{
  std::size_t start = guid.find("lang=");
  if (guid.empty() || start == std::string::npos)
    return std::string();
  start += 5;
  // The language is one query argument: later arguments are no part of it.
  std::size_t end = guid.find('&', start);
  return guid.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string MetadataItem::getLanguage(const std::string& defaultLang) const
{
  std::string language = getLanguage();
  // A guid without the argument and one with an empty value ("lang=&v=2") both take the default.
  return language.empty() ? defaultLang : language;
}

std::string MetadataItem::getMetadataBundleHash() const
{
  // Computed from the guid on every call, without reading the hash member, so a changed guid names
  // another bundle at once.
  return CryptoHash::GetText(ALG_SHA1, guid);
}

// The type of the default picks the overload: true or false selects this one, an int the one
// below.
bool MetadataItem::getPrefWithFallback(const HttpRequest&, const std::string&, bool defaultValue, bool) const
{
  return defaultValue;
}

int MetadataItem::getPrefWithFallback(const HttpRequest&, const std::string&, int defaultValue, bool) const
{
  return defaultValue;
}
