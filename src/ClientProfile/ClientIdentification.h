#pragma once
// The rules that recognise a client device: a request header, or a field of
// its UPnP device description, holding a text or matching an expression.

#include <memory>
#include <string>
#include <vector>

#include <boost/regex.hpp>

enum IdentificationDeviceDescriptionField : int
{
  DeviceDescriptionNone = 0,
  DeviceDescriptionFriendlyName = 1,
  DeviceDescriptionModelName = 2,
  DeviceDescriptionModelNumber = 3,
  DeviceDescriptionModelUrl = 4,
  DeviceDescriptionModelDescription = 5,
  DeviceDescriptionManufacturer = 6,
  DeviceDescriptionManufacturerUrl = 7,
  DeviceDescriptionSerialNumber = 8
};

class ClientIdentificationMechanism
{
public:
  virtual ~ClientIdentificationMechanism() = default;

  // StringMatch with the substring and expression, no list and an empty exact
  // text: a mechanism with neither matches only the empty text. A null text
  // reads as the empty text.
  bool match(const char* text) const;

  std::string substring;
  boost::regex regex; // Perl syntax; empty when not given
};

class ClientIdentificationHeaderMechanism : public ClientIdentificationMechanism
{
public:
  std::string name; // the request header looked at
};

class ClientIdentificationDeviceDescriptionMechanism : public ClientIdentificationMechanism
{
public:
  IdentificationDeviceDescriptionField field = DeviceDescriptionNone;
};

typedef std::shared_ptr<ClientIdentificationHeaderMechanism> ClientIdentificationHeaderMechanismPtr;
typedef std::shared_ptr<ClientIdentificationDeviceDescriptionMechanism>
    ClientIdentificationDeviceDescriptionMechanismPtr;

struct IdentificationDeviceDescription
{
  std::string type;
  std::vector<ClientIdentificationDeviceDescriptionMechanismPtr> fields;
};

typedef std::shared_ptr<IdentificationDeviceDescription> IdentificationDeviceDescriptionPtr;

// What a profile tells renderers about the server, each field with a flag
// saying whether it was given.
struct DeviceDescription
{
  std::string friendlyName;
  bool hasFriendlyName = false;
  std::string manufacturer;
  bool hasManufacturer = false;
  std::string manufacturerUrl;
  bool hasManufacturerUrl = false;
  std::string modelName;
  bool hasModelName = false;
  std::string modelUrl;
  bool hasModelUrl = false;
  std::string modelNumber;
  bool hasModelNumber = false;
  std::string modelDescription;
  bool hasModelDescription = false;
  std::string xDlnaDoc;
  bool hasXDlnaDoc = false;
  std::string xDlnaCap;
  bool hasXDlnaCap = false;
  std::string sonyAggregationFlags;
  bool hasSonyAggregationFlags = false;
};

typedef std::shared_ptr<DeviceDescription> DeviceDescriptionPtr;

struct ProtocolInfo
{
  std::string source;
};
