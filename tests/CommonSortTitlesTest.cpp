/*
 * Checks how a leading article is cut from a title to get its sort title, first with the default
 * articles and then with a list set in the preferences. The list is kept after its first use, so
 * the two tests expect different lists and each needs a process of its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "CommonSortTitles.h"
#include "Preferences.h"
#include "tests/support/TestSupport.h"

namespace
{
// The article list is read once per process from the preference file of
// this test's own support folder.
class SortTitlesTest : public ::testing::Test
{
protected:
  // Must be declared before m_supportDir, whose initialiser uses this folder's path; members are
  // built in declaration order.
  zarn_test::TempDir m_support;
  zarn_test::ScopedEnv m_supportDir{"ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", m_support.path()};
};
} // namespace

TEST_F(SortTitlesTest, DefaultArticles)
{
  // An article goes only when blanks and further text follow it: "Theater" and "The " stay whole,
  // while "The \tEnd" loses both blanks. "Le" is not among the defaults.
  const struct
  {
    const char* title;
    const char* sortTitle;
  } cases[] = {{"The Matrix", "Matrix"},
               {"the  Matrix", "Matrix"},
               {"An Officer", "Officer"},
               {"A Beautiful Mind", "Beautiful Mind"},
               {"Der Untergang", "Untergang"},
               {"El Mariachi", "Mariachi"},
               {"THE WALL", "WALL"},
               {"The \tEnd", "End"},
               {"Theater", "Theater"},
               {"The", "The"},
               {"The ", "The "},
               {"A", "A"},
               {"Le Mans", "Le Mans"},
               {"", ""},
               {"Matrix, The", "Matrix, The"}};
  for (const auto& c : cases)
    EXPECT_EQ(c.sortTitle, StripLeadingArticle(c.title)) << c.title;
}

TEST_F(SortTitlesTest, ArticlesAreTakenOnceFromThePreferenceAndTrimmed)
{
  // Has to come before the first StripLeadingArticle call, which fixes the list. The blank in
  // front of "la" must be trimmed or "La Haine" would not match.
  Preferences::Get().setStringValue("ArticleStrings", "le, la");
  EXPECT_EQ("Mans", StripLeadingArticle("Le Mans"));
  EXPECT_EQ("Haine", StripLeadingArticle("La Haine"));
  EXPECT_EQ("The Matrix", StripLeadingArticle("The Matrix"));

  // A later change takes effect only at the next start.
  Preferences::Get().setStringValue("ArticleStrings", "the");
  EXPECT_EQ("Mans", StripLeadingArticle("Le Mans"));
  EXPECT_EQ("The Matrix", StripLeadingArticle("The Matrix"));
}
