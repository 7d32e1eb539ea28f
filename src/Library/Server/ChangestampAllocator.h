#pragma once
// Change stamps come from the running media server: the scanner never makes
// one itself. Every save of a section, item, item setting or part setting
// asks for a new stamp before it writes anything.
//
// allocate() takes no lock; each call makes its own uncached client, so
// saves on several threads may ask at the same time. A Reservation asks
// ahead for the one save that its thread makes under the database's write
// lock, so that no thread waits for the server while holding that lock. A
// Prefetch asks without waiting for the answer, for a save that is certain
// to come after some slow work (analysing a video, say): the round trip to the
// server runs during that work instead of after it. A Lookahead keeps one
// prefetch going ahead of a run of such saves (filing a new folder's items).

#include <cstdint>
#include <memory>
#include <optional>

class ChangestampAllocator
{
public:
  // The process-wide allocator, made on the first call (thread-safe), never freed.
  static ChangestampAllocator& Get();

  // The next stamp from this machine's server. Throws soci::soci_error
  // "Unable to allocate a changestamp from the server" when the server does
  // not answer within 5 s with a container whose "changestamp" is a number;
  // at once while the server counts as down (HostCircuitBreaker), and then
  // the run's summary says so (RunProblems).
  // A stamp reserved (Reservation) or asked for ahead (Prefetch, Lookahead,
  // AskForALaterSave) on this thread is handed out first, once, the earliest
  // asked first; one asked for ahead is waited for when still out.
  int64_t allocate();

  // Asks the server for a stamp now and keeps it for the next allocate() on
  // this thread within the scope; an unused stamp is dropped at its end. A
  // reservation inside another is a no-op. When the server gives none,
  // nothing is reserved and the save asks (and fails) as it would have.
  class Reservation
  {
  public:
    Reservation();
    ~Reservation();
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

  private:
    bool m_owner = false;
  };

  // Asks the server for the stamp of a save that this thread will make within
  // the scope, and returns at once: the question goes out on this thread's
  // own fetching thread (made on its first prefetch, with its own kept-alive
  // connection), and the save takes the answer. A stamp not taken by the end
  // of the scope is dropped, so a prefetch belongs only where the save all
  // but certainly comes. Inside a reservation, or while a stamp asked for
  // ahead is still out, it is a no-op; a Reservation made inside it only
  // waits for its answer. When the server gives none, the save asks (and
  // fails) as it would have.
  class Prefetch
  {
  public:
    Prefetch();
    ~Prefetch();
    Prefetch(const Prefetch&) = delete;
    Prefetch& operator=(const Prefetch&) = delete;

    struct Pending;

  private:
    std::shared_ptr<Pending> m_pending;
  };

  // For a run of saves that this thread all but certainly makes one after
  // another, each after work of its own (the items of a folder the scan has
  // just found): the scope prefetches the first save's stamp when it is made,
  // and Next(), called before the work that leads to each further save, the
  // next one's, unless a stamp is still out. A stamp still untaken at the
  // end is dropped. Inside a reservation it asks nothing.
  class Lookahead
  {
  public:
    Lookahead();
    ~Lookahead();
    Lookahead(const Lookahead&) = delete;
    Lookahead& operator=(const Lookahead&) = delete;

    // Prefetches for the innermost Lookahead open on this thread, when there
    // is one and no stamp is out; otherwise does nothing. With another item
    // to come after this one, the stamp for the next save is asked for as
    // soon as a save takes the one out, so that its round trip runs during
    // the rest of this item's work rather than the start of the next one's.
    // Either way no more than one stamp is out at a time.
    static void Next(bool anotherFollows = false);

  private:
    friend class ChangestampAllocator;
    void askAgain();
    // A save took a stamp asked for ahead.
    void taken();

    std::optional<Prefetch> m_prefetch;
    Lookahead* m_outer;
    bool m_askWhenTaken = false;
  };

  // Asks now, on this thread's fetching thread, for the stamp of a save that
  // this thread makes after those already asked for, and returns at once. No
  // scope drops it: it waits for that save, however long, so it belongs only
  // where the save is certain (the saves that the next task queued for a
  // pool whose one thread this is begins with). Saves take the stamps asked
  // for ahead in the order they were asked.
  static void AskForALaterSave();

private:
  // Asks the server: false when it gives no stamp.
  bool fetch(int64_t& stamp);
  // Asks this thread's fetching thread for one more stamp, behind those
  // already asked for; null when there is no thread to ask on.
  static std::shared_ptr<Prefetch::Pending> AskAhead();

  ChangestampAllocator() = default;
  ChangestampAllocator(const ChangestampAllocator&) = delete;
  ChangestampAllocator& operator=(const ChangestampAllocator&) = delete;

  static ChangestampAllocator* g_allocator;
};
