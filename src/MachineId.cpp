/*
 * Tells online services which server is calling and what machine it runs on. GetMyZarnHeaders
 * gathers the header values and gets vendor, device and model from GetDeviceInformation, which
 * reads them out of the build type and then lets environment variables replace them. Nothing is
 * cached, so each call reads the preference and the environment anew.
 */
#include "MachineId.h"

#include <cstdlib>

#include <boost/algorithm/string/split.hpp>

#include "AppVersion.h"
#include "CommonMachine.h"
#include "Preferences.h"

std::string GetMachineIdentifier()
{
  return Preferences::Get().getStringValue("ProcessedMachineIdentifier");
}

namespace
{
std::string DeviceForVendor(const std::string& vendor)
{
  // The match is exact, case included; "unknown" and other vendors end up as "PC".
  if (vendor == "drobo")
    return "Drobo 5N";
  if (vendor == "readynas")
    return "ReadyNAS";
  if (vendor == "synology")
    return "DiskStation";
  return "PC";
}

// A variable that is set, even to the empty text, replaces the value.
void OverrideFromEnvironment(const char* name, std::string& value)
{
  if (const char* text = getenv(name))
    value = text;
}
} // namespace

void GetDeviceInformation(std::string& vendor, std::string& device, std::string& model)
{
  std::vector<std::string> pieces;
  std::string buildType = GetBuildType();
  boost::algorithm::split(pieces, buildType, [](char c) { return c == '-'; });

  // Three pieces such as "a-synology-b" give vendor "synology", model "b" and device
  // "DiskStation"; with four, the first two are skipped. Two dashes in a row still count an empty
  // piece between them, which can shift a value.
  if (pieces.size() == 3)
  {
    vendor = pieces[1];
    model = pieces[2];
  }
  else if (pieces.size() == 4)
  {
    vendor = pieces[2];
    model = pieces[3];
  }
  else
  {
    vendor = "unknown";
    model = "unknown";
  }
  // Derived before the overrides: an overridden vendor keeps the build's device.
  device = DeviceForVendor(vendor);

  OverrideFromEnvironment("ZARN_MEDIA_SERVER_INFO_VENDOR", vendor);
  OverrideFromEnvironment("ZARN_MEDIA_SERVER_INFO_DEVICE", device);
  OverrideFromEnvironment("ZARN_MEDIA_SERVER_INFO_MODEL", model);
}

std::vector<std::pair<std::string, std::string>> GetMyZarnHeaders()
{
  std::string vendor, device, model;
  GetDeviceInformation(vendor, device, model);

  return {{"X-Zarn-Client-Identifier", GetMachineIdentifier()},
          {"X-Zarn-Product", "Zarn Media Server"},
          {"X-Zarn-Version", GetAppVersion()},
          {"X-Zarn-Provides", "server"},
          {"X-Zarn-Platform", GetMachinePlatform()},
          {"X-Zarn-Platform-Version", GetMachinePlatformVersion()},
          {"X-Zarn-Device-Name", GetMachineName()},
          {"X-Zarn-Device", device},
          {"X-Zarn-Model", model},
          {"X-Zarn-Device-Vendor", vendor}};
}
