#pragma once
// XML documents over libxml2: XmlDocument owns one parsed or newly built
// document, XmlNode is a non-owning handle on one node of it. A handle is valid
// only while the document that holds its node lives.
//
// A document and its nodes are used by one thread at a time; different
// documents may live on different threads at once.

#include <memory>
#include <string>
#include <vector>

struct _xmlDoc;
struct _xmlNode;
struct _xmlAttr;
typedef _xmlDoc* xmlDocPtr;
typedef _xmlNode* xmlNodePtr;
typedef _xmlAttr* xmlAttrPtr;

class XmlNode;
class XmlDocument;
typedef std::shared_ptr<XmlNode> XmlNodePtr;
typedef std::shared_ptr<XmlDocument> XmlDocumentPtr;

class XmlDocument
{
public:
  // An empty document (XML version "1.0") without a root element.
  XmlDocument();
  // Parses xml as document text, or, with isFile, the whole file at that path.
  // Throws std::runtime_error: "Empty or non-existant file." for a missing or
  // empty file, "Error parsing file" for text that does not parse.
  XmlDocument(const std::string& xml, bool isFile);
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // A handle on the root element; its node is null when there is no root.
  XmlNodePtr getRoot() const;
  void setRoot(const std::string& elementName);

  // Appends a handle for every node the expression selects, in node-set order.
  // relativeNode (may be empty) is the context node; ns/nsURL (may be empty)
  // register one namespace prefix.
  void searchXPATH(const std::string& expr, std::vector<XmlNodePtr>& ret, XmlNodePtr relativeNode,
                   const std::string& ns, const std::string& nsURL) const;
  std::vector<XmlNodePtr> searchXPATH(const std::string& expr, XmlNodePtr relativeNode,
                                      const std::string& ns, const std::string& nsURL) const;

  // The whole document as UTF-8 text with its XML declaration, no indentation.
  std::string toString() const;

  // A deep copy of the whole document (nodes of the copy are new nodes).
  XmlDocumentPtr copy() const;

  // libxml2's generic error hook: every message goes to the log at ERROR.
  static void XmlLog(void* context, const char* message, ...);

private:
  explicit XmlDocument(xmlDocPtr doc);

  xmlDocPtr m_doc = nullptr;
};

class XmlNode
{
public:
  explicit XmlNode(xmlNodePtr node);
  ~XmlNode() = default;

  xmlNodePtr nodePtr() const { return m_nodePtr; }

  std::string name() const;
  // The content of the first direct text or CDATA child; "" when there is none.
  std::string value() const;

  // Direct children that are elements, in document order.
  std::vector<xmlNodePtr> getChildNodes() const;
  void getChildNodes(std::vector<XmlNodePtr>& children) const;
  // The first direct element child with exactly this name, or null.
  xmlNodePtr findChild(const char* name) const;

  bool hasAttribute(const char* name) const;
  bool hasAttribute(const std::string& name) const;
  std::string getAttribute(const char* name, const std::string& defaultValue) const;
  std::string getAttribute(const std::string& name, const std::string& defaultValue) const;
  std::string getAttribute(const std::string& name) const;
  std::string operator[](const char* name) const;
  // The attribute as a whole, in-range integer; defaultValue otherwise.
  int getIntAttribute(const char* name, int defaultValue) const;
  std::vector<xmlAttrPtr> getAttributes() const;

  // Replaces the value in place when the attribute exists, else appends it.
  void setAttribute(const std::string& name, const std::string& value);
  void clearAttribute(const std::string& name);

private:
  xmlNodePtr m_nodePtr;
};
