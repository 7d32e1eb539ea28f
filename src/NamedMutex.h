#pragma once
// A mutex shared between processes by name.
//
// Built on an open-file-description lock (F_OFD_SETLKW) on a small file named
// after the mutex in /dev/shm (the system's temporary folder where that is
// missing): "name" and "/name" are the same mutex. The kernel drops the lock
// when its holder closes the file or dies, so a process that crashes while
// holding the mutex never leaves it locked for the others. Each NamedMutex
// object has its own open file description, so two objects exclude each
// other also within one process (one object per thread).
//
// The mutex is not recursive: locking it again through the object that holds
// it is a no-op, and one unlock frees it. The object itself is used by one
// thread at a time. The file stays behind after the last user; a CreateOnly
// open replaces it.
//
// Failures are logged at ERROR and answered with false; nothing throws.

#include <string>

struct NamedMutexOption
{
  enum Enum
  {
    OpenOnly = 0,     // open an existing mutex; fail when there is none
    CreateOnly = 1,   // create a fresh mutex, removing one of that name first
    OpenOrCreate = 2, // open the mutex, creating it when there is none
  };
};

class NamedMutex
{
public:
  NamedMutex() = default;
  // Closes the file, which releases a lock still held.
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // The descriptor of the mutex's file, or -1 (logged).
  static int OpenNamedMutex(const std::string& name, NamedMutexOption::Enum option);
  // Where the mutex of that name lives; empty for a name no mutex can have
  // (empty, or with "/" after its first character).
  static std::string PathFor(const std::string& name);

  // Closes a mutex opened before. True when a mutex was obtained.
  bool open(const std::string& name, NamedMutexOption::Enum option);
  bool isOpen() const { return m_fd != -1; }
  // Waits until the mutex is held; false when nothing is open or on failure.
  bool lock();
  // Takes the mutex when it is free; false at once otherwise.
  bool tryLock();
  bool unlock();

private:
  void close();

  std::string m_name;
  int m_fd = -1;
};
