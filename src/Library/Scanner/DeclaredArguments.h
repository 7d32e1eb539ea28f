#pragma once
// Which optional arguments the Scan functions that one Python bridge calls
// declare (PythonScanner owns one). A module's Scan is asked about for every
// folder, and what a function declares does not change while it lives, so
// each function's code object is read once per name and the answer kept.
//
// The functions asked about are held here while their answers are, so that
// no other object can take the place of one in memory; they are let go with
// this object. Another bridge reads its functions afresh: a module changed
// between two scans is seen by the second.
//
// Threads: callers hold the interpreter's lock (PythonInterpreter::Lock);
// the destructor takes it to let the functions go.

#include <map>
#include <string>

#include "Library/Scanner/PythonRef.h"

struct _object;

class DeclaredArguments
{
public:
  DeclaredArguments() = default;
  ~DeclaredArguments();
  DeclaredArguments(const DeclaredArguments&) = delete;
  DeclaredArguments& operator=(const DeclaredArguments&) = delete;

  // Whether function declares a positional parameter of this name; a
  // callable without a code object declares none.
  bool declares(_object* function, const std::string& name);

private:
  // A function asked about, held, and its answers by name.
  struct Function
  {
    PythonRef held;
    std::map<std::string, bool> answers;
  };

  static bool Read(_object* function, const std::string& name);

  std::map<_object*, Function> m_functions;
};
