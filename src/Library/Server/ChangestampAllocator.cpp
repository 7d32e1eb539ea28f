#include "Library/Server/ChangestampAllocator.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <soci/error.h>

#include "CommonNetwork.h"
#include "Log.h"
#include "RunProblems.h"
#include "ZarnClient/ZarnClient.h"
#include "ZarnClient/ZarnContainer.h"

ChangestampAllocator* ChangestampAllocator::g_allocator = nullptr;

// One prefetched stamp; its fields are guarded by its fetcher's mutex.
struct ChangestampAllocator::Prefetch::Pending
{
  bool answered = false;
  bool stamped = false;
  int64_t stamp = 0;
};

namespace
{
using Pending = ChangestampAllocator::Prefetch::Pending;

// Asks the server, on a thread of its own, for the stamps that one thread
// prefetches, one after another in the order asked.
class StampFetcher
{
public:
  explicit StampFetcher(std::function<bool(int64_t&)> fetch)
    : m_fetch(std::move(fetch)), m_thread([this] { run(); })
  {
  }

  // Answers what is still asked, then ends its thread.
  ~StampFetcher()
  {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_asked.notify_one();
    m_thread.join();
  }

  StampFetcher(const StampFetcher&) = delete;
  StampFetcher& operator=(const StampFetcher&) = delete;

  void ask(const std::shared_ptr<Pending>& pending)
  {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_queue.push_back(pending);
    }
    m_asked.notify_one();
  }

  // Waits for the answer: true with the stamp when the server gave one.
  bool wait(const Pending& pending, int64_t& stamp)
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_answered.wait(lock, [&] { return pending.answered; });
    stamp = pending.stamp;
    return pending.stamped;
  }

private:
  void run()
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
      m_asked.wait(lock, [&] { return m_stop || !m_queue.empty(); });
      if (m_queue.empty())
        return;
      std::shared_ptr<Pending> next = std::move(m_queue.front());
      m_queue.pop_front();
      lock.unlock();
      int64_t stamp = 0;
      const bool stamped = m_fetch(stamp);
      lock.lock();
      next->answered = true;
      next->stamped = stamped;
      next->stamp = stamp;
      m_answered.notify_all();
    }
  }

  const std::function<bool(int64_t&)> m_fetch;
  std::mutex m_mutex;
  std::condition_variable m_asked;
  std::condition_variable m_answered;
  std::deque<std::shared_ptr<Pending>> m_queue;
  bool m_stop = false;
  // Last: it starts running once everything above is made.
  std::thread m_thread;
};

// Bounds how long a save can wait for the server.
constexpr int kChangestampTimeoutSeconds = 5;
const char kStampRequest[] = "/library/changestamp";
std::once_flag g_allocatorOnce;

// The stamp a Reservation holds for its thread, when t_haveReserved.
thread_local bool t_haveReserved = false;
thread_local int64_t t_reserved = 0;

// This thread's fetcher, made on its first prefetch, and the stamps it was
// asked for that no save has taken yet, in the order asked: the next save
// takes the first.
thread_local std::unique_ptr<StampFetcher> t_fetcher;
thread_local std::deque<std::shared_ptr<Pending>> t_ahead;

// The stamps that reservations for several saves asked for themselves,
// innermost scope's last: already answered, they wait in t_ahead behind those
// asked for ahead.
thread_local std::vector<std::shared_ptr<Pending>> t_reservedAhead;

// The innermost Lookahead open on this thread, or null.
thread_local ChangestampAllocator::Lookahead* t_lookahead = nullptr;

// How many stamps a Lookahead keeps out at most: with two, a stamp is asked
// for a whole item's work before its save, longer than a round trip to the
// server takes.
constexpr std::size_t kStampsAhead = 2;

// Whether no save has taken the stamp asked for ahead yet.
bool StillOut(const std::shared_ptr<Pending>& pending)
{
  return pending && std::find(t_ahead.begin(), t_ahead.end(), pending) != t_ahead.end();
}

// The answer to a stamp in t_ahead: awaited from this thread's fetcher, or
// at hand when a reservation asked for it itself (a thread that never asked
// ahead has no fetcher).
bool Await(const Pending& pending, int64_t& stamp)
{
  if (t_fetcher)
    return t_fetcher->wait(pending, stamp);
  stamp = pending.stamp;
  return pending.stamped;
}

// Why the server gave no stamp, logged once for each reason: every save of a
// run asks, so a server that refuses would otherwise log its reason once per
// file, or (as the questions asked ahead once did) not at all. The reasons
// remembered are bounded, so that a server answering with ever new texts
// cannot grow the set without end.
class NoStampReasons
{
public:
  void note(const std::string& reason)
  {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_reasons.size() >= kMaxReasons || !m_reasons.insert(reason).second)
        return;
    }
    Log::Out(LOG_LEVEL_ERROR, "The media server gave no change stamp: %s", reason.c_str());
  }

private:
  static constexpr std::size_t kMaxReasons = 16;
  std::mutex m_mutex;
  std::set<std::string> m_reasons;
};

NoStampReasons& Reasons()
{
  static NoStampReasons* reasons = new NoStampReasons();
  return *reasons;
}

// Drops the stamp asked for ahead, when no save has taken it.
void DropIfOut(const std::shared_ptr<Pending>& pending)
{
  auto mine = std::find(t_ahead.begin(), t_ahead.end(), pending);
  if (mine != t_ahead.end())
    t_ahead.erase(mine);
}
} // namespace

ChangestampAllocator& ChangestampAllocator::Get()
{
  std::call_once(g_allocatorOnce, [] { g_allocator = new ChangestampAllocator(); });
  return *g_allocator;
}

bool ChangestampAllocator::fetch(int64_t& stamp, std::string* misanswer)
{
  auto tell = [misanswer](const std::string& got) {
    if (misanswer)
      *misanswer = std::string("GET ") + kStampRequest + " got " + got;
  };
  try
  {
    // A stamp must never be reused, so its reply is never cached.
    ZarnClientPtr client = ZarnClient::Create(ZarnServerInfo::GetLocal(), ClientProfilePtr(),
                                              kChangestampTimeoutSeconds, ZarnClientFlags_NoCache);
    std::string got;
    ZarnContainerPtr container = client->getContainer(kStampRequest, PageRequest(), ZarnHeaders(), &got);
    // The client has logged why a request got no container (its status, or
    // the XML it could not read); a server that is down is the run's
    // summary's to tell.
    if (!container)
    {
      if (!got.empty())
        tell(got);
      return false;
    }
    long value = 0;
    if (!container->get("changestamp", value))
    {
      // The text is the server's: bounded, as it may reach the terminal.
      const std::string text = container->get("changestamp").substr(0, 40);
      const std::string holds = text.empty() ? "holds no stamp" : "holds no number: '" + text + "'";
      Reasons().note("its answer " + holds);
      tell("an answer that " + holds);
      return false;
    }
    stamp = value;
    return true;
  }
  catch (const std::exception& e)
  {
    Reasons().note(e.what());
    return false;
  }
}

int64_t ChangestampAllocator::allocate()
{
  if (t_haveReserved)
  {
    t_haveReserved = false;
    return t_reserved;
  }
  int64_t stamp = 0;
  if (!t_ahead.empty())
  {
    std::shared_ptr<Pending> prefetched = std::move(t_ahead.front());
    t_ahead.pop_front();
    if (t_lookahead != nullptr)
      t_lookahead->taken();
    if (Await(*prefetched, stamp))
      return stamp;
    // No answer: ask once more here, where a failure is reported.
  }
  std::string misanswer;
  if (fetch(stamp, &misanswer))
    return stamp;
  // No stamp, no save: the run's summary tells the user why nothing was
  // filed, when the server is silent, and when what answers on its port
  // does not answer as it does (another program there).
  const std::string server = GetLoopbackUrl("", GetServerPort());
  if (!RunProblems::NoteIfServerSilent(server) && !misanswer.empty())
    RunProblems::NoteServerMisanswered(server, misanswer);
  throw soci::soci_error("Unable to allocate a changestamp from the server");
}

ChangestampAllocator::Reservation::Reservation(std::size_t saves)
{
  if (t_haveReserved)
  {
    m_holdsAll = saves <= 1;
    return;
  }
  if (saves > 1)
  {
    // Each save takes the earliest stamp asked for, so those asked for ahead
    // go first; the answers all come before the write lock.
    std::size_t inHand = 0;
    bool answered = true;
    for (const std::shared_ptr<Pending>& pending : t_ahead)
    {
      if (inHand == saves)
        break;
      int64_t stamp = 0;
      if (!Await(*pending, stamp))
      {
        answered = false;
        break;
      }
      ++inHand;
    }
    for (; answered && inHand < saves; ++inHand)
    {
      auto pending = std::make_shared<Pending>();
      pending->stamped = Get().fetch(pending->stamp);
      // Without a stamp the save asks again, and reports the failure.
      if (!pending->stamped)
        break;
      pending->answered = true;
      t_ahead.push_back(pending);
      t_reservedAhead.push_back(std::move(pending));
      ++m_fetched;
    }
    m_holdsAll = inHand == saves;
    return;
  }
  if (!t_ahead.empty())
  {
    // The first stamp asked for ahead serves the save; its answer is
    // awaited here, before the write lock, and not inside it.
    int64_t stamp = 0;
    m_holdsAll = Await(*t_ahead.front(), stamp);
    return;
  }
  // Without a stamp nothing is reserved: the save inside the scope asks
  // again and fails where it always did (the reason is logged once).
  if (Get().fetch(t_reserved))
  {
    t_haveReserved = true;
    m_owner = true;
    m_holdsAll = true;
  }
}

ChangestampAllocator::Reservation::~Reservation()
{
  if (m_owner)
    t_haveReserved = false;
  for (; m_fetched > 0; --m_fetched)
  {
    DropIfOut(t_reservedAhead.back());
    t_reservedAhead.pop_back();
  }
}

ChangestampAllocator::Prefetch::Prefetch()
{
  if (t_haveReserved || !t_ahead.empty())
    return;
  m_pending = AskAhead();
}

ChangestampAllocator::Prefetch::~Prefetch()
{
  // A stamp no save took is dropped; its answer may still be on its way.
  if (m_pending)
    DropIfOut(m_pending);
}

std::shared_ptr<ChangestampAllocator::Prefetch::Pending> ChangestampAllocator::AskAhead()
{
  // Without a thread to ask on, nothing is asked: the save asks itself.
  try
  {
    if (!t_fetcher)
      t_fetcher = std::make_unique<StampFetcher>([](int64_t& stamp) { return Get().fetch(stamp); });
    auto pending = std::make_shared<Pending>();
    t_fetcher->ask(pending);
    t_ahead.push_back(pending);
    return pending;
  }
  catch (const std::exception&)
  {
    return nullptr;
  }
}

void ChangestampAllocator::AskForALaterSave()
{
  AskAhead();
}

ChangestampAllocator::Lookahead::Lookahead() : m_outer(t_lookahead)
{
  t_lookahead = this;
  // A stamp already out (one handed over, or an outer scope's) serves first.
  if (t_ahead.empty())
    topUp();
}

ChangestampAllocator::Lookahead::~Lookahead()
{
  t_lookahead = m_outer;
}

void ChangestampAllocator::Lookahead::Next(std::size_t itemsAfter)
{
  if (t_lookahead == nullptr)
    return;
  t_lookahead->m_savesToCome = 1 + itemsAfter + (t_lookahead->m_nextOneFollows ? 1 : 0);
  t_lookahead->topUp();
}

void ChangestampAllocator::Lookahead::taken()
{
  if (m_savesToCome > 0)
    --m_savesToCome;
  topUp();
}

void ChangestampAllocator::Lookahead::topUp()
{
  while (!m_asked.empty() && !StillOut(m_asked.front().m_pending))
    m_asked.pop_front();
  if (t_haveReserved)
    return;
  const std::size_t wanted = std::min(kStampsAhead, m_savesToCome);
  while (m_asked.size() < wanted)
  {
    std::shared_ptr<Pending> pending = AskAhead();
    if (!pending)
      return;
    m_asked.emplace_back(Prefetch::TakeOver{}, std::move(pending));
  }
}

void ChangestampAllocator::Lookahead::askForTheNextOne()
{
  if (!m_nextOneFollows)
    ++m_savesToCome;
  m_nextOneFollows = true;
}

ChangestampAllocator::Handover ChangestampAllocator::Lookahead::handOver()
{
  Handover handover;
  if (!m_nextOneFollows)
    return handover;
  for (Prefetch& asked : m_asked)
    if (StillOut(asked.m_pending))
      handover.m_pending.push_back(std::move(asked.m_pending));
  m_asked.clear();
  return handover;
}

void ChangestampAllocator::Lookahead::takeOver(Handover handover)
{
  // Asked for before anything this run asked for, they are taken first.
  for (auto it = handover.m_pending.rbegin(); it != handover.m_pending.rend(); ++it)
    if (StillOut(*it))
      m_asked.emplace_front(Prefetch::TakeOver{}, std::move(*it));
  handover.m_pending.clear();
}

ChangestampAllocator::Handover::~Handover()
{
  drop();
}

ChangestampAllocator::Handover& ChangestampAllocator::Handover::operator=(Handover&& other) noexcept
{
  if (this != &other)
  {
    drop();
    m_pending = std::move(other.m_pending);
    other.m_pending.clear();
  }
  return *this;
}

void ChangestampAllocator::Handover::drop()
{
  for (const std::shared_ptr<Pending>& pending : m_pending)
    DropIfOut(pending);
  m_pending.clear();
}
