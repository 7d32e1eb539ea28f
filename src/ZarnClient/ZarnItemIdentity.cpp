// Where a remote item lives and what it is: its address and absolute paths,
// the server a server-list entry describes, its library id and type, its
// kind, and the query string that reports its playback to the timeline.
#include "ZarnClient/ZarnItem.h"

#include "CommonStrings.h"
#include "MetadataType.h"
#include "UnicodeUtils.h"
#include "ZarnClient/QueryStringBuilder.h"
#include "ZarnClient/ZarnClient.h"
#include "ZarnClient/ZarnServerInfo.h"

namespace
{
// A server-list entry's own client reaches a server elsewhere.
constexpr int kEntryClientTimeoutSeconds = 60;
} // namespace

// The "path" attribute wins over "key". With neither, the result is empty rather than
// containerPath combined with nothing, so a caller can tell that the item has no address.
std::string ZarnItem::getAddress() const
{
  std::string address;
  if (!get("path", address))
    get("key", address);
  return address.empty() ? std::string() : ZarnClient::CombinePaths(containerPath, address);
}

std::string ZarnItem::makeAbsolutePath(const std::string& path) const
{
  return ZarnClient::CombinePaths(containerPath, path);
}

// An item that itself describes a server gets a client made for that server, since the item's own
// client talks to another one. Without a client the absolute path comes back with no host in
// front.
std::string ZarnItem::makeAbsoluteUrl(const std::string& path, bool accessToken) const
{
  const std::string absolutePath = makeAbsolutePath(path);
  ZarnServerInfo entry("", "", "", "", false, false);
  ZarnClientPtr serverClient = client;
  if (getServerInfo(entry))
    serverClient = ZarnClient::Create(entry, ClientProfilePtr(), kEntryClientTimeoutSeconds, ZarnClientFlags_None);
  return serverClient ? serverClient->makeAbsoluteUrl(absolutePath, accessToken) : absolutePath;
}

// All three attributes must be present; otherwise server is left untouched. The access token is
// optional and may end up empty.
bool ZarnItem::getServerInfo(ZarnServerInfo& server) const
{
  std::string host, port, machineIdentifier;
  if (!get("host", host) || !get("port", port) || !get("machineIdentifier", machineIdentifier))
    return false;
  server.id = machineIdentifier;
  server.url = StringFormat("http://%s:%s/", host.c_str(), port.c_str());
  server.accessToken = get("accessToken");
  return true;
}

// -1 covers both a missing "ratingKey" and one that is no number.
int ZarnItem::getMetadataId() const
{
  int id = -1;
  return get("ratingKey", id) ? id : -1;
}

int ZarnItem::getMetadataType() const
{
  return ParseMetadataType(get("type"));
}

int ZarnItem::getMediaType() const
{
  if (isVideoItem())
    return 1;
  if (isMusicItem())
    return 2;
  if (isPhotoItem())
    return 3;
  return 0;
}

// Compares pointers, not contents: a copy of a media with equal attributes gives -1.
int ZarnItem::getMediaIndex(const ZarnMediaPtr& mediaItem) const
{
  for (size_t i = 0; i < media.size(); ++i)
    if (media[i] == mediaItem)
      return static_cast<int>(i);
  return -1;
}

bool ZarnItem::isPagingDirectory() const
{
  int paging = 0;
  return isDirectory() && get("paging", paging) && paging != 0;
}

// Looks only at the end of "key", so anything after "allLeaves", such as a query string, makes it
// false.
bool ZarnItem::isAllLeavesDirectory() const
{
  return EndsWith(get("key"), "allLeaves");
}

// Trailers are not in this list, so getMediaType does not return 1 for them and CompletePart makes
// no video stream for them.
bool ZarnItem::isVideoItem() const
{
  return type == ZarnItemMovie || type == ZarnItemEpisode || type == ZarnItemClip || type == ZarnItemGenericVideo;
}

std::string ZarnItem::getTimelineQueryString() const
{
  if (!reportTimeline())
    return std::string();
  QueryStringBuilder query;
  for (const char* name : {"guid", "ratingKey", "url", "key", "duration"})
  {
    // Absent attributes are skipped, so the query names only what the item really has.
    std::string value;
    if (get(name, value))
      query[name] = value;
  }
  if (!containerPath.empty())
    query["containerKey"] = containerPath;
  return query.toString(true, true);
}
