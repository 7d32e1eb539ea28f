// The cost of one child job, launched, reaped and waited for, beside the
// bare system calls a caller without the job machinery would make
// (posix_spawn and waitpid): what the fork of a large process, the reaper's
// wake-up and the job's bookkeeping add to each transcoder run.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <vector>

#include "JobRunner.h"

extern char** environ;

namespace
{
void BM_JobRunnerRunAndWait(benchmark::State& state)
{
  // A heap of this size makes the fork copy the page tables of a process
  // that holds a large library in memory.
  std::vector<char> ballast(static_cast<size_t>(state.range(0)) << 20, 1);
  for (auto _ : state)
  {
    JobRunner runner("/bin/true");
    runner.createJob();
    if (!runner.run() || runner.getExitCode() != 0)
      state.SkipWithError("the job failed");
  }
  benchmark::DoNotOptimize(ballast.data());
}
BENCHMARK(BM_JobRunnerRunAndWait)->Arg(0)->Arg(512)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PosixSpawnAndWaitpid(benchmark::State& state)
{
  std::vector<char> ballast(static_cast<size_t>(state.range(0)) << 20, 1);
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  for (auto _ : state)
  {
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) != 0)
      state.SkipWithError("posix_spawn failed");
    int status = 0;
    waitpid(pid, &status, 0);
  }
  benchmark::DoNotOptimize(ballast.data());
}
BENCHMARK(BM_PosixSpawnAndWaitpid)->Arg(0)->Arg(512)->UseRealTime()->Unit(benchmark::kMicrosecond);

// fork and execve by hand: what the runner's own bookkeeping adds to a fork.
void BM_ForkExecAndWaitpid(benchmark::State& state)
{
  std::vector<char> ballast(static_cast<size_t>(state.range(0)) << 20, 1);
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  for (auto _ : state)
  {
    pid_t pid = fork();
    if (pid == 0)
    {
      execve("/bin/true", argv, environ);
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  benchmark::DoNotOptimize(ballast.data());
}
BENCHMARK(BM_ForkExecAndWaitpid)->Arg(0)->Arg(512)->UseRealTime()->Unit(benchmark::kMicrosecond);
} // namespace
