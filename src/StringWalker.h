#pragma once
// A cursor over one text for NaturalSort: its own lower-cased copy of the
// bytes and a position that never passes the end.

#include <cstddef>
#include <string>

class StringWalker
{
public:
  StringWalker(const char* utf8Bytes, int length);

  bool done() const { return m_position == m_str.size(); }
  // Only while not done.
  char peek() const;
  void progress();
  bool isNumberAtPosition() const;
  // The value of the run of digits at the position; the largest long when the
  // position holds no digit (so a digit sorts before any other byte). A run
  // beyond the range of long is clamped to the largest value.
  long peeknumber() const;
  int remaining() const { return static_cast<int>(m_str.size() - m_position); }

private:
  std::size_t m_position = 0;
  std::string m_str;
};
