/*
 * Installs a configuration for the scope's lifetime and puts the previous one back afterwards.
 */
#include "Library/DatabaseConfigScope.h"

#include "Library/Database.h"

DatabaseConfigScope::DatabaseConfigScope(DatabaseConfig& config) : m_oldConfig(Database::GetConfig())
{
  Database::InstallConfig(&config);
}

DatabaseConfigScope::~DatabaseConfigScope()
{
  Database::InstallConfig(m_oldConfig);
}
