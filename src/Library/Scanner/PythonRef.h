#pragma once
// An owned reference to a Python object, released when it goes. Create,
// use and drop it only while holding the interpreter lock
// (PythonInterpreter::Lock); that keeps Python's headers out of this one.

struct _object;

class PythonRef
{
public:
  PythonRef() = default;
  // Takes over a new reference (null allowed).
  explicit PythonRef(_object* owned) : m_object(owned) {}
  ~PythonRef();
  PythonRef(PythonRef&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
  PythonRef& operator=(PythonRef&& other) noexcept;
  PythonRef(const PythonRef&) = delete;
  PythonRef& operator=(const PythonRef&) = delete;

  // A new reference to a borrowed object.
  static PythonRef Borrowed(_object* borrowed);

  _object* get() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }
  // Hands the reference over (for calls that steal one).
  _object* release();

private:
  _object* m_object = nullptr;
};
