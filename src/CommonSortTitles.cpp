#include "CommonSortTitles.h"

#include <strings.h>

#include <cctype>
#include <mutex>
#include <vector>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include "CommonGlobals.h"
#include "Preferences.h"

namespace
{
std::once_flag g_articlesOnce;
}

void InitializeBeginsWithArticleData()
{
  // After the once flag the list is only read, so lookups need no lock.
  std::call_once(g_articlesOnce, [] {
    std::string text = Preferences::Get().getStringValue("ArticleStrings");
    std::vector<std::string> articles;
    boost::algorithm::split(articles, text, boost::algorithm::is_any_of(","));
    for (auto& article : articles)
      boost::algorithm::trim(article);
    g_articles = articles;
  });
}

std::string StripLeadingArticle(const std::string& str)
{
  InitializeBeginsWithArticleData();

  for (const auto& article : g_articles)
  {
    // Case folding is ASCII-only (strncasecmp in the never-changed C locale).
    if (str.size() > article.size() && str[article.size()] == ' ' &&
        strncasecmp(str.c_str(), article.c_str(), article.size()) == 0)
    {
      std::size_t start = article.size() + 1;
      while (start < str.size() && isspace(static_cast<unsigned char>(str[start])))
        ++start;
      // "The " alone is a title, not an article before one: an empty sort
      // title would sort before everything.
      if (start == str.size())
        return str;
      return str.substr(start);
    }
  }
  return str;
}
