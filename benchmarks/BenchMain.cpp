// The benchmarks start as the program does as far as the library goes: the
// records' hook table holds the library operations before any benchmark runs
// (those that stand in for one install their own table over them).

#include <benchmark/benchmark.h>

#include "Library/Records/LibraryHooks.h"

int main(int argc, char** argv)
{
  LibraryHooks::Install(LibraryHooks::Defaults());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
