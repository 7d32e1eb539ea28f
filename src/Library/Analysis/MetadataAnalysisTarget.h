#pragma once
// The view of a metadata item that analysis writes into: chapters, camera
// tags and the capture date. MetadataItem implements it (the media model hands
// the part's item to the inspector after a successful inspection); analysis
// never touches the item's storage directly, and cannot include it.
//
// Writes go to the library at once (tags, chapters) or with the next save;
// they run on the analysing thread with that thread's Database.
//
// Times are broken-down local times as the library stores them; a tm whose
// date and clock fields are all zero is the null time.

#include <ctime>
#include <string>
#include <vector>

#include "TagType.h"

class Database;
class ExtraDataMap;

class MetadataAnalysisTarget
{
public:
  // One tag with its tagging: a chapter (TAG_TYPE_CHAPTER, with index and
  // times in milliseconds) or a camera tag (TAG_TYPE_CAMERA_MAKE to
  // TAG_TYPE_LENS, value only). Named
  // apart from the library's Tagging record, which the item's own code uses.
  struct FoundTag
  {
    std::string tag;
    int tagType = 0;
    int tagValue = -1;
    int index = -1;
    int timeOffset = -1;
    int endTimeOffset = -1;
  };

  // The locked-field number of the chapters.
  static constexpr int TAG_CHAPTERS = 28;

  virtual ~MetadataAnalysisTarget() = default;

  virtual bool isFieldLocked(int field) const = 0;
  virtual bool isPersonalMedia() const = 0;

  virtual std::tm getCreatedAt() const = 0;
  virtual void setCreatedAt(const std::tm& t) = 0;
  virtual std::tm getOriginallyAvailableAt() const = 0;
  virtual void setOriginallyAvailableAt(const std::tm& t) = 0;
  virtual int getYear() const = 0;
  virtual void setYear(int year) = 0;
  // The item's extra data; analysis writes "at" "createdAtTZOffset" and
  // "at" "createdAtAccuracy".
  virtual ExtraDataMap& getExtraData() = 0;

  // Merges the chapters found in the file (source "media") with the stored ones.
  virtual bool importFoundChapters(const Database& db, int tagType, const std::vector<FoundTag>& chapters,
                                   const std::string& source) = 0;
  // Replaces the item's tags of one type; an empty list removes them.
  virtual bool setFoundTags(const Database& db, int tagType, const std::vector<FoundTag>& tags) = 0;
  // Whether the item's stored tags of the type are the list already, so that
  // setFoundTags would leave them; reads only.
  virtual bool hasFoundTags(const Database& db, int tagType, const std::vector<FoundTag>& tags) const = 0;
  virtual void save(const Database& db) = 0;
};
