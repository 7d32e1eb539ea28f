#pragma once
// Change stamps come from the running media server: the scanner never makes
// one itself. Every save of a section, item, item setting or part setting
// asks for a new stamp before it writes anything, and a save without one
// writes nothing (allocate throws). A stamp costs a round trip to the server,
// and the saves that need one come by the thousand; so a thread may ask for
// its stamps before its saves, and this is the essay on how that is kept
// correct.
//
// The queue. Each thread has one queue of stamps asked for ahead and not yet
// taken, oldest first, and one fetching thread of its own (made on its first
// question ahead, ended with the thread), which asks the server for them one
// after another over its own kept-alive connection. Nothing is shared between
// threads but the server: a thread's queue, its fetcher and its reservation
// are its alone, and no lock is held while a question is out.
//
// The one rule. A save takes the oldest stamp of its thread's queue, waiting
// for its answer when it is still out; with none queued it asks the server
// itself. So a thread's saves take its stamps in the order they were asked
// for, and a later save always carries a later stamp, whoever asked ahead and
// why. Asking ahead therefore changes when a stamp is fetched, never which
// save gets a later one than another.
//
// Who asks ahead, and for how long a stamp waits for its save:
// - Reservation: the one save (or the few saves) that the thread makes in
//   its next write block; the answers are in hand before the write lock is
//   taken, so that no thread waits on the server while holding it. What no
//   save took is dropped at the end of its scope.
// - Prefetch: a save certain to follow some slow work (drawing an item's
//   images, inspecting a video): asked now, awaited at the save; dropped at
//   the end of its scope.
// - Lookahead and Handover: a run of saves one after another (the items of a
//   folder the walk has just filed): two stamps kept out ahead of the saves
//   still to come, and, when another new folder follows, the first of its
//   saves asked for by this one and handed over to it.
// - AskForALaterSave: a save so certain that no scope drops it (the first
//   saves of the next tasks of the one video thread): it waits in the queue,
//   however long, for the save that takes it.
//
// Dropping. A stamp dropped unanswered or unused leaves a gap in the server's
// sequence of stamps and nothing else: stamps only put changes in order,
// they need not be consecutive. A stamp asked for ahead that never gets an answer makes the
// save that takes it ask again, where a failure is reported as it would have
// been. Only a stamp the thread is certain to use is asked for ahead, so that
// few are wasted.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

class ChangestampAllocator
{
public:
  class Lookahead;

  // The process-wide allocator, made on the first call (thread-safe), never freed.
  static ChangestampAllocator& Get();

  // The next stamp from this machine's server. Throws soci::soci_error
  // "Unable to allocate a changestamp from the server" when the server does
  // not answer within 5 s with a container whose "changestamp" is a number;
  // at once while the server counts as down (HostCircuitBreaker), and then
  // the run's summary says so (RunProblems), as it says which request got
  // what when something else than a stamp came back.
  // A stamp reserved (Reservation) or asked for ahead (Prefetch, Lookahead,
  // AskForALaterSave) on this thread is handed out first, once, the earliest
  // asked first; one asked for ahead is waited for when still out.
  int64_t allocate();

  // Asks the server for a stamp now and keeps it for the next allocate() on
  // this thread within the scope; an unused stamp is dropped at its end. A
  // reservation inside another is a no-op. When the server gives none,
  // nothing is reserved and the save asks (and fails) as it would have.
  // With saves above one, it holds the stamps of that many saves that this
  // thread makes in one write: those asked for ahead serve the first of them
  // and their answers are awaited here; the rest are asked for now, one after
  // another, and handed out behind them, the earliest asked first. Those no
  // save took are dropped at the end of the scope.
  class Reservation
  {
  public:
    explicit Reservation(std::size_t saves = 1);
    ~Reservation();
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

    // Whether the stamps of all its saves are in hand; when not, the server
    // gave none for some, and a save without one asks it again itself.
    bool holdsAll() const { return m_holdsAll; }

  private:
    bool m_owner = false;
    bool m_holdsAll = false;
    // How many stamps this scope asked for itself (saves above one).
    std::size_t m_fetched = 0;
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
    friend class ChangestampAllocator::Lookahead;
    struct TakeOver
    {
    };

  public:
    // Takes over a stamp already asked for on this thread (only a Lookahead
    // can name the tag).
    Prefetch(TakeOver, std::shared_ptr<Pending> pending) : m_pending(std::move(pending)) {}

  private:
    std::shared_ptr<Pending> m_pending;
  };

  // The stamps that a Lookahead asked for its thread's next Lookahead (the
  // first saves of the next new folder the scan files), from its end until
  // that one takes them over. Unless taken over, they are dropped with this
  // object, or serve the next saves of its thread, if any come first.
  class Handover
  {
  public:
    Handover() = default;
    ~Handover();
    Handover(Handover&& other) noexcept : m_pending(std::move(other.m_pending)) { other.m_pending.clear(); }
    Handover& operator=(Handover&& other) noexcept;

  private:
    friend class ChangestampAllocator::Lookahead;
    void drop();

    std::deque<std::shared_ptr<Prefetch::Pending>> m_pending;
  };

  // For a run of saves that this thread all but certainly makes one after
  // another, each after work of its own (the items of a folder the scan has
  // just found): the scope asks for the first save's stamp when it is made
  // (unless a stamp is out already), and keeps the stamps of the saves still
  // to come asked for ahead, two at most, so that each round trip runs during
  // the work before the save rather than at its start. Stamps still untaken at
  // the end are dropped. Inside a reservation it asks nothing.
  class Lookahead
  {
  public:
    Lookahead();
    ~Lookahead();
    Lookahead(const Lookahead&) = delete;
    Lookahead& operator=(const Lookahead&) = delete;

    // For the innermost Lookahead open on this thread, when there is one:
    // an item begins, and itemsAfter more follow it in the run, each with at
    // least one save. Up to two stamps are kept out for these saves: asked
    // for now as far as they are missing, and again each time a save takes
    // one, as long as saves are certain to follow. Without a Lookahead it does
    // nothing.
    static void Next(std::size_t itemsAfter = 0);

    // Another Lookahead follows this one on this thread, its first save all
    // but certain (the next folder is new and holds files): that save counts
    // as one more to come, and handOver passes its stamp on.
    void askForTheNextOne();
    // The stamps still untaken, for the next Lookahead; none unless
    // askForTheNextOne was called. This one no longer drops them.
    Handover handOver();
    // Serves this Lookahead's first saves with the stamps the last one handed
    // over that are still untaken; they are dropped at this one's end if no
    // save takes them.
    void takeOver(Handover handover);

  private:
    friend class ChangestampAllocator;
    // Asks for stamps until as many are out as the saves certain to come
    // call for (two at most).
    void topUp();
    // A save took the oldest stamp asked for ahead.
    void taken();

    // The stamps this run asked for (or took over), oldest first; a stamp's
    // scope ends once it is taken.
    std::deque<Prefetch> m_asked;
    Lookahead* m_outer;
    // The saves still certain to come, as far as known.
    std::size_t m_savesToCome = 1;
    bool m_nextOneFollows = false;
  };

  // Asks now, on this thread's fetching thread, for the stamp of a save that
  // this thread makes after those already asked for, and returns at once. No
  // scope drops it: it waits for that save, however long, so it belongs only
  // where the save is certain (the saves that the next tasks queued for a
  // pool whose one thread this is begin with). Saves take the stamps asked
  // for ahead in the order they were asked.
  static void AskForALaterSave();

private:
  // Asks the server: false when it gives no stamp; never throws. Why not is
  // logged once for each reason (the client logs a refused request itself).
  // When the server answered, but not with a stamp, misanswer (when given)
  // says so: "GET /library/changestamp got status 404".
  bool fetch(int64_t& stamp, std::string* misanswer = nullptr);
  // Asks this thread's fetching thread for one more stamp, behind those
  // already asked for; null when there is no thread to ask on.
  static std::shared_ptr<Prefetch::Pending> AskAhead();

  ChangestampAllocator() = default;
  ChangestampAllocator(const ChangestampAllocator&) = delete;
  ChangestampAllocator& operator=(const ChangestampAllocator&) = delete;

  static ChangestampAllocator* g_allocator;
};
