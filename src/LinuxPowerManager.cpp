#include "LinuxPowerManager.h"

LinuxPowerManagement* LinuxPowerManagement::Get()
{
  // A function-local static makes the first call safe between threads too.
  static LinuxPowerManagement* sharedLinuxPowerMgmt = new LinuxPowerManagement();
  return sharedLinuxPowerMgmt;
}

bool LinuxPowerManagement::DisableIdleSleep()
{
  return true;
}

bool LinuxPowerManagement::EnableIdleSleep()
{
  return true;
}

void COCOA_DisableIdleSleep()
{
  LinuxPowerManagement::Get()->DisableIdleSleep();
}

void COCOA_EnableIdleSleep()
{
  LinuxPowerManagement::Get()->EnableIdleSleep();
}
