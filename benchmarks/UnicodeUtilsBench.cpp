/*
 * Times the text helpers on short strings: URL encoding and decoding, the cast to int and the
 * removal of diacritics. Inputs are prepared before each timed loop; the decoder's come from
 * UrlEncode itself, so it reads what the encoder writes. One iteration is a pass over the whole
 * list, so the time shown is per list, not per string.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "UnicodeUtils.h"

namespace
{
// Short texts of the kind that become query arguments and extra-data values.
std::vector<std::string> ShortTexts()
{
  std::vector<std::string> texts;
  const char* samples[] = {"Movies", "The Matrix (1999)", "/data/Media/TV/Show Name/Season 01/S01E02.mkv",
                           "h264", "1.7777", "Cr\xC3\xA8me Br\xC3\xBBl\xC3\xA9" "e", "a=b&c=d", "12345"};
  // Eight samples in turn, with the index appended: text 0 is "Movies0", text 8 is "Movies8".
  for (int i = 0; i < 1000; ++i)
    texts.push_back(std::string(samples[i % 8]) + std::to_string(i));
  return texts;
}

void BM_UrlEncode(benchmark::State& state)
{
  const auto texts = ShortTexts();
  for (auto _ : state)
    for (const auto& t : texts)
      benchmark::DoNotOptimize(UrlEncode(t));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_UrlEncode);

void BM_UrlDecode(benchmark::State& state)
{
  std::vector<std::string> encoded;
  for (const auto& t : ShortTexts())
    encoded.push_back(UrlEncode(t));
  // One output string serves all the calls, so its buffer can be reused from text to text.
  std::string out;
  for (auto _ : state)
    for (const auto& e : encoded)
    {
      benchmark::DoNotOptimize(UrlDecode(e, out, false));
      benchmark::DoNotOptimize(out.data());
    }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(encoded.size()));
}
BENCHMARK(BM_UrlDecode);

void BM_SafeLexicalCastInt(benchmark::State& state)
{
  // Plain numbers, the lowest 32-bit int, and two texts that are not plain decimal integers.
  const std::vector<std::string> texts{"0", "42", "-2147483648", "2004", "x12", "1e3"};
  for (auto _ : state)
    for (const auto& t : texts)
    {
      int value = 0;
      benchmark::DoNotOptimize(safe_lexical_cast(t, value));
      benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_SafeLexicalCastInt);

void BM_RemoveDiacritics(benchmark::State& state)
{
  const auto texts = ShortTexts();
  for (auto _ : state)
    for (const auto& t : texts)
      benchmark::DoNotOptimize(removeDiacritics(t));
}
BENCHMARK(BM_RemoveDiacritics);
} // namespace
