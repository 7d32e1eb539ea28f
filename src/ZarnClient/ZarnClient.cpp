/*
 * Turns a path on a server into an absolute URL, fetches the XML behind it and builds a container
 * of items. getContainer and postContainer both go through downloadContainer, which makes the URL,
 * has downloadDocument fetch and parse the reply, replaces deferred children by the elements
 * fetched from their keys and creates the items. GET replies are shared between clients through
 * one process-wide cache unless a client has the NoCache flag. A failed download or an unexpected
 * reply is logged and gives an empty pointer. Clients must be owned by a shared_ptr, because
 * containers and items are given shared_from_this().
 */
#include "ZarnClient/ZarnClient.h"

#include <stdexcept>

#include <uriparser/Uri.h>

#include "CommonNetwork.h"
#include "Crypto/CryptoHash.h"
#include "HostCircuitBreaker.h"
#include "HttpClient.h"
#include "Log.h"
#include "Preferences.h"
#include "UnicodeUtils.h"
#include "XmlUtils.h"
#include "ZarnClient/QueryStringAppender.h"
#include "ZarnClient/SimpleCache.h"
#include "ZarnClient/StringUtils.h"
#include "ZarnClient/ZarnContainer.h"
#include "ZarnClient/ZarnItem.h"

// When set, it serves GETs to the local machine in place of HTTP. Nothing in this file deletes it,
// so whoever sets it must keep it alive.
IDownloadDocuments* ZarnClient::g_inprocDownloader = nullptr;

namespace
{
// A client made for text in hand reaches no server; its timeout is that of
// any request that leaves this machine.
constexpr int kUnboundClientTimeoutSeconds = 60;

// GET replies, 30 s from their download; expired entries purged every 50 finds.
SimpleCache<std::string, XmlDocumentPtr> g_docCache(30, 50);

std::string Range(const UriTextRangeA& range)
{
  // uriparser leaves both pointers null for an absent component. Absent and empty components
  // therefore read alike, as the empty text.
  if (!range.first || !range.afterLast)
    return "";
  return std::string(range.first, range.afterLast);
}

// The parts of a URI that the client reads, when the text parses as one.
struct ParsedUri
{
  bool valid = false;
  std::string scheme;
  std::string host;
  std::string port;
  std::string query;
};

ParsedUri ParseUri(const std::string& text)
{
  ParsedUri result;
  UriUriA uri;
  const char* errorPos = nullptr;
  // A failed single-URI parse leaves nothing to free, so returning early is enough; the texts stay
  // empty and valid stays false.
  if (uriParseSingleUriA(&uri, text.c_str(), &errorPos) != URI_SUCCESS)
    return result;
  result.valid = true;
  result.scheme = Range(uri.scheme);
  result.host = Range(uri.hostText);
  // The host text of an IP literal comes without its brackets.
  if (uri.hostData.ip6 || Range(uri.hostData.ipFuture).size())
    result.host = "[" + result.host + "]";
  result.port = Range(uri.portText);
  result.query = Range(uri.query);
  // The ranges pointed into text and have been copied by now, so the result does not depend on the
  // parser's structures or on text.
  uriFreeUriMembersA(&uri);
  return result;
}

bool EqualsNoCase(const std::string& a, const char* b)
{
  // Only a is folded, so b must be given in lower case.
  std::string lower = a;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return lower == b;
}

bool StartsWith(const std::string& text, const char* prefix)
{
  // Case counts here, and a text shorter than the prefix simply does not match.
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool IsSuccessStatus(long status)
{
  return status >= 200 && status < 300;
}

// The cache key: the URL alone when no header is sent, else a digest that
// tells pages and tokens apart.
std::string CacheKey(const std::string& url, const ZarnHeaders& headers)
{
  if (headers.empty())
    return url;
  // Headers are hashed in the order given, so the same headers in another order make another key.
  // Pages 0 + 50 and 50 + 50 of one URL differ in their paging headers and so get separate
  // entries.
  CryptoHash hash(ALG_SHA1);
  hash.update(url);
  for (const auto& header : headers)
  {
    hash.update(header.first);
    hash.update(header.second);
  }
  return hash.getText();
}
} // namespace

bool pathHasScheme(const std::string& path)
{
  // Plain prefixes rather than a URI parse, so a URL with a character the parser rejects, such as
  // a space, is still recognized.
  for (const char* scheme : {"http://", "https://", "zarn://", "rtmp://", "rtmpe://"})
    if (StartsWith(path, scheme))
      return true;
  return false;
}

ZarnClientPtr ZarnClient::Create(const ZarnServerInfo& server, const ClientProfilePtr& profile, int timeoutInSeconds,
                                 ZarnClientFlags flags)
{
  // The client goes straight into a shared_ptr, without which shared_from_this() would have no
  // owner to share.
  return ZarnClientPtr(new ZarnClient(server, profile, timeoutInSeconds, flags));
}

ZarnClient::ZarnClient(const ZarnServerInfo& server_, const ClientProfilePtr& profile_, int timeoutInSeconds,
                       ZarnClientFlags flags_)
    : m_timeout(timeoutInSeconds), m_https(false), server(server_), profile(profile_), flags(flags_)
{
  // A server URL that does not parse, the empty one included or not, leaves the client usable;
  // only an explicit "https" scheme, in any case, sets m_https.
  ParsedUri uri = ParseUri(server.url);
  m_https = uri.valid && !uri.scheme.empty() && EqualsNoCase(uri.scheme, "https");
}

// Absolute URLs come back unchanged, except that a "zarn" URL gives way to the address it carries.
// Other paths are joined to the server's address, and only then may a token be added.
std::string ZarnClient::makeAbsoluteUrl(const std::string& path, bool accessToken) const
{
  ParsedUri uri = ParseUri(path);
  // A path such as "/library" parses too, but as a relative reference without a scheme, and goes
  // on to the server address below.
  if (uri.valid && !uri.scheme.empty())
  {
    if (!EqualsNoCase(uri.scheme, "zarn"))
      return path;
    // A "zarn" URL carries the real address, percent-encoded, in its "url" argument.
    std::string encoded = StringUtils::ExtractQueryParam(uri.query, "url");
    if (encoded.empty())
      return path;
    std::string decoded;
    if (UrlDecode(encoded, decoded, false))
      return decoded;
    Log::Out(LOG_LEVEL_DEBUG, "ZarnClient: failed to decode invalid url parameter: %s", encoded.c_str());
    return path;
  }

  if (StartsWith(path, "rtmp://") || StartsWith(path, "rtmpe://") || StartsWith(path, "file:"))
    return path;

  const bool localServer = IsLocalMachineId(server.id);
  // This machine's own server is reached over loopback, whatever address its record holds.
  std::string url = CombinePaths(localServer ? GetLoopbackUrl("", GetServerPort()) : server.url, path);

  if (accessToken)
  {
    std::string token = server.accessToken;
    // The server's own token comes first; the stored online token stands in only for the online
    // service or this machine.
    if (token.empty() && (server.id == kOnlineServiceSentinelId || localServer))
      token = Preferences::Get().getStringValue("ZarnOnlineToken");
    if (!token.empty())
    {
      QueryStringAppender appender(url);
      // The appender looks at the finished URL, so "/a" gains "?X-Zarn-Token=" and "/a?x=1" gains
      // "&X-Zarn-Token=", each with the encoded token.
      appender["X-Zarn-Token"] = token;
      url += appender.toString();
    }
  }
  return url;
}

std::string ZarnClient::CombinePaths(const std::string& path1, const std::string& path2)
{
  if (path1.empty())
    return path2;
  if (path2.empty())
    return path1;
  // A complete URL in path2 wins over path1, so this must be tested before any joining.
  if (pathHasScheme(path2))
    return path2;
  if (path2[0] == '/')
  {
    if (!pathHasScheme(path1))
      return path2;
    ParsedUri base = ParseUri(path1);
    if (!base.valid)
      return path2;
    std::string url = base.scheme + "://" + base.host;
    if (!base.port.empty())
      url += ":" + base.port;
    return url + path2;
  }
  // A relative path2 goes below the whole of path1, last segment included: "a/b" and "c" give
  // "a/b/c", as do "a/b/" and "c".
  if (path1.back() == '/')
    return path1 + path2;
  return path1 + "/" + path2;
}

bool ZarnClient::IsTranscodeUrl(const std::string& url)
{
  return url.find("/video/:/transcode/generic") != std::string::npos ||
         url.find("/photo/:/transcode") != std::string::npos;
}

// The result is both what is sent and part of the cache key, so adding a header here, or changing
// their order, also changes which requests share a cached reply.
ZarnHeaders ZarnClient::makeRequestHeaders(const std::string& url, const PageRequest& paging) const
{
  ZarnHeaders headers;
  std::string token = server.accessToken;
  // Narrower than in makeAbsoluteUrl: being the local machine is not enough here to use the stored
  // online token.
  if (token.empty() && server.id == kOnlineServiceSentinelId)
    token = Preferences::Get().getStringValue("ZarnOnlineToken");
  if (!token.empty())
    headers.emplace_back("X-Zarn-Token", token);

  // Start 0 with size 50 is a paged request; only 0 and 0 together send no paging headers.
  const bool paged = paging.start != 0 || paging.size != 0;
  if (paged)
  {
    headers.emplace_back("X-Zarn-Container-Start", std::to_string(paging.start));
    headers.emplace_back("X-Zarn-Container-Size", std::to_string(paging.size));
  }
  if (!(flags & ZarnClientFlags_Quietly))
  {
    if (paged)
      Log::Out(LOG_LEVEL_DEBUG, "Downloading document %s, paging as %d + %d", url.c_str(),
               static_cast<int>(paging.start), static_cast<int>(paging.size));
    else
      Log::Out(LOG_LEVEL_DEBUG, "Downloading document %s", url.c_str());
  }

  // Clients without the External flag thus always send at least one header, so their cache keys
  // are digests, never bare URLs.
  if (!(flags & ZarnClientFlags_External))
    headers.emplace_back("X-Zarn-Internal-Request", "1");

  // Capabilities already named in the URL take precedence over the profile's.
  if (profile && url.find("X-Zarn-Client-Capabilities") == std::string::npos)
  {
    std::string capabilities = profile->getCapabilityString();
    if (!capabilities.empty())
      headers.emplace_back("X-Zarn-Client-Capabilities", capabilities);
  }
  return headers;
}

// Gives the parsed reply, or an empty pointer when the request fails, the body is too short or it
// is not XML. got, if given, is written only for a reply that arrived and was rejected; it stays
// untouched on success and when no reply came.
XmlDocumentPtr ZarnClient::downloadDocument(const std::string& url, const PageRequest& paging, bool post,
                                            const std::string& postData, const ZarnHeaders& postHeaders,
                                            std::string* got)
{
  ZarnHeaders headers = makeRequestHeaders(url, paging);
  // A POST neither reads nor fills the cache.
  const bool cached = !post && !(flags & ZarnClientFlags_NoCache);

  std::string body;
  // Starting at 200 means that a transfer which leaves the status alone is judged by its body.
  long status = 200;
  std::string cacheKey;
  if (post)
  {
    // The caller's headers travel in the body, ahead of the data.
    std::string postBody;
    // Header A with value 1 and data "x" make "A: 1", a line break, a blank line and "x". Without
    // headers the body is the data alone, with no blank line.
    for (const auto& header : postHeaders)
      postBody += header.first + ": " + header.second + "\r\n";
    if (!postHeaders.empty())
      postBody += "\r\n";
    postBody += postData;
    body = HttpClient::Post(url, postBody, m_timeout, headers, &status, nullptr, true, "", "",
                            GetCertificateFile());
  }
  else
  {
    // The caller's extra headers go after the client's own and take part in
    // the cache key: another header may well mean another reply.
    headers.insert(headers.end(), postHeaders.begin(), postHeaders.end());
    if (cached)
    {
      // Computed only now, when the list holds every header that will be sent.
      cacheKey = CacheKey(url, headers);
      XmlDocumentPtr document;
      // A hit hands out the cached document itself, not a copy, so callers must treat it as
      // read-only: other callers may be reading it too.
      if (g_docCache.find(cacheKey, document))
      {
        Log::Out(LOG_LEVEL_DEBUG, "Cache hit for document %s", url.c_str());
        return document;
      }
    }
    // Only GETs take this shortcut; a POST to the local machine still goes through HttpClient.
    if (g_inprocDownloader && IsLocalMachineId(server.id))
      body = g_inprocDownloader->downloadDocument(url, headers, status);
    else
      body = HttpClient::Get(url, m_timeout, headers, &status, nullptr, true, "", "", GetCertificateFile(), 0);
  }

  // An error page is no answer, however well-formed its XML: taking it as
  // one would hand callers a container without what they asked for, and
  // caching it would repeat the failure for the cache's whole lifetime.
  if (body.size() < 2 || !IsSuccessStatus(status))
  {
    // A server that does not answer is reported by its breaker, once, not
    // here for every request that is not even sent.
    const bool silent = status < 0 && HostCircuitBreaker::Get().isOpen(url);
    Log::Out(silent ? LOG_LEVEL_DEBUG : LOG_LEVEL_ERROR, "HTTP %ld downloading url %s", status, url.c_str());
    // A negative status is no answer: the request got no reply at all.
    if (got && status >= 0)
      *got = IsSuccessStatus(status) ? "an empty answer" : "status " + std::to_string(status);
    return XmlDocumentPtr();
  }

  XmlDocumentPtr document;
  try
  {
    document = std::make_shared<XmlDocument>(body, false);
  }
  catch (const std::runtime_error& e)
  {
    // Nothing has been stored yet, so the next request for this URL downloads it again.
    Log::Out(LOG_LEVEL_ERROR, "Unable to parse downloaded XML document: %s", e.what());
    if (got)
      *got = "an answer that is not XML";
    return XmlDocumentPtr();
  }

  if (cached)
  {
    if (headers.empty())
      Log::Out(LOG_LEVEL_DEBUG, "Caching document %s", url.c_str());
    else
      Log::Out(LOG_LEVEL_DEBUG, "Caching document %s as %s", url.c_str(), cacheKey.c_str());
    // The root element is not checked until downloadContainer, so well-formed XML of another kind
    // is cached as well and is rejected again on each hit.
    g_docCache.insert(cacheKey, document);
  }
  return document;
}

ZarnContainerPtr ZarnClient::getContainer(const std::string& path, const PageRequest& paging,
                                          const ZarnHeaders& headers, std::string* got)
{
  return downloadContainer(path, paging, false, "", headers, got);
}

ZarnContainerPtr ZarnClient::postContainer(const std::string& path, const std::string& postData,
                                           const ZarnHeaders& postHeaders)
{
  return downloadContainer(path, PageRequest(), true, postData, postHeaders);
}

// Builds the container completely or not at all: one child that cannot be fetched or turned into
// an item makes the whole result empty.
ZarnContainerPtr ZarnClient::downloadContainer(const std::string& path, const PageRequest& paging, bool post,
                                               const std::string& postData, const ZarnHeaders& postHeaders,
                                               std::string* got)
{
  // No token in the URL: makeRequestHeaders sends it as a header, which also keeps it out of the
  // URLs logged here.
  const std::string url = makeAbsoluteUrl(path, false);
  XmlDocumentPtr document = downloadDocument(url, paging, post, postData, postHeaders, got);
  if (!document)
    return ZarnContainerPtr();

  XmlNodePtr root = document->getRoot();
  // An empty document has no usable root; it gets an empty name and fails the test below like any
  // wrong element.
  const std::string rootName = root && root->nodePtr() ? root->name() : "";
  if (rootName != "MediaContainer")
  {
    Log::Out(LOG_LEVEL_ERROR, "%s: expected %s element, found %s", "downloadContainer", "MediaContainer",
             rootName.c_str());
    // The name is the server's: bounded, as it may reach the terminal.
    if (got)
      *got = "a <" + rootName.substr(0, 40) + "> answer, not a MediaContainer";
    return ZarnContainerPtr();
  }

  auto container = std::make_shared<ZarnContainer>(shared_from_this(), path);
  // Attributes go in before the children, because the container is passed along when items are
  // made and GetItemType reads its "content" attribute.
  container->copyAttributes(*root);

  for (xmlNodePtr childPtr : root->getChildNodes())
  {
    auto child = std::make_shared<XmlNode>(childPtr);
    // Holds the fetched element's document until its item is built.
    XmlDocumentPtr deferredDocument;
    if (child->getAttribute("deferred") == "1")
    {
      // The key is the path of the real element; without one there is nothing to fetch.
      const std::string key = child->getAttribute("key");
      if (key.empty())
      {
        Log::Out(LOG_LEVEL_ERROR, "%s: deferred element in container %s has no key", "downloadContainer",
                 path.c_str());
        return ZarnContainerPtr();
      }
      // On success child points at the fetched element instead of the placeholder. That element's
      // own "deferred" attribute is not looked at, so a child costs at most one extra request.
      if (!getDeferredItem(key, deferredDocument, child))
      {
        Log::Out(LOG_LEVEL_ERROR, "%s: unable to get deferred element in container %s", "downloadContainer",
                 path.c_str());
        return ZarnContainerPtr();
      }
    }

    ZarnItemPtr item = ZarnItem::Create(shared_from_this(), container, *child);
    if (!item)
    {
      Log::Out(LOG_LEVEL_ERROR, "%s - unable to make item for node %s", "downloadContainer", child->name().c_str());
      return ZarnContainerPtr();
    }
    // Items keep the order of the elements in the reply.
    container->children.push_back(item);
  }
  return container;
}

ZarnContainerPtr ZarnClient::getContainerFromString(const std::string& xml)
{
  try
  {
    // The container's path is empty, as the text came from no request. Exceptions from parsing or
    // building end in the handler below, so the caller sees only an empty pointer.
    return ZarnContainer::Create(shared_from_this(), "", std::make_shared<XmlDocument>(xml, false));
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Couldn't process XML into a container: %s", e.what());
    return ZarnContainerPtr();
  }
}

ZarnContainerPtr ZarnClient::GetContainerFromString(const std::string& xml)
{
  ZarnClientPtr client = Create(ZarnServerInfo("", "", "", "", false, false), ClientProfilePtr(),
                                kUnboundClientTimeoutSeconds, ZarnClientFlags_None);
  // Makes downloadDocument on this client bypass the shared cache, both for reading and for
  // storing.
  client->flags |= ZarnClientFlags_NoCache;
  return client->getContainerFromString(xml);
}

// Fetches the element that a placeholder stands for. doc owns the tree that node points into, so
// the caller must keep doc for as long as it uses node; node is changed only on success.
bool ZarnClient::getDeferredItem(const std::string& deferredKey, XmlDocumentPtr& doc, std::shared_ptr<XmlNode>& node)
{
  // An ordinary GET, so the fetched element may come from the document cache and is kept there.
  doc = downloadDocument(makeAbsoluteUrl(deferredKey, false), PageRequest(), false, "", ZarnHeaders());
  if (!doc)
    return false;

  XmlNodePtr root = doc->getRoot();
  const std::string rootName = root && root->nodePtr() ? root->name() : "";
  if (rootName != "MediaContainer")
  {
    Log::Out(LOG_LEVEL_ERROR, "%s - expected %s element, found %s", "getDeferredItem", "MediaContainer",
             rootName.c_str());
    return false;
  }

  std::vector<xmlNodePtr> children = root->getChildNodes();
  // The placeholder stands for exactly one element, so a reply with none, or with two, cannot take
  // its place.
  if (children.size() != 1)
  {
    Log::Out(LOG_LEVEL_ERROR, "%s - wrong number of children found in deferred element %s: %zu", "getDeferredItem",
             deferredKey.c_str(), children.size());
    return false;
  }
  node = std::make_shared<XmlNode>(children[0]);
  return true;
}

// Decides by element name first; "type" and other attributes only refine Video and Directory.
// container may be null, in which case its content cannot influence the result.
ZarnItemType ZarnClient::GetItemType(const ZarnContainerPtr& container, const XmlNode& node)
{
  const std::string name = node.name();
  const std::string type = node.getAttribute("type");

  if (name == "Video")
  {
    if (type == "movie")
      return ZarnItemMovie;
    if (type == "episode")
      return ZarnItemEpisode;
    if (type == "clip")
      return ZarnItemClip;
    // A missing or unfamiliar type still leaves a usable video.
    return ZarnItemGenericVideo;
  }
  if (name == "Directory")
  {
    // The type attribute outranks the settings, search and content tests that follow. "photo" and
    // "photoalbum" lead to the same item type.
    static const struct
    {
      const char* type;
      ZarnItemType itemType;
    } directoryTypes[] = {{"show", ZarnDirectoryShow},     {"season", ZarnDirectorySeason},
                          {"movie", ZarnDirectoryMovie},   {"artist", ZarnDirectoryArtist},
                          {"album", ZarnDirectoryAlbum},   {"photo", ZarnDirectoryPhotos},
                          {"photoalbum", ZarnDirectoryPhotos}, {"genre", ZarnDirectoryGenre},
                          {"plugin", ZarnDirectoryPlugin}};
    for (const auto& entry : directoryTypes)
      if (type == entry.type)
        return entry.itemType;
    // Looked at only when there is no type: a Directory with an unlisted type and settings="1"
    // moves on to the content test.
    if (type.empty() && node.getAttribute("settings") == "1")
      return ZarnDirectorySettings;
    if (type.empty() && node.getAttribute("search") == "1")
      return ZarnDirectorySearch;
    std::string content;
    // Inside a container whose content is "plugins", a directory not settled above counts as a
    // plugin.
    if (container && container->get("content", content) && content == "plugins")
      return ZarnDirectoryPlugin;
    return ZarnDirectory;
  }

  // For these elements the name alone decides; their type attribute appears only in the log line
  // below.
  static const struct
  {
    const char* element;
    ZarnItemType itemType;
  } elementTypes[] = {{"Podcast", ZarnDirectoryPodcast}, {"Artist", ZarnDirectoryArtist},
                      {"Album", ZarnDirectoryAlbum},     {"Track", ZarnItemTrack},
                      {"Playlist", ZarnDirectoryPlaylist}, {"Genre", ZarnDirectoryGenre},
                      {"Photo", ZarnItemPhoto},          {"Setting", ZarnItemSetting},
                      {"Release", ZarnItemRelease},      {"Package", ZarnItemPackage},
                      {"Timeline", ZarnItemTimeline},    {"Device", ZarnItemDevice},
                      {"Codec", ZarnItemCodec},          {"Channel", ZarnItemChannel}};
  for (const auto& entry : elementTypes)
    if (name == entry.element)
      return entry.itemType;

  Log::Out(LOG_LEVEL_INFO, "%s - could not recognize item type for node %s with type %s", "GetItemType",
           name.c_str(), type.c_str());
  // An unfamiliar element is logged and given a type of its own, not treated as an error here.
  return ZarnItemUnknown;
}

void ZarnClient::SetDocumentCacheClock(std::function<time_t()> clock)
{
  // Entries already cached keep the times they were stored with, so a clock set more than 30
  // seconds ahead expires them.
  g_docCache.setClock(std::move(clock));
}

void ZarnClient::ClearDocumentCache()
{
  // Affects all clients in the process; documents already handed out stay valid through their
  // shared pointers.
  g_docCache.clear();
}

size_t ZarnClient::DocumentCacheSize()
{
  // Counts the entries of all clients together, not those of one server.
  return g_docCache.size();
}
