/*
 * Pins down the identity headers and device description that the server reports about itself, as
 * built for Ubuntu on x86_64. The fixture points the support directory at a temporary folder and
 * takes charge of the three device variables. The tests then compare GetMyZarnHeaders, position by
 * position, with the single getters and with values they set themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppVersion.h"
#include "CommonMachine.h"
#include "MachineId.h"
#include "Preferences.h"
#include "tests/support/TestSupport.h"

using zarn_test::ScopedEnv;

namespace
{
// Keeps the preference file and the device overrides of one test to itself.
class MachineIdTest : public ::testing::Test
{
protected:
  // Declared before m_supportDir, whose initializer reads its path; members are destroyed in
  // reverse, so the folder also outlives that setting.
  zarn_test::TempDir m_support;
  ScopedEnv m_supportDir{"ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", m_support.path()};
  ScopedEnv m_vendor{"ZARN_MEDIA_SERVER_INFO_VENDOR"};
  ScopedEnv m_device{"ZARN_MEDIA_SERVER_INFO_DEVICE"};
  ScopedEnv m_model{"ZARN_MEDIA_SERVER_INFO_MODEL"};
};
} // namespace

TEST_F(MachineIdTest, HeadersComeInTableOrderEvenWhenValuesAreEmpty)
{
  auto headers = GetMyZarnHeaders();
  const std::vector<std::string> names = {"X-Zarn-Client-Identifier", "X-Zarn-Product", "X-Zarn-Version",
                                          "X-Zarn-Provides",          "X-Zarn-Platform", "X-Zarn-Platform-Version",
                                          "X-Zarn-Device-Name",       "X-Zarn-Device",  "X-Zarn-Model",
                                          "X-Zarn-Device-Vendor"};
  // Fatal on a mismatch, because the loop below indexes headers by the positions in names.
  ASSERT_EQ(names.size(), headers.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(names[i], headers[i].first) << i;

  EXPECT_EQ("", headers[0].second); // no identifier stored by the server
  EXPECT_EQ("Zarn Media Server", headers[1].second);
  EXPECT_EQ(GetAppVersion(), headers[2].second);
  EXPECT_EQ("server", headers[3].second);
  EXPECT_EQ("Linux", headers[4].second);
  EXPECT_EQ(GetMachinePlatformVersion(), headers[5].second);
  EXPECT_EQ(GetMachineName(), headers[6].second);
}

TEST_F(MachineIdTest, IdentifierComesFromThePreferenceAtEachCall)
{
  EXPECT_EQ("", GetMachineIdentifier());
  // Set between two reads in one process, so a value cached by the first call would fail the
  // checks below.
  Preferences::Get().setStringValue("ProcessedMachineIdentifier", "abc123");
  EXPECT_EQ("abc123", GetMachineIdentifier());
  EXPECT_EQ("abc123", GetMyZarnHeaders()[0].second);
}

TEST_F(MachineIdTest, DeviceFollowsTheBuildTypeAndOverridesReplaceEachText)
{
  std::string vendor, device, model;
  GetDeviceInformation(vendor, device, model);
  EXPECT_EQ("ubuntu", vendor); // linux-ubuntu-x86_64
  EXPECT_EQ("PC", device);
  EXPECT_EQ("x86_64", model);

  // The device is derived from the build's vendor only, before overrides.
  ScopedEnv overrideVendor("ZARN_MEDIA_SERVER_INFO_VENDOR", "synology");
  // An empty override still counts as set: the model goes from x86_64 to an empty string instead
  // of keeping the build's value.
  ScopedEnv overrideModel("ZARN_MEDIA_SERVER_INFO_MODEL", "");
  GetDeviceInformation(vendor, device, model);
  EXPECT_EQ("synology", vendor);
  EXPECT_EQ("PC", device);
  EXPECT_EQ("", model);

  auto headers = GetMyZarnHeaders();
  EXPECT_EQ("PC", headers[7].second);
  EXPECT_EQ("", headers[8].second);
  EXPECT_EQ("synology", headers[9].second);
}
