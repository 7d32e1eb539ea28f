/*
 * Holds one request's data, answers lookups in its arguments and headers, and parses the client's
 * capability text on first demand. Much of the care goes into the post-data file and its
 * descriptor. Each copy duplicates the descriptor and records the path as borrowed, so only the
 * request that owns the file deletes or moves it. Destruction, clearing and most assignments go
 * through releasePostData, which can run repeatedly without harm. The client getters all pass
 * through parseClient, whose results stay with the request until it is cleared or assigned.
 */
#include "HTTP/HttpRequest.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "CommonFiles.h"
#include "HTTP/LibrarySecurityGuard.h"
#include "Log.h"
#include "UnicodeUtils.h"

namespace
{
// Folds only A to Z, by hand, so the outcome does not depend on the process locale; other bytes
// must match exactly.
bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b)
{
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
  {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z')
      x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z')
      y = static_cast<char>(y - 'A' + 'a');
    if (x != y)
      return false;
  }
  return true;
}

// Whether the comma-separated list holds name as one whole entry.
bool ListNames(const std::string& list, const std::string& name)
{
  // Without this check an empty name would match the gap in a list such as "a,,b".
  if (name.empty())
    return false;
  std::size_t start = 0;
  // For "title, summary" the first entry spans 0 to 5; the next starts at 6, is trimmed to 7 and
  // compared up to 14. The end then becomes 15, past the size, which stops the loop.
  while (start <= list.size())
  {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos)
      end = list.size();
    std::size_t first = start, last = end;
    while (first < last && (list[first] == ' ' || list[first] == '\t'))
      ++first;
    while (last > first && (list[last - 1] == ' ' || list[last - 1] == '\t'))
      --last;
    if (list.compare(first, last - first, name) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

// A descriptor of this process's own for the same open file, so that two
// requests never close one descriptor twice.
int DuplicateDescriptor(int fd)
{
  if (fd == -1)
    return -1;
  // The copy is closed automatically when the process executes another program. It shares the file
  // offset with the original, so reading through one moves the other.
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy == -1)
    Log::Out(LOG_LEVEL_WARNING, "Could not duplicate the post-data descriptor %d: %s", fd, std::strerror(errno));
  return copy;
}

// Each character of separator splits on its own. Adjacent separators give empty parts, and an
// empty text gives one empty part, so the result always has an element 0.
std::vector<std::string> SplitKeepingEmpty(const std::string& text, const char* separator)
{
  std::vector<std::string> parts;
  boost::split(parts, text, boost::is_any_of(separator));
  return parts;
}

// defaultValue is this function's own copy and doubles as the output of the conversion: for an
// int, "12" replaces it, while "12px" leaves the default to be returned.
template <typename T>
T ConvertedArg(const std::map<std::string, std::string>& args, const std::string& arg, T defaultValue)
{
  auto it = args.find(arg);
  if (it != args.end())
    safe_lexical_cast(it->second, defaultValue);
  return defaultValue;
}
} // namespace

HttpRequest::HttpRequest(UserPtr givenUser)
{
  user = givenUser ? std::move(givenUser) : std::make_shared<User>(0);
}

// The base copy brings over the other request's descriptor number, which the body must replace;
// otherwise both destructors would close the same descriptor.
HttpRequest::HttpRequest(const HttpRequest& other)
    : HttpRequestFields(other), m_borrowedPostDataFile(other.postDataFile)
{
  postDataFD = DuplicateDescriptor(other.postDataFD);
}

HttpRequest& HttpRequest::operator=(const HttpRequest& other)
{
  if (this == &other)
    return *this;
  // Assigning the same file this request owns keeps it owned; any other
  // owned file would be orphaned, so it is released first.
  const bool keepsOwnFile = ownsPostDataFile() && postDataFile == other.postDataFile;
  // Only the descriptor is closed here: releasePostData would delete or move the very file that is
  // about to be assigned again.
  if (keepsOwnFile)
  {
    if (postDataFD != -1)
      ::close(postDataFD);
    postDataFD = -1;
  }
  else
    releasePostData();

  HttpRequestFields::operator=(other);
  postDataFD = DuplicateDescriptor(other.postDataFD);
  // An empty borrowed path marks the file as owned, since ownership means that the two paths
  // differ.
  m_borrowedPostDataFile = keepsOwnFile ? boost::filesystem::path() : other.postDataFile;
  return *this;
}

HttpRequest::~HttpRequest()
{
  releasePostData();
}

// Makes a fresh request with user id 0; nothing of this one is copied.
HttpRequestPtr HttpRequest::create() const
{
  return std::make_shared<HttpRequest>(UserPtr());
}

// The assignment also resets m_parsedClient, so a reused request parses its next client's
// capabilities anew.
void HttpRequest::clear()
{
  releasePostData();
  m_librarySections.clear();
  *this = GetEmptyHttpRequest();
}

bool HttpRequest::ownsPostDataFile() const
{
  return !postDataFile.empty() && postDataFile != m_borrowedPostDataFile;
}

// An incomplete file without a dormant path stays on disk where it is. The paths are cleared last
// because ownership is judged from them, and clearing them makes a second call do nothing.
void HttpRequest::releasePostData()
{
  if (postDataFD != -1)
  {
    ::close(postDataFD);
    postDataFD = -1;
  }
  if (ownsPostDataFile())
  {
    if (postDataComplete)
      DeleteFile(postDataFile, false);
    else if (!dormantPostDataFile.empty() && FileExists(postDataFile))
      MoveFile(postDataFile, dormantPostDataFile);
  }
  postDataFile.clear();
  m_borrowedPostDataFile.clear();
}

// The object is never freed, so it stays usable while static objects are destroyed at exit.
void HttpRequest::CreateEmptyHttpRequestStatic()
{
  GetEmptyHttpRequestPointerRef() = new HttpRequest(UserPtr());
}

HttpRequest*& HttpRequest::GetEmptyHttpRequestPointerRef()
{
  static HttpRequest* s_emptyRequest = nullptr;
  return s_emptyRequest;
}

const HttpRequest& HttpRequest::GetEmptyHttpRequest()
{
  static std::once_flag s_once;
  std::call_once(s_once, CreateEmptyHttpRequestStatic);
  return *GetEmptyHttpRequestPointerRef();
}

bool HttpRequest::hasArg(const std::string& arg) const
{
  return args.count(arg) != 0;
}

bool HttpRequest::getArg(const std::string& arg, bool defaultValue) const
{
  return ConvertedArg(args, arg, defaultValue);
}

int HttpRequest::getArg(const std::string& arg, int defaultValue) const
{
  return ConvertedArg(args, arg, defaultValue);
}

std::string HttpRequest::getArg(const std::string& arg, const std::string& defaultValue) const
{
  return ConvertedArg(args, arg, defaultValue);
}

// Without this overload a string literal as default would pick the bool version, because pointer
// to bool is a built-in conversion and std::string is not. A null default counts as empty text.
std::string HttpRequest::getArg(const std::string& arg, const char* defaultValue) const
{
  return ConvertedArg(args, arg, std::string(defaultValue ? defaultValue : ""));
}

int HttpRequest::getIntArg(const std::string& arg, int defaultValue) const
{
  return ConvertedArg(args, arg, defaultValue);
}

bool HttpRequest::hasHeader(const std::string& name) const
{
  for (const auto& header : m_headers)
    if (EqualsIgnoringAsciiCase(header.name, name))
      return true;
  return false;
}

// Searches from the back so that the last duplicate wins. A missing header and an empty one both
// give "", and hasHeader tells them apart.
std::string HttpRequest::getHeader(const std::string& name) const
{
  for (auto it = m_headers.rbegin(); it != m_headers.rend(); ++it)
    if (EqualsIgnoringAsciiCase(it->name, name))
      return it->value;
  return std::string();
}

// An argument that is present but empty still hides the header. Argument names are matched with
// case, header names without.
std::string HttpRequest::getArgOrHeader(const std::string& name) const
{
  auto it = args.find(name);
  if (it != args.end())
    return it->second;
  return getHeader(name);
}

bool HttpRequest::hasArgOrHeader(const std::string& name) const
{
  return hasArg(name) || hasHeader(name);
}

bool HttpRequest::excludesField(const std::string& field) const
{
  auto it = args.find("excludeFields");
  return it != args.end() && ListNames(it->second, field);
}

bool HttpRequest::excludesChildElement(const std::string& element) const
{
  auto it = args.find("excludeElements");
  return it != args.end() && ListNames(it->second, element);
}

bool HttpRequest::isUsingTokenAuth() const
{
  return hasArgOrHeader("X-Zarn-Token");
}

bool HttpRequest::hasAdminTokenAccess() const
{
  return !librarySecurityGuard || librarySecurityGuard->hasAdminTokenAccess(*this);
}

bool HttpRequest::isAdmin() const
{
  return !isUsingTokenAuth() || hasAdminTokenAccess();
}

std::string HttpRequest::getClientPlatform()
{
  parseClient();
  return m_clientPlatform;
}

bool HttpRequest::hasProtocol(const std::string& protocol)
{
  parseClient();
  return m_clientProtocols.count(protocol) != 0;
}

HttpRequest::DecoderList HttpRequest::getClientAudioDecoderMap()
{
  parseClient();
  return m_audioDecoders;
}

void HttpRequest::parseClient()
{
  if (m_parsedClient)
    return;
  // Arguments or headers changed after this point no longer affect the parsed values.
  m_parsedClient = true;
  m_clientPlatform = getArgOrHeader("X-Zarn-Platform");
  ParseCapabilities(getArgOrHeader("X-Zarn-Client-Capabilities"), m_clientProtocols, &m_videoDecoders,
                    &m_audioDecoders, &m_videoPlayer, nullptr, nullptr, nullptr);
}

// Splits by ";", "=", ",", "{", "&" and ":" in turn. From
// "protocols=http;audioDecoders=aac{channels:6&bitrate:640}" come the protocol "http" and one
// audio decoder "aac" with channels "6" and bitrate "640".
void HttpRequest::ParseCapabilities(const std::string& capabilities, std::set<std::string>& protocolMap,
                                    DecoderList* videoDecoders, DecoderList* audioDecoders,
                                    CodecProperties* videoPlayer, std::string* videoDecodersString,
                                    std::string* audioDecodersString, std::string* videoPlayerString)
{
  for (const std::string& section : SplitKeepingEmpty(capabilities, ";"))
  {
    const std::vector<std::string> keyAndValue = SplitKeepingEmpty(section, "=");
    // A second "=" anywhere in a section makes three parts, and the whole section is dropped.
    if (keyAndValue.size() != 2)
      continue;
    const std::string& key = keyAndValue[0];
    const std::string& valueText = keyAndValue[1];

    const bool isProtocols = key == "protocols";
    DecoderList* decoders = nullptr;
    CodecProperties* player = nullptr;
    if (key == "videoPlayer")
    {
      player = videoPlayer;
      // The raw text is handed out even when the matching container pointer is null; the check
      // below skips only the parsing.
      if (videoPlayerString)
        *videoPlayerString = valueText;
    }
    else if (key == "videoDecoders")
    {
      decoders = videoDecoders;
      if (videoDecodersString)
        *videoDecodersString = valueText;
    }
    else if (key == "audioDecoders")
    {
      decoders = audioDecoders;
      if (audioDecodersString)
        *audioDecodersString = valueText;
    }
    if (!isProtocols && !decoders && !player)
      continue;

    for (const std::string& item : SplitKeepingEmpty(valueText, ","))
    {
      if (isProtocols)
      {
        protocolMap.insert(item);
        continue;
      }
      const std::vector<std::string> parts = SplitKeepingEmpty(item, "{");
      CodecProperties itemProperties;
      // Player items all write into one map, where a later property replaces an earlier one of the
      // same name; each decoder item gets a map of its own.
      CodecProperties& properties = player ? *player : itemProperties;
      if (parts.size() > 1)
      {
        std::string propertyText = parts[1];
        propertyText.erase(std::remove(propertyText.begin(), propertyText.end(), '}'), propertyText.end());
        for (const std::string& property : SplitKeepingEmpty(propertyText, "&"))
        {
          const std::vector<std::string> nameAndText = SplitKeepingEmpty(property, ":");
          if (nameAndText.size() == 2)
            properties[nameAndText[0]] = nameAndText[1];
        }
      }
      // A codec without braces, such as "mp3", is listed with an empty property map.
      if (decoders)
        decoders->emplace_back(parts[0], std::move(itemProperties));
    }
  }
}
