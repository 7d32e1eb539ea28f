/*
 * Compiles the lines of ignore files into expressions and tests paths against them. addRules()
 * sorts each line into the folder or the file list by its form, and each ignore() overload
 * searches one of the lists through FirstMatch(). Repeated addRules() calls add up, so the order
 * of the calls is the order of the rules.
 */
#include "Library/Scanner/ZarnIgnoreRules.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/regex.hpp>

#include "CommonFiles.h"
#include "Log.h"
#include "UnicodeUtils.h"

namespace
{
const char* const kBlanks = " \t\r\n\v\f";
} // namespace

// Defined here because the header only forward-declares boost::regex, and the vectors need the
// full type.
ZarnIgnoreRules::ZarnIgnoreRules() = default;
ZarnIgnoreRules::~ZarnIgnoreRules() = default;

boost::regex ZarnIgnoreRules::globToRegex(const std::string& rule)
{
  std::string expression = rule;
  if (EndsWith(expression, "/*"))
    expression.resize(expression.size() - 2);
  // Dots are escaped before the wildcards bring in dots of their own: "*.tmp" becomes ".*\.tmp".
  boost::algorithm::replace_all(expression, ".", "\\.");
  boost::algorithm::replace_all(expression, "*", ".*");
  boost::algorithm::replace_all(expression, "?", ".");
  if (expression.find('/') != std::string::npos)
    expression = ".*/" + expression;
  return boost::regex(expression, boost::regex::perl | boost::regex::icase);
}

void ZarnIgnoreRules::addRules(const std::string& ignoreFile)
{
  if (!FileExists(ignoreFile))
    return;
  std::string content = ReadFile(ignoreFile, -1, -1);
  content.resize(strnlen(content.c_str(), content.size()));

  std::size_t start = 0;
  // A text ending in a newline gives one last empty line, skipped below; start then passes the
  // size and ends the loop.
  while (start <= content.size())
  {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos)
      end = content.size();
    // Trimming also takes the "\r" of Windows line ends.
    std::string line = boost::algorithm::trim_copy_if(content.substr(start, end - start), boost::algorithm::is_any_of(kBlanks));
    start = end + 1;

    if (line.empty() || line[0] == '#')
      continue;
    try
    {
      // Unescaped only after the comment test, so "\#1.mkv" becomes a rule for "#1.mkv".
      if (line.compare(0, 2, "\\#") == 0)
        line.erase(0, 1);
      bool directoryRule = line.find('/') != std::string::npos && EndsWith(line, "/*");
      (directoryRule ? m_directoryPatterns : m_filePatterns).emplace_back(line, globToRegex(line));
    }
    catch (const std::exception& e)
    {
      Log::Out(LOG_LEVEL_ERROR, "ZarnIgnore: Invalid rule '%s' ~ %s", line.c_str(), e.what());
    }
  }
}

// logFormat must take two strings, the subject and then the rule's text.
bool ZarnIgnoreRules::FirstMatch(const std::vector<string_regex_pair>& patterns, const std::string& subject,
                                 const char* logFormat)
{
  for (const string_regex_pair& pattern : patterns)
  {
    bool matched = false;
    try
    {
      matched = boost::regex_match(subject, pattern.second);
    }
    catch (const std::exception& e)
    {
      // The engine gave up on a runaway match.
      Log::Out(LOG_LEVEL_ERROR, "ZarnIgnore: Rule '%s' could not be matched against '%s' ~ %s", pattern.first.c_str(),
               subject.c_str(), e.what());
      continue;
    }
    if (matched)
    {
      Log::Out(LOG_LEVEL_DEBUG, logFormat, subject.c_str(), pattern.first.c_str());
      return true;
    }
  }
  return false;
}

bool ZarnIgnoreRules::ignore(const std::string& filePath) const
{
  return FirstMatch(m_filePatterns, filePath, "ZarnIgnore: Ignoring file '%s' because of rule '%s'");
}

bool ZarnIgnoreRules::ignore(const boost::filesystem::path& relativeDirectory) const
{
  return FirstMatch(m_directoryPatterns, relativeDirectory.string(),
                    "ZarnIgnore: Ignoring directory '%s' because of rule '%s'");
}
