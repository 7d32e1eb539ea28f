#pragma once
// The record of one HTTP request: method and URI, arguments, headers, the
// requesting user, the client's declared capabilities and the values handed
// to serialisation. Include it from .cpp files; serialisation headers only
// declare it.

#include <cstddef>
#include <cstdint>
#include <locale>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <boost/filesystem/path.hpp>

#include "ExtraDataMap.h"
#include "HTTP/HttpHeader.h"
#include "HTTP/HttpReply.h"
#include "MediaFlagImages.h"
#include "Network/User.h"

class LibrarySection;
class LibrarySecurityGuard;

struct RequestLocality
{
  enum Enum
  {
    None = 0,
    Loopback = 1,
    AllowedNetwork = 2,
    Subnet = 3,
    WAN = 4
  };
};

struct HttpRequest;
using HttpRequestPtr = std::shared_ptr<HttpRequest>;

// The request's data. Kept apart from the operations so that copying a
// request copies every field by construction.
struct HttpRequestFields
{
  // Property name -> text of one codec, as the client declares it.
  using CodecProperties = std::map<std::string, std::string>;
  // (codec name, properties) in the order the client lists them.
  using DecoderList = std::vector<std::pair<std::string, CodecProperties>>;

  std::string scheme;
  std::string method;
  std::string uri;
  std::string originalUri;
  int http_version_major = 1;
  int http_version_minor = 0;
  std::string postData;
  boost::filesystem::path postDataFile;
  boost::filesystem::path dormantPostDataFile;
  int postDataFD = -1;
  int64_t postDataFileSize = 0;
  bool headersComplete = false;
  bool securityChecksComplete = false;
  bool queryStringProcessed = false;
  bool postDataComplete = true;
  boost::asio::ip::address remoteAddress;
  boost::asio::ip::address localAddress;
  uint16_t localPort = 0;
  uint16_t remotePort = 0;
  RequestLocality::Enum locality = RequestLocality::WAN;
  bool hadValidAllowedNetworks = false;
  std::vector<std::string> path;
  std::map<std::string, std::string> args;
  std::vector<HttpHeader> argList;
  std::string argString;
  std::string originalArgString;
  std::string requestPath;
  UserPtr user;
  std::locale locale;
  HttpReply::StatusType returnStatus = HttpReply::OK;
  std::string range;
  bool rangeStartExists = false;
  bool rangeEndExists = false;
  int64_t rangeStart = 0;
  int64_t rangeEnd = 0;
  std::size_t currentChunkRemaining = 0;
  bool chunkedRequestCompleted = false;
  std::string chunkSizeBuffer;
  std::set<std::string> acceptedEncodings;
  LibrarySecurityGuard* librarySecurityGuard = nullptr;
  std::string tvDestAddress;
  bool m_parsedClient = false;
  std::set<std::string> m_clientProtocols;
  DecoderList m_videoDecoders;
  DecoderList m_audioDecoders;
  CodecProperties m_videoPlayer;
  std::string m_clientPlatform;
  std::vector<HttpHeader> m_headers;
  std::map<std::string, std::string> m_inHeaders;
  std::map<int, std::shared_ptr<LibrarySection>> m_librarySections;
  // Values handed to serialisation.
  ExtraDataMap serializationContext;
  // The flag images the reply's items have named so far.
  MediaFlagImages mediaFlagImages;
};

struct HttpRequest : HttpRequestFields
{
  // An empty user pointer stands for a new user with id 0.
  explicit HttpRequest(UserPtr user);
  // A copy reads the same post-data file through a descriptor of its own, but
  // never deletes or parks that file: only the request it came from does.
  HttpRequest(const HttpRequest& other);
  HttpRequest& operator=(const HttpRequest& other);
  virtual ~HttpRequest();

  virtual HttpRequestPtr create() const;
  // Closes the post-data descriptor, deletes a complete post-data file or
  // parks an incomplete one at dormantPostDataFile, then takes the values of
  // the empty request (user id 0 included).
  virtual void clear();

  // The process-wide empty request, made on first use and never changed.
  static const HttpRequest& GetEmptyHttpRequest();

  bool hasArg(const std::string& arg) const;
  // The argument converted strictly ("1"/"0" for bool, a whole decimal
  // integer for int), else the default.
  bool getArg(const std::string& arg, bool defaultValue) const;
  int getArg(const std::string& arg, int defaultValue) const;
  std::string getArg(const std::string& arg, const std::string& defaultValue) const;
  std::string getArg(const std::string& arg, const char* defaultValue) const;
  int getIntArg(const std::string& arg, int defaultValue) const;

  // Header names match without regard to ASCII case; the last one wins.
  bool hasHeader(const std::string& name) const;
  std::string getHeader(const std::string& name) const;
  std::string getArgOrHeader(const std::string& name) const;
  bool hasArgOrHeader(const std::string& name) const;

  // Whether the comma-separated "excludeFields" / "excludeElements" argument
  // names this field or element (whole names; blanks around them ignored).
  bool excludesField(const std::string& field) const;
  bool excludesChildElement(const std::string& element) const;

  bool isUsingTokenAuth() const;
  bool hasAdminTokenAccess() const;
  bool isAdmin() const;

  // Read the client's platform and capabilities (parsed once per request).
  std::string getClientPlatform();
  bool hasProtocol(const std::string& protocol);
  DecoderList getClientAudioDecoderMap();

  // Adds what a capability text declares to the given containers (null
  // pointers are skipped); malformed pieces are ignored.
  static void ParseCapabilities(const std::string& capabilities, std::set<std::string>& protocolMap,
                                DecoderList* videoDecoders, DecoderList* audioDecoders,
                                CodecProperties* videoPlayer, std::string* videoDecodersString,
                                std::string* audioDecodersString, std::string* videoPlayerString);

protected:
  void parseClient();

private:
  static void CreateEmptyHttpRequestStatic();
  static HttpRequest*& GetEmptyHttpRequestPointerRef();

  // Closes this request's descriptor and deletes or parks the post-data file
  // it owns; afterwards it holds neither.
  void releasePostData();
  bool ownsPostDataFile() const;

  // The post-data file this request took over from another by copying; it
  // belongs to that request, so this one never deletes or moves it.
  boost::filesystem::path m_borrowedPostDataFile;
};
