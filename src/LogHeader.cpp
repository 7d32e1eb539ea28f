/*
 * Logs one line identifying the program and device, then leaves system, processor and command line
 * to helpers.
 */
#include "LogHeader.h"

#include <string>

#include "AppVersion.h"
#include "CommonMachine.h"
#include "Log.h"
#include "MachineId.h"

void PrintLogHeader()
{
  std::string vendor, device, model;
  GetDeviceInformation(vendor, device, model);
  // The temporary offset string lives until Log::Out returns.
  Log::Out(LOG_LEVEL_INFO, "Zarn Media Scanner v%s - %s %s %s - build: %s - GMT %s", GetAppVersion(),
           vendor.c_str(), device.c_str(), model.c_str(), GetBuildType(), GetTZOffsetString().c_str());
  PrintOSVersion();
  PrintCpuInformation();
  PrintCommandLine();
}
