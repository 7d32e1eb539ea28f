#include "LogTokens.h"

#include <cstddef>
#include <cstring>

namespace
{
const char* const kTokenPatterns[] = {"X-Zarn-Token=",
                                      "auth_token=",
                                      "X-Zarn-Token => ",
                                      "MyZarn: Adding ",
                                      "We found auth token (",
                                      "Checking permission for token ",
                                      "MyZarn: Stored token ",
                                      "X-Zarn-Token%3D",
                                      "authenticationToken=\"",
                                      "<authentication-token>",
                                      "token=",
                                      "unknownToken=",
                                      "X_ZARN_TOKEN='",
                                      "ZARNTOKEN='",
                                      "X-Zarn-Token: "};

// What ends a token: white space and control bytes, and the characters that
// close the quoting, markup or query string the token sits in.
bool EndsToken(char c)
{
  unsigned char u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u == 0x7f)
    return true;
  return strchr("&\"'<>,;()[]{}|\\", c) != nullptr;
}
} // namespace

void ElidePattern(char* message, const char* pattern)
{
  std::size_t patternLength = strlen(pattern);
  if (patternLength == 0)
    return;
  for (char* found = strstr(message, pattern); found; found = strstr(found, pattern))
  {
    found += patternLength;
    while (*found && !EndsToken(*found))
      *found++ = 'x';
  }
}

void MaskTokens(char* message)
{
  // Every pattern holds "oken", "OKEN" or "MyZarn: Adding ": a line with
  // none of them (nearly every line) is read three times, not fifteen.
  if (!strstr(message, "oken") && !strstr(message, "OKEN") && !strstr(message, "MyZarn: Adding "))
    return;
  for (const char* pattern : kTokenPatterns)
    ElidePattern(message, pattern);
}
