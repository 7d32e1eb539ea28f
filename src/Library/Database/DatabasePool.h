#pragma once
// Captures every session of the current configuration's pool, for work that
// needs the database to itself. Construction waits until every other thread has
// given its session back; it must run on a thread that holds no Database.

#include <memory>
#include <string>
#include <vector>

class Database;

class DatabasePool
{
public:
  explicit DatabasePool(bool checkConnections);
  ~DatabasePool();
  DatabasePool(const DatabasePool&) = delete;
  DatabasePool& operator=(const DatabasePool&) = delete;

  // Runs sql once on every captured session, ignoring every error.
  void executeOnAllQuietly(const std::string& sql);

private:
  std::vector<std::shared_ptr<Database>> m_dbs;
  bool m_checkConnections;
};
