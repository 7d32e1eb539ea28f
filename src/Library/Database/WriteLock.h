#pragma once
// The process-wide lock that one write transaction at a time holds (a
// thread may take it again while it holds it).
//
// A thread that runs inside a FirstInLine scope is let through before the
// threads that are not: when the lock comes free and such a thread waits, it
// takes it next. It is meant for a thread whose work the others' end does
// not depend on but whose own end the run waits for (the one thread that
// analyses videos one after another, beside the many threads of the photo
// and track pools), and which does other work between its write blocks, so
// that the others still get their turns. Among threads of the same kind the
// lock is taken in no particular order.
//
// Waiters sleep on futex words of their own rather than on condition
// variables: glibc's pthread_cond_signal can put the releasing thread to
// sleep until the waiters that earlier signals woke have run, and the thread
// that the run waits for releases the lock thousands of times.
//
// How write blocks nest and what the lock is for: the head of Database.h.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class WriteLock
{
public:
  WriteLock() = default;
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

  void lock();
  // Takes the lock only when this thread holds it or it is free, and no
  // thread before this one in line waits for it.
  bool try_lock();
  void unlock();

  // While it lives, this thread's waits for any WriteLock come first.
  class FirstInLine
  {
  public:
    FirstInLine();
    ~FirstInLine();
    FirstInLine(const FirstInLine&) = delete;
    FirstInLine& operator=(const FirstInLine&) = delete;

  private:
    bool m_was;
  };

private:
  // Guards everything below but the words, which change under it and are
  // read without it by the futex calls.
  std::mutex m_mutex;
  // Bumped when the lock comes free for the waiters of each kind; a waiter
  // sleeps while the word still holds the value it saw before it let go of
  // m_mutex, so no release between the two goes unnoticed.
  std::atomic<uint32_t> m_firstFree{0};
  std::atomic<uint32_t> m_free{0};
  std::thread::id m_owner;
  int m_depth = 0;
  int m_firstWaiting = 0;
  int m_othersWaiting = 0;
};
