#pragma once
// The writer that records serialise themselves through: an XML or a JSON form
// of the same element protocol. Only the attribute operations are declared here.

#include <memory>
#include <string>

class SerializationFormatter
{
public:
  virtual ~SerializationFormatter() = default;

  virtual void emitAttribute(const std::string& name, const std::string& value) = 0;
  virtual void emitAttribute(const std::string& name, int value) = 0;
  virtual void emitAttribute(const std::string& name, bool value) = 0;
  // A negative precision writes the default form.
  virtual void emitFloatAttribute(const std::string& name, double value, int precision) = 0;
  // Whether the output keeps value types (numbers and booleans as such).
  virtual bool hasTypeSpecificFormatting() const { return false; }
};

typedef std::shared_ptr<SerializationFormatter> SerializationFormatterPtr;
