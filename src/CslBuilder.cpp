#include "CslBuilder.h"

#include <charconv>

#include "Log.h"

namespace
{
template <typename Integer>
std::string_view FormatInteger(Integer value, char (&buffer)[24])
{
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer));
}
} // namespace

void CslBuilder::add(std::string_view value)
{
  // The separator follows the text, not the count: an empty first item puts
  // no comma before the next one.
  if (!empty())
    push_back(',');
  append(value.data(), value.size());
  ++m_count;
}

void CslBuilder::add(int value)
{
  char buffer[24];
  add(FormatInteger(value, buffer));
}

void CslBuilder::add(std::int64_t value)
{
  char buffer[24];
  add(FormatInteger(value, buffer));
}

void CslBuilder::add(const std::set<int>& values)
{
  for (int value : values)
    add(value);
}

void CslBuilder::add(const std::vector<int>& values)
{
  for (int value : values)
    add(value);
}
