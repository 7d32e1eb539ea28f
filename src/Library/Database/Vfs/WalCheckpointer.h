#pragma once
// Copies a database's write-ahead log into the database file on a thread of
// its own, through a connection of its own. A commit that finds the log full
// only asks for a checkpoint here: the copy and its syncs (each several
// milliseconds on a disk) are no longer paid by the thread that filed or
// analysed, nor by the threads waiting for the write lock behind it.
//
// The checkpoints are passive: they copy what no reader still needs, and
// never wait for a lock, so writers and readers go on meanwhile.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class WalCheckpointer
{
public:
  WalCheckpointer() = default;
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  // Asks for a checkpoint of the database file at path and returns at once.
  // Requests made while one waits are one; the thread starts on the first.
  void request(const std::string& path);

  // Waits for the checkpoint that is copying now, if any, and drops one
  // asked for and not begun: for a caller about to copy the whole log
  // itself, which it could not while this thread holds the checkpoint lock.
  void settle();

  // Runs the checkpoint asked for, if any, then ends the thread and closes
  // its connection (before the file is truncated, replaced or closed). A
  // later request starts the thread again.
  void finish();

private:
  void run();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_copied;
  std::string m_path;
  bool m_due = false;
  bool m_copying = false;
  bool m_stopping = false;
  std::thread m_thread;
};
