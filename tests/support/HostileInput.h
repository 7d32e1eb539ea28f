#pragma once
// Deterministic hostile input for robustness loops: a fixed seed gives the same
// byte strings on every run and machine, so a failure names a reproducible case.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace zarn_test
{
class HostileInput
{
public:
  explicit HostileInput(std::uint32_t seed) : m_engine(seed) {}

  // Up to maxLength bytes; about half are drawn from the bytes the parser
  // under test treats specially (so that they meet each other often), the
  // rest from all 256 values.
  std::string bytes(std::size_t maxLength, const std::string& specials);
  // text cut at a random length, with a few of its bytes replaced at random.
  std::string mangle(const std::string& text);
  std::size_t below(std::size_t bound) { return bound == 0 ? 0 : m_engine() % bound; }

private:
  // mt19937's output sequence is fixed by the standard; the distributions
  // are not, which is why they are not used here.
  std::mt19937 m_engine;
};
} // namespace zarn_test
