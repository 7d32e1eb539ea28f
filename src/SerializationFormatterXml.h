#pragma once
// Writes XML straight to the output stream as the element calls arrive; no
// indentation and no buffering of its own.

#include <iosfwd>
#include <string>

#include "SerializationFormatter.h"

// Writes one attribute value in its XML text form.
class XmlStaticVisitor
{
public:
  explicit XmlStaticVisitor(std::ostream& out) : m_out(out) {}

  void operator()(int32_t value) const;
  void operator()(int64_t value) const;
  void operator()(uint32_t value) const;
  void operator()(double value) const;
  void operator()(bool value) const;
  void operator()(const std::string& value) const;
  void operator()(const char* value) const;
  void operator()(unsigned long value) const;
  void operator()(long long value) const;

private:
  std::ostream& m_out;
};

class SerializationFormatterXml : public SerializationFormatter
{
public:
  SerializationFormatterXml(std::stringstream& out, HttpRequest& request);
  ~SerializationFormatterXml() override;

  std::string getContentType() const override;
  std::string getHeader() const override;
  void emitAttribute(const std::string& name, const SerializableAttribute& value) override;
  void emitFloatAttribute(const std::string& name, double value, int precision) override;
  void emitClassStart(const std::string& name, bool allowNameOverride) override;
  void emitTagEnd() override;
  void emitClassEnd() override;
  void emitFullClassEnd(const std::string& name) override;
  void emitListStart(const std::string& name, std::size_t size) override;
  void emitListStartElements() override;
  void emitListEnd(const std::string& name) override;

private:
  XmlStaticVisitor m_visitor;
};
