#include "tests/support/PythonTestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>

#include <boost/filesystem.hpp>

#include "Library/Scanner/PythonInterpreter.h"

namespace fs = boost::filesystem;

namespace zarn_test
{
namespace
{
// Every character the old way of building sys.path from generated source
// could not take, and a byte that is not UTF-8.
const char* const kHostileName = "it's a \"q\" \\ b\xff";

const char* const kKinds[] = {"Common", "Series", "Movies", "Music", "Photos"};

std::string WriteModule(const std::string& folder, const std::string& name, const std::string& source)
{
  fs::create_directories(folder);
  std::string path = (fs::path(folder) / (name + ".py")).string();
  std::ofstream out(path, std::ios::binary);
  out << source;
  if (!out)
    throw std::runtime_error("cannot write module " + path);
  return path;
}
} // namespace

namespace
{
// Destroyed at exit, which removes the folders; the interpreter, never
// finalised, does not touch them any more by then.
std::unique_ptr<PythonTestEnvironment>& Instance()
{
  static std::unique_ptr<PythonTestEnvironment> environment;
  return environment;
}
} // namespace

PythonTestEnvironment& PythonTestEnvironment::Get()
{
  if (!Instance())
    Instance().reset(new PythonTestEnvironment(Start::here));
  EXPECT_TRUE(Instance()->m_started) << "the embedded interpreter did not start";
  return *Instance();
}

PythonTestEnvironment* PythonTestEnvironment::StartAhead(const std::vector<std::string>& modules)
{
  if (Instance())
    return nullptr;
  Instance().reset(new PythonTestEnvironment(Start::ahead, modules));
  return Instance().get();
}

PythonTestEnvironment::PythonTestEnvironment(Start start, const std::vector<std::string>& modules)
{
  std::string home = m_dir.file(std::string("home ") + kHostileName);
  std::string support = m_dir.file(std::string("support ") + kHostileName);
  m_pluginRoot = home + "/Resources/Plug-ins/Scanners.bundle/Contents/Resources";
  m_userRoot = support + "/Zarn Media Server/Scanners";

  // The build's copy of the project's modules becomes this home's plug-in.
  fs::path built = fs::path(ZARN_BINARY_DIR) / "Resources/Plug-ins/Scanners.bundle/Contents/Resources";
  for (const char* kind : kKinds)
  {
    fs::create_directories(fs::path(m_pluginRoot) / kind);
    fs::create_directories(fs::path(m_userRoot) / kind);
    if (!fs::is_directory(built / kind))
      continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(built / kind))
      if (entry.path().extension() == ".py")
        fs::copy_file(entry.path(), fs::path(m_pluginRoot) / kind / entry.path().filename());
  }

  // A module that would shadow a filter if the inherited PYTHONPATH were used.
  m_inheritedPythonPath = m_dir.file("inherited");
  WriteModule(m_inheritedPythonPath, "VideoFiles", "raise RuntimeError('inherited PYTHONPATH was searched')\n");
  WriteModule(m_inheritedPythonPath, "zarn_inherited_only", "VALUE = 1\n");

  ScopedEnv homeEnv("ZARN_MEDIA_SERVER_HOME", home);
  ScopedEnv supportEnv("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", support);
  ScopedEnv pythonHome("PYTHONHOME", m_dir.file("no-python-here"));
  ScopedEnv pythonPath("PYTHONPATH", m_inheritedPythonPath);
  ScopedEnv bytecode("PYTHONDONTWRITEBYTECODE", "0");
  if (start == Start::here)
    m_started = PythonInterpreter::Initialize();
  else
  {
    // As a scan run starts it: on a thread of its own, which imports the
    // modules next. Asking whether it runs waits for that start; the thread
    // is joined before the environment is restored.
    PythonInterpreter::ImportAhead ahead(modules, PythonInterpreter::ImportAhead::kStartInterpreter);
    m_started = PythonInterpreter::IsRunning();
  }
  // What start-up left in the environment, before the guards restore it.
  m_pythonHomeAfterStart = getenv("PYTHONHOME") ? getenv("PYTHONHOME") : "(unset)";
  m_bytecodeAfterStart = getenv("PYTHONDONTWRITEBYTECODE") ? getenv("PYTHONDONTWRITEBYTECODE") : "(unset)";
}

std::string PythonTestEnvironment::pluginFolder(const std::string& kind) const
{
  return m_pluginRoot + "/" + kind;
}

std::string PythonTestEnvironment::userFolder(const std::string& kind) const
{
  return m_userRoot + "/" + kind;
}

std::string PythonTestEnvironment::writePluginModule(const std::string& kind, const std::string& name,
                                                     const std::string& source) const
{
  return WriteModule(pluginFolder(kind), name, source);
}

std::string PythonTestEnvironment::writeUserModule(const std::string& kind, const std::string& name,
                                                   const std::string& source) const
{
  return WriteModule(userFolder(kind), name, source);
}

std::vector<std::string> PythonTestEnvironment::expectedModuleFolders() const
{
  std::vector<std::string> folders;
  for (const char* kind : {"Photos", "Music", "Movies", "Series", "Common"})
    folders.push_back(pluginFolder(kind));
  for (const char* kind : {"Photos", "Music", "Movies", "Series", "Common"})
    folders.push_back(userFolder(kind));
  return folders;
}
} // namespace zarn_test
