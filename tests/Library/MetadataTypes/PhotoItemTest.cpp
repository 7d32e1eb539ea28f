/*
 * Checks how a photo derives its key, thumb and path from a file URL, which attributes it writes
 * to XML and JSON, and how it is built from a database row. Photos are made here from nine
 * separate values, from a key alone, or by a prototype's create() on a stepped SQLite statement.
 * Attribute names are compared as ordered lists, so adding, dropping or reordering one fails a
 * test.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "Library/MetadataTypes/PhotoItem.h"
#include "MediaContainer.h"
#include "tests/support/ParsedDocument.h"

using zarn_test::ParseJson;
using zarn_test::ParseXml;
using zarn_test::XmlElement;

TEST(PhotoItemTest, KeyThumbAndLocationFromValues)
{
  struct Case
  {
    int id;
    const char* location;
    const char* key;
    const char* path;
  };
  // The key is the id plus whatever follows the last dot of the file name, case kept: 17 with
  // a.b/c.JPG gives 17.JPG, and the folder's dot does not count. Without an extension the bare id
  // remains. The path loses its scheme and host, and %20 becomes a space.
  const Case cases[] = {
    {17, "file:///pics/a.b/c.JPG", "17.JPG", "/pics/a.b/c.JPG"},
    {5, "file:///pics/noextension", "5", "/pics/noextension"},
    {6, "file://localhost/pics/a%20b.png", "6.png", "/pics/a b.png"},
  };
  for (const Case& c : cases)
  {
    PhotoItem photo(c.id, "photo", "Caption", "Comment", 3, 10, 20, 30, c.location);
    EXPECT_EQ(c.key, photo.key) << c.location;
    EXPECT_EQ(std::string("/photos/iPhoto/thumbs/") + c.key, photo.getThumb()) << c.location;
    EXPECT_EQ(c.path, photo.location) << c.location;
    EXPECT_EQ("Caption", photo.getLabel());
  }
}

TEST(PhotoItemTest, SerialisedAttributesInOrderAndStoredOnesWin)
{
  auto photo = std::make_shared<PhotoItem>(17, "photo", "Beach", "Sunny", 4, 100, 200, 300, "file:///p/b.jpg");
  XmlElement element = ParseXml(photo->toString(SERIALIZATION_XML));
  EXPECT_EQ("Photo", element.name);
  // The stored thumb comes first; doSerialize does not write it again.
  EXPECT_EQ((std::vector<std::string>{"thumb", "key", "label", "title", "mediaType", "summary", "rating", "addDate",
                                      "modDate", "metaModDate"}),
            element.attributeNames());
  EXPECT_EQ("17.jpg", element.attribute("key"));
  EXPECT_EQ("Beach", element.attribute("title"));
  EXPECT_EQ("Sunny", element.attribute("summary"));
  EXPECT_EQ("300", element.attribute("metaModDate"));

  // Built from a key alone, so the rating is written as -1. Stored attributes lead in the order
  // they were set, and the stored title beats the label.
  auto fanart = std::make_shared<PhotoItem>("/library/parts/7/b.jpg");
  fanart->label = "label";
  fanart->setAttribute("title", "Stored title");
  fanart->setAttribute("type", "image");
  MediaContainer container;
  container.append(fanart);
  rapidjson::Document doc = ParseJson(container.toString(SERIALIZATION_JSON));
  const rapidjson::Value& member = doc["MediaContainer"]["Photo"][0];
  EXPECT_STREQ("Stored title", member["title"].GetString());
  EXPECT_STREQ("/library/parts/7/b.jpg", member["key"].GetString());
  EXPECT_EQ(-1, member["rating"].GetInt());
  EXPECT_EQ((std::vector<std::string>{"title", "type", "key", "thumb", "label", "mediaType", "summary", "rating",
                                      "addDate", "modDate", "metaModDate"}),
            zarn_test::JsonMemberNames(member));
}

TEST(PhotoItemTest, CreateFromARowOfNineColumns)
{
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(":memory:", &db));
  sqlite3_stmt* st = nullptr;
  // Columns are read by position, in the order of the nine-value constructor; the null comment
  // must arrive as an empty string.
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db,
                                          "select 17, 'photo', 'Caption', null, 5, 1, 2, 3, "
                                          "'file:///pics/a.b/c.JPG'",
                                          -1, &st, nullptr));
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(st));
  PhotoItem prototype("");
  std::unique_ptr<MediaObject> made = prototype.create(st);
  // Finalizing frees the row's text, so the checks below also need the photo to hold its own
  // copies.
  sqlite3_finalize(st);
  sqlite3_close(db);
  auto* photo = dynamic_cast<PhotoItem*>(made.get());
  ASSERT_NE(nullptr, photo);
  EXPECT_EQ("17.JPG", photo->key);
  EXPECT_EQ("/pics/a.b/c.JPG", photo->location);
  EXPECT_EQ("Caption", photo->label);
  EXPECT_EQ("", photo->comment);
  EXPECT_EQ(5, photo->rating);
  EXPECT_EQ(3, photo->metaModDate);
}
