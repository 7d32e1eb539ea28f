#pragma once
// The account on whose behalf a request is made.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ServiceProvider;

class User
{
public:
  explicit User(int id, const std::vector<std::string>& tokens = {}, const std::set<int>& accessibleSections = {});
  ~User();

  // Account 1 is the server's administrator.
  bool isAdmin() const;

  int id;
  std::string username;
  std::string email;
  std::string thumbURL;
  bool m_allowSync;
  bool m_allowCameraUpload;
  bool m_allowChannelAccess;
  int m_accountID;
  std::vector<std::string> m_tokens;
  std::set<int> m_scrobbleTypes;
  std::map<int, std::string> m_filters;
  std::set<int> m_accessibleSections;
  std::map<std::string, std::shared_ptr<ServiceProvider>> m_providers;
  // Role bits; 16 is the plain user role.
  int m_roles = 16;
};

using UserPtr = std::shared_ptr<User>;
