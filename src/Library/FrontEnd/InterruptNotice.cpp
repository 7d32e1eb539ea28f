#include "Library/FrontEnd/InterruptNotice.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "FatalSignals.h"

namespace
{
const char kText[] = "Interrupted: the library is whole; run the same command again to finish the work.\n";
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnSignal(int sig)
{
  // SA_RESETHAND has put the default action back: the raise below ends the
  // process as the signal would have, with its status.
  const ssize_t ignored = write(STDERR_FILENO, kText, sizeof(kText) - 1);
  (void)ignored;
  // The lines logged last, which tell where the run stopped, are still on
  // their way to the log file.
  FatalSignals::SayLastWord();
  raise(sig);
}
} // namespace

void InterruptNotice::Install()
{
  for (int sig : kSignals)
  {
    struct sigaction current;
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
      continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(sig, &action, nullptr);
  }
}

const char* InterruptNotice::Text()
{
  return kText;
}
