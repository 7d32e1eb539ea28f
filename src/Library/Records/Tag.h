#pragma once
// One row of the tags table: a named value of one tag type (a genre, a person,
// a collection, a country, a chapter title, a mood ...). Items are linked to
// tags through taggings, so one row serves every item that carries it; when a
// tag is one of an item's tags, `tagging` holds the link it was reached by.
//
// Tag objects hold no lock and belong to one thread. Writes run inside the
// caller's transaction; the find-or-create operations open their own and look
// again inside it, so a tag another thread created meanwhile is returned, not
// stored twice.

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "ExtraDataMap.h"
#include "Library/Database/Rows/RecordTypeConversion.h"
#include "MediaObject.h"

class Database;
class Tag;
class Tagging;
typedef std::shared_ptr<Tag> TagPtr;
typedef std::shared_ptr<Tagging> TaggingPtr;

class Tag : public MediaObject
{
public:
  // The form in which SerializeTagList writes each tag of a list.
  enum SerializationType
  {
    SERIALIZE_NORMAL = 0,
    SERIALIZE_SHORT = 1,
    SERIALIZE_WITH_TAGGING = 2
  };

  explicit Tag(const std::string& name = std::string());
  Tag(const Tag&) = default;
  Tag& operator=(const Tag&) = default;
  ~Tag() override;

  // --- Serialisation (TagSerialize.cpp) ----------------------------------------
  // A tag is written in one of three forms: on its own ("Directory", or for a
  // version target "Tag" with its "MediaSettings" and "Device" children), and
  // as one of an item's tags under an element name the caller chooses, short
  // or with what its tagging says (an actor's role, a chapter's span, ...).
  // Every attribute the tag writes itself yields to a stored attribute of the
  // same name, which the element start has written already; an extra-data
  // entry whose name the element carries already is left out, so no element
  // ever holds one attribute twice.

  // "Tag" for version targets (TAG_TYPE_VERSION_TARGET), else "Directory".
  std::string className() const override;
  void serialize(const SerializationFormatterPtr& out) override;
  void doSerialize(const SerializationFormatterPtr& out) override;
  virtual void serializeShort(const SerializationFormatterPtr& out, const std::string& klass);
  virtual void serializeWithTagging(const SerializationFormatterPtr& out, const std::string& klass);
  virtual void doSerializeShort(const SerializationFormatterPtr& out);
  // A tag without its tagging leaves out what only the tagging knows.
  virtual void doSerializeWithTagging(const SerializationFormatterPtr& out);
  // "filter": the tag's field name, "=" and its id ("genre=12"); nothing for
  // a tag that is not stored or whose type is no filterable tag field.
  void serializeFilter(const SerializationFormatterPtr& out);
  // One element per tag, in order, as siblings of one run; className names
  // the elements of the short form and the form with the tagging.
  static void SerializeTagList(const SerializationFormatterPtr& out, const std::vector<TagPtr>& tags,
                               SerializationType type, std::string className);

  // Name (exactly or ignoring case), type, images, value and extra data;
  // ids, key, count, times and the tagging do not count.
  bool equals(const Tag& other, bool caseSensitive) const;
  // Inserts (id 0 or less) or rewrites the row; opens no transaction.
  void save(const Database& db);

  static TagPtr Find(const Database& db, int id);
  static TagPtr FindByTypeAndName(const Database& db, int type, const std::string& name);
  static TagPtr FindOrCreate(const Database& db, int type, const std::string& name);
  // Stores a caller's tag so that one row exists per type and name. A stored
  // tag that differs is rewritten from the given object, which keeps the
  // stored row's creation time and the identity columns it does not set
  // itself (the item it refers to, its key). With keepStoredThumb a given tag
  // without a thumb takes the stored one instead of blanking it: a person's
  // photo is shared by every item the person appears in.
  static TagPtr FindAndOverwriteOrCreate(const Database& db, const TagPtr& tag, bool caseSensitive,
                                         bool keepStoredThumb = false);
  static void FindAllByType(const Database& db, int type, std::vector<TagPtr>& tags);
  static void FindAllByTypeAndLikeName(const Database& db, int type, std::vector<TagPtr>& tags,
                                       const std::string& query, const std::string& extra, int limit);
  static void FindAllByTypeAndSection(const Database& db, int type, int sectionID, int accountID,
                                      std::vector<TagPtr>& tags, int indexLimit, const std::string& condition);
  static void FindTopByTypeAndSection(const Database& db, int type, int sectionID, std::vector<TagPtr>& tags,
                                      bool unwatchedOnly, int limit);
  // Removes the tag and its taggings in one transaction.
  static void Destroy(const Database& db, int id);

  // The tag columns under their aliases, with which every tag query begins.
  static const char* ColumnList();

  int id = -1;
  int metadataItemId = -1;
  std::string tag;
  int tagType = 0;
  int tagValue = -1;
  std::string userThumbUrl;
  std::string userArtUrl;
  std::string userMusicUrl;
  tm createdAt{};
  tm updatedAt{};
  ExtraDataMap extraDataMap;
  TaggingPtr tagging; // never stored
  int count = -1;     // computed by a query, never stored
  std::string key;    // written on every save, never read back

  // The attribute names an element carries so far, its stored ones included;
  // a handful per element, so a list beats a tree.
  class ElementNames
  {
  public:
    explicit ElementNames(const SerializableAttributes& stored) : m_stored(stored) { m_names.reserve(8); }
    void add(const std::string& name) { m_names.push_back(name); }
    bool has(const std::string& name) const
    {
      return m_stored.count(name) != 0 || std::find(m_names.begin(), m_names.end(), name) != m_names.end();
    }

  private:
    const SerializableAttributes& m_stored;
    std::vector<std::string> m_names;
  };

private:
  void writeAttribute(const SerializationFormatterPtr& out, ElementNames& names, const std::string& name,
                      const SerializableAttribute& value);
  void emitCommonAttributes(const SerializationFormatterPtr& out, ElementNames& names, bool withId);
  void emitTaggingCount(const SerializationFormatterPtr& out, ElementNames& names, bool concertToo);
  void serializeVersionTargetChildren(const SerializationFormatterPtr& out);
};

// Tag lists order: tags with a value first, by value (then by name), then the
// others by name; names compare ignoring case. A strict weak ordering, so it
// can drive std::sort.
bool SortByTag(const TagPtr& t1, const TagPtr& t2);

template <>
struct DatabaseRowConversion<Tag>
{
  static void Read(const DatabaseRow& row, Tag& t);
  static void Write(DatabaseRowWriter& row, const Tag& t);
};
