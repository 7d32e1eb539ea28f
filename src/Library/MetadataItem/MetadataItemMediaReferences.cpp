// Media references: the short texts an item's chosen images and theme are
// stored as ("metadata://", "upload://", "media://", "file://", "id://",
// "internal://" or a web address), how they are formed from bundle folders,
// and how they resolve to local files and to addresses the server serves.
//
// Also the remote media download: the running server's agents bring a bundle
// file in full onto the disk. Downloads run on g_mediaDownloadPool (two at a
// time in the process); the asking thread waits for its own download with its
// database session given back.
//
// References come from bundles and the database: a path with a ".." segment
// would reach outside the folder it names and resolves to nothing.

#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem.hpp>
#include <boost/timer/timer.hpp>

#include "CommonFiles.h"
#include "CommonNetwork.h"
#include "CommonStrings.h"
#include "ElasticThreadPool.h"
#include "GlobalThreadPools.h"
#include "HttpClient.h"
#include "Library/Database/Database.h"
#include "Library/Database/LongRunningOperation.h"
#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MediaElement.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Log.h"
#include "PathUtils.h"
#include "UnicodeUtils.h"

namespace fs = boost::filesystem;

namespace
{
const int kOwnerAccount = 1;
const int kDownloadTimeoutSeconds = 120;
// "id://" references may point through other items; a chain longer than
// this is taken for a cycle.
const int kMaxIdHops = 8;

// rfind with position 0 tries a match at the start only and does not search the rest. A text that
// passes is at least as long as the prefix, which is what lets callers cut the prefix off with
// substr without a range error.
bool StartsWith(const std::string& text, const char* prefix)
{
  return text.rfind(prefix, 0) == 0;
}

// A reference whose path climbs out of its folder names nothing.
bool ClimbsOut(const std::string& path)
{
  // Callers pass the text after the scheme. Both kinds of slash separate segments, because
  // computePathOfMedia turns backslashes into slashes. Whole segments are compared: "a/../b" is
  // refused, while "a..b/c" passes.
  std::vector<std::string> segments;
  boost::algorithm::split(segments, path, [](char c) { return c == '/' || c == '\\'; });
  for (const std::string& segment : segments)
    if (segment == "..")
      return true;
  return false;
}

const char* Prefix(MetadataItem::FileSource source)
{
  switch (source)
  {
  case MetadataItem::FILE_MEDIA: return "media://";
  case MetadataItem::FILE_METADATA: return "metadata://";
  case MetadataItem::FILE_UPLOAD: return "upload://";
  }
  return "";
}
} // namespace

std::string MetadataItem::computePathOfMedia(FileSource source, const std::string& directory, const std::string& file)
{
  std::string reference = Prefix(source) + directory + "/" + file;
  boost::algorithm::replace_all(reference, "\\", "/");
  return reference;
}

std::string MetadataItem::createFileUrl(FileSource source, const std::string& directory, const std::string& file,
                                        std::string& theUrl)
{
  // theUrl hands the plain reference back to the caller, while the returned address carries it
  // encoded, so that its own slashes and any "&" stay inside the url parameter.
  theUrl = computePathOfMedia(source, directory, file);
  return "/library/metadata/" + std::to_string(id) + "/file?url=" + UrlEncode(theUrl);
}

fs::path MetadataItem::getUploadPath(const Database& db, const std::string& element, bool relative)
{
  fs::path path;
  if (!relative)
  {
    std::string baseGuid;
    path = fs::path(getMetadataDirectory(db, baseGuid, true)) / "Uploads";
  }
  path /= element == "arts" ? std::string("art") : element;
  if (metadataType == METADATA_EPISODE)
  {
    // An episode whose season can't be found skips the "seasons/N/episodes" part and gets just its
    // own index below the element folder. With season 2, a relative "thumb" path starts
    // "thumb/seasons/2/episodes".
    if (MetadataItemPtr season = parentId > 0 ? Find(db, parentId) : MetadataItemPtr())
      path = path / "seasons" / std::to_string(season->index) / "episodes";
    path /= getIndexString();
  }
  else if (metadataType == METADATA_SEASON)
  {
    path = path / "seasons" / std::to_string(index);
  }
  return path;
}

std::string MetadataItem::resolveIdReference(const Database& db, const std::string& idReference)
{
  // The item's own id counts as passed from the start, so a chain that leads back to it ends with
  // an empty result.
  std::set<int> visited{id};
  std::string reference = idReference;
  const MetadataItem* from = this;
  // Declared outside the loop because from points into it during the next hop. It is replaced only
  // after that hop has finished comparing against from.
  MetadataItemPtr holder;
  for (int hop = 0; hop < kMaxIdHops; ++hop)
  {
    if (!StartsWith(reference, "id://"))
      return std::string();
    std::vector<std::string> parts;
    boost::algorithm::split(parts, reference, [](char c) { return c == '/'; });
    if (parts.size() != 4)
      return std::string();
    int otherID = 0;
    if (!safe_lexical_cast(parts[2], otherID))
    {
      Log::Out(LOG_LEVEL_WARNING, "MetadataItem: invalid item reference %s", reference.c_str());
      return std::string();
    }
    // An item referring to itself, or a chain coming back to an item it passed, names nothing.
    if (otherID == from->id || visited.count(otherID))
      return std::string();
    visited.insert(otherID);
    holder = FindWithCompleteData(db, otherID, kOwnerAccount);
    if (!holder)
      return std::string();

    std::string value;
    if (parts[3] == "thumb")
      value = holder->userThumbUrl;
    else if (parts[3] == "art")
      value = holder->userArtUrl;
    else if (parts[3] == "media")
    {
      // The first part of the first media item stands for the item. Without one the value stays
      // empty, and the check below returns it as "names nothing".
      if (!holder->mediaItems.empty() && !holder->mediaItems.front()->mediaParts.empty())
        value = "/library/parts/" + std::to_string(holder->mediaItems.front()->mediaParts.front()->id);
    }
    else
      return std::string();

    if (!StartsWith(value, "id://"))
      return value;
    reference = value;
    from = holder.get();
  }
  Log::Out(LOG_LEVEL_WARNING, "MetadataItem: item reference %s goes round in circles", idReference.c_str());
  return std::string();
}

std::string MetadataItem::createUrlFromMediaReference(const Database& db, const std::string& mediaReference,
                                                      bool& isCallToAgent)
{
  isCallToAgent = false;
  std::string result;
  if (StartsWith(mediaReference, "metadata://"))
  {
    if (!ClimbsOut(mediaReference.substr(11)))
    {
      result = buildMediaDownloadUrl(mediaReference);
      isCallToAgent = true;
    }
  }
  else if (StartsWith(mediaReference, "internal://"))
    result = mediaReference.substr(10);
  else if (IsAbsoluteUrl(mediaReference))
    result = mediaReference;
  else if (StartsWith(mediaReference, "id://"))
  {
    const std::string resolved = resolveIdReference(db, mediaReference);
    if (!resolved.empty())
      result = createUrlFromMediaReference(db, resolved, isCallToAgent);
  }
  if (!result.empty())
    Log::Out(LOG_LEVEL_DEBUG, "Computed media url for item %d: %s", id, result.c_str());
  return result;
}

std::string MetadataItem::createFilePathFromMediaReference(const Database& db, const std::string& mediaReference)
{
  std::string result;
  std::string baseGuid;
  if (StartsWith(mediaReference, "metadata://"))
  {
    if (!ClimbsOut(mediaReference.substr(11)))
      result = getMetadataDirectory(db, baseGuid, false) + mediaReference.substr(10);
  }
  else if (StartsWith(mediaReference, "media://"))
  {
    if (!ClimbsOut(mediaReference.substr(8)))
      result = GetZarnSupportDirectoryPath("Media/localhost") + mediaReference.substr(7);
  }
  else if (StartsWith(mediaReference, "upload://"))
  {
    if (!ClimbsOut(mediaReference.substr(9)))
      result = (fs::path(getMetadataDirectory(db, baseGuid, true)) / "Uploads" / mediaReference.substr(9)).string();
  }
  else if (StartsWith(mediaReference, "file://"))
  {
    std::string rest = mediaReference.substr(7);
    if (StartsWith(rest, "localhost/"))
      rest = rest.substr(9);
    if (rest.empty())
      return std::string();
    std::string decoded;
    // The path in the reference is percent-encoded and must be decoded before it can name a file
    // on disk.
    if (UrlDecode(rest, decoded, false))
      return decoded;
    Log::Out(LOG_LEVEL_WARNING, "MetadataItem: invalid path could not be decoded: %s", rest.c_str());
    return std::string();
  }
  else if (StartsWith(mediaReference, "id://"))
  {
    const std::string resolved = resolveIdReference(db, mediaReference);
    if (!resolved.empty())
      result = createFilePathFromMediaReference(db, resolved);
  }
  if (!result.empty())
    Log::Out(LOG_LEVEL_DEBUG, "Calculated media file path for item %d: %s", id, result.c_str());
  return result;
}

std::string MetadataItem::getExistingFileFromMediaReference(const Database& db, const std::string& mediaReference)
{
  const std::string path = createFilePathFromMediaReference(db, mediaReference);
  if (path.empty() || !FileExists(path))
    return std::string();
  return path;
}

std::string MetadataItem::buildMediaDownloadUrl(const std::string& url) const
{
  return GetLoopbackUrl("/system/agents/media/get?guid=" + UrlEncode(guid) + "&mediaType=" +
                          std::to_string(metadataType) + "&url=" + UrlEncode(url),
                        GetServerPort());
}

// Runs on a pool thread and writes through pointers to the locals of fetchFullMedia. They stay
// alive only because that method waits for *done, so *done has to be set after a failed download
// as well.
void MetadataItem::downloadMediaTask(const std::string& url, bool* success, double* time,
                                     std::condition_variable* condition, std::mutex* mutex, bool* done)
{
  try
  {
    boost::timer::cpu_timer timer;
    long status = 0;
    // Only status 200 counts as success. If Get throws, *success keeps the false that
    // fetchFullMedia gave it.
    HttpClient::Get(url, kDownloadTimeoutSeconds, HttpHeaderList(), &status, nullptr, true, "", "", "", 0);
    *success = status == 200;
    const boost::timer::cpu_times elapsed = timer.elapsed();
    *time = static_cast<double>(elapsed.user + elapsed.system) / 1e9;
  }
  catch (const std::exception&)
  {
    Log::Out(LOG_LEVEL_ERROR, "Exception bringing media local from URL %s", url.c_str());
  }
  // The notice is sent with the lock held: the waiter can't leave its wait and destroy the
  // condition until this lock is released, which is after notify_one has returned. The lock also
  // makes the results written above visible to the waiter.
  std::lock_guard<std::mutex> lock(*mutex);
  *done = true;
  condition->notify_one();
}

bool MetadataItem::fetchFullMedia(const Database& db, const MediaElementPtr& mediaElement)
{
  if (!mediaElement || !StartsWith(mediaElement->localPath, "metadata://") ||
      ClimbsOut(mediaElement->localPath.substr(11)))
    return false;
  const std::string url = buildMediaDownloadUrl(mediaElement->localPath);

  bool success = false;
  bool done = false;
  double time = 0;
  std::condition_variable condition;
  std::mutex mutex;
  g_mediaDownloadPool.schedule(
    [url, &success, &time, &condition, &mutex, &done] { downloadMediaTask(url, &success, &time, &condition, &mutex, &done); });
  {
    // The block ends as soon as the wait is over, so the database session is given back for the
    // wait alone and not for the rest of the method.
    LongRunningOperation waiting(db);
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers a download that finished before the wait began, as well as wake-ups
    // without a notice.
    condition.wait(lock, [&done] { return done; });
  }

  if (success)
    Log::Out(LOG_LEVEL_DEBUG, "Brought media local (%s) in %.1fs.", mediaElement->localPath.c_str(), time);
  else
    Log::Out(LOG_LEVEL_ERROR, "Error bringing media local (%s).", mediaElement->localPath.c_str());
  return success;
}

bool MetadataItem::setGraphic(const Database& db, const std::vector<MediaElementPtr>& mediaList,
                              MetadataField fieldName, std::string& field)
{
  const std::string before = field;
  // The listed element that the field stands for now, matched by its local path or its rating key;
  // null when the list doesn't hold it. Only the locked case uses it.
  MediaElementPtr current;
  for (const MediaElementPtr& element : mediaList)
    if (element && (element->localPath == field || element->ratingKey == field))
    {
      current = element;
      break;
    }

  if (isFieldLocked(fieldName))
  {
    // The user's choice stays. A web address may only make way for the local
    // copy of the very same image.
    if (current && IsAbsoluteUrl(current->ratingKey) && fetchFullMedia(db, current))
      field = current->localPath;
    return field != before;
  }

  bool taken = false;
  for (const MediaElementPtr& element : mediaList)
  {
    if (!element)
      continue;
    // These two kinds already name local files, so they are taken without a download. List order
    // decides: the first element that is local or can be fetched wins, and a failed fetch moves on
    // to the next.
    if (StartsWith(element->ratingKey, "media://") || StartsWith(element->ratingKey, "upload://"))
    {
      field = element->ratingKey;
      taken = true;
      break;
    }
    if (fetchFullMedia(db, element))
    {
      field = element->localPath;
      taken = true;
      break;
    }
  }
  // With nothing taken, a web address stays because it can still be served, while another
  // reference is cleared. A field cleared from a non-empty value counts as a change in the result.
  if (!taken && !IsAbsoluteUrl(field))
    field.clear();
  return field != before;
}
