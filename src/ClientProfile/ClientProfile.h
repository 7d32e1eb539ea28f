#pragma once
// What the server client needs of a client profile: the capability text that
// accompanies its requests. The profile builds the text once and keeps it.

#include <memory>
#include <string>
#include <utility>

class ClientProfile
{
public:
  ClientProfile() = default;
  explicit ClientProfile(std::string capabilityString) : m_capabilityString(std::move(capabilityString)) {}
  virtual ~ClientProfile() = default;

  // May be empty.
  virtual std::string getCapabilityString() const { return m_capabilityString; }

protected:
  std::string m_capabilityString;
};

typedef std::shared_ptr<ClientProfile> ClientProfilePtr;
