#pragma once
// One root folder of a library section, one row of `section_locations`. The
// scan walks each location of a section; media items remember the location
// they were found in. The folder walk writes `available` (whether the folder
// was reachable at its last walk) and `scannedAt`.
//
// Unlike the sections' table, times are always written as times (the null
// time included) and `available` false is written as NULL.

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Library/Database/Rows/RecordTypeConversion.h"
#include "MediaObject.h"

class Database;
class SectionLocation;
typedef std::shared_ptr<SectionLocation> SectionLocationPtr;

class SectionLocation : public MediaObject
{
public:
  SectionLocation();
  SectionLocation(const SectionLocation&) = default;
  SectionLocation& operator=(const SectionLocation&) = default;
  ~SectionLocation() override;

  std::string className() const override;
  // "id" and "path".
  void doSerialize(const SerializationFormatterPtr& formatter) override;

  // Empty for an id of 0 or less and for a missing row.
  static SectionLocationPtr Find(const Database& db, int id);
  // Oldest first.
  static std::vector<SectionLocationPtr> FindAllBySection(const Database& db, int sectionID);
  // Inserting a location forgets the section's folder times (a new root may
  // hold folders the section already knows); no change stamp, no transaction
  // of its own.
  virtual void save(const Database& db);
  // Marks the location's media items deleted (or destroys those found
  // elsewhere), removes the row and forgets the section's folder times, in one
  // transaction. The location's folder rows stay.
  static void Destroy(const Database& db, int id);

  int id = -1;
  int librarySectionId = -1;
  bool available = true;
  std::string rootPath;
  tm createdAt;
  tm updatedAt;
  tm scannedAt;
};

template <>
struct DatabaseRowConversion<SectionLocation>
{
  static void ReadValues(const soci::values& v, soci::indicator ind, SectionLocation& record);
  static void WriteValues(soci::values& v, const SectionLocation& record);
};
