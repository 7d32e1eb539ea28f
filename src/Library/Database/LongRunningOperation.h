#pragma once
// Gives a handle's session back to the pool for the span of slow work that does
// not use the database (network requests, media analysis, folder walks), so
// other threads are not starved of sessions meanwhile.

class Database;

class LongRunningOperation
{
public:
  explicit LongRunningOperation(const Database& db);
  ~LongRunningOperation();
  LongRunningOperation(const LongRunningOperation&) = delete;
  LongRunningOperation& operator=(const LongRunningOperation&) = delete;

private:
  const Database& m_db;
};
