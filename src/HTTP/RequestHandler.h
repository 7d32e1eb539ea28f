#pragma once
// Decoding of name=value argument texts joined by "&".

#include <map>
#include <string>
#include <vector>

#include "HTTP/HttpHeader.h"

class RequestHandler
{
public:
  // Appends the decoded pairs of args to argListRet. An empty text gives
  // false. A piece that is not exactly one name and one value logs an ERROR
  // and gives false at once; pairs before it stay appended. Names and values
  // are percent-decoded with "+" as a blank, except that the values of the
  // access code, access key and profile-extra arguments keep "+".
  static bool ParseArguments(const std::string& args, std::vector<HttpHeader>& argListRet, bool quiet = false);
  // As above, then on success stores every pair in argMap (later names win);
  // on failure argMap is left as it was.
  static bool ParseArguments(const std::string& args, std::vector<HttpHeader>& argList,
                             std::map<std::string, std::string>& argMap, bool quiet = false);
  static bool ParseArguments(const std::string& args, std::map<std::string, std::string>& argMap,
                             bool quiet = false);
};
