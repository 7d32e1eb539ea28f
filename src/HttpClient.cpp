/*
 * Sends HTTP requests through libcurl, singly or as a parallel batch, and turns each outcome into
 * a body text and a code in the request's context. A request passes the server's breaker, gets an
 * easy handle configured from its context, runs, reports back to the breaker and is then read out
 * and cleaned up. A batch takes the same path but drives its handles together through a multi
 * handle. Handles and body buffers come from a cache that each thread has for itself. libcurl gets
 * raw pointers into the context, so the context must stay alive and unchanged while its transfer
 * runs.
 */
#include "HttpClient.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <curl/curl.h>

#include "Log.h"
#include "PathUtils.h"
#include "Preferences.h"
#include "RingBuffer.h"

const char* const HttpClient::kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/47.0.2526.106 "
    "Safari/537.36";

namespace
{
// A body buffer starts small, as most replies are a few hundred bytes, and
// grows by half its size as a larger body arrives.
const uint32_t kBodyBufferInitialSize = 16384;
const uint32_t kBodyBufferMaxSize = 16777216;
// The largest body buffer a thread keeps for its next transfer; one grown
// beyond it by a rare large body is given back rather than held for good.
const uint32_t kBodyBufferKeptSize = 1048576;
// When redirects are followed, a ninth one ends the transfer with an error, so a redirect loop
// stops early.
const long kMaxRedirects = 8;
// Idle easy handles a thread keeps; each holds the connections of its last
// transfers. More than one so that a batch of parallel transfers is reused too.
const size_t kIdleHandlesPerThread = 8;
// Code given to a parallel transfer abandoned because the multi interface failed.
const CURLcode kAbandonedTransfer = CURLE_ABORTED_BY_CALLBACK;

// The finished handles of one thread, kept for its next transfers: libcurl's
// connection cache lives in the handle, so reusing it reuses the connection.
// The body buffers of finished transfers are kept the same way, so a request
// allocates nothing for its body in the common case. Destroyed (with the
// connections) when the thread ends.
class ThreadHandleCache
{
public:
  // PerformMultiRequests takes its handles out of the multi handle before they come back here, so
  // the easy handles can be closed first.
  ~ThreadHandleCache()
  {
    for (CURL* handle : m_idle)
      curl_easy_cleanup(handle);
    if (m_multi)
      curl_multi_cleanup(m_multi);
  }

  // The handle given back last goes out first, as its connection is the likeliest to be still
  // open. The caller owns the result, which is null when libcurl cannot create a handle.
  CURL* take()
  {
    if (m_idle.empty())
      return curl_easy_init();
    CURL* handle = m_idle.back();
    m_idle.pop_back();
    return handle;
  }

  void give(CURL* handle)
  {
    // Back to default options; live connections, DNS and TLS session caches stay.
    curl_easy_reset(handle);
    // A ninth idle handle is closed together with its connections.
    if (m_idle.size() < kIdleHandlesPerThread)
      m_idle.push_back(handle);
    else
      curl_easy_cleanup(handle);
  }

  // Created at the first batch and owned by the cache; null if libcurl cannot create it. Transfers
  // in a batch use the multi handle's connection cache, so keeping it lets the thread's next batch
  // reuse connections.
  CURLM* multi()
  {
    if (!m_multi)
      m_multi = curl_multi_init();
    return m_multi;
  }

  // An empty body buffer: the one a finished transfer gave back, else a new one.
  std::unique_ptr<RingBuffer> takeBodyBuffer()
  {
    std::unique_ptr<RingBuffer> buffer;
    if (!m_idleBodies.empty())
    {
      buffer = std::move(m_idleBodies.back());
      m_idleBodies.pop_back();
      return buffer;
    }
    return std::make_unique<RingBuffer>(kBodyBufferInitialSize, kBodyBufferMaxSize);
  }

  // Takes ownership in every case: a buffer that is not kept is freed when the parameter goes out
  // of scope. A capacity of exactly 1048576 is still kept, one byte more is not.
  void giveBodyBuffer(std::unique_ptr<RingBuffer> buffer)
  {
    if (!buffer || !buffer->okay() || buffer->capacity() > kBodyBufferKeptSize ||
        m_idleBodies.size() >= kIdleHandlesPerThread)
      return;
    // Cleared, the old body can never be read back out of the buffer.
    buffer->clear();
    m_idleBodies.push_back(std::move(buffer));
  }

private:
  std::vector<CURL*> m_idle;
  CURLM* m_multi = nullptr;
  std::vector<std::unique_ptr<RingBuffer>> m_idleBodies;
};

// One cache per thread, so it needs no lock. A handle goes to the cache of the thread that
// releases it, which need not be the one that took it.
ThreadHandleCache& Handles()
{
  thread_local ThreadHandleCache cache;
  return cache;
}

// curl_easy_setopt is variadic and converts nothing, so T must be the very type the option reads:
// long for plain numbers, curl_off_t for the _LARGE options. Hence the 1L and the casts at the
// calls. A failure is logged and the setup goes on.
template <typename T>
void SetOption(CURL* handle, CURLoption option, T value, const char* callText)
{
  CURLcode rc = curl_easy_setopt(handle, option, value);
  if (rc != CURLE_OK)
    Log::Out(LOG_LEVEL_ERROR, "Error issuing %s: %d", callText, static_cast<int>(rc));
}

// Header names do not depend on case, so a caller's "connection" is found when asked for
// "Connection".
bool HasHeader(const HttpHeaderList& headers, const char* name)
{
  return std::any_of(headers.begin(), headers.end(),
                     [name](const HttpHeaderPair& h) { return strcasecmp(h.first.c_str(), name) == 0; });
}

// The progress callback (libcurl's transfer-info shape); clientData is the context.
int ProgressCallback(void* clientData, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                     curl_off_t uploaded)
{
  // libcurl calls this again and again during a transfer, also while no data moves, which is how a
  // waiting request notices that its server was declared down. A nonzero result ends the transfer
  // with CURLE_ABORTED_BY_CALLBACK.
  HttpContext* raw = static_cast<HttpContext*>(clientData);
  // The server was declared down while this request waited on it.
  if (HostCircuitBreaker::Abandoned(raw->circuit))
    return 1;
  // Our own reference for the length of the call, so the observer may drop its own.
  HttpContextPtr ctx = raw->weak_from_this().lock();
  HttpProgressObserverPtr observer = raw->observer;
  if (!observer)
    return 0;
  uint64_t total = 0;
  uint64_t now = 0;
  // Download counts win as soon as there are any. An upload at 300 of 1000 reports total 1000, now
  // 300; the first 200 reply bytes of unknown length then report total 0, now 200, so an observer
  // can see both numbers fall.
  if (downloadTotal > 0 || downloaded > 0)
  {
    total = static_cast<uint64_t>(downloadTotal);
    now = static_cast<uint64_t>(downloaded);
  }
  else if (uploadTotal > 0 || uploaded > 0)
  {
    total = static_cast<uint64_t>(uploadTotal);
    now = static_cast<uint64_t>(uploaded);
  }
  // An observer that returns false cancels the transfer. RecordAtServer still counts that as an
  // answer, since the server was not the one that failed.
  return observer->onTransferProgress(ctx, total, now) ? 0 : 1;
}

// Picks where the body goes: an open file first, then the caller's callback, else a buffer from
// the cache. Only the buffer case gives ProcessResponseAndCleanup a body to return.
void SetBodyTarget(CURL* handle, HttpContext& ctx)
{
  if (ctx.downloadFile)
  {
    // No write function is set: the handle was reset, so libcurl's default applies, which writes
    // to a FILE* with fwrite.
    SetOption(handle, CURLOPT_WRITEDATA, ctx.downloadFile, "curl_easy_setopt(handle, CURLOPT_WRITEDATA, ctx->downloadFile)");
  }
  else if (ctx.writeCallback)
  {
    SetOption(handle, CURLOPT_WRITEDATA, ctx.userData, "curl_easy_setopt(handle, CURLOPT_WRITEDATA, ctx->userData)");
    SetOption(handle, CURLOPT_WRITEFUNCTION, ctx.writeCallback,
              "curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, ctx->writeCallback)");
  }
  else
  {
    ctx.writeBuffer = Handles().takeBodyBuffer();
    SetOption(handle, CURLOPT_WRITEDATA, static_cast<void*>(ctx.writeBuffer.get()),
              "curl_easy_setopt(handle, CURLOPT_WRITEDATA, ctx->writeBuffer)");
    SetOption(handle, CURLOPT_WRITEFUNCTION, simple_write_callback,
              "curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, simple_write_callback)");
  }
}

void SetReadCallback(CURL* handle, HttpContext& ctx)
{
  SetOption(handle, CURLOPT_READDATA, ctx.readUserData, "curl_easy_setopt(handle, CURLOPT_READDATA, ctx->readUserData)");
  SetOption(handle, CURLOPT_READFUNCTION, ctx.readCallback,
            "curl_easy_setopt(handle, CURLOPT_READFUNCTION, ctx->readCallback)");
}

void SetUploadSize(CURL* handle, HttpContext& ctx)
{
  SetOption(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(ctx.uploadSize),
            "curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, ctx->uploadSize)");
  if (ctx.verb == "POST")
    SetOption(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ctx.uploadSize),
              "curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, ctx->uploadSize)");
}

// The first source present wins: read callback, open file, then an empty PUT or the POST text.
// With neither callback nor file, other verbs such as GET or DELETE get no body options here.
void SetUpload(CURL* handle, HttpContext& ctx)
{
  if (ctx.readCallback)
  {
    SetReadCallback(handle, ctx);
    SetUploadSize(handle, ctx);
  }
  else if (ctx.uploadFile)
  {
    SetOption(handle, CURLOPT_READDATA, ctx.uploadFile, "curl_easy_setopt(handle, CURLOPT_READDATA, ctx->uploadFile)");
    SetUploadSize(handle, ctx);
  }
  else if (ctx.verb == "PUT")
  {
    // A PUT without a source sends an empty body. The size is stated because HTTP/1.0 has no
    // chunked encoding to mark the end of a body of unknown length.
    SetOption(handle, CURLOPT_READDATA, static_cast<void*>(nullptr), "curl_easy_setopt(handle, CURLOPT_INFILE, NULL)");
    SetOption(handle, CURLOPT_INFILESIZE, 0L, "curl_easy_setopt(handle, CURLOPT_INFILESIZE, 0)");
  }
  else if (ctx.verb == "POST")
  {
    SetOption(handle, CURLOPT_POST, 1L, "curl_easy_setopt(handle, CURLOPT_POST, 1)");
    SetOption(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0),
              "curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0)");
    // The size is given so that a body holding NUL bytes goes out whole.
    SetOption(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ctx.postData.size()),
              "curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, ctx->postData.size())");
    // libcurl does not copy this text, so postData must not change or go away before the transfer
    // ends.
    SetOption(handle, CURLOPT_POSTFIELDS, ctx.postData.c_str(),
              "curl_easy_setopt(handle, CURLOPT_POSTFIELDS, ctx->postData.c_str())");
  }
}

// Adds one part per field, by the first case that fits: a plain value without a filename, data
// from the read callback, a file on disk, or an in-memory file that has a content type. A field
// with a filename but none of these adds no part.
void SetMultipartForm(CURL* handle, HttpContext& ctx)
{
  curl_mime* form = curl_mime_init(handle);
  for (const MultipartFieldDataPtr& field : ctx.multipartFields)
  {
    if (!field)
      continue;
    // A null type leaves the choice of a content type to libcurl.
    const char* type = field->contentType.empty() ? nullptr : field->contentType.c_str();
    if (field->filename.empty())
    {
      curl_mimepart* part = curl_mime_addpart(form);
      curl_mime_name(part, field->name.c_str());
      // The length is passed, so values may hold NUL bytes; libcurl copies the data.
      curl_mime_data(part, field->value.data(), field->value.size());
      curl_mime_type(part, type);
    }
    else if (field->useReadData)
    {
      SetReadCallback(handle, ctx);
      curl_mimepart* part = curl_mime_addpart(form);
      curl_mime_name(part, field->name.c_str());
      curl_mime_type(part, type);
      curl_mime_filename(part, field->filename.c_str());
      // No seek function is given, so libcurl cannot rewind this part to send it a second time. No
      // free function either: readUserData stays the caller's.
      curl_mime_data_cb(part, static_cast<curl_off_t>(field->contentLength), ctx.readCallback, nullptr, nullptr,
                        ctx.readUserData);
    }
    else if (!field->filePath.empty())
    {
      curl_mimepart* part = curl_mime_addpart(form);
      curl_mime_name(part, field->name.c_str());
      curl_mime_type(part, type);
      curl_mime_filedata(part, field->filePath.c_str());
      // This must come after curl_mime_filedata, which sets the sent name to the last part of
      // filePath; here the field's own filename replaces it.
      curl_mime_filename(part, field->filename.c_str());
    }
    else if (type)
    {
      curl_mimepart* part = curl_mime_addpart(form);
      curl_mime_name(part, field->name.c_str());
      curl_mime_filename(part, field->filename.c_str());
      curl_mime_data(part, field->value.data(), field->value.size());
      curl_mime_type(part, type);
    }
  }
  SetOption(handle, CURLOPT_MIMEPOST, form, "curl_easy_setopt(handle, CURLOPT_MIMEPOST, form)");
  // The handle only refers to the form, so the context keeps it until ReleaseTransfer frees it.
  ctx.multipartPtr = form;
}

// Gives back everything a transfer held except the caller's files. The handle
// and the body buffer go back to this thread's cache unless the context is
// being destroyed, which may happen while the thread's cache itself is
// already gone.
void ReleaseTransfer(HttpContext& ctx, bool keepHandle = true)
{
  // The handle goes first: resetting or closing it ends libcurl's use of the header list and the
  // form, which are freed below.
  if (ctx.handle)
  {
    if (keepHandle)
      Handles().give(ctx.handle);
    else
      curl_easy_cleanup(ctx.handle);
    // Cleared pointers let this function run again on the same context, as happens when the
    // destructor follows ProcessResponseAndCleanup.
    ctx.handle = nullptr;
  }
  if (keepHandle && ctx.writeBuffer)
    Handles().giveBodyBuffer(std::move(ctx.writeBuffer));
  if (ctx.slistHeaders)
  {
    curl_slist_free_all(ctx.slistHeaders);
    ctx.slistHeaders = nullptr;
  }
  if (ctx.multipartPtr)
  {
    curl_mime_free(ctx.multipartPtr);
    ctx.multipartPtr = nullptr;
  }
  ctx.writeBuffer.reset();
}

// Takes the pointer by reference and clears it, so a second call does not close the file twice.
void CloseFile(FILE*& file)
{
  if (file)
  {
    fclose(file);
    file = nullptr;
  }
}

// Failures that say the server did not answer at all, as opposed to an
// answer that was an error.
bool IsNoAnswer(CURLcode code)
{
  // Every other code counts as an answer, also failures on our side such as a body over the size
  // limit. A 500 reply arrives as CURLE_OK and therefore resets the server's count of silences.
  switch (code)
  {
  case CURLE_OPERATION_TIMEDOUT:
  case CURLE_COULDNT_CONNECT:
  case CURLE_COULDNT_RESOLVE_HOST:
  case CURLE_GOT_NOTHING:
  case CURLE_SEND_ERROR:
  case CURLE_RECV_ERROR: return true;
  default: return false;
  }
}

// Asks the server's breaker; a probe waits a short while only.
bool AdmitToServer(HttpContext& ctx)
{
  // The permit stays in the context, where ProgressCallback checks it during the transfer and
  // RecordAtServer hands it back afterwards.
  ctx.circuit = HostCircuitBreaker::Get().admit(ctx.url);
  if (ctx.circuit.probe)
  {
    // A time-out of 90 s becomes 5 and one of 3 s stays 3. This has to happen before
    // CreateCurlHandle copies the time-outs into the handle.
    ctx.timeout = std::min(ctx.timeout, HostCircuitBreaker::kProbeTimeoutSeconds);
    ctx.connectTimeout = std::min(ctx.connectTimeout, HostCircuitBreaker::kProbeTimeoutSeconds);
  }
  return ctx.circuit.allowed;
}

void RecordAtServer(const HttpContext& ctx, CURLcode code)
{
  // An abort by our own callback says nothing about the server, yet IsNoAnswer would class it as
  // an answer.
  if (code == CURLE_ABORTED_BY_CALLBACK && HostCircuitBreaker::Abandoned(ctx.circuit))
    return;
  HostCircuitBreaker::Get().record(ctx.circuit, !IsNoAnswer(code));
}

// The text after a header's colon: blanks before it and line ends after it dropped.
std::string HeaderValue(const std::string& line, size_t colon)
{
  // For "Content-Type: text/html\r\n" the colon is at 12, begin is 14 and the result is
  // "text/html". For "X:\r\n" begin is 2, on the line end, and end is 1, on the colon, so the
  // length is 0 and the value is empty.
  size_t begin = line.find_first_not_of(" \t", colon + 1);
  if (begin == std::string::npos)
    return std::string();
  size_t end = line.find_last_not_of(" \t\r\n");
  return line.substr(begin, end + 1 - begin);
}
} // namespace

HttpProgressObserver::~HttpProgressObserver() = default;

HttpContext::HttpContext(const std::string& url_, const std::string& verb_)
  : verb(verb_), url(url_), cacert(GetCertificateFile())
{
}

// A context may be destroyed late, even during thread exit, so the handle is closed here instead
// of going back to the cache. Files still open in the context are not closed.
HttpContext::~HttpContext()
{
  ReleaseTransfer(*this, false);
}

std::string GetCertificateFile()
{
  // The path lookup can throw. The empty result makes CreateCurlHandle leave CURLOPT_CAINFO alone,
  // so libcurl uses its default CA bundle.
  try
  {
    return GetZarnResourcePath() + "cacert.pem";
  }
  catch (const std::exception& e)
  {
    Log::Out(LOG_LEVEL_ERROR, "Cannot locate the CA bundle: %s", e.what());
    return std::string();
  }
}

size_t simple_write_callback(char* data, size_t size, size_t nitems, void* ringBuffer)
{
  size_t total = size * nitems;
  RingBuffer* buffer = static_cast<RingBuffer*>(ringBuffer);
  // The buffer counts in 32 bits, so a larger block is refused rather than cut by the cast.
  // Returning less than was offered makes libcurl end the transfer with CURLE_WRITE_ERROR.
  if (total > UINT32_MAX || !buffer->writeAll(reinterpret_cast<const uint8_t*>(data), static_cast<uint32_t>(total)))
    return 0;
  return total;
}

size_t HeaderReceived(char* ptr, size_t size, size_t nmemb, void* userdata)
{
  size_t total = size * nmemb;
  // libcurl passes one header line per call without a terminating NUL, so the length has to be
  // bounded by total.
  std::string line(ptr, strnlen(ptr, total));
  size_t colon = line.find(':');
  // The status line and the blank line that ends the headers normally have no colon and are
  // skipped. Returning total tells libcurl to go on.
  if (colon == std::string::npos)
    return total;
  std::string name = line.substr(0, colon);
  HttpHeaderList& headers = *static_cast<HttpHeaderList*>(userdata);
  // A repeated name keeps only its last value and moves to the end of the list: of two Set-Cookie
  // lines the second remains. Names are compared with case here. When redirects are followed, the
  // headers of each reply land in this same list.
  auto same = std::find_if(headers.begin(), headers.end(), [&name](const HttpHeaderPair& h) { return h.first == name; });
  if (same != headers.end())
    headers.erase(same);
  headers.emplace_back(name, HeaderValue(line, colon));
  return total;
}

HttpHeaderList HttpClient::GetLocalHeaders()
{
  HttpHeaderList headers;
  std::string token = Preferences::Get().getStringValue("ZarnOnlineToken");
  // With an empty token the header is left out rather than sent blank.
  if (!token.empty())
    headers.emplace_back("X-Zarn-Token", token);
  return headers;
}

// The negative codes of failed transfers, the simulated 400 and 408, and an unfollowed redirect
// such as 302 all count as failures.
bool HttpClient::IsSuccess(long httpCode)
{
  return httpCode >= 200 && httpCode <= 299;
}

// Of the wrappers for single verbs, this is the one with a size limit; the others pass 0, which
// sets none.
std::string HttpClient::Get(const std::string& url, int timeout, const HttpHeaderList& headers, long* httpCode,
                            HttpHeaderList* respHeaders, bool followRedirects, const std::string& username,
                            const std::string& password, const std::string& cacert, uint64_t maxSize)
{
  return Request("GET", url, timeout, headers, httpCode, respHeaders, followRedirects, "", username, password, cacert,
                 maxSize);
}

std::string HttpClient::Post(const std::string& url, const std::string& postData, int timeout,
                             const HttpHeaderList& headers, long* httpCode, HttpHeaderList* respHeaders,
                             bool followRedirects, const std::string& username, const std::string& password,
                             const std::string& cacert)
{
  return Request("POST", url, timeout, headers, httpCode, respHeaders, followRedirects, postData, username, password,
                 cacert, 0);
}

// Passes an empty text, as this form of PUT carries no body; SetUpload then declares a length of
// 0.
std::string HttpClient::Put(const std::string& url, int timeout, const HttpHeaderList& headers, long* httpCode,
                            HttpHeaderList* respHeaders, bool followRedirects, const std::string& username,
                            const std::string& password, const std::string& cacert)
{
  return Request("PUT", url, timeout, headers, httpCode, respHeaders, followRedirects, "", username, password, cacert,
                 0);
}

std::string HttpClient::Delete(const std::string& url, int timeout, const HttpHeaderList& headers, long* httpCode,
                               HttpHeaderList* respHeaders, bool followRedirects, const std::string& username,
                               const std::string& password, const std::string& cacert)
{
  return Request("DELETE", url, timeout, headers, httpCode, respHeaders, followRedirects, "", username, password,
                 cacert, 0);
}

// Packs the arguments into a fresh context, runs it and copies the results out. A null httpCode or
// respHeaders means the caller does not want that result.
std::string HttpClient::Request(const std::string& verb, const std::string& url, int timeout,
                                const HttpHeaderList& headers, long* httpCode, HttpHeaderList* respHeaders,
                                bool followRedirects, const std::string& postData, const std::string& username,
                                const std::string& password, const std::string& cacert, uint64_t maxSize)
{
  HttpContextPtr ctx = std::make_shared<HttpContext>(url, verb);
  ctx->timeout = timeout;
  ctx->headers = headers;
  ctx->followRedirects = followRedirects;
  ctx->postData = postData;
  ctx->username = username;
  ctx->password = password;
  ctx->captureResponseHeaders = respHeaders != nullptr;
  ctx->maxDownloadSize = maxSize;
  // The caller's CA file is used only when the address starts with "https:". Otherwise the default
  // set by the context's constructor stays, which also serves an http address that redirects to
  // https.
  if (url.compare(0, 6, "https:") == 0)
    ctx->cacert = cacert.empty() ? GetCertificateFile() : cacert;

  std::string body = Request(ctx);
  // This can be negative: a transfer that could not connect ends with CURLE_COULDNT_CONNECT, which
  // is 7, and so gives -7.
  if (httpCode)
    *httpCode = ctx->httpCode;
  if (respHeaders)
    *respHeaders = ctx->respHeaders;
  return body;
}

std::string HttpClient::Request(const HttpContextPtr& ctx)
{
  // No handle exists yet, so the cleanup just sets the code to -7, closes the context's files and
  // returns an empty body.
  if (!AdmitToServer(*ctx))
    return ProcessResponseAndCleanup(ctx, CURLE_COULDNT_CONNECT, "not asked: the server is not answering");
  CURL* handle = CreateCurlHandle(ctx);
  // libcurl writes into this array until the handle is reset. ProcessResponseAndCleanup does that
  // before this function returns, so the array lives long enough.
  std::array<char, CURL_ERROR_SIZE> error{};
  SetOption(handle, CURLOPT_ERRORBUFFER, error.data(), "curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error)");
  Log::Out(LOG_LEVEL_DEBUG, "HTTP requesting %s %s", ctx->verb.c_str(), ctx->url.c_str());
  CURLcode rc = curl_easy_perform(handle);
  if (rc != CURLE_OK)
    Log::Out(LOG_LEVEL_ERROR, "Error issuing %s: %d", "curl_easy_perform(handle)", static_cast<int>(rc));
  // For a probe this also clears the server's probing flag; until then its other requests stay
  // refused.
  RecordAtServer(*ctx, rc);
  return ProcessResponseAndCleanup(ctx, rc, error.data());
}

CURL* HttpClient::CreateCurlHandle(const HttpContextPtr& ctx)
{
  // Drops whatever an earlier run left in the context, so that a context can be used again.
  ReleaseTransfer(*ctx);
  CURL* handle = Handles().take();
  if (!handle)
  {
    Log::Out(LOG_LEVEL_ERROR, "Error issuing %s: %d", "curl_easy_init()", static_cast<int>(CURLE_FAILED_INIT));
    return nullptr;
  }

  SetOption(handle, CURLOPT_URL, ctx->url.c_str(), "curl_easy_setopt(handle, CURLOPT_URL, ctx->url.c_str())");
  // In stall mode the time-out limits how long less than 1 byte per second may flow, otherwise the
  // whole transfer. With 30 s, a steady ten-minute download finishes in stall mode and is cut off
  // after 30 s in the other. Both end as CURLE_OPERATION_TIMEDOUT.
  if (ctx->timeoutOnStall)
  {
    SetOption(handle, CURLOPT_LOW_SPEED_LIMIT, 1L, "curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1)");
    SetOption(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(ctx->timeout),
              "curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, ctx->timeout)");
  }
  else
  {
    SetOption(handle, CURLOPT_TIMEOUT, static_cast<long>(ctx->timeout),
              "curl_easy_setopt(handle, CURLOPT_TIMEOUT, ctx->timeout)");
  }
  SetOption(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(ctx->connectTimeout),
            "curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, ctx->connectTimeout)");
  SetOption(handle, CURLOPT_TRANSFERTEXT, 0L, "curl_easy_setopt(handle, CURLOPT_TRANSFERTEXT, 0)");
  SetOption(handle, CURLOPT_HEADER, 0L, "curl_easy_setopt(handle, CURLOPT_HEADER, 0)");
  SetOption(handle, CURLOPT_FOLLOWLOCATION, ctx->followRedirects ? 1L : 0L,
            "curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, ctx->followRedirects ? 1 : 0)");
  SetOption(handle, CURLOPT_MAXREDIRS, kMaxRedirects, "curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 8)");
  // Time-outs must not rely on signals in a process with many threads.
  SetOption(handle, CURLOPT_NOSIGNAL, 1L, "curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1)");
  SetOption(handle, CURLOPT_USERAGENT, kUserAgent,
            "curl_easy_setopt(handle, CURLOPT_USERAGENT, \"Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 "
            "(KHTML, like Gecko) Chrome/47.0.2526.106 Safari/537.36\")");
  SetOption(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0),
            "curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0)");
  // libcurl asks for gzip and unpacks the body itself, which is why ProcessResponseAndCleanup
  // removes the Content-Encoding header.
  SetOption(handle, CURLOPT_ACCEPT_ENCODING, "gzip", "curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, \"gzip\")");
  if (!ctx->cacert.empty())
    SetOption(handle, CURLOPT_CAINFO, ctx->cacert.c_str(), "curl_easy_setopt(handle, CURLOPT_CAINFO, ctx->cacert.c_str())");
  // This replaces only the method word. PUT and HEAD also need the options set further down;
  // without CURLOPT_NOBODY, libcurl would wait for a body that a HEAD reply does not have.
  if (ctx->verb != "GET" && ctx->verb != "POST")
    SetOption(handle, CURLOPT_CUSTOMREQUEST, ctx->verb.c_str(),
              "curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, ctx->verb.c_str())");

  SetBodyTarget(handle, *ctx);
  // Multipart fields take precedence: when there are any, postData and uploadFile are not used.
  if (ctx->multipartFields.empty())
    SetUpload(handle, *ctx);
  else
    SetMultipartForm(handle, *ctx);

  // A password without a username is not sent.
  if (!ctx->username.empty())
  {
    SetOption(handle, CURLOPT_USERNAME, ctx->username.c_str(),
              "curl_easy_setopt(handle, CURLOPT_USERNAME, ctx->username.c_str())");
    SetOption(handle, CURLOPT_PASSWORD, ctx->password.c_str(),
              "curl_easy_setopt(handle, CURLOPT_PASSWORD, ctx->password.c_str())");
  }
  if (ctx->verb == "PUT")
    SetOption(handle, CURLOPT_UPLOAD, 1L, "curl_easy_setopt(handle, CURLOPT_UPLOAD, true)");
  else if (ctx->verb == "HEAD")
    SetOption(handle, CURLOPT_NOBODY, 1L, "curl_easy_setopt(handle, CURLOPT_NOBODY, 1)");

  // curl_slist_append copies the text, so the temporary string may go at once.
  for (const HttpHeaderPair& header : ctx->headers)
    ctx->slistHeaders = curl_slist_append(ctx->slistHeaders, (header.first + ": " + header.second).c_str());
  // Requests go out as HTTP/1.0, whose default is to close the connection after
  // each reply; asking to keep it lets the next request reuse it.
  if (!HasHeader(ctx->headers, "Connection"))
    ctx->slistHeaders = curl_slist_append(ctx->slistHeaders, "Connection: keep-alive");
  // The list itself is not copied. It stays in the context until ReleaseTransfer frees it.
  SetOption(handle, CURLOPT_HTTPHEADER, ctx->slistHeaders,
            "curl_easy_setopt(handle, CURLOPT_HTTPHEADER, ctx->slistHeaders)");

  if (ctx->captureResponseHeaders)
  {
    SetOption(handle, CURLOPT_HEADERDATA, static_cast<void*>(&ctx->respHeaders),
              "curl_easy_setopt(handle, CURLOPT_WRITEHEADER, &ctx->respHeaders)");
    SetOption(handle, CURLOPT_HEADERFUNCTION, HeaderReceived,
              "curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, HeaderReceived)");
  }
  // Always on: a request waiting on a server declared down gives up.
  SetOption(handle, CURLOPT_NOPROGRESS, 0L, "curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0)");
  SetOption(handle, CURLOPT_XFERINFOFUNCTION, ProgressCallback,
            "curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, ProgressCallback)");
  // A raw pointer: the caller's HttpContextPtr has to keep the context alive during the transfer.
  SetOption(handle, CURLOPT_XFERINFODATA, static_cast<void*>(ctx.get()),
            "curl_easy_setopt(handle, CURLOPT_XFERINFODATA, ctx.get())");
  // From here on the context owns the handle, and ReleaseTransfer gives it back.
  ctx->handle = handle;
  // A reply that announces a larger size fails with CURLE_FILESIZE_EXCEEDED, which becomes code
  // 400.
  if (ctx->maxDownloadSize > 0)
    SetOption(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(ctx->maxDownloadSize),
              "curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, ctx->maxDownloadSize)");
  return handle;
}

// Turns the transfer's result into httpCode, takes the body out of the buffer and releases what
// the transfer held. It also serves requests that never got a handle.
std::string HttpClient::ProcessResponseAndCleanup(const HttpContextPtr& ctx, int requestStatus,
                                                  const std::string& errorText)
{
  const char* verb = ctx->verb.c_str();
  const char* url = ctx->url.c_str();
  ctx->httpCode = 0;
  if (ctx->handle)
  {
    // The status has to be read now, as ReleaseTransfer resets the handle.
    CURLcode rc = curl_easy_getinfo(ctx->handle, CURLINFO_RESPONSE_CODE, &ctx->httpCode);
    if (rc != CURLE_OK)
      Log::Out(LOG_LEVEL_ERROR, "Error issuing %s: %d", "curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &ctx->httpCode)",
               static_cast<int>(rc));
  }

  CURLcode status = static_cast<CURLcode>(requestStatus);
  // A real HTTP status is kept only when the transfer succeeded. A time-out becomes 408 even if a
  // status line had arrived, an exceeded size limit becomes 400, and other failures become the
  // negated libcurl code.
  if (status == CURLE_OPERATION_TIMEDOUT)
  {
    Log::Out(LOG_LEVEL_DEBUG, "HTTP simulating 408 after curl timeout");
    ctx->httpCode = 408;
  }
  else if (status == CURLE_FILESIZE_EXCEEDED)
  {
    Log::Out(LOG_LEVEL_WARNING, "HTTP simulating 400 after max file size exceeded");
    ctx->httpCode = 400;
  }
  else if (status == CURLE_GOT_NOTHING)
  {
    Log::Out(LOG_LEVEL_WARNING, "HTTP error requesting %s %s (%d, %s). Network appears to be configured for jumbo frames.",
             verb, url, requestStatus, curl_easy_strerror(status));
    // CURLE_GOT_NOTHING is 52, so the caller sees -52.
    ctx->httpCode = -requestStatus;
  }
  else if (!ctx->circuit.allowed)
  {
    // The breaker logged the server's silence once; not one line per request.
    Log::Out(LOG_LEVEL_DEBUG, "HTTP not requesting %s %s: %s", verb, url, errorText.c_str());
    ctx->httpCode = -requestStatus;
  }
  else if (status != CURLE_OK)
  {
    Log::Out(LOG_LEVEL_WARNING, "HTTP error requesting %s %s (%d, %s) (%s)", verb, url, requestStatus,
             curl_easy_strerror(status), errorText.c_str());
    ctx->httpCode = -requestStatus;
  }
  else
  {
    Log::Out(LOG_LEVEL_DEBUG, "HTTP %ld response from %s %s", ctx->httpCode, verb, url);
  }

  // The body is already unpacked, so a caller that trusted this header would try to unpack it
  // again. Only this exact spelling of name and value matches.
  auto gzip = std::find(ctx->respHeaders.begin(), ctx->respHeaders.end(), HttpHeaderPair("Content-Encoding", "gzip"));
  if (gzip != ctx->respHeaders.end())
    ctx->respHeaders.erase(gzip);

  std::string body;
  // Copied before ReleaseTransfer, which clears the buffer for the next transfer. A failed
  // transfer still returns the part that arrived; a body sent to a file or callback leaves this
  // text empty.
  if (ctx->writeBuffer)
    body.assign(reinterpret_cast<const char*>(ctx->writeBuffer->data()), ctx->writeBuffer->dataSize());
  ReleaseTransfer(*ctx);
  // Closing also writes out buffered data, so a downloaded file is ready when the caller gets
  // control back. The caller must not close these files again.
  CloseFile(ctx->uploadFile);
  CloseFile(ctx->downloadFile);
  return body;
}

// Works in three steps: admit and add each request, drive the multi handle until nothing runs,
// then finish every request in order. The result is true only if all codes are in 200 to 299; an
// empty list gives true. Each context keeps its own httpCode, but the body texts are not returned.
bool HttpClient::PerformMultiRequests(const std::vector<HttpContextPtr>& requests)
{
  if (requests.empty())
    return true;

  const size_t count = requests.size();
  // Sized once and not changed afterwards, because libcurl holds pointers into these arrays while
  // the transfers run.
  std::vector<std::array<char, CURL_ERROR_SIZE>> errors(count);
  // Starting from the abandoned code means that a transfer which never reports completion counts
  // as a failure.
  std::vector<CURLcode> results(count, kAbandonedTransfer);
  std::vector<bool> added(count, false);
  CURLM* multi = Handles().multi();
  for (size_t i = 0; i < count; ++i)
  {
    const HttpContextPtr& ctx = requests[i];
    if (!AdmitToServer(*ctx))
    {
      results[i] = CURLE_COULDNT_CONNECT;
      // The arrays start zeroed, so copying at most one byte less than their size leaves a
      // terminating NUL.
      strncpy(errors[i].data(), "not asked: the server is not answering", CURL_ERROR_SIZE - 1);
      continue;
    }
    // A context that already has a handle keeps it; otherwise one is configured here.
    if (!ctx->handle && !CreateCurlHandle(ctx))
      continue;
    errors[i][0] = '\0';
    SetOption(ctx->handle, CURLOPT_ERRORBUFFER, errors[i].data(),
              "curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error)");
    Log::Out(LOG_LEVEL_DEBUG, "HTTP requesting %s %s", ctx->verb.c_str(), ctx->url.c_str());
    CURLMcode rc = multi ? curl_multi_add_handle(multi, ctx->handle) : CURLM_OUT_OF_MEMORY;
    if (rc != CURLM_OK)
      Log::Out(LOG_LEVEL_ERROR, "Error issuing %s: %d", "curl_multi_add_handle(multi, handle)", static_cast<int>(rc));
    added[i] = rc == CURLM_OK;
  }

  for (;;)
  {
    int running = 0;
    // Moves each transfer as far as it can go without blocking and sets running to the number
    // still unfinished.
    CURLMcode rc = curl_multi_perform(multi, &running);
    int pending = 0;
    // Each finished transfer keeps its own result, so a failure is never
    // hidden by a transfer that succeeds after it.
    while (CURLMsg* msg = curl_multi_info_read(multi, &pending))
    {
      if (msg->msg != CURLMSG_DONE)
        continue;
      // The message names only the easy handle, so its request is found by comparing handles.
      for (size_t i = 0; i < count; ++i)
        if (added[i] && requests[i]->handle == msg->easy_handle)
          results[i] = msg->data.result;
    }
    // Checked after the messages are read, so the results of the last transfers are not lost.
    if (running == 0)
      break;
    if (rc != CURLM_OK)
    {
      Log::Out(LOG_LEVEL_ERROR, "Error issuing %s: %d", "curl_multi_perform(multi, &running)", static_cast<int>(rc));
      break;
    }
    // Waits for activity; libcurl shortens the wait to its own next time-out.
    rc = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    if (rc != CURLM_OK)
    {
      Log::Out(LOG_LEVEL_ERROR, "Error issuing %s: %d", "curl_multi_poll(multi)", static_cast<int>(rc));
      break;
    }
  }

  bool allSucceeded = true;
  for (size_t i = 0; i < count; ++i)
  {
    const HttpContextPtr& ctx = requests[i];
    // This must come before ProcessResponseAndCleanup, which puts the handle in the cache: a
    // handle still attached to the multi handle cannot run on its own.
    if (added[i])
      curl_multi_remove_handle(multi, ctx->handle);
    // A cancelled transfer has this same code, so the text is filled in only where libcurl left
    // none.
    if (results[i] == kAbandonedTransfer && !errors[i][0])
      strncpy(errors[i].data(), "transfer abandoned", CURL_ERROR_SIZE - 1);
    if (added[i])
      RecordAtServer(*ctx, results[i]);
    ProcessResponseAndCleanup(ctx, results[i], errors[i].data());
    // The cleanup above is a separate statement, so it runs for every request even after one has
    // failed.
    allSucceeded = allSucceeded && IsSuccess(ctx->httpCode);
  }
  return allSucceeded;
}
