#pragma once
// Reads the arguments out of a URL or a bare query text.

#include <string>

#include "ZarnClient/QueryStringBuilder.h"

class QueryStringParser : public QueryStringBuilder
{
public:
  // For an absolute URI only its query component is read (no fragment);
  // otherwise the text after the first "?", or the whole text. Names and
  // values are percent-decoded ("+" stays a plus sign).
  explicit QueryStringParser(const std::string& text);

  bool has(const std::string& name) const;
  // When the argument exists, value receives it and the result is true.
  bool get(const std::string& name, std::string& value) const;
  // The value, or the empty text.
  std::string get(const std::string& name) const;

  // url up to its first "?".
  static std::string StripQueryString(const std::string& url);

  // False for an empty query, and as soon as one piece is not a single
  // name=value pair or does not decode; well-formed pairs are kept either way.
  bool isValid = false;
};
