#pragma once
// One library folder for the whole test process: the database's session pool
// binds to the folder of the first handle, so tests that run one after the
// other in one process must share it.

#include "tests/support/DatabaseSandbox.h"

namespace zarn_test
{
inline const DatabaseSandbox& ProcessDatabaseSandbox()
{
  static const DatabaseSandbox s_sandbox;
  return s_sandbox;
}
} // namespace zarn_test
