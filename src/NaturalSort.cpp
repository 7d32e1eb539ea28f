#include "NaturalSort.h"

#include "StringWalker.h"

int NaturalSort(void*, int str1Length, const void* pStr1, int str2Length, const void* pStr2)
{
  StringWalker left(static_cast<const char*>(pStr1), str1Length);
  StringWalker right(static_cast<const char*>(pStr2), str2Length);
  while (!left.done() && !right.done())
  {
    // Equal digits pass one by one like any other byte.
    if (left.peek() == right.peek())
    {
      left.progress();
      right.progress();
      continue;
    }
    if (!left.isNumberAtPosition() && !right.isNumberAtPosition())
      return Compare<signed char>(static_cast<signed char>(left.peek()), static_cast<signed char>(right.peek()));
    return Compare<long>(left.peeknumber(), right.peeknumber());
  }
  return Compare<int>(left.remaining(), right.remaining());
}
