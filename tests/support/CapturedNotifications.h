#pragma once
// Captures the notifications the library sends to the running server instead
// of sending them, for tests that need no server.

#include <memory>
#include <string>
#include <vector>

#include "Library/Server/ServerNotifications.h"

namespace zarn_test
{
class CapturedNotifications
{
public:
  CapturedNotifications();
  // Delivers what is still queued, held or batched, then restores the
  // previous delivery.
  ~CapturedNotifications();
  CapturedNotifications(const CapturedNotifications&) = delete;
  CapturedNotifications& operator=(const CapturedNotifications&) = delete;

  // Waits until every queued notification has been delivered and returns the
  // URLs delivered since the last take, oldest first. Open batches are not flushed.
  std::vector<std::string> take();

private:
  struct Sink;
  std::shared_ptr<Sink> m_sink;
  CocoaMessageSender m_previous;
};
} // namespace zarn_test
