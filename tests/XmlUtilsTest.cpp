/*
 * Drives XmlDocument and XmlNode on top of libxml2: parsing text or a file, walking and editing
 * nodes, XPath searches and printing back to text. A test usually builds a document, takes its
 * root handle and compares what the handle reports. Parse failures surface as a runtime_error with
 * a short fixed text, while the details go to the log, so the failure tests look at both. The
 * later tests feed broken, random, deeply nested or entity-heavy input, and the last one uses
 * handles that wrap no node.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <libxml/tree.h>

#include "XmlUtils.h"
#include "tests/support/HostileInput.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;
using zarn_test::HasLogLineContaining;

namespace
{
// Runs the constructor and returns the text of the runtime_error it throws
// ("" when it does not throw).
std::string ParseFailure(const std::string& xml, bool isFile)
{
  try
  {
    // Only the outcome of the constructor matters, so the document is dropped at once. An
    // exception of another type is not caught here and fails the calling test.
    XmlDocument doc(xml, isFile);
  }
  catch (const std::runtime_error& e)
  {
    return e.what();
  }
  return std::string();
}

std::vector<std::string> Names(const std::vector<XmlNodePtr>& nodes)
{
  std::vector<std::string> names;
  for (const auto& node : nodes)
    names.push_back(node->name());
  return names;
}

// Puts a ';' after each name in list order, so one string comparison covers presence, count and
// order. The cast is needed because libxml2 text is unsigned char.
std::string AttributeNames(const XmlNode& node)
{
  std::string names;
  for (xmlAttrPtr attribute : node.getAttributes())
    names += std::string(reinterpret_cast<const char*>(attribute->name)) + ";";
  return names;
}
} // namespace

TEST(XmlUtilsTest, ReadsElementsTextAndAttributes)
{
  XmlDocument doc("<a x=\"5\"><b/>abc<c/></a>", false);
  XmlNodePtr root = doc.getRoot();
  ASSERT_NE(nullptr, root->nodePtr());
  EXPECT_EQ("a", root->name());
  // The text stands after <b/>, so value() has to look past the first child to find it.
  EXPECT_EQ("abc", root->value());

  std::vector<XmlNodePtr> children;
  root->getChildNodes(children);
  // The text node between the two elements is left out: the child list holds elements only.
  EXPECT_EQ((std::vector<std::string>{"b", "c"}), Names(children));
  EXPECT_EQ(2u, root->getChildNodes().size());

  EXPECT_TRUE(root->hasAttribute("x"));
  EXPECT_FALSE(root->hasAttribute(std::string("y")));
  EXPECT_EQ("5", (*root)["x"]);
  EXPECT_EQ("5", root->getAttribute(std::string("x")));
  // The second argument is the answer for an absent attribute.
  EXPECT_EQ("none", root->getAttribute("y", "none"));
  EXPECT_EQ(5, root->getIntAttribute("x", 0));
  EXPECT_EQ(7, root->getIntAttribute("y", 7));
}

TEST(XmlUtilsTest, IntAttributeNeedsTheWholeTextToBeAnInteger)
{
  // 9 is the fallback passed below, so an expected 9 means the text was rejected. Blanks on either
  // side, trailing letters, a fraction and a number beyond the int range are rejected whole;
  // nothing is read up to the first bad character.
  const struct
  {
    const char* text;
    int expected;
  } cases[] = {{"5", 5},     {"-12", -12}, {"5 ", 9}, {" 5", 9},          {"abc", 9},
               {"12abc", 9}, {"", 9},      {"1.5", 9}, {"99999999999", 9}};
  for (const auto& c : cases)
  {
    XmlDocument doc(std::string("<a x=\"") + c.text + "\"/>", false);
    EXPECT_EQ(c.expected, doc.getRoot()->getIntAttribute("x", 9)) << "'" << c.text << "'";
  }
}

TEST(XmlUtilsTest, ValueReadsOnlyTheFirstTextOrCdataChild)
{
  // In "one<b/>two" the second text is dropped, not joined on, and blanks are returned untrimmed.
  const struct
  {
    const char* xml;
    const char* value;
  } cases[] = {
      {"<a>  </a>", "  "},
      {"<a><b/></a>", ""},
      {"<a/>", ""},
      {"<a><![CDATA[x<y]]></a>", "x<y"},
      {"<a>one<b/>two</a>", "one"},
      {"<a><!--note-->text</a>", "text"},
  };
  // The temporary document lives until the whole expression ends, so the node is still valid while
  // value() reads it.
  for (const auto& c : cases)
    EXPECT_EQ(c.value, XmlDocument(c.xml, false).getRoot()->value()) << c.xml;
}

TEST(XmlUtilsTest, FindChildIsCaseSensitiveAndSkipsOtherNodes)
{
  XmlDocument doc("<a>text<!--Media--><media/><Media id=\"1\"/><Media id=\"2\"/></a>", false);
  XmlNodePtr root = doc.getRoot();
  // A text, a comment with the same word and a lower-case element come before the match, and a
  // second match follows it. The id 1 shows that the first exact match wins.
  xmlNodePtr found = root->findChild("Media");
  ASSERT_NE(nullptr, found);
  EXPECT_EQ("1", XmlNode(found).getAttribute(std::string("id")));
  EXPECT_EQ(nullptr, root->findChild("MEDIA"));
  // libxml2 gives its text nodes the name "text", so a search that compared names without checking
  // the node type would return the leading text here.
  EXPECT_EQ(nullptr, root->findChild("text"));
}

TEST(XmlUtilsTest, SetAttributeKeepsPlaceAndClearRemoves)
{
  XmlDocument doc("<a first=\"1\" second=\"2\"/>", false);
  XmlNodePtr root = doc.getRoot();
  // Changing an existing attribute must leave it in its position, while a new one goes to the end.
  // Removing and adding it again would move "first" behind "second".
  root->setAttribute("first", "one");
  root->setAttribute("third", "3");
  EXPECT_EQ("first;second;third;", AttributeNames(*root));
  EXPECT_EQ("one", root->getAttribute(std::string("first")));

  // Clearing an attribute that is not there changes nothing.
  root->clearAttribute("absent");
  EXPECT_EQ("first;second;third;", AttributeNames(*root));
  root->clearAttribute("second");
  EXPECT_EQ("first;third;", AttributeNames(*root));
}

TEST(XmlUtilsTest, SetAttributeStoresTextLiterallyAndEscapesOnOutput)
{
  XmlDocument doc;
  doc.setRoot("Preferences");
  // The "&amp;" must stay five characters and not be decoded to "&" when set. The tab and the line
  // break matter on output: written raw inside an attribute, a parser would turn them into spaces,
  // so they have to be printed as character references.
  const std::string tricky = "a<b>&amp;\"'\ttab\nline";
  doc.getRoot()->setAttribute("k", tricky);
  EXPECT_EQ(tricky, doc.getRoot()->getAttribute(std::string("k")));

  XmlDocument reread(doc.toString(), false);
  EXPECT_EQ(tricky, reread.getRoot()->getAttribute(std::string("k")));
}

TEST(XmlUtilsTest, NewDocumentSerialisesAsUtf8)
{
  XmlDocument doc;
  // getRoot() returns a usable handle even for an empty document; it is the node pointer inside
  // that is null.
  EXPECT_EQ(nullptr, doc.getRoot()->nodePtr());
  doc.setRoot("Preferences");
  // The literal is split because "c" is a hex digit and would be swallowed by the escape before
  // it. The two bytes C3 BC must come out as they are, not as a character reference.
  doc.getRoot()->setAttribute("FriendlyName", "K\xC3\xBC" "che");
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Preferences FriendlyName=\"K\xC3\xBC" "che\"/>\n",
            doc.toString());
}

TEST(XmlUtilsTest, SetRootReplacesTheRoot)
{
  XmlDocument doc;
  doc.setRoot("first");
  doc.setRoot("second");
  EXPECT_EQ("second", doc.getRoot()->name());
  // The printed text proves that the first root is gone and was not left beside the new one.
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<second/>\n", doc.toString());
}

TEST(XmlUtilsTest, CopyIsIndependentOfTheOriginal)
{
  XmlDocument doc("<Preferences a=\"1\"><child/></Preferences>", false);
  // The copy must be deep: changing its attribute leaves the source at "1", and the child element
  // comes along too.
  XmlDocumentPtr copy = doc.copy();
  copy->getRoot()->setAttribute("a", "2");
  EXPECT_EQ("1", doc.getRoot()->getAttribute(std::string("a")));
  EXPECT_EQ("2", copy->getRoot()->getAttribute(std::string("a")));
  EXPECT_EQ(1u, copy->getRoot()->getChildNodes().size());
}

TEST(XmlUtilsTest, XPathFindsNodesInDocumentOrder)
{
  XmlDocument doc("<MediaContainer><Video key=\"1\"><Media id=\"m1\"/></Video>"
                  "<Video key=\"2\"><Media id=\"m2\"/><Media id=\"m3\"/></Video></MediaContainer>",
                  false);
  std::vector<XmlNodePtr> found;
  // An empty context node searches from the document itself. The last two arguments are a
  // namespace prefix and its URI, both empty when the expression uses none.
  doc.searchXPATH("//Media", found, XmlNodePtr(), "", "");
  ASSERT_EQ(3u, found.size());
  EXPECT_EQ("m1", found[0]->getAttribute(std::string("id")));
  EXPECT_EQ("m3", found[2]->getAttribute(std::string("id")));

  // Appends to what the vector holds already.
  doc.searchXPATH("/MediaContainer/Video", found, XmlNodePtr(), "", "");
  // The three Media nodes are still in the vector, and the two Video nodes bring it to five.
  EXPECT_EQ(5u, found.size());

  // Relative to a context node.
  auto videos = doc.searchXPATH("/MediaContainer/Video", XmlNodePtr(), "", "");
  ASSERT_EQ(2u, videos.size());
  // Without a leading slash the search starts at the second Video, so m1 under the first one is
  // not found.
  auto media = doc.searchXPATH("Media", videos[1], "", "");
  EXPECT_EQ(2u, media.size());

  // Not a node set, or an empty one: nothing.
  EXPECT_TRUE(doc.searchXPATH("count(//Media)", XmlNodePtr(), "", "").empty());
  EXPECT_TRUE(doc.searchXPATH("//Nothing", XmlNodePtr(), "", "").empty());
}

TEST(XmlUtilsTest, XPathWithNamespacePrefix)
{
  XmlDocument doc("<r xmlns:m=\"urn:media\"><m:item n=\"1\"/><item n=\"2\"/></r>", false);
  // The document calls this namespace "m" and the search calls it "z". They match by URI, so a
  // caller need not know the prefix in the file. The second item has no namespace and is not
  // found.
  auto found = doc.searchXPATH("//z:item", XmlNodePtr(), "z", "urn:media");
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ("1", found[0]->getAttribute(std::string("n")));
}

TEST(XmlUtilsTest, InvalidXPathFindsNothingAndLogs)
{
  XmlDocument doc("<a><b/></a>", false);
  // The open bracket makes the expression invalid. That yields an empty result and a log line, not
  // an exception.
  EXPECT_TRUE(doc.searchXPATH("//b[", XmlNodePtr(), "", "").empty());
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "XML: "));
}

TEST(XmlUtilsTest, EmptyTextFailsWithLogLine)
{
  // The exception text is the same for text and file input; the log line is what tells them apart.
  EXPECT_EQ("Error parsing file", ParseFailure("", false));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Error parsing content."));
}

TEST(XmlUtilsTest, MissingOrEmptyFileFailsWithoutParsing)
{
  zarn_test::TempDir dir;
  // The third path is a directory: it exists but is not a file with content, so it is answered
  // like a missing one.
  const std::string cases[] = {dir.file("missing.xml"), dir.write("empty.xml", ""), dir.path()};
  for (const auto& path : cases)
    EXPECT_EQ("Empty or non-existant file.", ParseFailure(path, true)) << path;
  // No parser message may appear, which shows that the check ends the constructor before libxml2
  // is called.
  EXPECT_FALSE(HasLogLineContaining(LOG_LEVEL_ERROR, "XML: "));
  EXPECT_FALSE(HasLogLineContaining(LOG_LEVEL_ERROR, "Error parsing content"));
}

TEST(XmlUtilsTest, DanglingLinkFailsAsMissingFile)
{
  zarn_test::TempDir dir;
  const std::string link = dir.file("link.xml");
  // The link itself exists but its target does not, so the check has to follow the link to see
  // that there is nothing to read.
  ASSERT_EQ(0, symlink(dir.file("nowhere.xml").c_str(), link.c_str()));
  EXPECT_EQ("Empty or non-existant file.", ParseFailure(link, true));
}

TEST(XmlUtilsTest, FileIsParsed)
{
  zarn_test::TempDir dir;
  const std::string path = dir.write("Info.xml", "<?xml version=\"1.0\"?>\n<Movie title=\"T\"/>\n");
  XmlDocument doc(path, true);
  EXPECT_EQ("Movie", doc.getRoot()->name());
  EXPECT_EQ("T", doc.getRoot()->getAttribute(std::string("title")));
}

TEST(XmlUtilsTest, MalformedFileFailsWithItsPathInTheLog)
{
  zarn_test::TempDir dir;
  // The start tag is never closed. The file is not empty, so it gets past the file check and fails
  // in the parser, where the path is added to the log.
  const std::string path = dir.write("bad.xml", "<Preferences a=\"1\"");
  EXPECT_EQ("Error parsing file", ParseFailure(path, true));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "XML: "));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Error parsing content from file '" + path + "'"));
}

TEST(XmlUtilsTest, MalformedTextNeverCrashes)
{
  // 100000 nested elements, far beyond the depth libxml2 accepts by default. At 3 and 4 bytes per
  // tag this makes 700000 bytes.
  const std::string deep100000 = [] {
    std::string text;
    for (int i = 0; i < 100000; ++i)
      text += "<a>";
    for (int i = 0; i < 100000; ++i)
      text += "</a>";
    return text;
  }();
  // The explicit length 8 is needed for the text with the zero byte, which would otherwise end
  // after "<a>". The last case cuts the nested text at 350003 bytes: 300000 of opening tags, 12500
  // complete closing tags and then a broken "</a".
  const std::string cases[] = {
      "<",
      "<a",
      "<a x=\"1",
      "<a><b></a>",
      "<a></a><b/>",
      "plain text",
      "<?xml version=\"1.0\"?>",
      std::string("<a>\0</a>", 8),
      "<a x=\"\xFF\xFE\"/>",
      "<a>&undefined;</a>",
      "<a x='1' x='2'/>",
      deep100000,
      deep100000.substr(0, deep100000.size() / 2 + 3),
  };
  // Only the start of the text is printed on failure, as some cases are hundreds of kilobytes
  // long.
  for (const auto& text : cases)
    EXPECT_EQ("Error parsing file", ParseFailure(text, false)) << text.substr(0, 40);
}

TEST(XmlUtilsTest, RandomAndTruncatedTextEitherParsesCompletelyOrFails)
{
  // Combines a declaration, an internal entity, a character reference, CDATA, a comment and raw
  // UTF-8, so that damage can land in many different parts of the parser.
  const std::string valid = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                            "<!DOCTYPE m [<!ENTITY e \"x\">]>"
                            "<MediaContainer size=\"2\" title=\"A &amp; &e; &#xFC;\">"
                            "<Video ratingKey=\"5\"><![CDATA[c<d]]><!-- n --></Video>"
                            "<Directory key=\"/a?b=1&amp;c=2\"/>\xC3\xBC</MediaContainer>";
  zarn_test::HostileInput input(1000003);
  for (int i = 0; i < 3000; ++i)
  {
    // Every third round, 1000 of the 3000, takes text from bytes(); the others start from the
    // valid document.
    const std::string text = (i % 3 == 0) ? input.bytes(64, "<>/=\"'&;!?[]-x") : input.mangle(valid);
    // Held by pointer because the document must outlive the try block in which it is built.
    std::unique_ptr<XmlDocument> doc;
    try
    {
      doc.reset(new XmlDocument(text, false));
    }
    catch (const std::runtime_error& e)
    {
      // Rejecting the input is a valid outcome, but only with this one message.
      ASSERT_STREQ("Error parsing file", e.what()) << i;
      continue;
    }
    // A document that parsed is whole: it walks and prints back to text that
    // parses again.
    XmlNodePtr root = doc->getRoot();
    ASSERT_TRUE(root && root->nodePtr()) << i;
    std::vector<XmlNodePtr> children;
    root->getChildNodes(children);
    for (const auto& child : children)
      for (xmlAttrPtr attribute : child->getAttributes())
        ASSERT_TRUE(attribute) << i;
    // Output that is not well formed would throw here, outside the try block, and fail the test.
    XmlDocument again(doc->toString(), false);
    ASSERT_EQ(root->name(), again.getRoot()->name()) << i;
  }
}

TEST(XmlUtilsTest, EntityExpansionBombIsRefused)
{
  // Each entity holds ten references to the one below it, so e1 is 30 bytes, e2 is 300, and e12
  // would be 3 * 10^12 bytes from a text of under 1 KB.
  std::string doctype = "<!DOCTYPE bomb [<!ENTITY e0 \"lol\">";
  for (int i = 1; i <= 12; ++i)
  {
    doctype += "<!ENTITY e" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j)
      doctype += "&e" + std::to_string(i - 1) + ";";
    doctype += "\">";
  }
  doctype += "]>";
  // Entities can be used in content and in attribute values, so the limit is checked in both
  // places.
  EXPECT_EQ("Error parsing file", ParseFailure(doctype + "<bomb>&e12;</bomb>", false));
  EXPECT_EQ("Error parsing file", ParseFailure(doctype + "<bomb x=\"&e12;\"/>", false));
}

TEST(XmlUtilsTest, LargeEntityRepeatedManyTimesIsRefused)
{
  // 50000 uses of a 50000-byte entity: 2.5 GB once expanded.
  const std::string doctype = "<!DOCTYPE a [<!ENTITY e \"" + std::string(50000, 'x') + "\">]>";
  std::string uses;
  for (int i = 0; i < 50000; ++i)
    uses += "&e;";
  // The source stays near 200 KB: 50000 bytes for the entity and 3 for each use. There is no
  // nesting here, so a limit on entity depth alone would not stop it.
  const std::string cases[] = {doctype + "<a x=\"" + uses + "\"/>", doctype + "<a>" + uses + "</a>"};
  for (const auto& text : cases)
  {
    // Both outcomes pass: the parser may refuse the text, or accept it as long as what can be read
    // stays below 100 million bytes.
    try
    {
      XmlDocument doc(text, false);
      // Should it parse at all, reading it must stay small.
      EXPECT_LT(doc.getRoot()->getAttribute(std::string("x")).size(), 100000000u);
      // Returns a new string that must be released with xmlFree, and may return null, hence the
      // check before strlen.
      xmlChar* content = xmlNodeGetContent(doc.getRoot()->nodePtr());
      EXPECT_LT(content ? strlen(reinterpret_cast<const char*>(content)) : 0, 100000000u);
      xmlFree(content);
    }
    catch (const std::runtime_error&)
    {
    }
  }
}

TEST(XmlUtilsTest, SmallInternalEntitiesAreExpanded)
{
  XmlDocument doc("<!DOCTYPE a [<!ENTITY n \"Zarn\">]><a x=\"&n; TV\">&n; Server</a>", false);
  // The limits tested above must not switch entities off altogether.
  EXPECT_EQ("Zarn TV", doc.getRoot()->getAttribute(std::string("x")));
  // The entity has to become part of the text. Left as a reference node, value() would find only "
  // Server", the first real text child.
  EXPECT_EQ("Zarn Server", doc.getRoot()->value());
}

TEST(XmlUtilsTest, ExternalEntitiesAreNeverLoaded)
{
  zarn_test::TempDir dir;
  // Both files contain the word SECRET, so a single search covers either leak. Their names are in
  // lower case and do not match it when a DOCTYPE is printed.
  const std::string secret = dir.write("secret.txt", "SECRET-CONTENT");
  const std::string dtd = dir.write("ext.dtd", "<!ENTITY leak \"SECRET-FROM-DTD\">");
  // Three ways to reach outside the document: an entity from a local file, one from a network
  // address and an external DTD that defines the entity.
  const std::string cases[] = {
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + secret + "\">]><a v=\"1\">&x;</a>",
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"http://127.0.0.1:9/x\">]><a v=\"1\">&x;</a>",
      "<!DOCTYPE a SYSTEM \"file://" + dtd + "\"><a v=\"1\">&leak;</a>",
  };
  for (const auto& text : cases)
  {
    try
    {
      XmlDocument doc(text, false);
      xmlChar* content = xmlNodeGetContent(doc.getRoot()->nodePtr());
      // The text is copied before the libxml2 buffer is freed on the next line.
      std::string all = content ? reinterpret_cast<const char*>(content) : "";
      xmlFree(content);
      EXPECT_EQ(std::string::npos, all.find("SECRET")) << text;
      // The printed form is checked as well, since loaded entity text could sit in the document
      // type and not in the root.
      EXPECT_EQ(std::string::npos, doc.toString().find("SECRET")) << text;
    }
    catch (const std::runtime_error&)
    {
      // Refusing the document outright is as good.
    }
  }
}

TEST(XmlUtilsTest, LibxmlMessagesOfEveryThreadReachTheLog)
{
  // libxml2 can keep its error handler per thread, so one installed only on the main thread would
  // miss this message. The tag name occurs in no other test, which ties the log line to the
  // worker.
  std::thread worker([] { EXPECT_EQ("Error parsing file", ParseFailure("<worker-only", false)); });
  // The log is read only after the worker has finished.
  worker.join();
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "XML: "));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "worker-only"));
}

TEST(XmlUtilsTest, NullHandleAnswersEmpty)
{
  // Without setRoot() the handle wraps a null node. Readers answer with an empty result or the
  // caller's default.
  XmlDocument doc;
  XmlNodePtr root = doc.getRoot();
  EXPECT_EQ("", root->name());
  EXPECT_EQ("", root->value());
  EXPECT_FALSE(root->hasAttribute("x"));
  EXPECT_EQ("d", root->getAttribute("x", "d"));
  EXPECT_EQ(3, root->getIntAttribute("x", 3));
  EXPECT_TRUE(root->getChildNodes().empty());
  EXPECT_TRUE(root->getAttributes().empty());
  EXPECT_EQ(nullptr, root->findChild("x"));
  // The two writers have no node to work on and must simply return.
  root->setAttribute("x", "1");
  root->clearAttribute("x");
}
