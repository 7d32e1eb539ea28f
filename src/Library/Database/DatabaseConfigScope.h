#pragma once
// Points the calling thread at another database configuration for a scope.

class DatabaseConfig;

class DatabaseConfigScope
{
public:
  explicit DatabaseConfigScope(DatabaseConfig& config);
  ~DatabaseConfigScope();
  DatabaseConfigScope(const DatabaseConfigScope&) = delete;
  DatabaseConfigScope& operator=(const DatabaseConfigScope&) = delete;

private:
  DatabaseConfig* m_oldConfig;
};
