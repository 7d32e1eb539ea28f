#pragma once
// The configuration of the library database: created by the first Database of
// the process and kept until it ends.

#include "Library/Database/DatabaseConfig.h"

class LibraryDatabaseConfig : public DatabaseConfig
{
public:
  // Concurrent first calls wait for one construction; a construction that throws
  // stores nothing, and the next call tries again.
  static LibraryDatabaseConfig* Get();
  static LibraryDatabaseConfig* GetSingleton() { return Get(); }
  // The library database's file, without opening it.
  static std::string File();

  bool verbose() const override { return true; }
  bool isEpg() const override { return false; }

private:
  LibraryDatabaseConfig();
};
