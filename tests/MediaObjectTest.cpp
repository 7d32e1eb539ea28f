/*
 * Checks the base media object on its own: its fields and URL setters, its XML and JSON forms,
 * copying, and its creation from a database row. Two static conversions, bitrate to kilobits and
 * file URL to path, are run through tables. The row tests use a real SQLite statement from an
 * in-memory database, which the fixture owns and has already stepped to its first row.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <sqlite3.h>

#include "MediaObject.h"

namespace
{
// Reaches the bitrate conversion the media serialisers use.
class BitrateRecord : public MediaObject
{
public:
  static int Kilobits(int64_t bitrate) { return SerializeBitrate(bitrate); }
};

// One row of one text column from an in-memory database.
class StatementFixture : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_EQ(SQLITE_OK, sqlite3_open(":memory:", &m_db)); }
  void TearDown() override
  {
    // The statement goes first, because sqlite3_close() refuses to close a connection that still
    // has one. Finalising null does nothing, so a test that never called row() is fine.
    sqlite3_finalize(m_stmt);
    sqlite3_close(m_db);
  }
  // The statement returned belongs to the fixture and is valid only until the next call or the end
  // of the test.
  sqlite3_stmt* row(const char* sql)
  {
    sqlite3_finalize(m_stmt);
    // Cleared at once, so a finalised statement can't be finalised again later.
    m_stmt = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(m_db, sql, -1, &m_stmt, nullptr));
    EXPECT_EQ(SQLITE_ROW, sqlite3_step(m_stmt));
    return m_stmt;
  }

  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_stmt = nullptr;
};
} // namespace

// Location and label are plain fields and don't appear in the XML: the second object has both and
// still gives an empty element.
TEST(MediaObjectTest, ConstructionAndFields)
{
  MediaObject empty;
  EXPECT_EQ("MediaObject", empty.className());
  EXPECT_EQ("", empty.location);
  EXPECT_EQ(0, empty.getAddedAt());
  EXPECT_EQ(0, empty.getPlayCount());
  EXPECT_TRUE(empty.attributes.empty());

  MediaObject located("/media/a.mkv");
  located.label = "A";
  EXPECT_EQ("/media/a.mkv", located.location);
  EXPECT_EQ("A", located.getLabel());
  EXPECT_EQ("<MediaObject />\n", located.toString(SERIALIZATION_XML));
}

TEST(MediaObjectTest, ThumbEncodesBlanksOnlyOtherUrlsAreStoredAsGiven)
{
  MediaObject o;
  // Holds two blanks in a row, an existing escape, a plus and a non-ASCII letter. Only the blanks
  // change in the thumb, each to its own %20; escaping the percent sign would turn %2F into %252F.
  const std::string url = "/library/a b/c  d%2F+é.jpg";
  o.setThumb(url);
  o.setArt(url);
  o.setTheme("/theme");
  o.setComposite("/composite");
  EXPECT_EQ("/library/a%20b/c%20%20d%2F+é.jpg", o.getThumb());
  EXPECT_EQ(url, o.getArt());
  EXPECT_EQ("/theme", o.getTheme());
  EXPECT_EQ("/composite", o.getComposite());
  EXPECT_EQ("", MediaObject().getThumb());
  // The setters run in another order than the output, which is sorted by attribute name.
  EXPECT_EQ("<MediaObject art=\"/a\" composite=\"/c\" theme=\"/t\" thumb=\"/x%20y\" />\n", [] {
    MediaObject m;
    m.setThumb("/x y");
    m.setTheme("/t");
    m.setComposite("/c");
    m.setArt("/a");
    return m.toString(SERIALIZATION_XML);
  }());
}

TEST(MediaObjectTest, BitrateInKilobitsRoundsHalvesAwayFromZero)
{
  const struct
  {
    int64_t bitrate;
    int kilobits;
  } cases[] = {{0, 0}, {999, 1}, {500, 1}, {499, 0}, {1500, 2}, {2499, 2}, {-1500, -2}, {40000000000LL, 40000000}};
  // 1500 is 1.5 and gives 2, and -1500 gives -2. The last row doesn't fit in 32 bits before the
  // division but does after it.
  for (const auto& c : cases)
    EXPECT_EQ(c.kilobits, BitrateRecord::Kilobits(c.bitrate)) << c.bitrate;
}

TEST(MediaObjectTest, CopySerialisesLikeTheOriginal)
{
  MediaObject o("/m.mkv");
  o.key = "/library/metadata/1";
  o.label = "L";
  o.addedAt = 5;
  o.playCount = 2;
  o.setThumb("/t 1");
  MediaObject copy(o);
  MediaObject assigned;
  assigned = o;
  for (const MediaObject* m : {&copy, &assigned})
  {
    // The cast is needed because toString() isn't const.
    EXPECT_EQ(o.toString(SERIALIZATION_XML), const_cast<MediaObject*>(m)->toString(SERIALIZATION_XML));
    EXPECT_EQ(o.toString(SERIALIZATION_JSON), const_cast<MediaObject*>(m)->toString(SERIALIZATION_JSON));
    EXPECT_EQ("/m.mkv", m->location);
    EXPECT_EQ("/library/metadata/1", m->key);
    EXPECT_EQ("L", m->label);
    EXPECT_EQ(5, m->getAddedAt());
    EXPECT_EQ(2, m->getPlayCount());
  }
}

// The object it is called on serves only as a factory: neither its location nor its label passes
// to the new one, and the second column is ignored.
TEST_F(StatementFixture, CreateTakesLocationFromFirstColumn)
{
  MediaObject prototype("/ignored");
  prototype.label = "ignored";
  auto made = prototype.create(row("SELECT '/media/x y.mkv', 'other'"));
  ASSERT_TRUE(made);
  EXPECT_EQ("/media/x y.mkv", made->location);
  EXPECT_EQ("", made->label);
  EXPECT_EQ(0, made->getAddedAt());

  // A NULL column gives an empty location rather than a crash.
  auto fromNull = prototype.create(row("SELECT NULL"));
  ASSERT_TRUE(fromNull);
  EXPECT_EQ("", fromNull->location);
}

TEST(MediaObjectUrlToFileTest, Table)
{
  const struct
  {
    const char* url;
    const char* path;
  } cases[] = {{"file:///media/a%20b.mkv", "/media/a b.mkv"},
               {"file://localhost/media/a+b.mkv", "/media/a+b.mkv"},
               {"file:///media/%C3%A9t%C3%A9", "/media/\xC3\xA9t\xC3\xA9"},
               {"http://host/media/a.mkv", ""},
               {"/media/a.mkv", ""},
               {"FILE:///media/a.mkv", ""},
               {"file:///media/broken%2", ""},
               {"", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(c.path, MediaObject::UrlToFile(c.url)) << c.url;
}
