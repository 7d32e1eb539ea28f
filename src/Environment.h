#pragma once
// The environment block of a child job: the parent's variables, overridden
// and extended by the job's, emitted sorted by name. The block is built
// before the fork, so the child needs no allocation to use it.

#include <map>
#include <string>
#include <vector>

class Environment
{
public:
  // The process's own environment with newEnv set over it.
  explicit Environment(const std::map<std::string, std::string>& newEnv);

  // "NAME=value" at the first "="; a text without one becomes a name with an
  // empty value. A later equal name wins.
  void setVar(const std::string& var);
  // Null-terminated; valid while this object lives and is not changed.
  char* const* getEnvp();

private:
  std::map<std::string, std::string> m_envMap;
  std::vector<std::string> m_envVec;
  std::vector<char*> m_envp;
};
