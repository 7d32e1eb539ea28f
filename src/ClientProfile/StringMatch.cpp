/*
 * Decides whether a text meets a criterion given as a substring, an expression, a list or one
 * exact text, using the first that is set.
 */
#include "ClientProfile/StringMatch.h"

#include <algorithm>

#include "Log.h"
#include "UnicodeUtils.h"

bool StringMatch(const std::string& value, const std::string& substring, const boost::regex& regex,
                 const std::vector<std::string>& list, const std::string& exact)
{
  if (!substring.empty())
    return toLower(value).find(toLower(substring)) != std::string::npos;
  if (!regex.empty())
  {
    try
    {
      return boost::regex_search(value, regex);
    }
    catch (const std::exception& e)
    {
      // Boost gives up on a pathological expression instead of running for ever.
      Log::Out(LOG_LEVEL_ERROR, "StringMatch: cannot match '%s' against '%s': %s", value.c_str(),
               regex.str().c_str(), e.what());
      return false;
    }
  }
  if (list.empty())
    return EqualsNoCaseAscii(value, exact);
  // Case counts here, unlike in the substring and exact rules: "AAC" is not found in a list
  // holding "aac".
  return std::find(list.begin(), list.end(), value) != list.end();
}
