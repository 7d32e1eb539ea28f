/*
 * Cuts request texts at separators, undoes their escapes and parts a type prefix from a field
 * name; results are new strings and no state is kept.
 */
#include "Library/MediaWizard/ArgumentText.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "Library/MetadataItem/MetadataItem.h"
#include "UnicodeUtils.h"

std::vector<std::string> ArgumentText::Split(const std::string& text, const char* separators)
{
  std::vector<std::string> pieces;
  boost::split(pieces, text, boost::is_any_of(separators));
  return pieces;
}

std::string ArgumentText::Decoded(const std::string& text)
{
  std::string out;
  UrlDecode(text, out, false);
  return out;
}

std::string ArgumentText::CutTypePrefix(const std::string& key, int& type)
{
  type = -1;
  if (key.find('.') == std::string::npos)
    return key;
  const std::vector<std::string> pieces = Split(key, ".");
  type = MetadataItem::ParseType(pieces[0]);
  // The "." found above guarantees at least two pieces, so index 1 exists; "show." gives an empty
  // name.
  return pieces[1];
}
