#pragma once
// Binding a record as the input of a statement. SOCI converts a record bound
// through a non-const reference back from the bound values once the statement
// has run (meant for procedures with output parameters), which would run the
// record's row reading on values that are no row. Binding it const avoids that.

template <class T>
const T& AsInput(const T& record)
{
  return record;
}
