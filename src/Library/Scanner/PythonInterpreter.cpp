#include "Library/Scanner/PythonInterpreter.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "CommonFiles.h"
#include "Log.h"
#include "PathUtils.h"
#include "UnicodeUtils.h"

#ifndef ZARN_PYTHON_HOME
#define ZARN_PYTHON_HOME "/usr"
#endif

namespace
{
std::once_flag g_startOnce;
bool g_running = false;
// Set before any start begins: from then on IsRunning waits for its outcome.
std::atomic<bool> g_startAsked{false};

void SetVariable(const char* name, const std::string& value)
{
  const char* current = getenv(name);
  if (current == nullptr || value != current)
    setenv(name, value.c_str(), 1);
}

const char* StatusText(const PyStatus& status)
{
  return status.err_msg ? status.err_msg : "unknown error";
}

// A text of the file-system encoding as a Python str (new reference).
PyObject* PathToPython(const std::string& path)
{
  return PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size()));
}

bool InsertModuleFolders()
{
  PyObject* sysPath = PySys_GetObject("path"); // borrowed
  if (sysPath == nullptr || !PyList_Check(sysPath))
  {
    Log::Out(LOG_LEVEL_ERROR, "Python has no module search path; scanner modules cannot be found.");
    return false;
  }
  // Each folder goes to the front, user roots first: the plug-in's folders end
  // up ahead of the user's, "Photos" ahead of "Common" within each root.
  for (const std::string& root : {PythonInterpreter::UserScannerRoot(), PythonInterpreter::PluginScannerRoot()})
  {
    for (const std::string& kind : PythonInterpreter::KindFolders())
    {
      std::string folder = pathify((boost::filesystem::path(root) / kind).string()).string();
      PyObject* entry = PathToPython(folder);
      if (entry == nullptr || PyList_Insert(sysPath, 0, entry) != 0)
      {
        Py_XDECREF(entry);
        PyErr_Clear();
        Log::Out(LOG_LEVEL_ERROR, "Couldn't add %s to the Python module search path.", folder.c_str());
        continue;
      }
      Py_DECREF(entry);
    }
  }
  return true;
}
} // namespace

const std::vector<std::string>& PythonInterpreter::KindFolders()
{
  static const std::vector<std::string> kinds = {"Common", "Series", "Movies", "Music", "Photos"};
  return kinds;
}

std::string PythonInterpreter::UserScannerRoot()
{
  return GetZarnSupportDirectoryPath("Scanners");
}

std::string PythonInterpreter::PluginScannerRoot()
{
  return GetZarnInternalPluginPath("Scanners.bundle/Contents/Resources");
}

std::vector<std::string> PythonInterpreter::ModuleFolders()
{
  std::vector<std::string> folders;
  for (const std::string& root : {PluginScannerRoot(), UserScannerRoot()})
    for (auto kind = KindFolders().rbegin(); kind != KindFolders().rend(); ++kind)
      folders.push_back(pathify((boost::filesystem::path(root) / *kind).string()).string());
  return folders;
}

std::string PythonInterpreter::Home()
{
  return ZARN_PYTHON_HOME;
}

bool PythonInterpreter::Initialize()
{
  g_startAsked = true;
  std::call_once(g_startOnce, [] { g_running = Start(); });
  return g_running;
}

bool PythonInterpreter::IsRunning()
{
  // A start asked for is one that another thread may be making: waiting in
  // Initialize gives its outcome (or makes the start here, if it has not
  // begun), where reading the flag alone would call it not running.
  return g_startAsked ? Initialize() : false;
}

bool PythonInterpreter::Prepare()
{
  static std::once_flag once;
  static bool prepared = false;
  std::call_once(once, [] {
    // The environment names the interpreter actually used, replacing
    // whatever the process inherited, so that nothing that reads it later (a
    // module, a child) is sent to another Python.
    SetVariable("PYTHONHOME", Home());
    SetVariable("PYTHONDONTWRITEBYTECODE", "1");

    // UTF-8 mode makes the file-system encoding UTF-8 with surrogate escapes
    // whatever the process locale, and leaves that locale alone.
    PyPreConfig preConfig;
    PyPreConfig_InitIsolatedConfig(&preConfig);
    preConfig.utf8_mode = 1;
    PyStatus status = Py_PreInitialize(&preConfig);
    if (PyStatus_Exception(status))
      Log::Out(LOG_LEVEL_ERROR, "Python could not be started: %s", StatusText(status));
    else
      prepared = true;
  });
  return prepared;
}

bool PythonInterpreter::Start()
{
  // Done on the asking thread when the start was asked for ahead: setting
  // the environment, and the pre-initialisation, which sets the process
  // locale (if only to what it was), are never made beside other threads.
  if (!Prepare())
    return false;

  PyConfig config;
  PyConfig_InitIsolatedConfig(&config);
  config.write_bytecode = 0;
  config.install_signal_handlers = 0;
  PyStatus status = PyConfig_SetBytesString(&config, &config.home, Home().c_str());
  if (!PyStatus_Exception(status))
    status = PyConfig_SetBytesString(&config, &config.program_name, "python3");
  if (!PyStatus_Exception(status))
    status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status))
  {
    Log::Out(LOG_LEVEL_ERROR, "Python could not be started: %s", StatusText(status));
    return false;
  }

  InsertModuleFolders();
  // The starting thread gives the lock back: every later call takes it.
  PyEval_SaveThread();
  return true;
}

namespace
{
// Whether this thread's first Lock has kept its thread state.
thread_local bool t_stateKept = false;
} // namespace

PythonInterpreter::Lock::Lock() : m_state(static_cast<int>(PyGILState_Ensure()))
{
  // Python deletes a thread state that PyGILState_Ensure made for a thread
  // at the matching release, so a thread that calls in again and again (a
  // scan, once per folder) would build and tear one down per call. A
  // thread's first lock keeps its state with one more hold, given back only
  // by LeaveThread: it lasts as long as the thread, as the starting thread's
  // own state does. The interpreter is never finalised, so none outlives it.
  if (!t_stateKept)
  {
    PyGILState_Ensure();
    t_stateKept = true;
  }
}

PythonInterpreter::Lock::~Lock()
{
  PyGILState_Release(static_cast<PyGILState_STATE>(m_state));
}

void PythonInterpreter::LeaveThread()
{
  if (!t_stateKept)
    return;
  // The kept hold can only be given back with the lock held: this takes it,
  // gives back its own hold (the lock stays), then the kept one, which
  // deletes a state that a Lock made and gives the lock back.
  PyGILState_STATE state = PyGILState_Ensure();
  PyGILState_Release(PyGILState_LOCKED);
  PyGILState_Release(state);
  t_stateKept = false;
}

PythonInterpreter::ImportAhead::ImportAhead(const std::vector<std::string>& modules, Start start)
{
  if (start == kStartInterpreter)
  {
    Prepare();
    g_startAsked = true;
  }
  else if (!IsRunning() || modules.empty())
    return;
  try
  {
    m_thread = std::thread([modules] {
      if (!Initialize())
        return;
      Lock lock;
      for (const std::string& name : modules)
      {
        PyObject* module = PyImport_ImportModule(name.c_str());
        if (module)
          Py_DECREF(module);
        else
          PyErr_Clear();
      }
    });
  }
  catch (const std::system_error&)
  {
    // No thread: the modules are imported where they are needed, as always.
  }
}

PythonInterpreter::ImportAhead::~ImportAhead()
{
  if (m_thread.joinable())
    m_thread.join();
}

void PrintPythonPath()
{
  Log::Out(LOG_LEVEL_VERBOSE, "Printing PythonPath:");
  if (!PythonInterpreter::IsRunning())
    return;
  PythonInterpreter::Lock lock;
  PyObject* sys = PyImport_ImportModule("sys");
  if (sys == nullptr)
  {
    PyErr_Clear();
    return;
  }
  PyObject* path = PyObject_GetAttrString(sys, "path");
  Py_DECREF(sys);
  if (path == nullptr)
  {
    PyErr_Clear();
    return;
  }
  PyObject* items = PySequence_Fast(path, "sys.path is not a sequence");
  Py_DECREF(path);
  if (items == nullptr)
  {
    PyErr_Clear();
    return;
  }
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items); ++i)
  {
    PyObject* entry = PySequence_Fast_GET_ITEM(items, i); // borrowed
    PyObject* bytes = PyUnicode_Check(entry) ? PyUnicode_EncodeFSDefault(entry) : nullptr;
    if (bytes != nullptr)
    {
      Log::Out(LOG_LEVEL_VERBOSE, "\t%s", PyBytes_AS_STRING(bytes));
      Py_DECREF(bytes);
    }
    else
      PyErr_Clear();
  }
  Py_DECREF(items);
}
