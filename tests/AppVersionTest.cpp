/*
 * Checks that the version texts agree with one another in form and content, and that the build
 * type has three parts and the value expected here.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "AppVersion.h"

TEST(AppVersionTest, VersionTextsAgree)
{
  const std::string app = GetAppVersion();
  const std::string legacy = GetLegacyAppVersion();
  const std::string revision = GetGitRevision();
  EXPECT_TRUE(std::regex_match(revision, std::regex("[0-9a-f]{9}"))) << revision;
  EXPECT_TRUE(std::regex_match(GetShortVersion(), std::regex("\\d+\\.\\d+\\.\\d+\\.\\d+"))) << GetShortVersion();
  EXPECT_EQ(std::string(GetShortVersion()) + "-" + revision, app);
  EXPECT_EQ(app.substr(0, app.find('-')), GetShortVersion());
  // Five numbers joined by dots, then the same revision; being hex digits, it needs no escaping
  // inside the pattern.
  EXPECT_TRUE(std::regex_match(legacy, std::regex("\\d+(\\.\\d+){4}-" + revision))) << legacy;
}

TEST(AppVersionTest, BuildTypeHasPlatformVendorAndModel)
{
  EXPECT_TRUE(std::regex_match(GetBuildType(), std::regex("[^-]+-[^-]+-[^-]+"))) << GetBuildType();
  EXPECT_STREQ("linux-ubuntu-x86_64", GetBuildType());
}
