// The tag lists of a metadata bundle document: genres and other plain names,
// persons, concerts and reviews. Each list replaces the item's tags of one
// type through setTags, which writes nothing when the list is unchanged.
//
// A field the user locked keeps its tags: the document is not even read.
// The agents write these lists, and a hostile document may hold a list of any
// length: only the first kMaxBundleListEntries entries are taken.

#include <initializer_list>
#include <string>
#include <vector>

#include "Library/Database/Database.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/Tag.h"
#include "Library/Records/Tagging.h"
#include "Library/Records/TagTagging.h"
#include "Log.h"
#include "XmlUtils.h"

namespace
{
// The value of a direct child element, when the node has one.
bool ChildValue(const XmlNode& node, const char* name, std::string& value)
{
  xmlNodePtr child = node.findChild(name);
  if (!child)
    return false;
  value = XmlNode(child).value();
  return true;
}

// Children that become the tagging's extra data, namespace "at".
void CopyToExtraData(const XmlNode& node, std::initializer_list<const char*> names, TagTagging& entry)
{
  std::string value;
  for (const char* name : names)
    if (ChildValue(node, name, value))
      entry.tagging->extraDataMap.set("at", name, value);
}

// The nodes of the expression, at most the cap, with a warning for the rest.
std::vector<XmlNodePtr> SelectNodes(const MetadataItem& item, XmlDocument& doc, const std::string& path,
                                    const XmlNodePtr& relative)
{
  std::vector<XmlNodePtr> nodes = doc.searchXPATH(path, relative, "", "");
  if (nodes.size() > MetadataItem::kMaxBundleListEntries)
  {
    Log::Out(LOG_LEVEL_WARNING, "Bundle list %s of item %d (%s) holds %zu entries; loading the first %zu.",
             path.c_str(), item.id, item.title.c_str(), nodes.size(), MetadataItem::kMaxBundleListEntries);
    nodes.resize(MetadataItem::kMaxBundleListEntries);
  }
  return nodes;
}

// The common frame of the loaders: a locked field keeps its tags unread;
// otherwise one entry per node (build fills it) replaces the type's tags.
template <class Build>
bool LoadList(MetadataItem& item, const Database& db, XmlDocument& doc, MetadataItem::MetadataField field,
              int tagType, const std::string& path, const XmlNodePtr& relative, Build build)
{
  if (item.isFieldLocked(static_cast<int>(field)))
    return false;
  const std::vector<XmlNodePtr> nodes = SelectNodes(item, doc, path, relative);
  std::vector<TagTagging> list;
  list.reserve(nodes.size());
  for (const XmlNodePtr& node : nodes)
  {
    TagTagging entry;
    build(*node, entry);
    list.push_back(entry);
  }
  return item.setTags(db, tagType, list);
}
} // namespace

bool MetadataItem::loadTags(const Database& db, XmlDocument& doc, MetadataField field, int tagType,
                            const std::string& path, const XmlNodePtr& relative)
{
  return LoadList(*this, db, doc, field, tagType, path, relative,
                  [](const XmlNode& node, TagTagging& entry) { entry.tag->tag = node.value(); });
}

bool MetadataItem::loadPersonTags(const Database& db, XmlDocument& doc, MetadataField field, int tagType,
                                  const std::string& path)
{
  return LoadList(*this, db, doc, field, tagType, path, XmlNodePtr(), [](const XmlNode& node, TagTagging& entry) {
    std::string role, name, photo;
    const bool hasRole = ChildValue(node, "role", role);
    const bool hasName = ChildValue(node, "name", name) || ChildValue(node, "actor", name);
    const bool hasPhoto = ChildValue(node, "photo", photo);
    if (!hasRole && !hasName && !hasPhoto)
    {
      // A list of plain names.
      entry.tag->tag = node.value();
      return;
    }
    if (hasRole)
      entry.tagging->text = role;
    if (hasName)
      entry.tag->tag = name;
    if (hasPhoto)
      entry.tag->userThumbUrl = photo;
  });
}

bool MetadataItem::loadConcertTags(const Database& db, XmlDocument& doc, MetadataField field, int tagType,
                                   const std::string& path)
{
  return LoadList(*this, db, doc, field, tagType, path, XmlNodePtr(), [](const XmlNode& node, TagTagging& entry) {
    std::string value;
    if (ChildValue(node, "title", value))
      entry.tag->tag = value;
    if (ChildValue(node, "date", value))
      entry.tagging->createdAt = ParseDate(value, value.find(' ') != std::string::npos);
    if (ChildValue(node, "venue", value))
      entry.tagging->text = value;
    CopyToExtraData(node, {"city", "country", "url"}, entry);
  });
}

bool MetadataItem::loadReviewTags(const Database& db, XmlDocument& doc, MetadataField field, int tagType,
                                  const std::string& path)
{
  return LoadList(*this, db, doc, field, tagType, path, XmlNodePtr(), [](const XmlNode& node, TagTagging& entry) {
    std::string value;
    if (ChildValue(node, "text", value))
      entry.tagging->text = value;
    if (ChildValue(node, "author", value))
      entry.tag->tag = value;
    CopyToExtraData(node, {"image", "source", "link"}, entry);
  });
}
