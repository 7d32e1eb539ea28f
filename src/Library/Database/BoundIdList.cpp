/*
 * Builds an id filter in two halves, the condition and the text for its placeholder.
 */
#include "Library/Database/BoundIdList.h"

std::string InBoundIdList(const std::string& column)
{
  return column + " in (select value from json_each(?))";
}

std::string IdListJson(const std::vector<int>& ids)
{
  std::string json;
  // Only an estimate: longer ids make the string grow.
  json.reserve(ids.size() * 8 + 2);
  json += '[';
  for (std::size_t i = 0; i < ids.size(); ++i)
  {
    if (i)
      json += ',';
    json += std::to_string(ids[i]);
  }
  json += ']';
  return json;
}
