/*
 * Holds one argument error and writes it out as attributes of its element.
 */
#include "Library/MediaWizard/ParserError.h"

ParserError::ParserError(const std::string& type, const std::string& value, const std::string& expected)
  : type(type), value(value), expected(expected)
{
}

ParserError::~ParserError() = default;

std::string ParserError::className() const
{
  return "Error";
}

void ParserError::doSerialize(const SerializationFormatterPtr& formatter)
{
  serializeAttribute(formatter, "type", type);
  serializeAttribute(formatter, "value", value);
  // Left out when empty, which is the constructor's default for errors that have nothing to
  // expect.
  if (!expected.empty())
    serializeAttribute(formatter, "expected", expected);
}
