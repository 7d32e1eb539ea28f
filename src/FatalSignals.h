#pragma once
// A last word before the process dies of a fatal signal (SIGSEGV, SIGABRT,
// SIGBUS, SIGFPE, SIGILL): the log uses it to write out the lines it holds.
//
// The handler runs the given function on the signalled thread (on each
// thread that meets such a signal: the function sees to it that its work is
// done once), then puts back the disposition it found and lets the signal do
// what it did before: a fault returns to the faulting instruction and
// faults again, a signal sent by kill or abort is sent again. So the exit
// status, a core dump and a sanitizer's own handler stay as they were. A
// signal that was ignored is left ignored, and a child forked from the
// process (before it executes another program) runs nothing.
//
// The function must be async-signal-safe: no allocation, no lock that the
// signalled thread may hold, no standard I/O.

class FatalSignals
{
public:
  // Installs the handlers (once; later calls change nothing) and gives the
  // calling thread a stack of their own, so that a stack overflow there is
  // reported too. Other threads run the handler on their own stacks.
  static void Install(void (*lastWord)() noexcept);
  // Runs the installed function now, from the handler of a signal that ends
  // the run another way (Ctrl-C): async-signal-safe, and nothing before
  // Install or in a forked child.
  static void SayLastWord() noexcept;
};
