/*
 * Every choice draws from the one engine, so results depend on the seed and on all earlier calls.
 */
#include "tests/support/HostileInput.h"

namespace zarn_test
{
std::string HostileInput::bytes(std::size_t maxLength, const std::string& specials)
{
  std::string out;
  // The added one makes maxLength itself reachable.
  const std::size_t length = below(maxLength + 1);
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i)
  {
    if (!specials.empty() && (m_engine() & 1))
      out += specials[below(specials.size())];
    else
      out += static_cast<char>(m_engine() & 0xFF);
  }
  return out;
}

std::string HostileInput::mangle(const std::string& text)
{
  std::string out = text.substr(0, below(text.size() + 1));
  // Zero to three replacements; the same position may be hit twice.
  const std::size_t changes = below(4);
  for (std::size_t i = 0; i < changes && !out.empty(); ++i)
    out[below(out.size())] = static_cast<char>(m_engine() & 0xFF);
  return out;
}
} // namespace zarn_test
