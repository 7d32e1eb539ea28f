/*
 * Owns one reference to a Python object, or null; changing its count needs the interpreter lock.
 */
#include "Library/Scanner/PythonRef.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

PythonRef::~PythonRef()
{
  Py_XDECREF(m_object);
}

PythonRef& PythonRef::operator=(PythonRef&& other) noexcept
{
  if (this != &other)
  {
    Py_XDECREF(m_object);
    m_object = other.m_object;
    other.m_object = nullptr;
  }
  return *this;
}

PythonRef PythonRef::Borrowed(PyObject* borrowed)
{
  // Adds a count of its own, which the destructor gives back.
  Py_XINCREF(borrowed);
  return PythonRef(borrowed);
}

PyObject* PythonRef::release()
{
  PyObject* object = m_object;
  m_object = nullptr;
  return object;
}
