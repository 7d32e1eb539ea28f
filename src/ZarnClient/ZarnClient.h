#pragma once
// The client of a media server's HTTP interface: one server record bound to a
// timeout, an optional client profile and request flags. Every request runs
// synchronously on the calling thread, without retry; a failed request or a
// bad reply is logged and gives an empty result, never an exception.
//
// A client's fields never change after creation (except that
// GetContainerFromString adds NoCache to the client it makes), so any number
// of threads may use one client. GET replies are kept for a short while in
// one process-wide document cache with its own lock.

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ClientProfile/ClientProfile.h"
#include "ZarnClient/ZarnFwd.h"
#include "ZarnClient/ZarnItemType.h"
#include "ZarnClient/ZarnServerInfo.h"

class XmlDocument;
class XmlNode;
typedef std::shared_ptr<XmlDocument> XmlDocumentPtr;

enum ZarnClientFlags : int32_t
{
  ZarnClientFlags_None = 0,
  ZarnClientFlags_NoCache = 1,  // GET replies neither come from nor go into the cache
  ZarnClientFlags_Quietly = 2,  // no "Downloading document" DEBUG line
  ZarnClientFlags_External = 4, // no "X-Zarn-Internal-Request" header
};

inline ZarnClientFlags operator&(ZarnClientFlags a, ZarnClientFlags b)
{
  return static_cast<ZarnClientFlags>(static_cast<int32_t>(a) & static_cast<int32_t>(b));
}

inline ZarnClientFlags operator|(ZarnClientFlags a, ZarnClientFlags b)
{
  return static_cast<ZarnClientFlags>(static_cast<int32_t>(a) | static_cast<int32_t>(b));
}

inline ZarnClientFlags& operator|=(ZarnClientFlags& a, ZarnClientFlags b)
{
  a = static_cast<ZarnClientFlags>(static_cast<int32_t>(a) | static_cast<int32_t>(b));
  return a;
}

// One page of a container; 0 + 0 asks for no paging.
struct PageRequest
{
  PageRequest() = default;
  PageRequest(uint32_t start_, uint32_t size_) : start(start_), size(size_) {}

  uint32_t start = 0;
  uint32_t size = 0;
};

// Request headers as (name, value) pairs; the order is the order on the wire.
typedef std::vector<std::pair<std::string, std::string>> ZarnHeaders;

// An in-process source of this machine's server's documents. Nothing in the
// program installs one; tests do, to serve replies without a socket.
class IDownloadDocuments
{
public:
  virtual ~IDownloadDocuments() = default;
  // The document text; status receives the HTTP status of the reply.
  virtual std::string downloadDocument(const std::string& url, const ZarnHeaders& headers, long& status) = 0;
};

class ZarnClient : public std::enable_shared_from_this<ZarnClient>
{
public:
  static ZarnClientPtr Create(const ZarnServerInfo& server, const ClientProfilePtr& profile, int timeoutInSeconds,
                              ZarnClientFlags flags);

  // The absolute URL of a path on this client's server; with accessToken the
  // server's token (or the account token, for this machine's server and the
  // online service) is appended as "X-Zarn-Token".
  std::string makeAbsoluteUrl(const std::string& path, bool accessToken = false) const;
  // Joins a base and a path: an absolute path wins, a rooted path keeps only
  // the base's scheme, host and port, a relative one is appended.
  static std::string CombinePaths(const std::string& path1, const std::string& path2);
  static bool IsTranscodeUrl(const std::string& url);

  // GETs a "MediaContainer" reply; empty on any failure (logged). When the
  // server answered, but not with a container, got (when given) says what
  // came instead: "status 404", "an answer that is not XML", "a <html>
  // answer, not a MediaContainer". It is left alone when the server did not
  // answer at all.
  ZarnContainerPtr getContainer(const std::string& path, const PageRequest& paging = PageRequest(),
                                const ZarnHeaders& headers = ZarnHeaders(), std::string* got = nullptr);
  // POSTs postData, preceded by postHeaders as "Name: value" lines, and reads
  // the "MediaContainer" reply; empty on any failure (logged).
  ZarnContainerPtr postContainer(const std::string& path, const std::string& postData,
                                 const ZarnHeaders& postHeaders);

  // A container built from XML text in hand, with this client and no source
  // path; empty (logged) when the text is no XML.
  ZarnContainerPtr getContainerFromString(const std::string& xml);
  // The same with a new client that reaches no server and caches nothing;
  // the client lives as long as the container.
  static ZarnContainerPtr GetContainerFromString(const std::string& xml);

  // Indirect media: an indirect part names, by its "key" (and "postURL"), a
  // reply that describes the real media, possibly indirect again. At most
  // this many indirections are followed for one part.
  static const int MaxIndirects = 25;
  // The container that describes the real media of an indirect part of the
  // item; empty (logged) on failure, and without a line after MaxIndirects
  // indirections.
  ZarnContainerPtr getIndirectContainer(const ZarnItemPtr& item, const ZarnPartPtr& part);
  // Moves the resolved parts into media (no longer indirect) and the
  // indirect reply's new attributes onto container (when given); false, and
  // nothing changed, unless indirect holds one item with one media.
  static bool CopyIndirectContainer(const ZarnContainerPtr& indirect, const ZarnContainerPtr& container,
                                    const ZarnMediaPtr& media);

  // The kind of item a child element of a reply stands for.
  static ZarnItemType GetItemType(const ZarnContainerPtr& container, const XmlNode& node);

  // Test hooks on the process-wide document cache (30 s lifetime).
  static void SetDocumentCacheClock(std::function<time_t()> clock);
  static void ClearDocumentCache();
  static size_t DocumentCacheSize();

  static IDownloadDocuments* g_inprocDownloader;

  int m_timeout;
  bool m_https;
  ZarnServerInfo server;
  ClientProfilePtr profile;
  ZarnClientFlags flags;

private:
  ZarnClient(const ZarnServerInfo& server, const ClientProfilePtr& profile, int timeoutInSeconds,
             ZarnClientFlags flags);

  // A POST when post is set (also of an empty body), else a GET. got as
  // getContainer's.
  XmlDocumentPtr downloadDocument(const std::string& url, const PageRequest& paging, bool post,
                                  const std::string& postData, const ZarnHeaders& postHeaders,
                                  std::string* got = nullptr);
  ZarnHeaders makeRequestHeaders(const std::string& url, const PageRequest& paging) const;

  ZarnContainerPtr downloadContainer(const std::string& path, const PageRequest& paging, bool post,
                                     const std::string& postData, const ZarnHeaders& postHeaders,
                                     std::string* got = nullptr);
  // Replaces a placeholder child by the one element of its key's reply.
  bool getDeferredItem(const std::string& deferredKey, XmlDocumentPtr& doc, std::shared_ptr<XmlNode>& node);
};

// Whether the path begins with a scheme that CombinePaths treats as absolute
// (exact, case-sensitive).
bool pathHasScheme(const std::string& path);
