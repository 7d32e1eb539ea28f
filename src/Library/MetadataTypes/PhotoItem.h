#pragma once
// One picture of a photo collection as a member of a reply's list: the
// fan-art listing of a section makes one per picture (key, "title", "type"),
// and a photo library's rows of nine columns build them through create.
// Not a metadata item: it has no row of its own and is never saved.

#include <memory>
#include <string>

#include "MediaObject.h"

class PhotoItem : public MediaObject
{
public:
  explicit PhotoItem(const std::string& key);
  // key: the id, then the location's extension with its dot; location: the
  // local path of a "file://" location; "thumb" from the key.
  PhotoItem(int id, const std::string& mediaType, const std::string& caption, const std::string& comment, int rating,
            int addDate, int modDate, int metaModDate, const std::string& location);
  ~PhotoItem() override;

  std::string className() const override;
  void doSerialize(const SerializationFormatterPtr& formatter) override;
  // From a row of id, mediaType, caption, comment, rating, addDate, modDate,
  // metaModDate, location (NULL texts read as empty, NULL numbers as 0).
  std::unique_ptr<MediaObject> create(sqlite3_stmt* statement) const override;

  std::string mediaType;
  std::string comment;
  int rating = -1;
  int addDate = -1;
  int modDate = -1;
  int metaModDate = -1;
};
