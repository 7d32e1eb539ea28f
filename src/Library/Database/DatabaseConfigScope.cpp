/*
 * Swaps the calling thread's configuration at construction and restores the remembered one at
 * destruction, so scopes nest.
 */
#include "Library/Database/DatabaseConfigScope.h"

#include "Library/Database/Database.h"

DatabaseConfigScope::DatabaseConfigScope(DatabaseConfig& config) : m_oldConfig(Database::GetConfig())
{
  Database::InstallConfig(&config);
}

DatabaseConfigScope::~DatabaseConfigScope()
{
  Database::InstallConfig(m_oldConfig);
}
