#pragma once
// The rules of ".zarnignore" files, which keep files and folders out of a
// native scan. One object serves the filtering of one folder: the native
// scanner fills it from that folder's file and the location root's file, asks
// it about each file and subfolder, and drops it.
//
// A rule is a glob turned into a case-insensitive Perl expression that must
// match the whole subject: a file rule is matched against the file's full
// path, a folder rule (a line with "/" that ends with "/*") against the
// folder's path relative to the location root. Rules are tried in the order
// read; the first match decides. Boost.Regex bounds the work of a match, so a
// pathological rule cannot hang a scan: such a match is logged and counts as
// no match (the file is scanned rather than silently hidden).

#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/regex_fwd.hpp>

typedef std::pair<std::string, boost::regex> string_regex_pair;

class ZarnIgnoreRules
{
public:
  ZarnIgnoreRules();
  ~ZarnIgnoreRules();
  ZarnIgnoreRules(const ZarnIgnoreRules&) = delete;
  ZarnIgnoreRules& operator=(const ZarnIgnoreRules&) = delete;

  // Appends the rules of an ignore file; a missing file adds nothing. An
  // invalid rule is logged and skipped, the later ones still count.
  void addRules(const std::string& ignoreFile);
  // Whether a file rule excludes the file (its full path).
  bool ignore(const std::string& filePath) const;
  // Whether a folder rule excludes the folder (its path below the location root).
  bool ignore(const boost::filesystem::path& relativeDirectory) const;

  // The expression of a rule; throws boost::regex_error when it does not compile.
  static boost::regex globToRegex(const std::string& rule);

private:
  static bool FirstMatch(const std::vector<string_regex_pair>& patterns, const std::string& subject,
                         const char* logFormat);

  std::vector<string_regex_pair> m_filePatterns;
  std::vector<string_regex_pair> m_directoryPatterns;
};
