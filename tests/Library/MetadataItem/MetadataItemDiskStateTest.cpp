// What an item's media look like on disk: folder times, whether analysis is
// due, part annotations, media comparisons, lyric origins and primary extras.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include <boost/filesystem.hpp>

#include "Library/Media/MediaItem.h"
#include "Library/Media/MediaPart.h"
#include "Library/Media/MediaStream.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Serializable.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;

namespace
{
// Checks what a MetadataItem derives from the media attached to it and from the files those media
// name. The helpers build items, media, parts and lyric streams in memory, and the tests place
// real files in a temporary folder where presence or folder times matter. The questions are then
// put to the item, which looks through its media items and their parts. The test of primary extras
// also needs rows in the database, because the item holds just a key that leads to another item.
MediaPartPtr Part(const std::string& file)
{
  return std::make_shared<MediaPart>(fs::path(file).filename(), file);
}

// Parts are added in the order of the given files, so tests can reach them by position. The
// version matters to the analysis tests, which pass lower numbers than the default.
MediaItemPtr Media(const std::vector<std::string>& files, int version = 5)
{
  auto media = std::make_shared<MediaItem>();
  media->mediaAnalysisVersion = version;
  for (const std::string& file : files)
    media->mediaParts.push_back(Part(file));
  return media;
}

MetadataItem Item(int type, const std::vector<MediaItemPtr>& media = {})
{
  MetadataItem item(1, type);
  item.mediaItems = media;
  return item;
}

// An empty provider leaves the attribute out altogether instead of storing an empty value, so a
// stream without an origin can be tested.
MediaStreamPtr Lyric(const std::string& provider, MediaStreamType type = STREAM_LYRIC)
{
  auto stream = std::make_shared<MediaStream>();
  stream->streamTypeId = type;
  if (!provider.empty())
    stream->extraDataMap.set("ma", "provider", provider);
  return stream;
}

class MetadataItemDiskStateTest : public zarn_test::MediaLibraryTest
{
protected:
  zarn_test::TempDir m_files;
};
} // namespace

TEST_F(MetadataItemDiskStateTest, TypesThatCanCarryGeneratedFiles)
{
  struct Case
  {
    int type;
    bool index, chapters, deep;
  };
  // Type 12 is the mixed case: it can have chapter images and deep analysis files but no index
  // file. The types with chapters here are the same 1, 4 and 12 that the list below returns.
  const Case cases[] = {{1, true, true, true},   {4, true, true, true},     {12, false, true, true},
                        {2, false, false, false}, {10, false, false, false}, {13, false, false, false}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.type);
    const MetadataItem item = Item(c.type);
    EXPECT_EQ(c.index, item.couldHaveIndexFile());
    EXPECT_EQ(c.chapters, item.couldHaveChapterImages());
    EXPECT_EQ(c.deep, item.couldHaveDeepAnalysisAuxiliaryFiles());
  }
  EXPECT_EQ((std::vector<int>{1, 4, 12}), MetadataItem::ValidTypesForChapterImages());
}

TEST_F(MetadataItemDiskStateTest, AnalysisIsDueOnlyWhereThereIsSomethingToAnalyse)
{
  const std::string present = m_files.write("present.mkv", "x");
  const std::string gone = m_files.file("gone.mkv");

  // Version 0 and both flags would speak for analysis, but the type of the item rules it out.
  MetadataItem show = Item(2, {Media({present}, 0)});
  EXPECT_FALSE(show.isMediaAnalysisRequired(true, true));

  // Version 1 is out of date for an episode, yet with the file gone there is nothing to read. The
  // next item differs just in having its file, and analysis becomes due.
  MetadataItem oldGone = Item(4, {Media({gone}, 1)});
  EXPECT_FALSE(oldGone.isMediaAnalysisRequired(false, false));
  MetadataItem oldPresent = Item(4, {Media({present}, 1)});
  EXPECT_TRUE(oldPresent.isMediaAnalysisRequired(false, false));

  // Current version: only a part without streams, and not for photos.
  MetadataItem track = Item(10, {Media({present}, 3)});
  EXPECT_FALSE(track.isMediaAnalysisRequired(false, false));
  // The part has no streams, and the first argument decides whether that counts: the same track is
  // not due with false and due with true.
  EXPECT_TRUE(track.isMediaAnalysisRequired(true, false));
  MetadataItem photo = Item(13, {Media({present}, 4)});
  EXPECT_FALSE(photo.isMediaAnalysisRequired(true, false));

  MetadataItem stale = Item(1);
  EXPECT_FALSE(stale.isMediaAnalysisRequired(true, true));
  // The item has no media, so this mark alone makes analysis due, and it is looked at just when
  // the second argument is true.
  stale.extraDataMap.set("pv", "chapterImagesStale", true);
  EXPECT_TRUE(stale.isMediaAnalysisRequired(false, true));
  EXPECT_FALSE(stale.isMediaAnalysisRequired(false, false));
}

TEST_F(MetadataItemDiskStateTest, DiskUpdateTimeIsTheLatestFolderTime)
{
  MetadataItem none = Item(1);
  EXPECT_EQ(-1, none.getDiskUpdateTime());

  const std::string older = m_files.write("older/a.mkv", "a");
  const std::string newer = m_files.write("newer/b.mkv", "b");
  // The times are set after the files are written, because creating a file changes the time of its
  // folder and would overwrite them.
  fs::last_write_time(m_files.file("older"), 1000000000);
  fs::last_write_time(m_files.file("newer"), 1500000000);
  // The newer folder comes first and a missing one last, so the result must come from comparing
  // times and not from the last folder seen. 1500000000 beats 1000000000, and the missing folder
  // is passed over.
  MetadataItem item = Item(1, {Media({newer}), Media({older, m_files.file("missing/c.mkv")})});
  fs::path location;
  EXPECT_EQ(1500000000, item.getDiskUpdateTimeAndLocation(location));
  EXPECT_EQ(fs::path(m_files.file("newer")), location);
}

TEST_F(MetadataItemDiskStateTest, PartsAreAnnotatedFromTheDisk)
{
  const std::string present = m_files.write("here.mkv", "x");
  MetadataItem item = Item(1, {Media({present, m_files.file("gone.mkv"), "https://cdn.invalid/a.mkv", ""})});
  item.annotateMediaPartsFromDisk();
  const auto& parts = item.mediaItems[0]->mediaParts;
  // Each pair holds exists and accessible, in the order of the parts. The remote address and the
  // empty path count as present, although neither names a file on this disk.
  const bool expected[][2] = {{true, true}, {false, false}, {true, true}, {true, true}};
  for (std::size_t i = 0; i < parts.size(); ++i)
  {
    SCOPED_TRACE(parts[i]->file);
    // Stops here if the attribute was never set, since at() below would throw on a missing key.
    ASSERT_TRUE(parts[i]->attributes.count("exists"));
    EXPECT_EQ(SerializableAttribute(expected[i][0]), parts[i]->attributes.at("exists"));
    EXPECT_EQ(SerializableAttribute(expected[i][1]), parts[i]->attributes.at("accessible"));
  }
}

TEST_F(MetadataItemDiskStateTest, MediaEqualityComparesFilesKeysAndAttributes)
{
  auto make = [](int bitrate, const std::string& key) {
    MetadataItemPtr item = std::make_shared<MetadataItem>(1, 1);
    MediaItemPtr media = Media({"/films/a.mkv"});
    media->bitrate = bitrate;
    if (!key.empty())
      media->mediaParts[0]->extraDataMap.set("at", "key", key);
    item->mediaItems.push_back(media);
    return item;
  };
  MetadataItemPtr a = make(1000, "");
  EXPECT_TRUE(a->isMediaEqual(make(1000, "")));
  EXPECT_FALSE(a->isMediaEqual(make(2000, "")));
  // The bitrate differs as in the case just above, but a guid that is a file address makes the
  // comparison overlook it.
  MetadataItemPtr fileGuid = make(2000, "");
  fileGuid->guid = "file:///films/a.mkv";
  EXPECT_TRUE(a->isMediaEqual(fileGuid));
  EXPECT_FALSE(a->isMediaEqual(make(1000, "k1")));
  MetadataItemPtr other = make(1000, "");
  other->index = 7;
  EXPECT_FALSE(a->isMediaEqual(other));
  EXPECT_EQ(a->mediaItems[0], a->getMediaItem(a->mediaItems[0]->id));
  // An id that no media item has gives a null pointer.
  EXPECT_FALSE(a->getMediaItem(12345));
}

TEST_F(MetadataItemDiskStateTest, LyricsOriginsAreReadFromTheLyricStreams)
{
  const std::string service = "vev.idiviva.zidozu.razuvarir";
  const std::string local = "zav.ivezavo.vivido.localmedia";
  MediaItemPtr media = Media({"/m/a.mp3", "/m/b.mp3"});
  EXPECT_FALSE(media->hasPremiumLyrics());
  // None of the three counts: the first has no provider, the second differs from the local name in
  // its case, and the third is a subtitle stream.
  media->mediaParts[0]->mediaStreams = {Lyric(""), Lyric("ZAV.IVEZAVO.VIVIDO.LOCALMEDIA"), Lyric(service, STREAM_SUBTITLE)};
  EXPECT_FALSE(media->hasPremiumLyrics());
  EXPECT_FALSE(media->hasLocalLyrics());
  media->mediaParts[0]->mediaStreams.push_back(Lyric(local));
  // The two origins sit on different parts, so both parts have to be searched.
  media->mediaParts[1]->mediaStreams = {Lyric(service)};
  EXPECT_TRUE(media->hasPremiumLyrics());
  EXPECT_TRUE(media->hasLocalLyrics());
  // The first media item has no lyrics; one that has them is enough for the whole track.
  MetadataItem track = Item(10, {Media({"/m/c.mp3"}), media});
  EXPECT_TRUE(track.hasPremiumLyrics());
  EXPECT_TRUE(track.hasLocalLyrics());
  EXPECT_FALSE(Item(10, {Media({"/m/c.mp3"})}).hasLocalLyrics());
}

TEST_F(MetadataItemDiskStateTest, APrimaryExtraIsPremiumOnlyWhenItsItemIs)
{
  run("insert into metadata_items (id, metadata_type, guid, title) values (40, 12, 'iva://trailer/9', 'Trailer'), "
      "(41, 12, 'com.films://x', 'Clip')");
  MetadataItem item = Item(1);
  EXPECT_FALSE(item.hasPremiumPrimaryExtra());
  // The item is found by the number at the end of the key, so a bare 40 works as well as the full
  // path. x40 is not a number and 999 has no row, and both give false. Between 40 and 41 the guid
  // decides.
  for (const auto& c : std::vector<std::pair<std::string, bool>>{
         {"/library/metadata/40", true}, {"/library/metadata/41", false}, {"/library/metadata/x40", false},
         {"40", true}, {"/library/metadata/999", false}})
  {
    SCOPED_TRACE(c.first);
    item.extraDataMap.set("ex", "primaryExtraKey", c.first);
    EXPECT_EQ(c.second, item.hasPremiumPrimaryExtra());
  }
}
