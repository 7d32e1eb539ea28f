#pragma once
// The library tables and columns as the row mappings and statements of the
// library model name them: the expectation the template is checked against.

#include <string>
#include <vector>

namespace zarn_schema_test
{
extern const std::string kTemplatePath;

// Column kinds of the row mappings and the declared types that carry them.
enum Kind
{
  INT,      // 32-bit integer, flag or enumeration: "integer"
  INT64,    // sizes and change stamps: "bigint"
  REAL,     // "float"
  TIME,     // local-time text: "datetime"
  TEXT      // "varchar(255)" or "text"
};

struct Column
{
  const char* name;
  Kind kind;
};

struct Table
{
  const char* name;
  std::vector<Column> columns;
};

// Every table and column that the row mappings and the statements of the
// library model name, with the value kind they read and write.
const std::vector<Table>& ExpectedTables();

// Whether a declared SQL type carries the kind.
bool DeclaredTypeFits(Kind kind, const std::string& declared);

// The column as statements write it: SQL keywords in single quotes.
std::string Quoted(const std::string& column);
} // namespace zarn_schema_test
