/*
 * Pins the text made from a set of named arguments, where the first flag of toString switches
 * percent-encoding on and the second puts a "?" in front. The "?" is left out when no argument has
 * a value.
 */
#include <gtest/gtest.h>

#include "ZarnClient/QueryStringBuilder.h"

TEST(QueryStringBuilderTest, EmptyOrValuelessArgumentsGiveEmptyText)
{
  QueryStringBuilder builder;
  EXPECT_EQ("", builder.toString(true, true));
  builder["a"] = "";
  builder["X-Zarn-Token"] = "";
  EXPECT_EQ("", builder.toString(true, true));
  EXPECT_EQ("", builder.toString(false, false));
}

TEST(QueryStringBuilderTest, ZarnArgumentsComeLastThenByteOrder)
{
  QueryStringBuilder builder;
  builder["X-Zarn-A"] = "1";
  builder["b"] = "2";
  EXPECT_EQ("b=2&X-Zarn-A=1", builder.toString(false, false));
  EXPECT_EQ("b=2&X-Zarn-A=1", builder.toString(true, false));

  // Upper case sorts first because bytes are compared: "B" is 0x42 and "a" is 0x61.
  QueryStringBuilder cases;
  cases["a"] = "1";
  cases["B"] = "2";
  cases["x-zarn-token"] = "t"; // not the exact prefix: an ordinary name
  EXPECT_EQ("B=2&a=1&x-zarn-token=t", cases.toString(false, false));
}

TEST(QueryStringBuilderTest, EncodingAndSeparator)
{
  QueryStringBuilder builder;
  builder["version"] = "1.2";
  builder["build"] = "x y";
  builder["X-Zarn-Token"] = "a&b";
  builder["empty"] = "";
  EXPECT_EQ("?build=x%20y&version=1%2E2&X-Zarn-Token=a%26b", builder.toString(true, true));
  EXPECT_EQ("build=x y&version=1.2&X-Zarn-Token=a&b", builder.toString(false, false));

  // An empty name is written, unlike an empty value, and a second assignment to "a" replaces the
  // first.
  QueryStringBuilder unnamed;
  unnamed[""] = "v";
  EXPECT_EQ("=v", unnamed.toString(true, false));
  unnamed["a"] = "1";
  unnamed["a"] = "2";
  EXPECT_EQ("?=v&a=2", unnamed.toString(true, true));
}
