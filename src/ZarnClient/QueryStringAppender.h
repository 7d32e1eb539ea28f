#pragma once
// The text that adds arguments to a URL which may already carry a query.

#include <string>

#include "ZarnClient/QueryStringBuilder.h"

class QueryStringAppender : public QueryStringBuilder
{
public:
  explicit QueryStringAppender(const std::string& url);

  // To be appended to the URL: "?" or "&" first as the URL needs, names and
  // values always encoded; empty when no argument has a value.
  std::string toString() const;

private:
  bool m_hasQuery = false;
};
