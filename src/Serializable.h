#pragma once
// Base of every record that can be written out as XML or JSON. Included by
// every record class of the library, so it stays lean: the formatter, the
// request and the reply are only declared here.

#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SerializationTypes.h"

class SerializationFormatter;
struct HttpReply;
struct HttpRequest;
using SerializationFormatterPtr = std::shared_ptr<SerializationFormatter>;

class Serializable
{
public:
  Serializable() = default;
  Serializable(const Serializable&) = default;
  Serializable& operator=(const Serializable&) = default;
  virtual ~Serializable();

  // Element name.
  virtual std::string className() const = 0;
  // Whether a formatter may replace the element name (JSON writes metadata
  // items under one common name).
  virtual bool allowSerializerToSetClassName() const;
  // Writes the whole element: opening, stored attributes, doSerialize, end.
  virtual void serialize(const SerializationFormatterPtr& formatter);
  // Writes the record's own (computed) attributes, after the stored ones.
  virtual void doSerialize(const SerializationFormatterPtr& formatter);
  // Adjusts a reply built from this record (extra headers).
  virtual void processReply(HttpReply& reply);

  // Inserts or replaces. A ConstCharPtr value is stored as a String copy, so
  // the map never points into caller memory.
  void setAttribute(const std::string& name, const SerializableAttribute& value);
  bool hasAttribute(const std::string& name) const;
  // The value as a default text stream prints it (doubles with six
  // significant digits, booleans "1"/"0"); empty when absent.
  std::string getAttribute(const std::string& name) const;

  // serialize() and then the formatter stream's whole text (including
  // anything it held before).
  std::string toString(const SerializationFormatterPtr& formatter);
  // The record as text in a fresh stream, for a request of a new user with
  // id 0, or of accountID when it is not -1. Throws std::invalid_argument for
  // a format outside SerializationFormat.
  std::string toString(SerializationFormat format, int accountID = -1);

  // The record as a complete reply: body (with the format's header line),
  // "Content-Type", "Content-Length", status 200, then the record's own
  // headers (processReply). JSON only when the request's "Accept" header is
  // exactly "application/json"; XML otherwise. The stream's earlier text is
  // part of the body. Throws std::invalid_argument for an unknown format.
  std::shared_ptr<HttpReply> toReply(HttpRequest& request);
  std::shared_ptr<HttpReply> toReply(HttpRequest& request, std::stringstream& stream);
  std::shared_ptr<HttpReply> toReply(HttpRequest& request, SerializationFormat format, std::stringstream& stream);
  // For a request of a new user with id 0.
  std::shared_ptr<HttpReply> toReply(SerializationFormat format);

  // Parses "a=1&b=2" into dictionary, later pairs winning; a malformed text
  // is logged and leaves dictionary as it was.
  static void StringToParamDict(const std::string& text, std::map<std::string, std::string>& dictionary);

  template <typename T>
  static void SerializeList(const SerializationFormatterPtr& formatter, const std::vector<std::shared_ptr<T>>& list)
  {
    for (const auto& item : list)
      if (item)
        SerializeListMember(formatter, *item);
  }

  static std::string EscapeXml(const std::string& text);
  static std::string EscapeJson(const std::string& text);

  // Sort form of a title: leading quotes, brackets, dashes, tildes and blanks
  // removed, then the leading article, then diacritics.
  static std::string NormalizeForSorting(const std::string& text);

  SerializableAttributes attributes;

protected:
  void serializeClassStart(const SerializationFormatterPtr& formatter, const std::string& name);
  // With checkDupes a stored attribute of that name wins and nothing is written.
  void serializeAttribute(const SerializationFormatterPtr& formatter, const std::string& name,
                          const SerializableAttribute& value, bool checkDupes = true);
  // precision < 0 selects the formatter's default number format.
  void serializeFloatAttribute(const SerializationFormatterPtr& formatter, const std::string& name, double value,
                               int precision, bool checkDupes = true);

private:
  // Announces the member as one of a run of siblings, then serialises it.
  static void SerializeListMember(const SerializationFormatterPtr& formatter, Serializable& member);
};
