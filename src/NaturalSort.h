#pragma once
// Orders texts the way people expect numbered names to be ordered (file9
// before file10), ignoring ASCII case. It has the shape of an SQLite collation
// callback: user data (unused), then the length and bytes of each text, which
// need no terminating NUL. No state; any thread.

template <class T>
int Compare(T left, T right)
{
  if (left < right)
    return -1;
  if (right < left)
    return 1;
  return 0;
}

// -1, 0 or 1 as the first text sorts before, with or after the second. Equal
// numbers end the comparison with 0, whatever follows them.
int NaturalSort(void* userData, int str1Length, const void* pStr1, int str2Length, const void* pStr2);
