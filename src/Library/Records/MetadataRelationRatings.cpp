// The content-rating map of MetadataRelation.
#include <mutex>
#include <utility>

#include "Library/Records/MetadataRelation.h"

std::map<std::string, std::set<std::string>> MetadataRelation::g_contentRatingMap;

namespace
{
// The mutex is created on the first call, which the language makes thread-safe, so it does not
// depend on the order in which globals are initialised.
std::mutex& ContentRatingLock()
{
  static std::mutex lock;
  return lock;
}
} // namespace

void MetadataRelation::InitializeContentRatingMap()
{
  std::lock_guard<std::mutex> lock(ContentRatingLock());
  if (!g_contentRatingMap.empty())
    return;
  // Each pair adds one allowed rating to a key, so "PG" ends up with "G" and "PG".
  static const std::pair<const char*, const char*> kAllowable[] = {
    {"G", "G"},         {"PG", "G"},        {"PG", "PG"},       {"PG-13", "G"}, {"PG-13", "PG"}, {"PG-13", "PG-13"},
    {"R", ""},          {"R", "NC-17"},     {"R", "NR"},        {"R", "PG-13"}, {"R", "R"},      {"NC-17", ""},
    {"NC-17", "NC-17"}, {"NC-17", "NR"},    {"NC-17", "PG-13"}, {"NC-17", "R"}, {"NR", "G"},     {"NR", "PG"},
    {"NR", "PG-13"},    {"", "G"},          {"", "PG"},         {"", "PG-13"}};
  for (const auto& pair : kAllowable)
    g_contentRatingMap[pair.first].insert(pair.second);
}

std::set<std::string> MetadataRelation::GetAllowableContentRatings(const std::string& rating)
{
  InitializeContentRatingMap();
  // After the fill the map is only read: find, never operator[].
  auto found = g_contentRatingMap.find(rating);
  if (found != g_contentRatingMap.end())
    return found->second;
  // This is a copy, so adding the unknown rating leaves the shared map unchanged. The entry for
  // the empty rating has to stay in the table, because the result of find is used here directly.
  std::set<std::string> allowable = g_contentRatingMap.find(std::string())->second;
  allowable.insert(rating);
  return allowable;
}
