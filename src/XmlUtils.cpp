#include "XmlUtils.h"

#include <climits>
#include <cstdarg>
#include <mutex>
#include <stdexcept>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "CommonFiles.h"
#include "Log.h"
#include "UnicodeUtils.h"

namespace
{
// Documents come from the server, bundles and the preference file, never from
// a place that may pull in other resources: libxml2 must not reach the network
// or read other files on behalf of a document (DOCTYPE SYSTEM ids, external
// entities). NONET covers the network; the loader below refuses everything else.
//
// Entities are substituted while parsing (NOENT) because that is where
// libxml2 bounds their expansion: left as references, a small document that
// uses one large entity many times parses quickly but expands to gigabytes
// the first time an attribute or the text is read.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOENT;

xmlParserInputPtr RefuseExternalEntity(const char* url, const char*, xmlParserCtxtPtr)
{
  Log::Out(LOG_LEVEL_ERROR, "XML: refused to load external resource %s", url ? url : "(none)");
  return nullptr;
}

void PrepareLibxml()
{
  static std::once_flag s_once;
  std::call_once(s_once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(RefuseExternalEntity);
  });
  // libxml2 keeps the generic error hook per thread.
  xmlSetGenericErrorFunc(nullptr, &XmlDocument::XmlLog);
}

std::string XmlText(const xmlChar* text)
{
  return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

const xmlChar* X(const char* text)
{
  return reinterpret_cast<const xmlChar*>(text);
}

xmlDocPtr ParseMemory(const std::string& text)
{
  // xmlReadMemory takes an int length; a larger text cannot be handed over
  // whole and is refused rather than cut.
  if (text.size() > static_cast<size_t>(INT_MAX))
    return nullptr;
  return xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, kParseOptions);
}
} // namespace

XmlDocument::XmlDocument()
{
  PrepareLibxml();
  m_doc = xmlNewDoc(X("1.0"));
}

XmlDocument::XmlDocument(xmlDocPtr doc) : m_doc(doc)
{
  PrepareLibxml();
}

XmlDocument::XmlDocument(const std::string& xml, bool isFile)
{
  PrepareLibxml();
  if (isFile)
  {
    std::string content = ReadFile(xml, -1, -1);
    if (content.empty())
      throw std::runtime_error("Empty or non-existant file.");
    m_doc = ParseMemory(content);
    if (!m_doc)
    {
      Log::Out(LOG_LEVEL_ERROR, "Error parsing content from file '%s'", xml.c_str());
      throw std::runtime_error("Error parsing file");
    }
  }
  else
  {
    m_doc = ParseMemory(xml);
    if (!m_doc)
    {
      Log::Out(LOG_LEVEL_ERROR, "Error parsing content.");
      throw std::runtime_error("Error parsing file");
    }
  }
}

XmlDocument::~XmlDocument()
{
  if (m_doc)
    xmlFreeDoc(m_doc);
}

XmlNodePtr XmlDocument::getRoot() const
{
  return std::make_shared<XmlNode>(m_doc ? xmlDocGetRootElement(m_doc) : nullptr);
}

void XmlDocument::setRoot(const std::string& elementName)
{
  xmlNodePtr root = xmlNewDocNode(m_doc, nullptr, X(elementName.c_str()), nullptr);
  // The old root comes back unlinked; handles on it end with it.
  xmlNodePtr old = xmlDocSetRootElement(m_doc, root);
  if (old)
    xmlFreeNode(old);
}

void XmlDocument::searchXPATH(const std::string& expr, std::vector<XmlNodePtr>& ret, XmlNodePtr relativeNode,
                              const std::string& ns, const std::string& nsURL) const
{
  // XPath errors are reported through the generic hook of this thread.
  xmlSetGenericErrorFunc(nullptr, &XmlDocument::XmlLog);
  xmlXPathContextPtr context = xmlXPathNewContext(m_doc);
  if (!context)
    return;
  if (relativeNode && relativeNode->nodePtr())
    context->node = relativeNode->nodePtr();
  if (!ns.empty())
    xmlXPathRegisterNs(context, X(ns.c_str()), X(nsURL.c_str()));

  xmlXPathObjectPtr result = xmlXPathEvalExpression(X(expr.c_str()), context);
  if (result && result->nodesetval)
  {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i)
      ret.push_back(std::make_shared<XmlNode>(result->nodesetval->nodeTab[i]));
  }
  if (result)
    xmlXPathFreeObject(result);
  xmlXPathFreeContext(context);
}

std::vector<XmlNodePtr> XmlDocument::searchXPATH(const std::string& expr, XmlNodePtr relativeNode,
                                                 const std::string& ns, const std::string& nsURL) const
{
  std::vector<XmlNodePtr> ret;
  searchXPATH(expr, ret, relativeNode, ns, nsURL);
  return ret;
}

std::string XmlDocument::toString() const
{
  xmlChar* buffer = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(m_doc, &buffer, &size, "utf-8", 0);
  std::string text;
  if (buffer && size > 0)
    text.assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size));
  if (buffer)
    xmlFree(buffer);
  return text;
}

XmlDocumentPtr XmlDocument::copy() const
{
  xmlDocPtr doc = xmlCopyDoc(m_doc, 1);
  if (!doc)
    throw std::runtime_error("Error copying XML document");
  return XmlDocumentPtr(new XmlDocument(doc));
}

void XmlDocument::XmlLog(void*, const char* message, ...)
{
  if (!message)
    return;
  std::string format = std::string("XML: ") + message;
  va_list args;
  va_start(args, message);
  Log::VOut(LOG_LEVEL_ERROR, format.c_str(), args);
  va_end(args);
}

XmlNode::XmlNode(xmlNodePtr node) : m_nodePtr(node) {}

std::string XmlNode::name() const
{
  return m_nodePtr ? XmlText(m_nodePtr->name) : std::string();
}

std::string XmlNode::value() const
{
  if (!m_nodePtr)
    return std::string();
  for (xmlNodePtr child = m_nodePtr->children; child; child = child->next)
  {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)
      return XmlText(child->content);
  }
  return std::string();
}

std::vector<xmlNodePtr> XmlNode::getChildNodes() const
{
  std::vector<xmlNodePtr> children;
  if (!m_nodePtr)
    return children;
  for (xmlNodePtr child = m_nodePtr->children; child; child = child->next)
  {
    if (child->type == XML_ELEMENT_NODE)
      children.push_back(child);
  }
  return children;
}

void XmlNode::getChildNodes(std::vector<XmlNodePtr>& children) const
{
  for (xmlNodePtr child : getChildNodes())
    children.push_back(std::make_shared<XmlNode>(child));
}

xmlNodePtr XmlNode::findChild(const char* name) const
{
  if (!m_nodePtr || !name)
    return nullptr;
  for (xmlNodePtr child = m_nodePtr->children; child; child = child->next)
  {
    if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, X(name)) == 0)
      return child;
  }
  return nullptr;
}

bool XmlNode::hasAttribute(const char* name) const
{
  return m_nodePtr && name && xmlHasProp(m_nodePtr, X(name)) != nullptr;
}

bool XmlNode::hasAttribute(const std::string& name) const
{
  return hasAttribute(name.c_str());
}

std::string XmlNode::getAttribute(const char* name, const std::string& defaultValue) const
{
  if (!m_nodePtr || !name)
    return defaultValue;
  xmlChar* value = xmlGetProp(m_nodePtr, X(name));
  if (!value)
    return defaultValue;
  std::string text = XmlText(value);
  xmlFree(value);
  return text;
}

std::string XmlNode::getAttribute(const std::string& name, const std::string& defaultValue) const
{
  return getAttribute(name.c_str(), defaultValue);
}

std::string XmlNode::getAttribute(const std::string& name) const
{
  return getAttribute(name.c_str(), std::string());
}

std::string XmlNode::operator[](const char* name) const
{
  return getAttribute(name, std::string());
}

int XmlNode::getIntAttribute(const char* name, int defaultValue) const
{
  if (!hasAttribute(name))
    return defaultValue;
  int value = defaultValue;
  if (!safe_lexical_cast(getAttribute(name, std::string()), value))
    return defaultValue;
  return value;
}

std::vector<xmlAttrPtr> XmlNode::getAttributes() const
{
  std::vector<xmlAttrPtr> attributes;
  if (m_nodePtr && m_nodePtr->type == XML_ELEMENT_NODE)
  {
    for (xmlAttrPtr attribute = m_nodePtr->properties; attribute; attribute = attribute->next)
      attributes.push_back(attribute);
  }
  return attributes;
}

void XmlNode::setAttribute(const std::string& name, const std::string& value)
{
  if (!m_nodePtr)
    return;
  // xmlSetProp stores the value as plain text: no entity references are
  // interpreted in it, and the serialiser escapes it on output.
  xmlSetProp(m_nodePtr, X(name.c_str()), X(value.c_str()));
}

void XmlNode::clearAttribute(const std::string& name)
{
  if (!m_nodePtr)
    return;
  // xmlUnsetProp only removes a real attribute node, never a default that a
  // DTD declares (which xmlHasProp would also report).
  xmlUnsetProp(m_nodePtr, X(name.c_str()));
}
