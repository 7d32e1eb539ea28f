/*
 * Hands the fields of one device record to the formatter as named attributes, with no condition on
 * their values; the userId field goes out spelled userID.
 */
#include "ClientProfile/DeviceInformation.h"

void DeviceInformation::doSerialize(const SerializationFormatterPtr& formatter)
{
  serializeAttribute(formatter, "name", name);
  serializeAttribute(formatter, "userID", userId);
  serializeAttribute(formatter, "model", model);
  serializeAttribute(formatter, "device", device);
  serializeAttribute(formatter, "platformVersion", platformVersion);
  serializeAttribute(formatter, "platform", platform);
  serializeAttribute(formatter, "productVersion", productVersion);
  serializeAttribute(formatter, "product", product);
}
