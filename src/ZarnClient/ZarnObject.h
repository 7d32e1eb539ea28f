#pragma once
// The objects a server reply is turned into. Every element keeps all of its
// attributes as text (PropertyContainer); an object owns its children through
// shared pointers and no child points back. Objects are built once by the
// thread that fetched the reply; nothing locks them, so they must not be
// changed while another thread reads them.
//
// The XmlNode handles used while reading are valid only during construction:
// no object keeps a pointer into the document.

#include <memory>
#include <string>
#include <vector>

#include "MediaObject.h"
#include "MediaStreamType.h"
#include "ZarnClient/PropertyContainer.h"
#include "ZarnClient/ZarnFwd.h"

class XmlNode;

class ZarnObject : public PropertyContainer, public MediaObject
{
public:
  // elementName is the node's name, or empty without a node; no attribute
  // is copied here.
  explicit ZarnObject(const XmlNode* node = nullptr);
  // A bare object of that element name.
  explicit ZarnObject(const std::string& name);
  ~ZarnObject() override;

  void setElementName(const std::string& _elementName) { elementName = _elementName; }
  // The text of the first tag of that element name ("Director"): true when
  // it is not empty. Later tags of the name are never consulted; without
  // such a tag, value is left as it was.
  bool getFirstTag(const std::string& name, std::string* value) const;

  std::string className() const override { return elementName; }
  void serialize(const SerializationFormatterPtr& formatter) override;

  // Every attribute of the element, in document order.
  void copyAttributes(const XmlNode& node);
  // The start tag with the text attributes (ascending), then the record's own
  // attributes; closed, or left open for children.
  void emitElement(const SerializationFormatterPtr& formatter, bool close);

  std::string elementName;
  std::vector<ZarnTagPtr> tags; // filled for items only
};

class ZarnMedia : public ZarnObject
{
public:
  ZarnMedia() = default;
  ~ZarnMedia() override;
  std::string className() const override { return "Media"; }
  // Always a start and an end tag, also without parts.
  void serialize(const SerializationFormatterPtr& formatter) override;

  std::vector<ZarnPartPtr> parts;
};

class ZarnPart : public ZarnObject
{
public:
  ZarnPart() = default;
  ~ZarnPart() override;
  std::string className() const override { return "Part"; }
  void serialize(const SerializationFormatterPtr& formatter) override;

  // A part with its attributes and its "Stream" children; other children are not read.
  static ZarnPartPtr MakePart(const XmlNode& node);

  std::vector<ZarnStreamPtr> streams;
};

class ZarnStream : public ZarnObject
{
public:
  // Any type but STREAM_NONE is stored as the attribute "streamType".
  explicit ZarnStream(MediaStreamType type = STREAM_NONE);
  ~ZarnStream() override;
  std::string className() const override { return "Stream"; }
};

// Any child element of an item that the model does not know by name.
class ZarnTag : public ZarnObject
{
public:
  explicit ZarnTag(const std::string& tagName) : name(tagName) {}
  ~ZarnTag() override;
  std::string className() const override { return name; }
  void serialize(const SerializationFormatterPtr& formatter) override;
  // The "tag" attribute: the tag's text.
  std::string getTag() const { return get("tag"); }

  std::string name;
};

class ZarnPackage : public ZarnObject
{
public:
  ZarnPackage() = default;
  ~ZarnPackage() override;
  std::string className() const override { return "Package"; }
  void serialize(const SerializationFormatterPtr& formatter) override;
};

class ZarnLocation : public ZarnObject
{
public:
  ZarnLocation() = default;
  ~ZarnLocation() override;
};

class ZarnThumb : public ZarnObject
{
public:
  ZarnThumb() = default;
  ~ZarnThumb() override;
};
