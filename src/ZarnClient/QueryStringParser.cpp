#include "ZarnClient/QueryStringParser.h"

#include <string_view>

#include <uriparser/Uri.h>

#include "UnicodeUtils.h"

namespace
{
// The query component of text when it is an absolute URI.
bool AbsoluteUriQuery(const std::string& text, std::string_view& query)
{
  UriUriA uri;
  const char* errorPos = nullptr;
  // The explicit end makes a NUL byte an invalid character: with c_str() alone
  // the parser would stop there and the rest of the query would be dropped unseen.
  if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPos) != URI_SUCCESS)
    return false;
  const bool absolute = uri.scheme.first && uri.scheme.afterLast > uri.scheme.first;
  if (absolute)
  {
    if (uri.query.first && uri.query.afterLast > uri.query.first)
      query = std::string_view(uri.query.first, static_cast<std::size_t>(uri.query.afterLast - uri.query.first));
    else
      query = std::string_view();
  }
  uriFreeUriMembersA(&uri);
  return absolute;
}
} // namespace

QueryStringParser::QueryStringParser(const std::string& text)
{
  std::string_view query;
  if (!AbsoluteUriQuery(text, query))
  {
    std::size_t mark = text.find('?');
    query = mark == std::string::npos ? std::string_view(text) : std::string_view(text).substr(mark + 1);
  }
  if (query.empty())
    return;

  isValid = true;
  std::string name;
  std::string value;
  while (true)
  {
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos || piece.find('=', eq + 1) != std::string_view::npos)
      isValid = false;
    // An undecodable pair is dropped and makes the whole query suspect: a
    // half-read argument must not pass for a well-formed one.
    else if (UrlDecode(piece.substr(0, eq), name, false) && UrlDecode(piece.substr(eq + 1), value, false))
      (*this)[name] = value;
    else
      isValid = false;
    if (amp == std::string_view::npos)
      break;
    query.remove_prefix(amp + 1);
  }
}

bool QueryStringParser::has(const std::string& name) const
{
  return find(name) != end();
}

bool QueryStringParser::get(const std::string& name, std::string& value) const
{
  auto it = find(name);
  if (it == end())
    return false;
  value = it->second;
  return true;
}

std::string QueryStringParser::get(const std::string& name) const
{
  auto it = find(name);
  return it == end() ? std::string() : it->second;
}

std::string QueryStringParser::StripQueryString(const std::string& url)
{
  return url.substr(0, url.find('?'));
}
