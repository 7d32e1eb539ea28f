#pragma once
// The identity this server reports to online services: the machine
// identifier shared with the media server, and the device headers.

#include <string>
#include <utility>
#include <vector>

// The "ProcessedMachineIdentifier" preference, read at each call (this
// program never writes it; empty when the server has not stored one).
std::string GetMachineIdentifier();

// Vendor and model from the build type, the device from the vendor, each
// overridable by ZARN_MEDIA_SERVER_INFO_VENDOR / _DEVICE / _MODEL.
void GetDeviceInformation(std::string& vendor, std::string& device, std::string& model);

// The ten "X-Zarn-*" device headers, always all ten and in a fixed order.
std::vector<std::pair<std::string, std::string>> GetMyZarnHeaders();
