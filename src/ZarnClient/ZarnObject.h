#pragma once
// The objects a server reply is turned into. Every element keeps all of its
// attributes as text (PropertyContainer); an object owns its children through
// shared pointers and no child points back. Objects are built once by the
// thread that fetched the reply; nothing locks them, so they must not be
// changed while another thread reads them.
//
// The XmlNode handles used while reading are valid only during construction:
// no object keeps a pointer into the document.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MediaObject.h"
#include "MediaStreamType.h"
#include "ZarnClient/PropertyContainer.h"
#include "ZarnClient/ZarnFwd.h"

class MediaResolution;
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

  // Typed values that media decisions read (ZarnMediaValues.cpp). Nothing is
  // stored: every call reads the attributes again.
  bool isIndirect() const;
  // The sum of the parts' "size"; a part whose size does not read adds nothing.
  int64_t getSize() const;
  int64_t getTotalSize() const;
  // Position of this very part object (not an equal one) in parts; -1 if absent.
  int getPartIndex(const ZarnPartPtr& part) const;
  // "width" and "height"; else the size class of "videoResolution" ("sd",
  // "480", "1080", or any height, at 16:9), with "width" when only that reads;
  // else 0x0.
  void getResolution(MediaResolution& resolution) const;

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

  // Typed values that media decisions read (ZarnMediaValues.cpp).
  int64_t getSize() const;
  // "exists" and "accessible" both read and are not 0.
  bool isAvailable() const;
  // Appends the streams of that type, in order; the list is not cleared.
  void getStreams(MediaStreamType type, std::vector<ZarnStreamPtr>& streams) const;
  // The selected video, audio and subtitle stream: the last selected one of
  // each type seen, the walk ending as soon as all three are held; a part
  // without a selected video (audio) stream yields its first one; a subtitle
  // stream only when one is selected.
  void getSelectedStreams(ZarnStreamPtr& video, ZarnStreamPtr& audio, ZarnStreamPtr& subtitle) const;
  // The same, appended in the order video, audio, subtitle (non-empty only).
  void getSelectedStreams(std::vector<ZarnStreamPtr>& streams) const;
  // STREAM_VIDEO, STREAM_AUDIO or STREAM_SUBTITLE only (asserted).
  ZarnStreamPtr getSelectedStream(MediaStreamType type) const;
  // The first stream whose "id" reads as streamID; never one for -1.
  ZarnStreamPtr getStream(int streamID) const;
  bool hasEmbeddedSubtitleStreams() const;
  bool hasSelectedSubtitleStream() const;

  std::vector<ZarnStreamPtr> streams;
};

class ZarnStream : public ZarnObject
{
public:
  // Any type but STREAM_NONE is stored as the attribute "streamType".
  explicit ZarnStream(MediaStreamType type = STREAM_NONE);
  ~ZarnStream() override;
  std::string className() const override { return "Stream"; }

  // Typed values that media decisions read (ZarnMediaValues.cpp).
  // "streamType" as stored (any integer), STREAM_NONE when it does not read.
  MediaStreamType getType() const;
  // "index", 0 when it does not read.
  int getIndex() const;
  bool isSelected() const;
  // Embedded in the part's file: "index" reads; then stored through index
  // (unless null).
  bool isEmbedded(int* index = nullptr) const;
  // "width" by "height" when both read, else 0x0.
  void getResolution(MediaResolution& resolution) const;
  // The subtitle codec for a subtitle stream, else "codec".
  std::string getCodec() const;
  // "format", else "codec", else "".
  std::string getSubtitleCodec() const;
  // "container"; else the part's for an embedded stream; else the codec
  // (a sidecar file's container is its format).
  std::string getSubtitleContainer(const ZarnPartPtr& part) const;
  bool isBitmappedSubtitle() const;
};

// "video", "audio", "subtitle"; "" for every other type.
std::string ToString(MediaStreamType type);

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
