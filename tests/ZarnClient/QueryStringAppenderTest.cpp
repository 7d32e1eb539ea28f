/*
 * Checks that the appender drops empty values, percent-encodes the rest and takes its leading
 * separator from the URL it was built with: "?" if that has no query, "&" if it has one.
 */
#include <gtest/gtest.h>

#include "ZarnClient/QueryStringAppender.h"

TEST(QueryStringAppenderTest, SeparatorFollowsTheUrl)
{
  QueryStringAppender fresh("http://127.0.0.1:31900/library/sections");
  fresh["X-Zarn-Token"] = "a b";
  EXPECT_EQ("?X-Zarn-Token=a%20b", fresh.toString());

  QueryStringAppender withQuery("/library/sections?type=1");
  withQuery["X-Zarn-Token"] = "a b";
  EXPECT_EQ("&X-Zarn-Token=a%20b", withQuery.toString());
}

TEST(QueryStringAppenderTest, OrderEncodingAndEmptyValues)
{
  QueryStringAppender appender("/x");
  EXPECT_EQ("", appender.toString());
  appender["skip"] = "";
  EXPECT_EQ("", appender.toString());
  appender["X-Zarn-Product"] = "Zarn Media Scanner";
  appender["postURL"] = "http://h/p?q=1";
  appender["b"] = "1.5";
  // In plain byte order "X" would come before "b"; names with the X-Zarn- prefix are moved behind
  // the others.
  EXPECT_EQ("?b=1%2E5&postURL=http%3A%2F%2Fh%2Fp%3Fq%3D1&X-Zarn-Product=Zarn%20Media%20Scanner",
            appender.toString());

  QueryStringAppender appended("/x?a=1");
  appended["b"] = "2";
  appended["c"] = "3";
  EXPECT_EQ("&b=2&c=3", appended.toString());
}
