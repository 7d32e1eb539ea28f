// The candidate images and themes of an item, in a fixed order: the element
// lists of its metadata bundle (document order), that element's uploads, then
// the thumbnails and art that analysis stored in the media bundles of its
// files. Each scan marks the candidate that is the item's current value.
//
// Bundle files are hostile input: one that does not parse is logged and
// skipped, and the scan goes on. Files of one folder come in the file
// system's order; nothing sorts them.

#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "CommonFiles.h"
#include "Library/Database/Database.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MediaElement.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Log.h"
#include "PathUtils.h"
#include "UnicodeUtils.h"
#include "XmlUtils.h"

namespace fs = boost::filesystem;

namespace
{
// Lets the callers below name the item types that have a given kind of element in their bundle.
bool IsOneOf(int type, std::initializer_list<int> types)
{
  for (int t : types)
    if (t == type)
      return true;
  return false;
}
} // namespace

// Adds to the list without clearing it, so a caller can run it for several elements in turn. The
// name in element serves three ends: the XML tag to search, the folder of the files, and the
// folder of the uploads. selected is the item's stored value, compared with each candidate's key.
void MetadataItem::scanMetadataElements(const Database& db, std::vector<MediaElementPtr>& elements,
                                        const std::string& element, const std::string& selected)
{
  std::string baseGuid;
  const fs::path combined = getMetadataDirectory(db, baseGuid, false);
  fs::path subdir;
  std::string file;
  std::string xpath;
  // Fills subdir and file for this kind of element; a false result ends the scan with nothing
  // added.
  if (!computeBundleParameters(db, element, subdir, file, xpath))
    return;

  Log::Out(LOG_LEVEL_DEBUG, "Item %d (%s) Scanning metadata graphic elements in XML file %s/%s", id,
           getTitle().c_str(), subdir.string().c_str(), file.c_str());
  const fs::path xmlFile = combined / subdir / file;
  if (!FileExists(xmlFile))
  {
    Log::Out(LOG_LEVEL_WARNING, "XML file for scan didn't exist [%s]", xmlFile.string().c_str());
    return;
  }

  try
  {
    // A document that cannot be read throws here and lands in the first catch, before any
    // candidate is added.
    XmlDocument doc(xmlFile.string(), true);
    const std::vector<XmlNodePtr> nodes = doc.searchXPATH("//" + element + "/item", XmlNodePtr(), "", "");
    fs::path dir = subdir;
    // Seasons and episodes share the bundle of their show, so their files lie one level deeper,
    // under their index. With the index string "2", posters are looked for in <subdir>/2/posters.
    if (metadataType == METADATA_SEASON || metadataType == METADATA_EPISODE)
      dir /= getIndexString();
    dir /= element;
    const std::string dirText = dir.string();

    for (const XmlNodePtr& node : nodes)
    {
      const std::string url = node->getAttribute("url");
      const std::string preview = node->getAttribute("preview");
      const std::string media = node->getAttribute("media");
      const std::string provider = node->getAttribute("provider");
      auto candidate = std::make_shared<MediaElement>(std::string());
      // The list shares the object, so the fields set from here on are seen through it.
      elements.push_back(candidate);
      if (!provider.empty())
        candidate->provider = provider;
      // Decides what identifies the candidate. Without a stored file the key is the remote address
      // and only the preview is local; with one, the key is the reference that createFileUrl hands
      // back.
      if (media.empty())
      {
        // Only the address is known; the bundle holds a preview.
        candidate->url = url;
        candidate->ratingKey = url;
        std::string reference;
        candidate->localPath = computePathOfMedia(FILE_METADATA, dirText, preview);
        candidate->thumb = createFileUrl(FILE_METADATA, dirText, preview, reference);
      }
      else
      {
        std::string reference;
        // This call fills reference, so it has to run before the two lines that copy it.
        candidate->url = createFileUrl(FILE_METADATA, dirText, media, reference);
        candidate->ratingKey = reference;
        candidate->localPath = reference;
        candidate->thumb = candidate->url;
      }
      // Stands after both branches because each sets ratingKey in its own way. The key is compared
      // and not the url, which for a stored file is an address made for clients.
      candidate->selected = selected == candidate->ratingKey;
    }
  }
  catch (const std::runtime_error&)
  {
    Log::Out(LOG_LEVEL_ERROR, "Exception caught while attempting to scan metadata elements in %s",
             xmlFile.string().c_str());
  }

  // Has its own try, so a bundle file that fails to parse does not keep the uploads from being
  // listed.
  try
  {
    // The path is asked for in two forms: this one is opened on disk, the relative one below goes
    // into the address handed to clients.
    const fs::path uploads = getUploadPath(db, element, false);
    if (!fs::exists(uploads))
      return;
    const std::string relative = getUploadPath(db, element, true).string();
    for (fs::directory_iterator it(uploads), end; it != end; ++it)
    {
      if (IsDirectory(it))
        continue;
      auto candidate = std::make_shared<MediaElement>(std::string());
      elements.push_back(candidate);
      std::string reference;
      candidate->url = createFileUrl(FILE_UPLOAD, relative, it->path().filename().string(), reference);
      candidate->localPath = reference;
      candidate->thumb = candidate->url;
      candidate->ratingKey = reference;
      // An uploaded file is known by its reference alone, so that is what the item's current value
      // is compared with.
      candidate->selected = selected == reference;
    }
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Exception scanning for uploads: %s", e.what());
  }
}

void MetadataItem::scanMediaElements(std::vector<MediaElementPtr>& elements, const std::string& path,
                                     const std::string& selected)
{
  const fs::path folder = fs::path(GetZarnSupportDirectoryPath("Media/localhost")) / path;
  if (!fs::exists(folder))
    return;
  for (fs::directory_iterator it(folder), end; it != end; ++it)
  {
    if (IsDirectory(it))
      continue;
    const std::string reference = "media://" + path + "/" + it->path().filename().string();
    auto candidate = std::make_shared<MediaElement>(reference);
    candidate->file = it->path().string();
    // The reference holds a colon and slashes and travels as a query value, so it is encoded; the
    // comparison with selected uses the plain form.
    candidate->url = "/library/metadata/" + std::to_string(id) + "/file?url=" + UrlEncode(reference);
    candidate->thumb = candidate->url;
    candidate->inMediaBundle = true;
    candidate->selected = selected == reference;
    elements.push_back(candidate);
  }
}

// Works on the media already held in mediaItems and loads nothing, so an item loaded bare through
// Find adds no candidates here. The path is made from the part's hash: with hashToPath giving
// "a/bc", thumbnails are looked for in a/bc.bundle/Contents/Thumbnails.
void MetadataItem::scanPartBundles(std::vector<MediaElementPtr>& elements, const std::string& folder,
                                   const std::string& selected)
{
  for (const MediaItemPtr& media : mediaItems)
    for (const MediaPartPtr& part : media->mediaParts)
      // A part without a hash has no media bundle.
      if (!part->hash.empty())
        scanMediaElements(elements, part->hashToPath() + ".bundle/Contents/" + folder, selected);
}

// Replaces the list. An episode gets its posters first, then its thumbs, and both are compared
// with the same stored value. Types outside the list still get the thumbnails that lie in the
// bundles of their files.
void MetadataItem::posters(const Database& db, std::vector<MediaElementPtr>& elements)
{
  elements.clear();
  if (IsOneOf(metadataType, {METADATA_MOVIE, METADATA_SHOW, METADATA_SEASON, METADATA_ARTIST, METADATA_ALBUM,
                             METADATA_EPISODE}))
    scanMetadataElements(db, elements, "posters", userThumbUrl);
  if (metadataType == METADATA_EPISODE)
    scanMetadataElements(db, elements, "thumbs", userThumbUrl);
  scanPartBundles(elements, "Thumbnails", userThumbUrl);
}

// Episodes are not among the types that have art in a metadata bundle, so for them only the art of
// their files is listed.
void MetadataItem::arts(const Database& db, std::vector<MediaElementPtr>& elements)
{
  elements.clear();
  if (IsOneOf(metadataType, {METADATA_MOVIE, METADATA_SHOW, METADATA_SEASON, METADATA_ARTIST, METADATA_ALBUM}))
    scanMetadataElements(db, elements, "art", userArtUrl);
  scanPartBundles(elements, "Art", userArtUrl);
}

// For a type other than a show the list comes back empty; media bundles are not searched for
// banners.
void MetadataItem::banners(const Database& db, std::vector<MediaElementPtr>& elements)
{
  elements.clear();
  if (metadataType == METADATA_SHOW)
    scanMetadataElements(db, elements, "banners", userBannerUrl);
}

void MetadataItem::themes(const Database& db, std::vector<MediaElementPtr>& elements)
{
  elements.clear();
  if (IsOneOf(metadataType, {METADATA_MOVIE, METADATA_SHOW, METADATA_ARTIST}))
    scanMetadataElements(db, elements, "themes", userMusicUrl);
}

// The part of posters that concerns thumbnails, without the poster element: the bundle's thumbs
// for an episode, then those of the files for whatever type the item has.
void MetadataItem::thumbs(const Database& db, std::vector<MediaElementPtr>& elements)
{
  elements.clear();
  if (metadataType == METADATA_EPISODE)
    scanMetadataElements(db, elements, "thumbs", userThumbUrl);
  scanPartBundles(elements, "Thumbnails", userThumbUrl);
}

void MetadataItem::subtitles(const Database&, std::vector<MediaElementPtr>& elements)
{
  elements.clear();
}

// Chooses the scan by field. A field other than these three leaves the list as it was, not even
// cleared, so the caller should not read it as a fresh result.
void MetadataItem::getMediaElements(const Database& db, std::vector<MediaElementPtr>& elements, MetadataField field)
{
  switch (field)
  {
  case GRAPHIC_THUMB: posters(db, elements); break;
  case GRAPHIC_ART: arts(db, elements); break;
  case GRAPHIC_BANNER: banners(db, elements); break;
  default: break;
  }
}
