// The cost of reading a preference: the log reads its debug and verbose
// switches this way for every line, from every thread.

#include <benchmark/benchmark.h>

#include <string>

#include "Preferences.h"
#include "tests/support/TestSupport.h"

namespace
{
// The registry with a store file of a realistic size, made once per process
// in a scratch data folder.
Preferences& BenchmarkPreferences()
{
  static zarn_test::TempDir s_dir;
  static zarn_test::ScopedEnv s_supportDir("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", s_dir.path());
  static Preferences& s_prefs = [] () -> Preferences& {
    std::string attributes;
    for (int i = 0; i < 60; ++i)
      attributes += " stored" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    s_dir.write("Zarn Media Server/Preferences.xml", "<Preferences" + attributes + " logDebug=\"1\"/>");
    return Preferences::Get();
  }();
  return s_prefs;
}

// Get() and a bool read, as the log does per line; a stored value near the
// end of the root's attributes.
void BM_ReadBoolThroughGet(benchmark::State& state)
{
  BenchmarkPreferences();
  for (auto _ : state)
    benchmark::DoNotOptimize(Preferences::Get().getBoolValue("logDebug"));
}
BENCHMARK(BM_ReadBoolThroughGet)->ThreadRange(1, 4)->UseRealTime();

// A key with no stored value answers with its definition's default.
void BM_ReadDefaultInt(benchmark::State& state)
{
  Preferences& prefs = BenchmarkPreferences();
  for (auto _ : state)
    benchmark::DoNotOptimize(prefs.getIntValue("LogNumFiles"));
}
BENCHMARK(BM_ReadDefaultInt);
} // namespace
