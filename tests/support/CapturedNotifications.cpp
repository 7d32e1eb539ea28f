#include "tests/support/CapturedNotifications.h"

#include <mutex>

#include "ElasticThreadPool.h"
#include "GlobalThreadPools.h"

namespace zarn_test
{
struct CapturedNotifications::Sink
{
  std::mutex mutex;
  std::vector<std::string> urls;
};

CapturedNotifications::CapturedNotifications() : m_sink(std::make_shared<Sink>())
{
  std::shared_ptr<Sink> sink = m_sink;
  m_previous = COCOA_SetMessageSender([sink](const std::string& url) {
    std::lock_guard<std::mutex> lock(sink->mutex);
    sink->urls.push_back(url);
  });
}

CapturedNotifications::~CapturedNotifications()
{
  // Everything the test left behind is delivered here, held progress texts
  // and open batches included: sent later, at the program's final drain, it
  // reached whatever server another test had on the fixed port.
  COCOA_DrainMessages();
  COCOA_SetMessageSender(m_previous);
}

std::vector<std::string> CapturedNotifications::take()
{
  g_cocoaMessageWorker.stopAndWait();
  std::lock_guard<std::mutex> lock(m_sink->mutex);
  std::vector<std::string> taken;
  taken.swap(m_sink->urls);
  return taken;
}
} // namespace zarn_test
