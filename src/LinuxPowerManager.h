#pragma once
// Hooks that would keep the machine awake during long work. This platform has
// no such service: they succeed and do nothing.

#include <mutex>

class LinuxPowerManagement
{
public:
  // Created on the first call and never destroyed.
  static LinuxPowerManagement* Get();

  bool DisableIdleSleep();
  bool EnableIdleSleep();

private:
  LinuxPowerManagement() = default;

  std::mutex m_connectionMutex;
};

void COCOA_DisableIdleSleep();
void COCOA_EnableIdleSleep();
