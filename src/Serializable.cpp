/*
 * Writes a record through a formatter as XML or JSON, either as plain text or as the body of an
 * HTTP reply. The overloads of toString and toReply narrow down to one path: create a formatter on
 * a stream, call serialize, then read the whole stream back. serialize emits the stored attributes
 * before doSerialize adds computed ones, and the duplicate checks in the attribute helpers rely on
 * that order. Stored text is owned by the record, because setAttribute copies character pointers.
 */
#include "Serializable.h"

#include <sstream>
#include <stdexcept>

#include "CommonSortTitles.h"
#include "CommonStrings.h"
#include "HTTP/HttpReply.h"
#include "HTTP/HttpRequest.h"
#include "HTTP/RequestHandler.h"
#include "Network/User.h"
#include "SerializationFormatter.h"
#include "UnicodeUtils.h"

namespace
{
// Text of a value as a default-configured text stream would print it.
struct AttributeText
{
  // One overload for each kind of value, chosen by std::visit in getAttribute. A type added to the
  // attribute variant needs its own overload here, or it may convert silently to one of these.
  std::string operator()(int32_t v) const { return std::to_string(v); }
  std::string operator()(int64_t v) const { return std::to_string(v); }
  std::string operator()(uint32_t v) const { return std::to_string(v); }
  std::string operator()(unsigned long v) const { return std::to_string(v); }
  std::string operator()(long long v) const { return std::to_string(v); }
  // Six significant digits, so 0.1234567 becomes "0.123457" and 1234567 becomes "1.23457e+06".
  std::string operator()(double v) const { return StringFormat("%g", v); }
  std::string operator()(bool v) const { return v ? "1" : "0"; }
  std::string operator()(const std::string& v) const { return v; }
  // Without this overload a character pointer would convert to bool and print as "1", as that
  // conversion ranks ahead of building a std::string. A null pointer gives empty text.
  std::string operator()(const char* v) const { return v ? v : ""; }
};

// A ConstCharPtr value as an owned String; any other value unchanged.
SerializableAttribute Owned(const SerializableAttribute& value)
{
  if (value.type() == SerializableAttributeTypes::ConstCharPtr)
    return SerializableAttribute(std::string(value.get<SerializableAttributeTypes::ConstCharPtr>()));
  return value;
}
} // namespace

Serializable::~Serializable() = default;

bool Serializable::allowSerializerToSetClassName() const
{
  return false;
}

// The opening and the end must enclose doSerialize, since list members written from there run
// through serialize themselves and nest inside this element.
void Serializable::serialize(const SerializationFormatterPtr& formatter)
{
  const std::string name = className();
  serializeClassStart(formatter, name);
  doSerialize(formatter);
  formatter->emitClassEnd();
}

void Serializable::doSerialize(const SerializationFormatterPtr& /*formatter*/)
{
}

void Serializable::processReply(HttpReply& /*reply*/)
{
}

void Serializable::setAttribute(const std::string& name, const SerializableAttribute& value)
{
  // The attributes map is public, and writing to it directly skips this copy; a character pointer
  // stored that way must outlive the record's use of it.
  attributes[name] = Owned(value);
}

bool Serializable::hasAttribute(const std::string& name) const
{
  return attributes.count(name) != 0;
}

// An absent name and a stored empty text both give an empty string; hasAttribute tells them apart.
std::string Serializable::getAttribute(const std::string& name) const
{
  auto it = attributes.find(name);
  if (it == attributes.end())
    return std::string();
  return std::visit(AttributeText(), it->second.storage());
}

// The stream is not cleared, so using one formatter for two records returns the first one's text
// again in front of the second.
std::string Serializable::toString(const SerializationFormatterPtr& formatter)
{
  serialize(formatter);
  return formatter->getStream().str();
}

std::string Serializable::toString(SerializationFormat format, int accountID)
{
  std::stringstream stream;
  // The request and the stream are declared before the formatter, so they are destroyed after it.
  // Only -1 means no account; an accountID of 0 still creates a User with that id.
  HttpRequest request{UserPtr()};
  if (accountID != -1)
    request.user = std::make_shared<User>(accountID);
  SerializationFormatterPtr formatter = SerializationFormatter::Create(stream, format, request);
  if (!formatter)
    throw std::invalid_argument(StringFormat("Unknown serialization format requested (%d).", static_cast<int>(format)));
  return toString(formatter);
}

std::shared_ptr<HttpReply> Serializable::toReply(HttpRequest& request)
{
  std::stringstream stream;
  return toReply(request, stream);
}

std::shared_ptr<HttpReply> Serializable::toReply(HttpRequest& request, std::stringstream& stream)
{
  // Only the one exact media type: a client that lists several, or adds
  // parameters, gets the XML every client reads.
  const bool json = request.hasHeader("Accept") && request.getHeader("Accept") == "application/json";
  return toReply(request, json ? SERIALIZATION_JSON : SERIALIZATION_XML, stream);
}

std::shared_ptr<HttpReply> Serializable::toReply(HttpRequest& request, SerializationFormat format,
                                                 std::stringstream& stream)
{
  SerializationFormatterPtr formatter = SerializationFormatter::Create(stream, format, request);
  if (!formatter)
    throw std::invalid_argument(StringFormat("Unknown serialization format requested (%d).", static_cast<int>(format)));
  const std::string content = toString(formatter);

  auto reply = std::make_shared<HttpReply>();
  // The format's header is put in front before the length is taken, because Content-Length must
  // count the bytes of the final body, in which "é" is two.
  reply->content = formatter->getHeader() + content;
  reply->headers.emplace_back("Content-Type", formatter->getContentType());
  reply->headers.emplace_back("Content-Length", std::to_string(reply->content.size()));
  reply->status = HttpReply::OK;
  // Runs last, so the record sees the complete reply. An override that changes the content must
  // also correct Content-Length, which is already set.
  processReply(*reply);
  return reply;
}

std::shared_ptr<HttpReply> Serializable::toReply(SerializationFormat format)
{
  HttpRequest request{UserPtr()};
  std::stringstream stream;
  return toReply(request, format, stream);
}

void Serializable::StringToParamDict(const std::string& text, std::map<std::string, std::string>& dictionary)
{
  RequestHandler::ParseArguments(text, dictionary, false);
}

std::string Serializable::EscapeXml(const std::string& text)
{
  return Escape(text, SERIALIZATION_XML);
}

std::string Serializable::EscapeJson(const std::string& text)
{
  return Escape(text, SERIALIZATION_JSON);
}

// Decoration goes first because the article is only looked for at the start: "(The Wall)" must
// become "The Wall)" before "The" can be found. Closing brackets and quotes stay.
std::string Serializable::NormalizeForSorting(const std::string& text)
{
  // Quotes, brackets, dashes and tildes in front of a title are decoration;
  // sorting by them would file such titles before every letter.
  const std::size_t start = text.find_first_not_of("\"'[({[-~ ");
  // A title made only of decoration, such as "---", has an empty sort form.
  if (start == std::string::npos)
    return std::string();
  return removeDiacritics(StripLeadingArticle(text.substr(start)));
}

void Serializable::serializeClassStart(const SerializationFormatterPtr& formatter, const std::string& name)
{
  formatter->emitClassStart(name, allowSerializerToSetClassName());
  for (const auto& [attributeName, value] : attributes)
    formatter->emitAttribute(attributeName, value);
}

void Serializable::serializeAttribute(const SerializationFormatterPtr& formatter, const std::string& name,
                                      const SerializableAttribute& value, bool checkDupes)
{
  // A stored attribute of this name has already been written by serializeClassStart. With
  // checkDupes off, the formatter is handed the same name a second time.
  if (checkDupes && hasAttribute(name))
    return;
  // The formatter gets an owned copy of the text, not a pointer into the caller's memory.
  if (value.type() == SerializableAttributeTypes::ConstCharPtr)
    formatter->emitAttribute(name, Owned(value));
  else
    formatter->emitAttribute(name, value);
}

void Serializable::serializeFloatAttribute(const SerializationFormatterPtr& formatter, const std::string& name,
                                           double value, int precision, bool checkDupes)
{
  if (checkDupes && hasAttribute(name))
    return;
  formatter->emitFloatAttribute(name, value, precision);
}

void Serializable::SerializeListMember(const SerializationFormatterPtr& formatter, Serializable& member)
{
  // Must come directly before serialize, as the announcement applies to the next element opened;
  // SerializeList repeats it for each member that is not null.
  formatter->groupNextClass();
  member.serialize(formatter);
}
