#pragma once
// An ordered list of limitations, and the profiles that are nothing more than
// that list keyed by a codec, container or protocol name. DLNA media profiles
// add what a renderer is told about the media they match.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ClientProfile/ProfileLimitation.h"

class LimitationProfile
{
public:
  virtual ~LimitationProfile() = default;

  // The first limitation whose scope shares a bit with scope, whose operation
  // shares a bit with operation and whose attribute equals the name ignoring
  // case; LessThanAll thus finds an upper bound stated with < or <=.
  ProfileLimitationPtr getLimitation(LimitationScope scope, LimitationOperation operation,
                                     const std::string& attribute) const;
  // Whether some limitation of the scope and attribute (ignoring case) is
  // violated by the value.
  bool doLimitationsApply(LimitationScope scope, const std::string& attribute, const std::string& mediaValue) const;

  ProfileLimitationList limitations;
};

class CodecProfile : public LimitationProfile
{
};
class ContainerProfile : public LimitationProfile
{
};
class ProtocolProfile : public LimitationProfile
{
};

class DlnaMediaProfile : public LimitationProfile
{
public:
  // "*" matches any value of the media.
  std::string container;
  std::string videoCodec;
  std::string audioCodec;
  std::string mimeType;
  std::string extension;
  std::vector<std::string> pns; // DLNA profile names
  bool hasPns = false;
};

typedef std::shared_ptr<LimitationProfile> LimitationProfilePtr;
typedef std::shared_ptr<CodecProfile> CodecProfilePtr;
typedef std::shared_ptr<ContainerProfile> ContainerProfilePtr;
typedef std::shared_ptr<ProtocolProfile> ProtocolProfilePtr;
typedef std::shared_ptr<DlnaMediaProfile> DlnaMediaProfilePtr;

typedef std::map<std::string, CodecProfilePtr> CodecProfileMap;
typedef std::map<std::string, ContainerProfilePtr> ContainerProfileMap;
typedef std::map<std::string, ProtocolProfilePtr> ProtocolProfileMap;

// The entry of the exact name, else the entry "*", else an empty pointer.
template <typename Profile>
std::shared_ptr<Profile> GetKeyedProfile(const std::map<std::string, std::shared_ptr<Profile>>& profiles,
                                         const std::string& name)
{
  auto found = profiles.find(name);
  if (found == profiles.end())
    found = profiles.find("*");
  return found == profiles.end() ? std::shared_ptr<Profile>() : found->second;
}

inline CodecProfilePtr GetCodecProfile(const CodecProfileMap& profiles, const std::string& name)
{
  return GetKeyedProfile(profiles, name);
}
inline ContainerProfilePtr GetContainerProfile(const ContainerProfileMap& profiles, const std::string& name)
{
  return GetKeyedProfile(profiles, name);
}
inline ProtocolProfilePtr GetProtocolProfile(const ProtocolProfileMap& profiles, const std::string& name)
{
  return GetKeyedProfile(profiles, name);
}
