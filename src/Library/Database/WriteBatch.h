#pragma once
// Gathers the write blocks one thread runs one after another into fewer
// transactions.
//
// Each commit writes every page its transaction changed to the write-ahead
// log: filing one item touches some twenty-five tables and indexes, so each
// item's own commit wrote about 100 KB, mostly pages the next item writes
// again. While a batch is open on a thread, each outermost write block of that
// thread runs in a savepoint of one transaction the batch holds instead:
// - a block that succeeds is released into it; one that fails is rolled back
//   alone, as its own transaction would have been, with its post-commit work;
// - the batch commits between blocks, when told to, when it has held writes
//   for its span (commitIfDue) and at its end; the blocks' post-commit work
//   runs after that commit;
// - the thread's notifications to the server wait for the commit, as the
//   server reads the rows they name;
// - other threads' write blocks wait for the batch's commit as they wait for
//   any open transaction, so the holder commits often enough to keep that
//   wait short; a handle that gives its session back commits first.
// If the batch's transaction is lost (its commit fails, or SQLite rolls it
// back after a full disk or an I/O error), the blocks it gathered are lost
// with it: lostBlocks() counts them, and the caller treats its work as
// unfinished.
//
// A batch made while the thread is inside a block, or while another batch of
// the same database is open, gathers nothing: its blocks run as before.
//
// How write blocks nest and what the lock is for: the head of Database.h.

#include <chrono>

class Database;

class WriteBatch
{
public:
  WriteBatch(const Database& db, std::chrono::milliseconds span);
  ~WriteBatch();
  WriteBatch(const WriteBatch&) = delete;
  WriteBatch& operator=(const WriteBatch&) = delete;

  // Commits the gathered writes once they have been held for the span.
  void commitIfDue();
  // Commits the gathered writes now, if there are any; false when they were lost.
  bool commit();
  // Whether gathered writes wait for their commit.
  bool holding() const;
  // Blocks whose writes were lost since the batch was made.
  int lostBlocks() const;

  // The same, for the batch open on the calling thread (if any): the loops
  // that file one item after another commit when due without a handle on it.
  static void CommitCurrentIfDue();
  static void CommitCurrent();
  static bool CurrentHolding();

private:
  const Database& m_db;
  std::chrono::milliseconds m_span;
  bool m_gathering = false;
  WriteBatch* m_outer = nullptr;
};
