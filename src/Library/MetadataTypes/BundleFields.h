#pragma once
// Takes the values of a metadata bundle document into one item's fields, the
// same way for every type's reader: a field changes only when the bundle's
// value differs and the field is not locked; a number that does not convert is
// logged and skipped; decimals count as changed beyond 0.00001 only.
//
// Bundle documents are written by the agents and are hostile input: Open
// refuses a document larger than kMaxDocumentBytes before reading it, and
// readers cap the entries of one list (MetadataItem's tag loaders).
//
// One object per load, used by the loading thread only.

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "Library/MetadataItem/MetadataItem.h"

class Database;
class XmlDocument;
class XmlNode;

class BundleFields
{
public:
  // Larger bundle documents are refused unread: the agents' largest
  // descriptions (a show with every episode listed) stay far below.
  static constexpr std::uintmax_t kMaxDocumentBytes = 16u * 1024u * 1024u;

  // The parsed document at path. Throws std::runtime_error for a missing,
  // empty, oversized or unparsable file, naming the file.
  static std::unique_ptr<XmlDocument> Open(const std::string& path);

  explicit BundleFields(MetadataItem& item) : m_item(item) {}

  // Each returns true when the field took a new value.
  bool text(const XmlNode& element, std::string& field, const char* lockName);
  // Text in its composed Unicode form (titles).
  bool composedText(const XmlNode& element, std::string& field, const char* lockName);
  // An empty text changes nothing; a text that is not a whole integer is
  // logged under logName and changes nothing.
  bool integer(const XmlNode& element, int& field, const char* lockName, const char* logName);
  bool decimal(const XmlNode& element, double& field, const char* lockName, const char* logName);
  // A text that is no "%Y-%m-%d" date changes nothing.
  bool date(const XmlNode& element, std::tm& field, const char* lockName);
  // The year of originallyAvailableAt, when it has a date, unless "year" is locked.
  bool yearFromDate();
  // Marks the sort title as the bundle's ("pv" "titleSortSaved"), so that
  // saving keeps it; true when the mark was not set yet.
  bool keepSortTitle();
  // An extra-data text of namespace "at": a value is stored when it differs;
  // an empty value removes the key and always counts as a change.
  bool extraText(const XmlNode& element, const char* key);

  // The item's images among the bundle's candidates, in this order: poster,
  // banner, art, theme (each only when asked for).
  struct Images
  {
    bool thumb = false;
    bool banner = false;
    bool art = false;
    bool theme = false;
  };
  bool chooseImages(const Database& db, const Images& images);

  static bool SameDate(const std::tm& a, const std::tm& b);

private:
  // The element's text converted whole to T; false (logged as kind) when it
  // is empty, locked or no number.
  template <class T>
  bool number(const XmlNode& element, T& parsed, const char* lockName, const char* logName, const char* kind);
  bool locked(const char* lockName) { return lockName && m_item.isFieldLocked(std::string(lockName)); }

  MetadataItem& m_item;
};
