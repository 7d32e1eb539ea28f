// Where an item's metadata bundle lies, and the guid path helpers.
#include <gtest/gtest.h>

#include <string>

#include <boost/filesystem/path.hpp>

#include "Crypto/CryptoHash.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "PathUtils.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/TestSupport.h"

using zarn_test::HasLogLine;

namespace
{
// Checks how a guid and a type become a bundle folder, and how guids are lengthened and shortened.
// Most cases set up an item in memory, ask it for its directory, and compare the part below the
// support folder with a name hashed separately in Bundle(). Only the episode file test inserts a
// row, because an episode's path contains the index of its season. The guid helpers are tested on
// plain strings without the library fixture.
const std::string kShowGuid = "com.agent.tv://121361?lang=en";

class MetadataItemBundleTest : public zarn_test::MediaLibraryTest
{
protected:
  // Nothing here saves the item; the folder tests need just its type and guid.
  MetadataItem item(int type, const std::string& guid)
  {
    MetadataItem made(1, type);
    made.guid = guid;
    return made;
  }

  // The bundle folder relative to the support folder, and its guid.
  std::string folder(const MetadataItem& of, std::string* baseGuid = nullptr, bool root = true)
  {
    // The call fills in the guid that names the bundle, which for a season or episode can differ
    // from the item's own.
    std::string base;
    std::string path = of.getMetadataDirectory(db, base, root);
    if (baseGuid)
      *baseGuid = base;
    const std::string prefix = GetZarnSupportDirectoryPath("");
    // A path outside the support folder is returned whole, so a failed comparison shows where it
    // really lies.
    return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
  }

  static std::string Bundle(const std::string& guid)
  {
    // The first digit of the digest becomes a folder and the rest the bundle name, so a digest
    // starting "ab12" gives "a/b12" and so on, ending in ".bundle". The whole guid is hashed,
    // query included.
    std::string digest = CryptoHash::GetText(ALG_SHA1, guid);
    return digest.substr(0, 1) + "/" + digest.substr(1) + ".bundle";
  }
};
} // namespace

TEST_F(MetadataItemBundleTest, SeasonAndEpisodeShareTheirShowsBundle)
{
  // Each append goes in before "?lang=en", giving "/2" for the season and then "/2/5" for the
  // episode. Finding the show's bundle means undoing one or two of these steps.
  const std::string seasonGuid = MetadataItem::AppendToPath(kShowGuid, "2");
  const std::string episodeGuid = MetadataItem::AppendToPath(seasonGuid, "5");
  EXPECT_EQ("com.agent.tv://121361/2/5?lang=en", episodeGuid);

  std::string showBase, seasonBase, episodeBase;
  const std::string show = folder(item(METADATA_SHOW, kShowGuid), &showBase);
  EXPECT_EQ("Metadata/TV Shows/" + Bundle(kShowGuid), show);
  EXPECT_EQ(show, folder(item(METADATA_SEASON, seasonGuid), &seasonBase));
  EXPECT_EQ(show, folder(item(METADATA_EPISODE, episodeGuid), &episodeBase));
  EXPECT_EQ(kShowGuid, showBase);
  EXPECT_EQ(kShowGuid, seasonBase);
  EXPECT_EQ(kShowGuid, episodeBase);

  // The season's own hash digests its own guid, not the bundle's.
  EXPECT_NE(CryptoHash::GetText(ALG_SHA1, kShowGuid), item(METADATA_SEASON, seasonGuid).getMetadataBundleHash());
}

TEST_F(MetadataItemBundleTest, KindFoldersByType)
{
  // One guid serves all the types, so only the kind folder can differ between cases. Tracks lie
  // under Albums, and photos, clips and photo albums have no kind folder.
  const std::string guid = "com.agent.x://7?lang=de";
  const struct
  {
    int type;
    std::string kind;
  } cases[] = {{METADATA_MOVIE, "Movies/"}, {METADATA_SHOW, "TV Shows/"}, {METADATA_ARTIST, "Artists/"},
               {METADATA_ALBUM, "Albums/"}, {METADATA_TRACK, "Albums/"},  {METADATA_PHOTO, ""},
               {METADATA_CLIP, ""},         {METADATA_PHOTO_ALBUM, ""}};
  for (const auto& c : cases)
  {
    EXPECT_EQ("Metadata/" + c.kind + Bundle(guid), folder(item(c.type, guid))) << c.type;
    // With root false the path goes on to the combined contents inside the bundle.
    EXPECT_EQ("Metadata/" + c.kind + Bundle(guid) + "/Contents/_combined", folder(item(c.type, guid), nullptr, false))
      << c.type;
  }
}

TEST_F(MetadataItemBundleTest, ProvisionalEpisodeHasABundleOfItsOwn)
{
  // A local guid has no show part to go back to, so it is hashed as it stands and also reported as
  // the base.
  std::string base;
  EXPECT_EQ("Metadata/TV Shows/" + Bundle("local://42"), folder(item(METADATA_EPISODE, "local://42"), &base));
  EXPECT_EQ("local://42", base);
  EXPECT_EQ("Metadata/TV Shows/" + Bundle(""), folder(item(METADATA_SEASON, "")));
}

TEST_F(MetadataItemBundleTest, IndexStringAndTheFilesOfSeasonsAndEpisodes)
{
  MetadataItem episode = item(METADATA_EPISODE, "x");
  episode.index = 7;
  EXPECT_EQ("7", episode.getIndexString());
  // An index of -1 makes the date stand in for the number, and with no date set either the result
  // is 1900-01-01.
  episode.index = -1;
  EXPECT_EQ("1900-01-01", episode.getIndexString());
  episode.originallyAvailableAt = MetadataItem::ParseDate("2010-05-03", false);
  EXPECT_EQ("2010-05-03", episode.getIndexString());

  // The season's index 2, not its id 5, has to appear in the episode's path.
  run("insert into metadata_items (id, library_section_id, metadata_type, \"index\") values (5, 1, 3, 2)");
  episode.id = 9;
  episode.title = "Pilot";
  episode.parentId = 5;
  boost::filesystem::path subdir;
  std::string file, xpath;
  // The index is still -1 here, so the file is named by the air date.
  ASSERT_TRUE(episode.computeBundleParameters(db, "posters", subdir, file, xpath));
  EXPECT_EQ("seasons/2/episodes", subdir.string());
  EXPECT_EQ("2010-05-03.xml", file);
  EXPECT_EQ("//posters/item", xpath);
  EXPECT_EQ("seasons/2/episodes", episode.computeBundlePath(db).string());

  MetadataItem season = item(METADATA_SEASON, "x");
  season.index = 2;
  // Cleared before reuse, so that a folder left from the previous call cannot affect the result.
  subdir.clear();
  ASSERT_TRUE(season.computeBundleParameters(db, "art", subdir, file, xpath));
  EXPECT_EQ("seasons", subdir.string());
  EXPECT_EQ("2.xml", file);
  // A season's images are listed under its entry with key 2, whereas the episode's path above
  // starts at the images themselves.
  EXPECT_EQ("//seasons/item[@key='2']/art/item", xpath);

  MetadataItem movie = item(METADATA_MOVIE, "x");
  subdir.clear();
  ASSERT_TRUE(movie.computeBundleParameters(db, "art", subdir, file, xpath));
  EXPECT_EQ("", subdir.string());
  EXPECT_EQ("Info.xml", file);

  // No row has id 77, so the season's index is unknown: the call returns false, logs the episode,
  // and the bundle path comes back empty.
  episode.parentId = 77;
  EXPECT_FALSE(episode.computeBundleParameters(db, "art", subdir, file, xpath));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Couldn't find season for episode id=9, title='Pilot', parentID=77"));
  EXPECT_EQ("", episode.computeBundlePath(db).string());
}

TEST(MetadataItemGuidPathTest, StripAndAppend)
{
  const struct
  {
    std::string url;
    int strip;
    std::string expected;
  } strips[] = {{"a/b/c?x=1", 1, "a/b?x=1"},
                {"agent://show/2/5?lang=xx", 2, "agent://show?lang=xx"},
                {"agent://show/2/5", 0, "agent://show/2/5"},
                {"a/b?q", 2, "?q"},
                {"a/b?q", 9, "?q"},
                {"agent://show", 1, "agent:/"}};
  for (const auto& c : strips)
    EXPECT_EQ(c.expected, MetadataItem::StripFromPath(c.url, c.strip)) << c.url << " " << c.strip;

  // A slash already at the end is not doubled. The query begins at the first question mark, so
  // "?a=b?c" moves as one piece.
  const struct
  {
    std::string url;
    std::string added;
    std::string expected;
  } appends[] = {{"agent://show?lang=xx", "2", "agent://show/2?lang=xx"},
                 {"agent://show/", "2", "agent://show/2"},
                 {"agent://show/?a=b?c", "2", "agent://show/2?a=b?c"},
                 {"agent://show", "2010-05-03", "agent://show/2010-05-03"}};
  for (const auto& c : appends)
    EXPECT_EQ(c.expected, MetadataItem::AppendToPath(c.url, c.added)) << c.url;
}
