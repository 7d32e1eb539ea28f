/*
 * Merges the process's environ with a job's overrides in a map, then flattens the map into the
 * pointer array that exec-style calls take.
 */
#include "Environment.h"

#include <unistd.h>

Environment::Environment(const std::map<std::string, std::string>& newEnv)
{
  for (char** entry = environ; entry && *entry; ++entry)
    setVar(*entry);
  for (const auto& variable : newEnv)
    m_envMap[variable.first] = variable.second;
}

void Environment::setVar(const std::string& var)
{
  const std::string::size_type equals = var.find('=');
  if (equals == std::string::npos)
    m_envMap[var] = "";
  else
    m_envMap[var.substr(0, equals)] = var.substr(equals + 1);
}

char* const* Environment::getEnvp()
{
  m_envVec.clear();
  m_envVec.reserve(m_envMap.size());
  for (const auto& variable : m_envMap)
    m_envVec.push_back(variable.first + "=" + variable.second);
  m_envp.clear();
  m_envp.reserve(m_envVec.size() + 1);
  // Pointers are taken only once m_envVec is complete: growing it could move short strings and
  // leave earlier pointers dangling.
  for (std::string& text : m_envVec)
    m_envp.push_back(text.data());
  m_envp.push_back(nullptr);
  return m_envp.data();
}
