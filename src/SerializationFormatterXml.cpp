/*
 * Turns formatter calls into XML text in call order, keeping no record of open elements. A start
 * tag stays open after emitClassStart or emitListStart so that emitAttribute can add to it. The
 * caller then ends it with emitTagEnd, emitListStartElements or, for an element without children,
 * emitClassEnd. Attribute values go through m_visitor, which writes to the same stream and escapes
 * strings.
 */
#include "SerializationFormatterXml.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <sstream>

#include "CommonStrings.h"

namespace
{
// std::to_chars ignores the stream's locale and flags, so no digit grouping can slip in. The
// buffer holds any 64-bit integer; the longest, -9223372036854775808, takes 20 characters.
template <typename T>
void WriteInteger(std::ostream& out, T value)
{
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  out.write(buffer, result.ptr - buffer);
}
} // namespace

void XmlStaticVisitor::operator()(int32_t value) const
{
  WriteInteger(m_out, value);
}

void XmlStaticVisitor::operator()(int64_t value) const
{
  WriteInteger(m_out, value);
}

void XmlStaticVisitor::operator()(uint32_t value) const
{
  WriteInteger(m_out, value);
}

void XmlStaticVisitor::operator()(unsigned long value) const
{
  WriteInteger(m_out, value);
}

void XmlStaticVisitor::operator()(long long value) const
{
  WriteInteger(m_out, value);
}

void XmlStaticVisitor::operator()(double value) const
{
  // 17 significant digits: every double reads back to itself.
  char buffer[40];
  // 0.1 is written as 0.10000000000000001. snprintf returns the length it wanted, hence the cap to
  // what the buffer holds.
  const int n = std::snprintf(buffer, sizeof(buffer), "%.*g", 17, value);
  if (n > 0)
    m_out.write(buffer, std::min<int>(n, static_cast<int>(sizeof(buffer)) - 1));
}

void XmlStaticVisitor::operator()(bool value) const
{
  m_out.put(value ? '1' : '0');
}

void XmlStaticVisitor::operator()(const std::string& value) const
{
  const std::string escaped = Escape(value, SERIALIZATION_XML);
  m_out.write(escaped.data(), static_cast<std::streamsize>(escaped.size()));
}

// SerializableAttribute::Make can store a null pointer as it is, so null is turned into empty text
// here.
void XmlStaticVisitor::operator()(const char* value) const
{
  const std::string escaped = Escape(value ? value : "", SERIALIZATION_XML);
  m_out.write(escaped.data(), static_cast<std::streamsize>(escaped.size()));
}

SerializationFormatterXml::SerializationFormatterXml(std::stringstream& out, HttpRequest& request)
    : SerializationFormatter(out, request), m_visitor(out)
{
}

SerializationFormatterXml::~SerializationFormatterXml() = default;

std::string SerializationFormatterXml::getContentType() const
{
  return "text/xml;charset=utf-8";
}

std::string SerializationFormatterXml::getHeader() const
{
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
}

void SerializationFormatterXml::emitAttribute(const std::string& name, const SerializableAttribute& value)
{
  out << ' ' << name << "=\"";
  std::visit(m_visitor, value.storage());
  out << '"';
}

// Formatted to text first, since a double would go out with up to 17 significant digits and no
// trailing zeros: 1.5 at precision 2 gives "1.50", and a negative precision gives "1.500000".
void SerializationFormatterXml::emitFloatAttribute(const std::string& name, double value, int precision)
{
  const std::string text = precision < 0 ? StringFormat("%f", value) : StringFormat("%.*f", precision, value);
  emitAttribute(name, SerializableAttribute(text));
}

void SerializationFormatterXml::emitClassStart(const std::string& name, bool /*allowNameOverride*/)
{
  out << '<' << name;
}

void SerializationFormatterXml::emitTagEnd()
{
  out << ">\n";
}

// Closes the start tag itself, so it must not follow emitTagEnd; an element with children ends
// with emitFullClassEnd.
void SerializationFormatterXml::emitClassEnd()
{
  out << " />\n";
}

void SerializationFormatterXml::emitFullClassEnd(const std::string& name)
{
  out << "</" << name << ">\n";
}

// Leaves the tag open after size, so further attributes may follow until emitListStartElements.
void SerializationFormatterXml::emitListStart(const std::string& name, std::size_t size)
{
  out << '<' << name << " size=\"";
  WriteInteger(out, size);
  out << '"';
}

void SerializationFormatterXml::emitListStartElements()
{
  out << ">\n";
}

void SerializationFormatterXml::emitListEnd(const std::string& name)
{
  out << "</" << name << ">\n";
}
