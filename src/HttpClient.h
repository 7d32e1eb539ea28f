#pragma once
// Every outgoing HTTP request of the program: a thin layer over libcurl.
//
// One transfer per call, blocking the calling thread; PerformMultiRequests
// runs several prepared transfers in parallel. There is no retry: a caller
// that wants another attempt makes another call. Nothing is thrown; callers
// decide from the status (`IsSuccess`) and the body.
//
// Status after a request: the server's own status whatever it is (a 500 with
// a well-formed XML body is still a 500), 408 after libcurl's time-out, 400
// when the body exceeded the size limit, and minus libcurl's code for every
// other failure (-7: connection refused, -6: host not resolved, ...).
//
// Connections: each thread keeps the easy handles (and the multi handle) of
// its finished transfers for its next ones, so repeated requests to the same
// server ride one kept-alive connection instead of a new connect each time.
// A handle is only ever used by one thread at a time. The buffers that
// collect bodies are kept per thread too, and cleared before their next use.
//
// A server that stopped answering is not asked again for a while
// (HostCircuitBreaker): such a request fails at once with -7, as a refused
// connection does, and its failure is not logged again.
//
// libcurl must have been initialised once by the program (curl_global_init)
// before the first request; the client never does it itself.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HostCircuitBreaker.h"

// libcurl's opaque handle types (see curl/curl.h), kept out of this header.
typedef void CURL;
struct curl_slist;
struct curl_mime;

class RingBuffer;

typedef std::pair<std::string, std::string> HttpHeaderPair;
typedef std::vector<HttpHeaderPair> HttpHeaderList;

// libcurl's write and read callback shapes.
typedef size_t (*HttpWriteCallback)(char* data, size_t size, size_t count, void* userData);
typedef size_t (*HttpReadCallback)(char* buffer, size_t size, size_t count, void* userData);

// One field of a multipart form body.
struct MultipartFieldData
{
  std::string name;
  std::string value;
  std::string contentType;
  std::string filename;
  std::string filePath;
  // Stream the field's content from the context's readCallback.
  bool useReadData = false;
  int64_t contentLength = 0;
};
typedef std::shared_ptr<MultipartFieldData> MultipartFieldDataPtr;

class HttpContext;
typedef std::shared_ptr<HttpContext> HttpContextPtr;

class HttpProgressObserver
{
public:
  virtual ~HttpProgressObserver();
  // Called on the transferring thread; false aborts the transfer (status -42).
  virtual bool onTransferProgress(const HttpContextPtr& ctx, uint64_t total, uint64_t transferred) = 0;
};
typedef std::shared_ptr<HttpProgressObserver> HttpProgressObserverPtr;

// Everything about one transfer: inputs, then results. Used by one thread at a
// time. A context is performed once; make a new one for another request.
class HttpContext : public std::enable_shared_from_this<HttpContext>
{
public:
  HttpContext(const std::string& url, const std::string& verb);
  // Releases transfer resources still held by a context that was prepared but
  // never performed; the caller's files are left alone then.
  ~HttpContext();
  HttpContext(const HttpContext&) = delete;
  HttpContext& operator=(const HttpContext&) = delete;

  std::string verb;
  std::string url;
  int timeout = 90;
  int connectTimeout = 15;
  // With it set, `timeout` is how long the transfer may stay below 1 byte/s,
  // and there is no overall limit.
  bool timeoutOnStall = false;
  HttpHeaderList headers;
  bool followRedirects = true;
  std::string postData;
  std::string username;
  std::string password;
  std::string cacert;
  HttpWriteCallback writeCallback = nullptr;
  void* userData = nullptr;
  void* userContext = nullptr;
  void* readUserData = nullptr;
  HttpReadCallback readCallback = nullptr;
  int64_t uploadSize = 0;
  // Both are closed by the client once the transfer is over.
  FILE* uploadFile = nullptr;
  FILE* downloadFile = nullptr;
  bool captureResponseHeaders = false;
  std::vector<MultipartFieldDataPtr> multipartFields;

  long httpCode = 0;
  HttpHeaderList respHeaders;

  CURL* handle = nullptr;
  std::unique_ptr<RingBuffer> writeBuffer;
  curl_slist* slistHeaders = nullptr;
  curl_mime* multipartPtr = nullptr;

  bool cancelled = false;
  int64_t contentLength = 0;
  int64_t contentDownloaded = 0;
  HttpProgressObserverPtr observer;
  // Largest accepted body in bytes; 0: no limit.
  uint64_t maxDownloadSize = 0;
  // What the breaker of the server's requests said when this one went out.
  HostCircuitBreaker::Permit circuit;
};

class HttpClient
{
public:
  static const char* const kUserAgent;

  static std::string Get(const std::string& url, int timeout = 90, const HttpHeaderList& headers = HttpHeaderList(),
                         long* httpCode = nullptr, HttpHeaderList* respHeaders = nullptr, bool followRedirects = true,
                         const std::string& username = "", const std::string& password = "",
                         const std::string& cacert = "", uint64_t maxSize = 0);
  static std::string Post(const std::string& url, const std::string& postData, int timeout = 90,
                          const HttpHeaderList& headers = HttpHeaderList(), long* httpCode = nullptr,
                          HttpHeaderList* respHeaders = nullptr, bool followRedirects = true,
                          const std::string& username = "", const std::string& password = "",
                          const std::string& cacert = "");
  static std::string Put(const std::string& url, int timeout = 90, const HttpHeaderList& headers = HttpHeaderList(),
                         long* httpCode = nullptr, HttpHeaderList* respHeaders = nullptr, bool followRedirects = true,
                         const std::string& username = "", const std::string& password = "",
                         const std::string& cacert = "");
  static std::string Delete(const std::string& url, int timeout = 90,
                            const HttpHeaderList& headers = HttpHeaderList(), long* httpCode = nullptr,
                            HttpHeaderList* respHeaders = nullptr, bool followRedirects = true,
                            const std::string& username = "", const std::string& password = "",
                            const std::string& cacert = "");
  static std::string Request(const std::string& verb, const std::string& url, int timeout,
                             const HttpHeaderList& headers, long* httpCode, HttpHeaderList* respHeaders,
                             bool followRedirects, const std::string& postData, const std::string& username,
                             const std::string& password, const std::string& cacert, uint64_t maxSize);
  // Performs a prepared context; the status and the captured headers stay in it.
  static std::string Request(const HttpContextPtr& ctx);

  // A configured easy handle, also stored in ctx->handle (a handle the context
  // already held is released first).
  static CURL* CreateCurlHandle(const HttpContextPtr& ctx);

  // Runs the transfers in parallel (a context without a handle gets one). Each
  // context ends with its own status (mapped as for Request) and its headers;
  // bodies reach the caller only through downloadFile or writeCallback.
  // True when every transfer completed with a 2xx status.
  static bool PerformMultiRequests(const std::vector<HttpContextPtr>& requests);

  static bool IsSuccess(long httpCode);

  // ("X-Zarn-Token", the "ZarnOnlineToken" preference) when it is set, else nothing.
  static HttpHeaderList GetLocalHeaders();

private:
  static std::string ProcessResponseAndCleanup(const HttpContextPtr& ctx, int requestStatus,
                                               const std::string& errorText);
};

// The CA bundle of the program: "cacert.pem" in its resource folder.
std::string GetCertificateFile();

// libcurl callbacks of the client, usable on their own.
size_t simple_write_callback(char* data, size_t size, size_t nitems, void* ringBuffer);
// userdata is an HttpHeaderList; a repeated name keeps its last value only.
size_t HeaderReceived(char* ptr, size_t size, size_t nmemb, void* userdata);
