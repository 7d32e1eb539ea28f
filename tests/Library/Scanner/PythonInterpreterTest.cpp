// Start-up of the embedded interpreter: module search path, isolation from
// the inherited environment, paths that are not plain text.
#include <gtest/gtest.h>

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "Library/Scanner/PythonInterpreter.h"
#include "Preferences.h"
#include "tests/support/PythonTestEnvironment.h"
#include "tests/support/TestSupport.h"

using zarn_test::PythonTestEnvironment;

namespace
{
// The value of a Python expression (evaluated after importing sys, os and importlib)
// as bytes: a str through the file-system encoding, anything else through str().
std::string Eval(const std::string& expression)
{
  PythonInterpreter::Lock lock;
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyObject* setup = PyRun_String("import sys, os, importlib, importlib.util", Py_file_input, globals, globals);
  Py_XDECREF(setup);
  PyObject* value = PyRun_String(expression.c_str(), Py_eval_input, globals, globals);
  Py_DECREF(globals);
  if (value == nullptr)
  {
    PyErr_Print();
    ADD_FAILURE() << "Python raised for " << expression;
    return "";
  }
  PyObject* text = PyUnicode_Check(value) ? (Py_INCREF(value), value) : PyObject_Str(value);
  Py_DECREF(value);
  PyObject* bytes = PyUnicode_EncodeFSDefault(text);
  Py_DECREF(text);
  std::string result(PyBytes_AS_STRING(bytes), PyBytes_GET_SIZE(bytes));
  Py_DECREF(bytes);
  return result;
}

std::vector<std::string> SysPathHead(std::size_t count)
{
  std::vector<std::string> head;
  for (std::size_t i = 0; i < count; ++i)
    head.push_back(Eval("sys.path[" + std::to_string(i) + "]"));
  return head;
}

class PythonInterpreterTest : public ::testing::Test
{
protected:
  PythonTestEnvironment& env = PythonTestEnvironment::Get();
};

TEST_F(PythonInterpreterTest, SysPathBeginsWithPluginThenUserFoldersPhotosToCommon)
{
  std::vector<std::string> expected = env.expectedModuleFolders();
  EXPECT_EQ(SysPathHead(expected.size()), expected);
  // The interpreter's own library follows: Debian's, not a build found on PATH.
  EXPECT_EQ(Eval("sys.base_prefix"), PythonInterpreter::Home());
  EXPECT_EQ(Eval("'%d.%d' % sys.version_info[:2]"), "3.11");
  EXPECT_EQ(Eval("importlib.import_module('mutagen').__name__"), "mutagen");
}

// Regression: the folders were once added by generating Python source with
// each path pasted between quotes, which broke on a quote or backslash.
TEST_F(PythonInterpreterTest, RegressionModuleFolderWithQuoteOrBackslashIsOnSysPath)
{
  std::string path = env.writeUserModule("Common", "zarn_test_quoted_folder", "WHERE = __file__\n");
  ASSERT_NE(path.find('\''), std::string::npos);
  ASSERT_NE(path.find('"'), std::string::npos);
  ASSERT_NE(path.find('\\'), std::string::npos);
  // The module is found there and its path comes back byte for byte, the
  // byte that is not UTF-8 included.
  EXPECT_EQ(Eval("importlib.import_module('zarn_test_quoted_folder').WHERE"), path);
}

TEST_F(PythonInterpreterTest, PluginModuleWinsOverUserModuleOfTheSameName)
{
  env.writeUserModule("Movies", "zarn_test_both_roots", "ORIGIN = 'user'\n");
  env.writePluginModule("Movies", "zarn_test_both_roots", "ORIGIN = 'plugin'\n");
  env.writeUserModule("Common", "zarn_test_user_only", "ORIGIN = 'user'\n");
  EXPECT_EQ(Eval("importlib.import_module('zarn_test_both_roots').ORIGIN"), "plugin");
  EXPECT_EQ(Eval("importlib.import_module('zarn_test_user_only').ORIGIN"), "user");
}

TEST_F(PythonInterpreterTest, InheritedEnvironmentIsIgnoredAndOverridden)
{
  EXPECT_EQ(Eval("sys.flags.isolated"), "1");
  EXPECT_EQ(Eval("any(p.endswith('inherited') for p in sys.path)"), "False");
  EXPECT_EQ(Eval("importlib.util.find_spec('zarn_inherited_only') is None"), "True");
  // VideoFiles is the plug-in's, not the inherited PYTHONPATH's (which raises).
  EXPECT_EQ(Eval("importlib.import_module('VideoFiles').__file__"), env.pluginFolder("Common") + "/VideoFiles.py");
  EXPECT_EQ(env.pythonHomeAfterStart(), PythonInterpreter::Home());
  EXPECT_EQ(env.bytecodeAfterStart(), "1");
}

TEST_F(PythonInterpreterTest, ImportingAModuleWritesNoBytecode)
{
  env.writeUserModule("Series", "zarn_test_no_bytecode", "X = 1\n");
  EXPECT_EQ(Eval("sys.dont_write_bytecode"), "True");
  EXPECT_EQ(Eval("importlib.import_module('zarn_test_no_bytecode').X"), "1");
  EXPECT_FALSE(boost::filesystem::exists(env.userFolder("Series") + "/__pycache__"));
}

TEST_F(PythonInterpreterTest, AnyThreadMayCallIntoPythonAndKeepsItsStateBetweenCalls)
{
  // What a thread leaves in a threading.local lives as long as the thread's
  // own state in Python: it is kept from one call to the next.
  env.writeUserModule("Common", "zarn_thread_state", "import threading\nlocal = threading.local()\n");
  std::string result;
  std::string kept;
  std::thread worker([&] {
    result = Eval("sum(range(10))");
    Eval("setattr(importlib.import_module('zarn_thread_state').local, 'mark', 'kept')");
    kept = Eval("getattr(importlib.import_module('zarn_thread_state').local, 'mark', 'lost')");
  });
  worker.join();
  EXPECT_EQ(result, "45");
  EXPECT_EQ(kept, "kept");
  EXPECT_EQ(Eval("'main'"), "main");
}

// The threads that have a state in the interpreter.
int ThreadStates()
{
  PythonInterpreter::Lock lock;
  int count = 0;
  for (PyThreadState* state = PyInterpreterState_ThreadHead(PyInterpreterState_Main()); state != nullptr;
       state = PyThreadState_Next(state))
    ++count;
  return count;
}

TEST_F(PythonInterpreterTest, AThreadThatLeavesGivesItsStateBackAndMayCallAgain)
{
  const int before = ThreadStates();
  std::string again;
  int whileThere = 0;
  std::thread worker([&] {
    Eval("sum(range(10))");
    PythonInterpreter::LeaveThread();
    again = Eval("sum(range(4))");
    whileThere = ThreadStates();
    PythonInterpreter::LeaveThread();
  });
  worker.join();
  EXPECT_EQ(again, "6");
  EXPECT_EQ(whileThere, before + 1);
  EXPECT_EQ(ThreadStates(), before) << "a thread that ended left its state behind";
  EXPECT_EQ(Eval("'main'"), "main");
}

TEST(PythonInterpreterAheadTest, AStartOnAnotherThreadIsWaitedForAndImportsTheModules)
{
  PythonTestEnvironment* env = PythonTestEnvironment::StartAhead({"VideoFiles", "zarn_never_written"});
  if (env == nullptr)
    GTEST_SKIP() << "the interpreter of this process was started before";
  // Asked right after the thread was started, the interpreter runs.
  EXPECT_TRUE(env->started());
  EXPECT_EQ(Eval("'VideoFiles' in sys.modules"), "True");
  EXPECT_EQ(Eval("'zarn_never_written' in sys.modules"), "False");
  EXPECT_EQ(SysPathHead(10), env->expectedModuleFolders());
  EXPECT_EQ(env->pythonHomeAfterStart(), PythonInterpreter::Home());
  EXPECT_EQ(env->bytecodeAfterStart(), "1");
}

TEST_F(PythonInterpreterTest, InitializeRunsOnceAndPrintPythonPathLogsEveryEntry)
{
  // The path is printed in VERBOSE lines; the preference goes to a store of
  // the test's own.
  zarn_test::TempDir support;
  zarn_test::ScopedEnv supportEnv("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", support.path());
  Preferences::Get().setBoolValue("LogVerbose", true);
  EXPECT_TRUE(PythonInterpreter::Initialize());
  EXPECT_EQ(SysPathHead(10), env.expectedModuleFolders()) << "a second start must not add the folders again";
  PrintPythonPath();
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_VERBOSE, "Printing PythonPath:"));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_VERBOSE, "\t" + env.expectedModuleFolders()[0]));
  EXPECT_TRUE(zarn_test::HasLogLine(LOG_LEVEL_VERBOSE, "\t" + env.expectedModuleFolders()[9]));
}
} // namespace
