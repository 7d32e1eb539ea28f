#pragma once
// A request argument that the argument parser could not use: type "field"
// (no condition could be made of it; value is its name) or "mismatch" (a
// group not closed; value is the name of the token found instead, expected
// is "pop"). Serialised as an "Error" element after a query's groups.

#include <string>

#include "Serializable.h"

class ParserError : public Serializable
{
public:
  ParserError(const std::string& type, const std::string& value, const std::string& expected = std::string());
  ~ParserError() override;

  std::string className() const override;
  void doSerialize(const SerializationFormatterPtr& formatter) override;

  std::string type;
  std::string value;
  std::string expected;
};
