/*
 * Answers whether a Python function takes a given positional parameter by reading its code object,
 * and remembers the answer per function and name. A question goes first to the kept answers, and
 * only a miss touches Python attributes. Failures count as "not declared" and leave no Python
 * exception pending.
 */
#include "Library/Scanner/DeclaredArguments.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>

#include "Library/Scanner/PythonInterpreter.h"

DeclaredArguments::~DeclaredArguments()
{
  if (m_functions.empty())
    return;
  PythonInterpreter::Lock lock;
  // Cleared by hand while the lock is held: the members are destroyed only after this body ends,
  // when the lock is already gone, and dropping Python references needs it.
  m_functions.clear();
}

bool DeclaredArguments::declares(PyObject* function, const std::string& name)
{
  auto known = m_functions.find(function);
  if (known == m_functions.end())
    known = m_functions.emplace(function, Function{PythonRef::Borrowed(function), {}}).first;
  std::map<std::string, bool>& answers = known->second.answers;
  auto answer = answers.find(name);
  if (answer == answers.end())
    answer = answers.emplace(name, Read(function, name)).first;
  return answer->second;
}

bool DeclaredArguments::Read(PyObject* function, const std::string& name)
{
  PythonRef code(PyObject_GetAttrString(function, "__code__"));
  PythonRef names(code ? PyObject_GetAttrString(code.get(), "co_varnames") : nullptr);
  PythonRef countObject(code ? PyObject_GetAttrString(code.get(), "co_argcount") : nullptr);
  if (!names || !countObject || !PyTuple_Check(names.get()) || !PyLong_Check(countObject.get()))
  {
    // A failed attribute look-up leaves an exception set, which would otherwise surface in some
    // later, unrelated Python call.
    PyErr_Clear();
    return false;
  }
  // Only the positional parameters count, never the function's local variables.
  Py_ssize_t count = std::min<Py_ssize_t>(PyLong_AsSsize_t(countObject.get()), PyTuple_GET_SIZE(names.get()));
  // co_varnames lists parameters before locals: for "def Scan(a, b): c = 1" it is (a, b, c) with
  // co_argcount 2, so c is never reached.
  for (Py_ssize_t i = 0; i < count; ++i)
  {
    PyObject* entry = PyTuple_GET_ITEM(names.get(), i);
    if (PyUnicode_Check(entry) && PyUnicode_CompareWithASCIIString(entry, name.c_str()) == 0)
      return true;
  }
  PyErr_Clear();
  return false;
}
