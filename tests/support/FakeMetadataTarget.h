/*
 * Stands in for a library item by keeping its state in public members, which a test sets
 * beforehand and inspects afterwards. Setters and getters share the same fields, and tags stored
 * by setFoundTags are what hasFoundTags later compares against, so a second analysis run sees the
 * results of the first. The Database arguments are ignored.
 */
#pragma once
// A metadata item for analysis tests: keeps what analysis writes and counts
// the calls that would reach the library.

#include <algorithm>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "ExtraDataMap.h"
#include "Library/Analysis/MetadataAnalysisTarget.h"
#include "Library/Database/Database.h"

namespace zarn_test
{
class FakeMetadataTarget : public MetadataAnalysisTarget
{
public:
  // The key's presence decides, not its bool: an entry mapped to false still reads as locked.
  bool isFieldLocked(int field) const override { return lockedFields.count(field) != 0; }
  bool isPersonalMedia() const override { return personalMedia; }
  std::tm getCreatedAt() const override { return createdAt; }
  void setCreatedAt(const std::tm& t) override { createdAt = t; }
  std::tm getOriginallyAvailableAt() const override { return originallyAvailableAt; }
  void setOriginallyAvailableAt(const std::tm& t) override { originallyAvailableAt = t; }
  int getYear() const override { return year; }
  void setYear(int value) override { year = value; }
  ExtraDataMap& getExtraData() override { return extraData; }

  bool importFoundChapters(const Database&, int tagType, const std::vector<FoundTag>& list,
                           const std::string& source) override
  {
    // The counter grows with each call, while type, list and source keep only the latest import.
    ++chapterImports;
    chapterTagType = tagType;
    chapters = list;
    chapterSource = source;
    return true;
  }
  bool setFoundTags(const Database&, int tagType, const std::vector<FoundTag>& list) override
  {
    tags[tagType] = list;
    return true;
  }
  bool hasFoundTags(const Database&, int tagType, const std::vector<FoundTag>& list) const override
  {
    // Uses find because operator[] would insert and cannot be used in a const method. A type never
    // stored counts as an empty list, so it matches an empty list.
    auto stored = tags.find(tagType);
    const std::vector<FoundTag> none;
    const std::vector<FoundTag>& current = stored == tags.end() ? none : stored->second;
    // Given both ends, equal also rejects lists of different length. Order matters: the same tags
    // in another order do not match.
    return std::equal(current.begin(), current.end(), list.begin(), list.end(),
                      [](const FoundTag& a, const FoundTag& b) {
                        return a.tag == b.tag && a.tagType == b.tagType && a.tagValue == b.tagValue;
                      });
  }
  void save(const Database&) override { ++saves; }

  std::map<int, bool> lockedFields;
  bool personalMedia = true;
  std::tm createdAt = Database::NullTm();
  std::tm originallyAvailableAt = Database::NullTm();
  int year = 0;
  ExtraDataMap extraData;

  int chapterImports = 0;
  int chapterTagType = 0;
  std::string chapterSource;
  std::vector<FoundTag> chapters;
  std::map<int, std::vector<FoundTag>> tags;
  int saves = 0;
};
} // namespace zarn_test
