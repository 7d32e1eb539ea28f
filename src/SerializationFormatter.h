#pragma once
// The abstract writer behind record serialisation, and the text escaping it
// shares with the rest of the system.

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "SerializationTypes.h"

struct HttpRequest;

class SerializationFormatter
{
public:
  // A formatter writing to out on behalf of request (both must outlive it).
  // An unknown format logs an ERROR and gives an empty pointer.
  static std::shared_ptr<SerializationFormatter> Create(std::stringstream& out, SerializationFormat format,
                                                        HttpRequest& request);

  SerializationFormatter(const SerializationFormatter&) = delete;
  SerializationFormatter& operator=(const SerializationFormatter&) = delete;

  virtual std::string getContentType() const = 0;
  // Text that goes in front of the output in an HTTP reply.
  virtual std::string getHeader() const;
  virtual void emitAttribute(const std::string& name, const SerializableAttribute& value) = 0;
  // precision < 0: default format; otherwise that many decimals.
  virtual void emitFloatAttribute(const std::string& name, double value, int precision) = 0;
  virtual void emitClassStart(const std::string& name, bool allowNameOverride) = 0;
  virtual void emitTagEnd() = 0;
  virtual void emitClassEnd() = 0;
  virtual void emitFullClassEnd(const std::string& name) = 0;
  virtual void emitListStart(const std::string& name, std::size_t size) = 0;
  virtual void emitListStartElements() = 0;
  virtual void emitListEnd(const std::string& name) = 0;
  // Whether numbers and booleans keep their type in the output.
  virtual bool hasTypeSpecificFormatting() const;

  std::stringstream& getStream() { return out; }
  HttpRequest& getRequest() { return request; }
  // The next emitClassStart opens one member of a run of same-named siblings.
  void groupNextClass() { nextClassGrouped = true; }

protected:
  SerializationFormatter(std::stringstream& out, HttpRequest& request);
  virtual ~SerializationFormatter();

  std::stringstream& out;
  HttpRequest& request;
  bool nextClassGrouped = false;
  bool nested = false;
};

using SerializationFormatterPtr = std::shared_ptr<SerializationFormatter>;

// Escapes text for an XML attribute value or a JSON string body (see the
// table in the .cpp). Bytes that are not valid UTF-8 become "?" one by one;
// the output is allocated once.
std::string Escape(std::string_view text, SerializationFormat format);

// The text with every byte that does not belong to a valid UTF-8 sequence
// replaced by "?"; the text itself when it is valid.
std::string ReplaceInvalidUtf8(std::string_view text);
