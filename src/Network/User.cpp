#include "Network/User.h"

User::User(int id, const std::vector<std::string>& tokens, const std::set<int>& accessibleSections)
    : id(id), m_allowSync(isAdmin()), m_allowCameraUpload(isAdmin()), m_allowChannelAccess(isAdmin()),
      m_accountID(id), m_tokens(tokens), m_accessibleSections(accessibleSections)
{
}

User::~User() = default;

bool User::isAdmin() const
{
  return id == 1;
}
