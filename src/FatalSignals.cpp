#include "FatalSignals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <mutex>

namespace
{
const int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr std::size_t kSignalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);

// Written once, before the handlers are installed; only read afterwards.
struct sigaction g_previous[kSignalCount];
std::atomic<void (*)() noexcept> g_lastWord{nullptr};
std::atomic<pid_t> g_process{0};
// The installing thread's stack for the handler. Large enough for the
// handler's own frame plus the copy of a whole log line it makes there.
alignas(16) char g_handlerStack[64 * 1024];

void OnFatalSignal(int signal, siginfo_t* info, void*)
{
  const int savedErrno = errno;
  FatalSignals::SayLastWord();

  bool restored = false;
  for (std::size_t i = 0; i < kSignalCount; ++i)
    if (kFatalSignals[i] == signal)
      restored = sigaction(signal, &g_previous[i], nullptr) == 0;
  if (!restored)
    ::signal(signal, SIG_DFL);
  // A signal sent by a process (kill, raise, abort) is sent again and meets
  // the restored disposition once this handler returns; a fault meets it by
  // faulting again at the same instruction.
  if (info == nullptr || info->si_code <= 0)
    raise(signal);
  errno = savedErrno;
}

void InstallOnce(void (*lastWord)() noexcept)
{
  g_lastWord = lastWord;
  g_process = getpid();

  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0)
  {
    stack_t ours = {};
    ours.ss_sp = g_handlerStack;
    ours.ss_size = sizeof(g_handlerStack);
    sigaltstack(&ours, nullptr);
  }

  for (std::size_t i = 0; i < kSignalCount; ++i)
  {
    struct sigaction previous;
    if (sigaction(kFatalSignals[i], nullptr, &previous) != 0)
      continue;
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN)
      continue;
    g_previous[i] = previous;
    struct sigaction action = {};
    action.sa_sigaction = &OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(kFatalSignals[i], &action, nullptr);
  }
}
} // namespace

void FatalSignals::SayLastWord() noexcept
{
  // A forked child shares the parent's log file until it executes another
  // program: what it still holds of the log is the parent's to write.
  if (getpid() == g_process.load())
    if (void (*lastWord)() noexcept = g_lastWord.load())
      lastWord();
}

void FatalSignals::Install(void (*lastWord)() noexcept)
{
  static std::once_flag s_once;
  std::call_once(s_once, [lastWord] { InstallOnce(lastWord); });
}
