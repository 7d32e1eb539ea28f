#include "SerializationFormatterJson.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Log.h"

namespace
{
using Pointer = rapidjson::Pointer;
using Token = Pointer::Token;

// Writes one attribute value, keeping its type, at one JSON pointer.
class JsonStaticVisitor
{
public:
  JsonStaticVisitor(const Pointer& ptr, rapidjson::Document& doc) : m_ptr(ptr), m_doc(doc) {}

  void operator()(int32_t value) const { set(rapidjson::Value(value)); }
  void operator()(int64_t value) const { set(rapidjson::Value(value)); }
  void operator()(uint32_t value) const { set(rapidjson::Value(value)); }
  void operator()(unsigned long value) const { set(rapidjson::Value(static_cast<uint64_t>(value))); }
  void operator()(long long value) const { set(rapidjson::Value(static_cast<int64_t>(value))); }
  void operator()(bool value) const { set(rapidjson::Value(value)); }
  // The writer refuses NaN and infinities and would stop the document
  // mid-way; null keeps the document whole.
  void operator()(double value) const
  {
    set(std::isfinite(value) ? rapidjson::Value(value) : rapidjson::Value(rapidjson::kNullType));
  }
  void operator()(const std::string& value) const { setString(value); }
  void operator()(const char* value) const { setString(value ? value : ""); }

private:
  void set(rapidjson::Value&& value) const { m_ptr.Set(m_doc, value, m_doc.GetAllocator()); }
  // Invalid UTF-8 would make the document unreadable to any JSON parser.
  void setString(std::string_view text) const
  {
    const std::string clean = ReplaceInvalidUtf8(text);
    set(rapidjson::Value(clean.data(), static_cast<rapidjson::SizeType>(clean.size()), m_doc.GetAllocator()));
  }

  const Pointer& m_ptr;
  rapidjson::Document& m_doc;
};

// The pointer of levels[1..] (level 0 is the root), plus memberName when
// given. tokens provides the storage; names stay owned by the levels.
template <typename Levels>
Pointer MakePointer(const Levels& levels, const std::string* memberName, std::vector<Token>& tokens)
{
  tokens.clear();
  for (std::size_t i = 1; i < levels.size(); ++i)
    tokens.push_back(Token{levels[i].name.c_str(), static_cast<rapidjson::SizeType>(levels[i].name.size()),
                           levels[i].isIndex ? levels[i].index : rapidjson::kPointerInvalidIndex});
  if (memberName)
    tokens.push_back(Token{memberName->c_str(), static_cast<rapidjson::SizeType>(memberName->size()),
                           rapidjson::kPointerInvalidIndex});
  return Pointer(tokens.data(), tokens.size());
}
} // namespace

const std::vector<std::string> SerializationFormatterJson::MetadataItemClasses = {"Video",     "Track",    "Photo",
                                                                                  "Directory", "Playlist", "Common"};

SerializationFormatterJson::SerializationFormatterJson(std::stringstream& out, HttpRequest& request)
    : SerializationFormatter(out, request), m_doc(std::make_unique<rapidjson::Document>())
{
  m_doc->SetObject();
  m_currentLevel.push_back(Level{});
}

SerializationFormatterJson::~SerializationFormatterJson() = default;

std::string SerializationFormatterJson::getContentType() const
{
  return "application/json";
}

bool SerializationFormatterJson::hasTypeSpecificFormatting() const
{
  return true;
}

void SerializationFormatterJson::emitAttribute(const std::string& name, const SerializableAttribute& value)
{
  std::vector<Token> tokens;
  tokens.reserve(m_currentLevel.size());
  const Pointer ptr = MakePointer(m_currentLevel, &name, tokens);
  std::visit(JsonStaticVisitor(ptr, *m_doc), value.storage());
}

void SerializationFormatterJson::emitFloatAttribute(const std::string& name, double value, int precision)
{
  if (precision >= 0)
  {
    // The factor is computed in single precision, as clients expect the
    // rounding they have always seen (0.125 at two decimals gives 0.13).
    const double factor = static_cast<float>(std::pow(10.0f, static_cast<float>(precision)));
    value = std::floor(value * factor + 0.5) / factor;
  }
  emitAttribute(name, SerializableAttribute(value));
}

void SerializationFormatterJson::emitClassStart(const std::string& name, bool allowNameOverride)
{
  const bool rename = allowNameOverride && std::find(MetadataItemClasses.begin(), MetadataItemClasses.end(),
                                                     name) != MetadataItemClasses.end();
  addLevel(rename ? std::string("Metadata") : name);

  rapidjson::Document::AllocatorType& allocator = m_doc->GetAllocator();
  std::vector<Token> tokens;
  tokens.reserve(m_currentLevel.size());
  const Pointer ptr = MakePointer(m_currentLevel, nullptr, tokens);
  if (nextClassGrouped)
  {
    nextClassGrouped = false;
    // The member object appears only when something is written at the new
    // index, so a member that writes nothing leaves no empty entry.
    unsigned index = 0;
    rapidjson::Value* existing = ptr.Get(*m_doc);
    if (existing && existing->IsArray())
    {
      index = existing->Size();
      // The pointer grows an array to exactly the index it writes, which
      // reallocates the whole array per member; growing it geometrically
      // here keeps a long list linear.
      if (existing->Capacity() == index)
        existing->Reserve(index * 2 + 8, allocator);
    }
    else
    {
      rapidjson::Value array(rapidjson::kArrayType);
      ptr.Set(*m_doc, array, allocator);
    }
    addIndexLevel(index);
  }
  else
  {
    rapidjson::Value object(rapidjson::kObjectType);
    ptr.Set(*m_doc, object, allocator);
  }
}

void SerializationFormatterJson::emitTagEnd()
{
}

void SerializationFormatterJson::emitClassEnd()
{
  removeLevel();
}

void SerializationFormatterJson::emitFullClassEnd(const std::string& /*name*/)
{
  removeLevel();
}

void SerializationFormatterJson::emitListStart(const std::string& name, std::size_t /*size*/)
{
  addLevel(name);
}

void SerializationFormatterJson::emitListStartElements()
{
}

void SerializationFormatterJson::emitListEnd(const std::string& /*name*/)
{
  removeLevel();
}

void SerializationFormatterJson::addLevel(const std::string& name)
{
  m_currentLevel.push_back(Level{name, false, 0});
}

void SerializationFormatterJson::addIndexLevel(unsigned index)
{
  m_currentLevel.push_back(Level{std::to_string(index), true, index});
}

void SerializationFormatterJson::removeLevel()
{
  // The root level is never removed: an unbalanced close changes nothing.
  if (m_currentLevel.size() > 1 && m_currentLevel.back().isIndex)
    m_currentLevel.pop_back();
  if (m_currentLevel.size() <= 1)
    return;
  m_currentLevel.pop_back();
  if (m_currentLevel.size() == 1)
    out << writeDocument();
}

std::string SerializationFormatterJson::writeDocument() const
{
  rapidjson::StringBuffer buffer(nullptr, 256);
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  if (!m_doc->Accept(writer))
    Log::Out(LOG_LEVEL_ERROR, "JSON serialization stopped early after %zu bytes.", buffer.GetSize());
  return std::string(buffer.GetString(), buffer.GetSize());
}
