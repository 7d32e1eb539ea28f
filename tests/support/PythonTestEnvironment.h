#pragma once
// The embedded interpreter as the Python tests see it: started once per
// process, lazily, against a private home and application-support folder
// whose names hold an apostrophe, a double quote, a backslash and a byte
// that is not UTF-8. The home's plug-in folder holds a copy of the build's
// scanner modules, so the real modules run; tests add modules of their own
// (under names no other test uses) to either root.
//
// The environment (home, support folder, and a hostile PYTHONHOME, PYTHONPATH
// and PYTHONDONTWRITEBYTECODE) is set only while the interpreter starts and
// restored afterwards, so other tests in the same process are unaffected.

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace zarn_test
{
class PythonTestEnvironment
{
public:
  // Starts the interpreter on first use; fails the calling test when it cannot.
  static PythonTestEnvironment& Get();
  // Starts it as a scan run does, on a thread that then imports the modules,
  // and waits for that start only by asking whether the interpreter runs.
  // Null when the process has already started it.
  static PythonTestEnvironment* StartAhead(const std::vector<std::string>& modules);

  // "<root>/<kind>" of the plug-in's and of the user's scanner folders.
  std::string pluginFolder(const std::string& kind) const;
  std::string userFolder(const std::string& kind) const;
  // Writes "<name>.py" into that folder and returns its path.
  std::string writePluginModule(const std::string& kind, const std::string& name, const std::string& source) const;
  std::string writeUserModule(const std::string& kind, const std::string& name, const std::string& source) const;

  // The ten folders expected at the head of sys.path, built from the two roots.
  std::vector<std::string> expectedModuleFolders() const;
  // A folder named by the inherited PYTHONPATH, which must not be searched.
  const std::string& inheritedPythonPath() const { return m_inheritedPythonPath; }
  bool started() const { return m_started; }
  // PYTHONHOME and PYTHONDONTWRITEBYTECODE as start-up left them.
  const std::string& pythonHomeAfterStart() const { return m_pythonHomeAfterStart; }
  const std::string& bytecodeAfterStart() const { return m_bytecodeAfterStart; }

private:
  enum class Start
  {
    here,
    ahead
  };
  explicit PythonTestEnvironment(Start start, const std::vector<std::string>& modules = {});

  TempDir m_dir;
  std::string m_pluginRoot;
  std::string m_userRoot;
  std::string m_inheritedPythonPath;
  bool m_started = false;
  std::string m_pythonHomeAfterStart;
  std::string m_bytecodeAfterStart;
};
} // namespace zarn_test
