// Build-time tool: runs the library schema file into a fresh SQLite database
// and moves the result into place as the template that the program installs
// when the library database is missing.
//
//   MakeLibraryTemplate <schema.sql> <template.db>
//
// The template is written beside its target first and renamed only once every
// statement has run. On an error the old template is removed as well: a build
// whose schema fails must not leave an outdated template for the program and
// its tests to pick up.

#include <sqlite3.h>

#include "SQLite-Extensions/SQLiteExtensions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace
{
struct SchemaError : std::runtime_error
{
  SchemaError(int line, const std::string& what) : std::runtime_error(what), m_line(line) {}
  int m_line;
};

std::string ReadWholeFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int LineOf(const std::string& text, const char* position)
{
  int line = 1;
  for (const char* p = text.c_str(); p < position; ++p)
    if (*p == '\n')
      ++line;
  return line;
}

// The first character of a statement that is neither blank nor part of a
// comment: where an error message should point.
const char* StatementStart(const char* p)
{
  for (;;)
  {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
      ++p;
    if (p[0] == '-' && p[1] == '-')
    {
      while (*p && *p != '\n')
        ++p;
      continue;
    }
    return p;
  }
}

void ExecOrThrow(sqlite3* db, const char* sql)
{
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK)
  {
    std::string what = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw SchemaError(0, std::string(sql) + ": " + what);
  }
}

// Runs the statements one by one (sqlite3_exec would not say which one failed).
void RunSchema(sqlite3* db, const std::string& schema)
{
  ExecOrThrow(db, "BEGIN");
  const char* tail = schema.c_str();
  while (*tail)
  {
    const char* start = StatementStart(tail);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, tail, -1, &statement, &tail) != SQLITE_OK)
      throw SchemaError(LineOf(schema, start), sqlite3_errmsg(db));
    if (!statement) // only blanks or comments were left
      continue;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
    {
    }
    if (rc != SQLITE_DONE)
    {
      std::string what = sqlite3_errmsg(db);
      sqlite3_finalize(statement);
      throw SchemaError(LineOf(schema, start), what);
    }
    sqlite3_finalize(statement);
  }
  ExecOrThrow(db, "COMMIT");
}

void BuildTemplate(const std::string& schemaPath, const std::string& temporaryPath)
{
  const std::string schema = ReadWholeFile(schemaPath);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(temporaryPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  try
  {
    if (rc != SQLITE_OK)
      throw SchemaError(0, std::string("cannot create ") + temporaryPath + ": " +
                               (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    // The schema creates virtual tables of our own modules (spellfix1).
    if (int extensions = RegisterSQLiteExtensions(db); extensions != SQLITE_OK)
      throw SchemaError(0, std::string("cannot register the SQLite extensions: ") + sqlite3_errstr(extensions));
    RunSchema(db, schema);
  }
  catch (...)
  {
    sqlite3_close(db);
    throw;
  }
  if (sqlite3_close(db) != SQLITE_OK)
    throw SchemaError(0, "cannot close " + temporaryPath);
}
} // namespace

int main(int argc, char** argv)
{
  if (argc != 3)
  {
    std::fprintf(stderr, "usage: %s <schema.sql> <template.db>\n", argv[0]);
    return 2;
  }
  const std::string schemaPath = argv[1];
  const std::string templatePath = argv[2];
  const std::string temporaryPath = templatePath + ".tmp";

  std::remove(temporaryPath.c_str());
  try
  {
    BuildTemplate(schemaPath, temporaryPath);
    if (std::rename(temporaryPath.c_str(), templatePath.c_str()) != 0)
      throw std::runtime_error("cannot move " + temporaryPath + " to " + templatePath + ": " +
                               std::strerror(errno));
  }
  catch (const SchemaError& e)
  {
    std::remove(temporaryPath.c_str());
    std::remove(templatePath.c_str());
    if (e.m_line > 0)
      std::fprintf(stderr, "%s:%d: error: %s\n", schemaPath.c_str(), e.m_line, e.what());
    else
      std::fprintf(stderr, "%s: error: %s\n", schemaPath.c_str(), e.what());
    return 1;
  }
  catch (const std::exception& e)
  {
    std::remove(temporaryPath.c_str());
    std::remove(templatePath.c_str());
    std::fprintf(stderr, "%s: error: %s\n", schemaPath.c_str(), e.what());
    return 1;
  }
  return 0;
}
