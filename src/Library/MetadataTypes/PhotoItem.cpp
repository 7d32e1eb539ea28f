/*
 * Builds a picture object from a bare key or from a database row, and writes it out as attributes.
 * The row's values pass from create through the long constructor, which derives key, thumb and
 * local path, to doSerialize.
 */
#include "Library/MetadataTypes/PhotoItem.h"

#include <sqlite3.h>

#include "SerializationFormatter.h"

namespace
{
std::string TextColumn(sqlite3_stmt* statement, int column)
{
  // The text is asked for before its length, since sqlite3_column_bytes then counts the bytes of
  // that UTF-8 form. It is copied because SQLite's buffer does not outlast the next step.
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (!text)
    return std::string();
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}
} // namespace

PhotoItem::PhotoItem(const std::string& theKey)
{
  key = theKey;
}

PhotoItem::PhotoItem(int id, const std::string& theMediaType, const std::string& caption, const std::string& theComment,
                     int theRating, int theAddDate, int theModDate, int theMetaModDate, const std::string& theLocation)
    : mediaType(theMediaType), comment(theComment), rating(theRating), addDate(theAddDate), modDate(theModDate),
      metaModDate(theMetaModDate)
{
  // Id 17 with a location ending in "b.JPG" gives the key "17.JPG"; a location without a dot gives
  // plain "17".
  std::string photoKey = std::to_string(id);
  const std::size_t dot = theLocation.rfind('.');
  if (dot != std::string::npos)
    photoKey += theLocation.substr(dot);
  location = UrlToFile(theLocation);
  key = photoKey;
  setAttribute("thumb", "/photos/iPhoto/thumbs/" + photoKey);
  label = caption;
}

PhotoItem::~PhotoItem() = default;

std::string PhotoItem::className() const
{
  return "Photo";
}

void PhotoItem::doSerialize(const SerializationFormatterPtr& formatter)
{
  serializeAttribute(formatter, "key", key);
  // The thumb is kept as an attribute by the constructor, not as a field, so it is read back from
  // there.
  serializeAttribute(formatter, "thumb", getAttribute("thumb"));
  serializeAttribute(formatter, "label", label);
  serializeAttribute(formatter, "title", label);
  serializeAttribute(formatter, "mediaType", mediaType);
  serializeAttribute(formatter, "summary", comment);
  serializeAttribute(formatter, "rating", rating);
  serializeAttribute(formatter, "addDate", addDate);
  serializeAttribute(formatter, "modDate", modDate);
  serializeAttribute(formatter, "metaModDate", metaModDate);
}

// Nothing of the object it is called on is used, which lets it serve as a factory. The statement
// must stand on a row, and its column order must match the constructor's parameters.
std::unique_ptr<MediaObject> PhotoItem::create(sqlite3_stmt* statement) const
{
  return std::make_unique<PhotoItem>(sqlite3_column_int(statement, 0), TextColumn(statement, 1),
                                     TextColumn(statement, 2), TextColumn(statement, 3),
                                     sqlite3_column_int(statement, 4), sqlite3_column_int(statement, 5),
                                     sqlite3_column_int(statement, 6), sqlite3_column_int(statement, 7),
                                     TextColumn(statement, 8));
}
