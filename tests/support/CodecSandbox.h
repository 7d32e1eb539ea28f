#pragma once
// A fresh application-support folder for the codec manager: the server's
// codec folder, the older identifier locations and the preference file all
// live below it. Build one before the first preference read of the process
// (each test runs in a process of its own).

#include <string>

#include "tests/support/TestSupport.h"

namespace zarn_test
{
class CodecSandbox
{
public:
  CodecSandbox()
      : m_supportDir("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", m_dir.path()),
        m_noOverrides("ZARN_MEDIA_SERVER_DEFAULT_PREFERENCES")
  {
  }

  const std::string& supportRoot() const { return m_dir.path(); }
  std::string file(const std::string& name) const { return m_dir.file(name); }
  std::string write(const std::string& name, const std::string& content) const { return m_dir.write(name, content); }

  // This program's identifier file and the two older locations.
  static constexpr const char* kOwnIdFile = "Zarn Media Server/Codecs/.device-id";
  static constexpr const char* kOlderIdFile = "Zarn/Codecs/.device-id";
  static constexpr const char* kPlayerIdFile = "Zarn Media Player/codecs/.device-id";

private:
  TempDir m_dir;
  ScopedEnv m_supportDir;
  ScopedEnv m_noOverrides;
};
} // namespace zarn_test
