#include "Library/Analysis/InspectorAhead.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "Library/Analysis/MediaInspector.h"
#include "Log.h"

namespace
{
// One offer: what to open, and once made, what the opening gave.
struct Offered
{
  int metadataType = -1;
  std::string file;
  bool begun = false;
  bool made = false;
  MediaInspectorPtr inspector;
  std::exception_ptr error;
};

// How many offers are kept: the file opened next, being made or made, and
// the one after it, waiting for the helper.
constexpr std::size_t kOffersKept = 2;
} // namespace

// The helper thread, and its offers, oldest first.
class InspectorAhead::Helper
{
public:
  Helper() : m_thread([this] { run(); }) {}

  // The helper finishes what it is making, and drops what nobody took on its
  // own thread: an inspector closes its input there.
  ~Helper()
  {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }

  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  void offer(int metadataType, const std::string& file)
  {
    auto next = std::make_shared<Offered>();
    next->metadataType = metadataType;
    next->file = file;
    std::shared_ptr<Offered> dropped;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_offers.size() == kOffersKept)
      {
        dropped = std::move(m_offers.front());
        m_offers.pop_front();
      }
      m_offers.push_back(std::move(next));
    }
    m_changed.notify_all();
    // An inspector dropped here closes its input on the owner's thread,
    // outside the lock (closing takes FFmpeg's monitor); one still being made
    // is dropped by the helper once made.
  }

  std::optional<MediaInspectorPtr> take(int metadataType, const std::string& file)
  {
    std::deque<std::shared_ptr<Offered>> passed;
    std::shared_ptr<Offered> mine;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      auto found = std::find_if(m_offers.begin(), m_offers.end(), [&](const std::shared_ptr<Offered>& offered) {
        return offered->metadataType == metadataType && offered->file == file;
      });
      if (found == m_offers.end())
        return std::nullopt;
      // Offers before it are for files the owner did not open after all.
      passed.assign(std::make_move_iterator(m_offers.begin()), std::make_move_iterator(found));
      m_offers.erase(m_offers.begin(), found);
      // One not begun yet is the helper's next (it opens the offers in
      // turn): it stays offered until made.
      mine = m_offers.front();
      m_changed.wait(lock, [&] { return mine->made; });
      m_offers.pop_front();
    }
    if (mine->error)
      std::rethrow_exception(mine->error);
    return mine->inspector;
  }

private:
  void run()
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
      std::shared_ptr<Offered> job;
      m_changed.wait(lock, [&] {
        for (const std::shared_ptr<Offered>& offered : m_offers)
          if (!offered->begun)
          {
            job = offered;
            return true;
          }
        return m_stop;
      });
      if (m_stop)
      {
        std::deque<std::shared_ptr<Offered>> left = std::move(m_offers);
        lock.unlock();
        return;
      }
      job->begun = true;
      lock.unlock();
      MediaInspectorPtr inspector;
      std::exception_ptr error;
      try
      {
        inspector = MediaInspector::Create(job->metadataType, job->file);
      }
      catch (...)
      {
        // Not lost: the thread that takes the offer throws it.
        error = std::current_exception();
      }
      lock.lock();
      job->inspector = std::move(inspector);
      job->error = error;
      job->made = true;
      m_changed.notify_all();
      // A job no longer offered dies here, on this thread, outside the lock.
      lock.unlock();
      job.reset();
      lock.lock();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::shared_ptr<Offered>> m_offers;
  bool m_stop = false;
  // Last: it starts running once everything above is made.
  std::thread m_thread;
};

InspectorAhead::InspectorAhead() = default;

InspectorAhead::~InspectorAhead() = default;

void InspectorAhead::offer(int metadataType, const std::string& file)
{
  if (!m_helper)
  {
    try
    {
      m_helper = std::make_unique<Helper>();
    }
    catch (const std::exception& e)
    {
      Log::Out(LOG_LEVEL_WARNING, "Not opening %s ahead: %s", file.c_str(), e.what());
      return;
    }
  }
  m_helper->offer(metadataType, file);
}

std::optional<MediaInspectorPtr> InspectorAhead::take(int metadataType, const std::string& file)
{
  if (!m_helper)
    return std::nullopt;
  return m_helper->take(metadataType, file);
}

void InspectorAhead::stop()
{
  m_helper.reset();
}
