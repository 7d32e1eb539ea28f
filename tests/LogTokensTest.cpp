/*
 * Checks that MaskTokens overwrites each token in a log message in place, one x per character, so
 * the message keeps its length and the text around the token. Each case is a message and its
 * masked form, covering the spellings that announce a token and the characters that end one.
 */
#include "LogTokens.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Log.h"

TEST(LogTokenMaskingTest, EveryOccurrenceIsMaskedToTheTokensEnd)
{
  const std::string token30 = "abcdefghij0123456789ABCDEFGHIJ";
  const struct
  {
    std::string in;
    std::string out;
  } cases[] = {
      {"GET /a?X-Zarn-Token=" + token30, "GET /a?X-Zarn-Token=" + std::string(30, 'x')},
      {"X-Zarn-Token=12345678", "X-Zarn-Token=xxxxxxxx"},
      {"/a?X-Zarn-Token=abc&b=1 and /c?X-Zarn-Token=defg&d=2",
       "/a?X-Zarn-Token=xxx&b=1 and /c?X-Zarn-Token=xxxx&d=2"},
      {"authenticationToken=\"s3cr3t-t0ken\" id=\"1\"", "authenticationToken=\"xxxxxxxxxxxx\" id=\"1\""},
      {"<authentication-token>zz9_Y</authentication-token>", "<authentication-token>xxxxx</authentication-token>"},
      {"We found auth token (q1w2e3), ok", "We found auth token (xxxxxx), ok"},
      {"X_ZARN_TOKEN='abc' ZARNTOKEN='def'", "X_ZARN_TOKEN='xxx' ZARNTOKEN='xxx'"},
      {"X-Zarn-Token: tok.en/with+base64==\r\n", "X-Zarn-Token: " + std::string(20, 'x') + "\r\n"},
      {"MyZarn: Stored token T1 for MyZarn: Adding T2", "MyZarn: Stored token xx for MyZarn: Adding xx"},
      {"a=X-Zarn-Token%3Dq%2Bw&", "a=X-Zarn-Token%3Dxxxxx&"},
      {"MyZarn: Adding T3 to the list", "MyZarn: Adding xx to the list"},
      {"GET /b?auth_token=k1&unknownToken=k22", "GET /b?auth_token=xx&unknownToken=xxx"},
      {"Checking permission for token p0p", "Checking permission for token xxx"},
      {"token=", "token="},
      {"no secrets here", "no secrets here"},
  };
  for (const auto& c : cases)
  {
    // MaskTokens changes its argument, so each case gets a fresh writable buffer of a log
    // message's size.
    char message[kLogMessageSize] = {0};
    snprintf(message, sizeof(message), "%s", c.in.c_str());
    MaskTokens(message);
    EXPECT_EQ(c.out, message) << c.in;
  }
}
