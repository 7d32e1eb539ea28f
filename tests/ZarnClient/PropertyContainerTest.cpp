/*
 * Tests PropertyContainer, a map from names to text that is read back as text or as numbers. Reads
 * come in two forms: one fills an output argument and reports success, the other returns the value
 * or a default. An empty value is present for has() but counts as a failure for reads that report
 * success.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ZarnClient/PropertyContainer.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;

TEST(PropertyContainerTest, PresentEmptyValueCountsAsAbsentForReadsThatReportSuccess)
{
  PropertyContainer p;
  p.set("title", "");
  // The old content shows that a failed read clears the output.
  std::string value = "stale";
  EXPECT_TRUE(p.has("title"));
  EXPECT_EQ("", p.get("title"));
  EXPECT_FALSE(p.get("title", value));
  EXPECT_EQ("", value);
  EXPECT_EQ("fallback", p.get("title", "fallback"));
  EXPECT_EQ("fallback", p.get("missing", std::string("fallback")));
  EXPECT_FALSE(p.has("missing"));
  EXPECT_EQ("", p.get("missing"));

  p.set("title", "T");
  EXPECT_TRUE(p.get("title", value));
  EXPECT_EQ("T", value);
  EXPECT_EQ(1u, p.size());
  EXPECT_TRUE(p.del("title"));
  EXPECT_FALSE(p.del("title"));
  EXPECT_EQ(0u, p.size());
}

TEST(PropertyContainerTest, TypedReads)
{
  PropertyContainer p;
  p.set("index", "12abc");
  // Numbers are stored as text, and the enum below becomes its number, "2".
  p.set("count", 42);
  p.set("big", "9223372036854775807");
  p.set("spaced", " 5");
  p.set("streamType", STREAM_AUDIO);

  // A failed numeric read sets the output to 0, so 99 must not survive.
  int i = 99;
  EXPECT_FALSE(p.get("index", i));
  EXPECT_EQ(0, i);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "get - invalid index value: 12abc"));
  EXPECT_FALSE(p.get("spaced", i));
  EXPECT_FALSE(p.get("big", i)); // out of int range

  // Counting lines proves that an absent key logs nothing at all, unlike the malformed value
  // above.
  const size_t linesBefore = zarn_test::QueuedLogLines().size();
  i = 99;
  EXPECT_FALSE(p.get("absent", i)); // silently
  EXPECT_EQ(0, i);
  EXPECT_EQ(linesBefore, zarn_test::QueuedLogLines().size());

  EXPECT_TRUE(p.get("count", i));
  EXPECT_EQ(42, i);
  long l = 0;
  EXPECT_TRUE(p.get("big", l));
  EXPECT_EQ(9223372036854775807L, l);
  unsigned long u = 0;
  EXPECT_TRUE(p.get("count", u));
  EXPECT_EQ(42ul, u);
  EXPECT_EQ("2", p.get("streamType"));

  EXPECT_EQ(42, p.get("count", 7));
  EXPECT_EQ(7, p.get("absent", 7));
  // Text that is not a number gives the default, not the 0 of the other form.
  EXPECT_EQ(-1, p.get("index", -1));
  // The type of the default picks the range: 0L reads a long, where this value fits.
  EXPECT_EQ(9223372036854775807L, p.get("big", 0L));
}

TEST(PropertyContainerTest, FirstOfAndCopies)
{
  PropertyContainer p;
  p.set("b", "");
  p.set("c", "C");
  std::string value;
  // "a" is absent and "b" is empty; both are passed over.
  EXPECT_TRUE(p.getFirstOf("a", "b", "c", value));
  EXPECT_EQ("C", value);
  EXPECT_FALSE(p.getFirstOf("a", "b", value));
  EXPECT_EQ("", value);

  PropertyContainer target;
  target.set("a", "1");
  target.set("e", "");
  PropertyContainer source;
  source.set("a", "2");
  source.set("b", "3");
  source.set("e", "4");
  target.copyNewProperties(source);
  EXPECT_EQ("1", target.get("a"));
  EXPECT_EQ("3", target.get("b"));
  EXPECT_EQ("", target.get("e")); // present, even empty, keeps its value

  auto from = std::make_shared<PropertyContainer>(source);
  auto to = std::make_shared<PropertyContainer>();
  // An empty last argument keeps the name; otherwise the copy is stored under the new one. A
  // missing source adds nothing, which leaves two entries.
  CopyProperty(from, to, "b", "");
  CopyProperty(from, to, "a", "renamed");
  CopyProperty(from, to, "missing", "");
  EXPECT_EQ("3", to->get("b"));
  EXPECT_EQ("2", to->get("renamed"));
  EXPECT_FALSE(to->has("a"));
  EXPECT_EQ(2u, to->size());
}
