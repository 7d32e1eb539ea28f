#pragma once
// A library database of a benchmark's own: a fresh folder with its template, a
// configuration whose one session opens a copy of it, installed for this
// thread while it lives. Fresh sessions and page caches, so a figure is the
// same run alone or after the others.

#include <memory>
#include <string>

#include "Library/Database/Database.h"
#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/DatabaseConfigScope.h"
#include "tests/support/DatabaseSandbox.h"

class BenchLibrary
{
public:
  BenchLibrary()
  {
    m_config = std::make_unique<DatabaseConfig>(1, "com.rizoriv.plugins.library.db", "", false, "/library",
                                                "bench");
    m_scope = std::make_unique<DatabaseConfigScope>(*m_config);
    m_db = std::make_unique<Database>();
  }
  ~BenchLibrary()
  {
    m_db.reset();
    m_scope.reset();
    m_config->shutdown();
  }
  BenchLibrary(const BenchLibrary&) = delete;
  BenchLibrary& operator=(const BenchLibrary&) = delete;

  const Database& db() const { return *m_db; }
  std::string path() const { return m_config->fullPath(); }

private:
  zarn_test::DatabaseSandbox m_sandbox;
  std::unique_ptr<DatabaseConfig> m_config;
  std::unique_ptr<DatabaseConfigScope> m_scope;
  std::unique_ptr<Database> m_db;
};
