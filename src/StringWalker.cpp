/*
 * Steps through a lower-cased copy of a text byte by byte and reads runs of digits as numbers
 * without moving the position.
 */
#include "StringWalker.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include <boost/algorithm/string/case_conv.hpp>

namespace
{
bool IsDigit(char c)
{
  return c >= '0' && c <= '9';
}
} // namespace

// A zero or negative length gives an empty text, which is done from the start.
StringWalker::StringWalker(const char* utf8Bytes, int length)
  : m_str(boost::algorithm::to_lower_copy(std::string(utf8Bytes, length > 0 ? static_cast<std::size_t>(length) : 0)))
{
}

char StringWalker::peek() const
{
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(m_str[m_position])));
}

void StringWalker::progress()
{
  if (m_position < m_str.size())
    ++m_position;
}

bool StringWalker::isNumberAtPosition() const
{
  return !done() && IsDigit(m_str[m_position]);
}

long StringWalker::peeknumber() const
{
  if (!isNumberAtPosition())
    return std::numeric_limits<long>::max();
  std::size_t end = m_position;
  while (end < m_str.size() && IsDigit(m_str[end]))
    ++end;
  const std::string digits = m_str.substr(m_position, end - m_position);
  // strtol reports overflow through errno but never clears it, so an old ERANGE would pass for a
  // new one.
  errno = 0;
  const long value = std::strtol(digits.c_str(), nullptr, 10);
  return errno == ERANGE ? std::numeric_limits<long>::max() : value;
}
