#pragma once
// The embedded Python interpreter that runs the scanner modules: Debian's
// Python 3.11, started once per process and never finalised.
//
// Start-up is isolated from the environment (PYTHONHOME, PYTHONPATH and the
// user's site folder of the inherited environment are ignored), writes no
// bytecode next to the modules, and runs in UTF-8 mode so that paths go in
// and come back byte for byte: a file name that is not UTF-8 reaches the
// modules as text with surrogate escapes and returns as the same bytes.
//
// The module folders are put on sys.path through the C API, never by
// generating Python source, so any byte a folder name may hold (quotes,
// backslashes, non-UTF-8) is safe.
//
// Threads: after start-up no thread holds the interpreter lock; every entry
// into Python takes it for its span with a PythonInterpreter::Lock, so the
// bridge may be called from any thread (the scan itself calls it from one).

#include <string>
#include <thread>
#include <vector>

struct _ts;

class PythonInterpreter
{
public:
  // Starts the interpreter with the scanner module search path. The first
  // call does the work; later calls only report whether it runs, and a call
  // made while another thread starts it waits for that start. A start-up
  // failure is logged and leaves Python unavailable (every scanner module
  // then fails to import), it never ends the process.
  static bool Initialize();
  // Whether the interpreter runs; a start that is under way (or asked for
  // by an ImportAhead) is waited for, and counts as running once it has.
  static bool IsRunning();

  // The folders that hold scanner modules, in the order they come first on
  // sys.path: the plug-in's "Photos", "Music", "Movies", "Series", "Common",
  // then the user's in the same order. A module of the plug-in therefore
  // wins over a user module of the same name.
  static std::vector<std::string> ModuleFolders();
  static std::string UserScannerRoot();
  static std::string PluginScannerRoot();
  // The kind folders below each root, in the order they are inserted.
  static const std::vector<std::string>& KindFolders();

  // The Python installation whose standard library the interpreter uses.
  static std::string Home();

  // Holds the interpreter lock for a scope; nests on one thread.
  class Lock
  {
  public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

  private:
    int m_state;
  };

  // Gives back the thread state that this thread's first Lock kept, for a
  // thread that has called in and now ends while the process goes on; a
  // later Lock on the thread makes a new one. Call it without the lock.
  static void LeaveThread();

  // Imports modules on a thread of its own while the caller goes on, so
  // that a scan finds them loaded; the thread is joined when the object
  // ends. A thread that asks for a module meanwhile gets it once its import
  // has ended (the import system's own lock). A module that fails to import
  // here is left to fail again, and be reported, where the scan imports it.
  // With kStartInterpreter the thread first starts the interpreter (its
  // environment and pre-initialisation are done on the calling thread), and
  // whoever asks for Python meanwhile waits for that start; otherwise it
  // needs a running one.
  class ImportAhead
  {
  public:
    enum Start
    {
      kInterpreterRunning,
      kStartInterpreter
    };
    explicit ImportAhead(const std::vector<std::string>& modules, Start start = kInterpreterRunning);
    ~ImportAhead();
    ImportAhead(const ImportAhead&) = delete;
    ImportAhead& operator=(const ImportAhead&) = delete;

  private:
    std::thread m_thread;
  };

private:
  static bool Start();
  // The first part of the start, done once: names this interpreter's
  // installation in the environment (setting only what differs from what
  // the process inherited) and pre-initialises Python. False if that failed.
  static bool Prepare();
};

// Logs sys.path at VERBOSE: "Printing PythonPath:" and one "\t%s" per entry.
void PrintPythonPath();
