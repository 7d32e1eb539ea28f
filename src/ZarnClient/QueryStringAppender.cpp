/*
 * Opens the added text with "&" when the URL already has a "?", else with "?".
 */
#include "ZarnClient/QueryStringAppender.h"

QueryStringAppender::QueryStringAppender(const std::string& url) : m_hasQuery(url.find('?') != std::string::npos)
{
}

std::string QueryStringAppender::toString() const
{
  std::string result;
  appendPairs(result, true, "?", m_hasQuery);
  return result;
}
