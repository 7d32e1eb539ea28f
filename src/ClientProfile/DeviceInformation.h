#pragma once
// The record of a client device as the server lists it: an element "Device".

#include <string>

#include "Serializable.h"

class DeviceInformation : public Serializable
{
public:
  std::string className() const override { return "Device"; }
  // Every field but lastSeenAt, always, in a fixed order.
  void doSerialize(const SerializationFormatterPtr& formatter) override;

  std::string name;
  std::string product;
  std::string productVersion;
  std::string platform;
  std::string platformVersion;
  std::string device;
  std::string model;
  int userId = 0;
  int lastSeenAt = 0;
};
