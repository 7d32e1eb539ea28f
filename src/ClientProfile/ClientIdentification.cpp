/*
 * Hands a mechanism's substring and expression to StringMatch, with null turned into empty text.
 */
#include "ClientProfile/ClientIdentification.h"

#include "ClientProfile/StringMatch.h"

bool ClientIdentificationMechanism::match(const char* text) const
{
  static const std::vector<std::string> kNoList;
  return StringMatch(text ? text : "", substring, regex, kNoList, std::string());
}
