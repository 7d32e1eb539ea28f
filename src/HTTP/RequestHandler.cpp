#include "HTTP/RequestHandler.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "Log.h"
#include "UnicodeUtils.h"

namespace
{
// Values that carry base64 or signed text, in which "+" is data.
bool KeepsPlus(const std::string& name)
{
  return name == "X-Zarn-Access-Code" || name == "X-Zarn-Access-Key" || name == "X-Zarn-Client-Profile-Extra";
}
} // namespace

bool RequestHandler::ParseArguments(const std::string& args, std::vector<HttpHeader>& argListRet, bool /*quiet*/)
{
  if (args.empty())
    return false;

  std::vector<std::string> pieces;
  boost::split(pieces, args, boost::is_any_of("&"));
  std::vector<std::string> parts;
  for (const std::string& piece : pieces)
  {
    boost::split(parts, piece, boost::is_any_of("="));
    if (parts.size() != 2)
    {
      // A malformed argument text is worth seeing even from quiet callers.
      Log::Out(LOG_LEVEL_ERROR, "Had trouble breaking %s", piece.c_str());
      return false;
    }
    // A bad escape keeps what was decoded before it.
    std::string name, value;
    UrlDecode(parts[0], name, true);
    UrlDecode(parts[1], value, !KeepsPlus(name));
    argListRet.emplace_back(std::move(name), std::move(value));
  }
  return true;
}

bool RequestHandler::ParseArguments(const std::string& args, std::vector<HttpHeader>& argList,
                                    std::map<std::string, std::string>& argMap, bool quiet)
{
  if (!ParseArguments(args, argList, quiet))
    return false;
  for (const HttpHeader& pair : argList)
    argMap[pair.name] = pair.value;
  return true;
}

bool RequestHandler::ParseArguments(const std::string& args, std::map<std::string, std::string>& argMap, bool quiet)
{
  std::vector<HttpHeader> argList;
  return ParseArguments(args, argList, argMap, quiet);
}
