#pragma once
// Builds one JSON document in memory and writes it, compact, when the
// outermost element closes. Elements are addressed by JSON pointers made of
// the open levels, so names are never parsed and may hold any character.

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "SerializationFormatter.h"

class SerializationFormatterJson : public SerializationFormatter
{
public:
  SerializationFormatterJson(std::stringstream& out, HttpRequest& request);
  ~SerializationFormatterJson() override;

  std::string getContentType() const override;
  void emitAttribute(const std::string& name, const SerializableAttribute& value) override;
  void emitFloatAttribute(const std::string& name, double value, int precision) override;
  void emitClassStart(const std::string& name, bool allowNameOverride) override;
  void emitTagEnd() override;
  void emitClassEnd() override;
  void emitFullClassEnd(const std::string& name) override;
  void emitListStart(const std::string& name, std::size_t size) override;
  void emitListStartElements() override;
  void emitListEnd(const std::string& name) override;
  bool hasTypeSpecificFormatting() const override;

  // Element names written as "Metadata" when the record allows it.
  static const std::vector<std::string> MetadataItemClasses;

private:
  // One step of the path to the element being written: a member name, or
  // the index of a grouped member within its array.
  struct Level
  {
    std::string name;
    bool isIndex = false;
    unsigned index = 0;
  };

  void addLevel(const std::string& name);
  void addIndexLevel(unsigned index);
  void removeLevel();
  std::string writeDocument() const;

  std::unique_ptr<rapidjson::Document> m_doc;
  std::vector<Level> m_currentLevel;
};
