#include "SQLite-Extensions/Levenshtein.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

int levenshtein_distance(const char* s1, const char* s2)
{
  if (!s1 || !s2)
    return -1;
  const std::size_t n = std::strlen(s1);
  const std::size_t m = std::strlen(s2);
  if (n > kLevenshteinMaxBytes || m > kLevenshteinMaxBytes)
    return -1;
  if (n == 0 || m == 0)
    return static_cast<int>(std::max(n, m));

  // Two rows of the distance table are enough; with the byte limit they fit on
  // the stack, so a call can neither throw nor fail to allocate inside SQLite.
  int rows[2][kLevenshteinMaxBytes + 1];
  int* previous = rows[0];
  int* current = rows[1];
  for (std::size_t j = 0; j <= m; ++j)
    previous[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i)
  {
    current[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= m; ++j)
    {
      const int cost = s1[i - 1] == s2[j - 1] ? 0 : 1;
      current[j] = std::min({current[j - 1] + 1, previous[j] + 1, previous[j - 1] + cost});
    }
    std::swap(previous, current);
  }
  return previous[m];
}

extern "C" void levenFunc(sqlite3_context* context, int /*argc*/, sqlite3_value** argv)
{
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
  {
    sqlite3_result_null(context);
    return;
  }
  const char* a = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const char* b = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  if (!a || !b)
  {
    // Out of memory while converting the value to text.
    sqlite3_result_error_nomem(context);
    return;
  }
  const int distance = levenshtein_distance(a, b);
  if (distance < 0)
    sqlite3_result_null(context);
  else
    sqlite3_result_int(context, distance);
}

extern "C" int sqlite3_levenshtein_init(sqlite3* db, char** /*pzErrMsg*/,
                                        const sqlite3_api_routines* /*pApi*/)
{
  sqlite3_create_function(db, "levenshtein", 2, SQLITE_ANY, nullptr, levenFunc, nullptr, nullptr);
  return SQLITE_OK;
}
