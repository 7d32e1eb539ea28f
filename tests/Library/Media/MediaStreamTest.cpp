// Stream records: their row mapping, saving and deleting, location and content test.
#include "Library/Media/MediaStream.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/Library/MediaLibraryFixture.h"

using zarn_test::MediaLibraryTest;

namespace
{
class MediaStreamTest : public MediaLibraryTest
{
protected:
  // Reads one stored column as text: "NULL" for a null value, "none" if the row does not exist.
  // The name is pasted into the SQL as it is, so a column named like a keyword has to arrive
  // already quoted, as "\"index\"" does.
  std::string column(int id, const std::string& name)
  {
    return value("select " + name + " from media_streams where id=" + std::to_string(id));
  }
};
} // namespace

TEST_F(MediaStreamTest, NewStreamAndCreateHaveTheInitialValues)
{
  // A default-constructed stream and one created from an empty source pointer must agree on every
  // initial value, with -1 standing for "not set" in the numeric fields.
  for (const MediaStreamPtr& s : {std::make_shared<MediaStream>(), MediaStream::Create(ZarnStreamPtr())})
  {
    EXPECT_EQ(-1, s->id);
    EXPECT_EQ(-1, s->index);
    EXPECT_EQ(-1, s->mediaItemId);
    EXPECT_EQ(-1, s->mediaPartId);
    EXPECT_EQ(-1, s->urlIndex);
    EXPECT_EQ(-1, s->channels);
    EXPECT_EQ(-1, s->bitrate);
    EXPECT_EQ(STREAM_NONE, s->streamTypeId);
    EXPECT_TRUE(Database::TmIsNull(s->createdAt));
    EXPECT_FALSE(s->isDefault || s->isForced || s->selected);
    EXPECT_TRUE(s->extraDataMap.empty());
    EXPECT_EQ(nullptr, s->extraDataMap.getContext());
    EXPECT_EQ("Stream", s->className());
  }
}

TEST_F(MediaStreamTest, ValuesOutsideTheirRangeAreStoredAsNullAndReadBackAsUnset)
{
  struct Case
  {
    int index, urlIndex, channels, bitrate;
    MediaStreamType type;
    const char* storedIndex;
    const char* storedUrlIndex;
    const char* storedChannels;
    const char* storedType;
  };
  // The first row has 0 as a valid index and urlIndex, stored as "0". The second has 0 channels
  // and no type, both stored as NULL. The third mixes valid indexes with a channel count of -1.
  const Case cases[] = {
    {0, 0, 2, 128000, STREAM_AUDIO, "0", "0", "2", "2"},
    {-1, -1, 0, 0, STREAM_NONE, "NULL", "NULL", "NULL", "NULL"},
    {3, 1, -1, -1, STREAM_LYRIC, "3", "1", "NULL", "4"},
  };
  for (const Case& c : cases)
  {
    MediaStream stream;
    stream.index = c.index;
    stream.urlIndex = c.urlIndex;
    stream.channels = c.channels;
    stream.bitrate = c.bitrate;
    stream.streamTypeId = c.type;
    stream.language = "eng";
    stream.extraDataMap.set("ma", "timed", "1");
    stream.save(db);
    // Comes after the save because the insert is what gives the stream its id.
    SCOPED_TRACE(stream.id);
    EXPECT_EQ(c.storedIndex, column(stream.id, "\"index\""));
    EXPECT_EQ(c.storedUrlIndex, column(stream.id, "url_index"));
    EXPECT_EQ(c.storedChannels, column(stream.id, "channels"));
    EXPECT_EQ(c.storedType, column(stream.id, "stream_type_id"));

    MediaStreamPtr back = MediaStream::Find(db, stream.id);
    ASSERT_TRUE(back);
    // The limits differ: index and urlIndex are unset only below 0, channels and bitrate already
    // at 0. A bitrate of 0 therefore comes back as -1, while an index of 0 comes back as 0.
    EXPECT_EQ(c.index < 0 ? -1 : c.index, back->index);
    EXPECT_EQ(c.urlIndex < 0 ? -1 : c.urlIndex, back->urlIndex);
    EXPECT_EQ(c.channels <= 0 ? -1 : c.channels, back->channels);
    EXPECT_EQ(c.bitrate <= 0 ? -1 : c.bitrate, back->bitrate);
    EXPECT_EQ(c.type, back->streamTypeId);
    EXPECT_EQ("eng", back->language);
    EXPECT_EQ("1", back->extraDataMap.get("ma", "timed"));
  }
}

TEST_F(MediaStreamTest, DefaultAndForcedReadAnyNumberButZeroAsTrueAndWriteOne)
{
  // Inserted with raw SQL, because saving a record writes a true flag as 1 and so could not put
  // the 2 there.
  run("insert into media_streams (id, stream_type_id, \"default\", forced) values (5, 3, 2, 0)");
  MediaStreamPtr stream = MediaStream::Find(db, 5);
  ASSERT_TRUE(stream);
  EXPECT_TRUE(stream->isDefault);
  EXPECT_FALSE(stream->isForced);
  // Saving the loaded record unchanged still rewrites the column: 2 was read as true, and true is
  // written as 1.
  stream->save(db);
  EXPECT_EQ("1", column(5, "\"default\""));
  EXPECT_EQ("0", column(5, "forced"));
}

TEST_F(MediaStreamTest, SavingStampsTheTimesAndKeepsTheCreationTime)
{
  MediaStream stream;
  stream.createdAt.tm_year = 100; // overwritten by the insert
  stream.save(db);
  EXPECT_GT(stream.id, 0);
  // Equal times show that the insert stamped both fields and dropped the preset year, which tm
  // counts from 1900 (100 is the year 2000).
  EXPECT_EQ(Database::TimeString(stream.createdAt), Database::TimeString(stream.updatedAt));
  EXPECT_FALSE(Database::TmIsNull(stream.createdAt));

  // Backdates the row so that the second save shows up at once. Two saves within the same second
  // could otherwise leave equal texts.
  run("update media_streams set created_at='2001-02-03 04:05:06', updated_at='2001-02-03 04:05:06'");
  // Loaded again so that the record being saved carries the backdated creation time, which the
  // update must then leave as it is.
  MediaStreamPtr stored = MediaStream::Find(db, stream.id);
  stored->save(db);
  EXPECT_EQ("2001-02-03 04:05:06", column(stream.id, "created_at"));
  EXPECT_NE("2001-02-03 04:05:06", column(stream.id, "updated_at"));
}

TEST_F(MediaStreamTest, FindOfAnUnknownIdIsEmpty)
{
  // An id without a row gives an empty pointer and no exception, so callers have to test the
  // result before using it.
  EXPECT_FALSE(MediaStream::Find(db, 42));
}

// The record of a destroyed stream keeps its id; saving it used to run an
// update that changed nothing and reported success.
TEST_F(MediaStreamTest, SavingADestroyedStreamReportsTheFailure)
{
  MediaStream stream;
  stream.codec = "aac";
  stream.save(db);
  int id = stream.id;
  stream.destroy(db);
  // The id outlives the row, so a leftover id does not prove that the stream is still stored.
  EXPECT_EQ(id, stream.id);
  EXPECT_EQ(0, count("media_streams"));
  EXPECT_THROW(stream.save(db), std::runtime_error);
  // The failed save must not fall back to an insert and bring the row back.
  EXPECT_EQ(0, count("media_streams"));
  stream.destroy(db); // a second delete deletes nothing and is no error
}

TEST_F(MediaStreamTest, LocationIsToldByIndexAlone)
{
  // One object serves all nine combinations, so location() has to follow the current index and
  // cannot rely on an earlier answer. Index 0 already counts as embedded; only -1 means sidecar.
  MediaStream stream;
  for (int index : {-1, 0, 7})
    for (MediaStreamType type : {STREAM_VIDEO, STREAM_SUBTITLE, STREAM_LYRIC})
    {
      stream.index = index;
      stream.streamTypeId = type;
      EXPECT_EQ(index == -1 ? StreamLocation::Sidecar : StreamLocation::Embedded, stream.location())
        << index << " " << type;
    }
}

TEST_F(MediaStreamTest, EqualsComparesContentNotIdentityOrTimes)
{
  auto base = std::make_shared<MediaStream>();
  base->codec = "h264";
  base->index = 0;
  base->extraDataMap.set("ma", "level", "41");

  // Differs from base only in its id, its two parent ids and its times, none of which may affect
  // the comparison.
  auto other = std::make_shared<MediaStream>(*base);
  other->id = 9;
  other->mediaItemId = 3;
  other->mediaPartId = 4;
  other->createdAt = Database::Now();
  other->updatedAt = Database::Now();
  EXPECT_TRUE(base->equals(other));

  // An entry with an empty value still counts as a difference. Setting it on the copy must also
  // leave base's map alone, or the two would compare equal again.
  auto extra = std::make_shared<MediaStream>(*base);
  extra->extraDataMap.set("ma", "empty", "");
  EXPECT_FALSE(base->equals(extra));

  auto chosen = std::make_shared<MediaStream>(*base);
  chosen->selected = true;
  EXPECT_FALSE(base->equals(chosen));
  // A null pointer is a permitted argument and is equal to no stream.
  EXPECT_FALSE(base->equals(MediaStreamPtr()));
}
