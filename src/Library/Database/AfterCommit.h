#pragma once
// Work that must only happen once the changes it reports are durable: the
// notices to the running server and the cache flushes that follow a deletion
// or a merge. Outside a write transaction the work runs at once; inside one it
// waits for the outermost commit and is dropped when the transaction rolls
// back, so the server never hears of a change that did not happen.

#include <functional>

class Database;

class AfterCommit
{
public:
  // Runs on the calling thread, at once or right after the outermost commit,
  // in the order the calls were made.
  static void Run(const Database& db, const std::function<void()>& work);
};
