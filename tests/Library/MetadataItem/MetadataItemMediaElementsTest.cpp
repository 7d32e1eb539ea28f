// An item's candidate images (bundle element lists, uploads, media bundles),
// media references and what they resolve to, the choice of an image, and the
// item as the server's item model.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "Library/MetadataItem/MediaElement.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "PathUtils.h"
#include "tests/Library/MediaLibraryFixture.h"
#include "tests/support/TestSupport.h"
#include "ZarnClient/ZarnItem.h"

namespace fs = boost::filesystem;

namespace
{
void WriteFile(const std::string& path, const std::string& content)
{
  fs::create_directories(fs::path(path).parent_path());
  // The stream is a temporary, closed at the end of the statement, so the content is on disk when
  // the caller reads it.
  std::ofstream(path) << content;
}

class MetadataItemMediaElementsTest : public zarn_test::MediaLibraryTest
{
protected:
  void SetUp() override
  {
    run("insert into library_sections (id, name, name_sort, section_type, agent, language) values "
        "(1, 'Films', 'Films', 1, 'com.films', 'en')");
    // Item 2's thumb leads to item 3, whose thumb is a plain metadata reference, so that chain
    // ends. Items 4 and 5 point at each other, so theirs does not.
    run("insert into metadata_items (id, library_section_id, metadata_type, guid, title, `index`, user_thumb_url) "
        "values (1, 1, 1, 'com.films://1', 'Heat', 1, 'upload://posters/mine.jpg'), "
        "(2, 1, 1, 'com.films://2', 'Other', 1, 'id://3/thumb'), (3, 1, 1, 'com.films://3', 'Third', 1, "
        "'metadata://posters/third.jpg'), (4, 1, 1, 'com.films://4', 'Loop', 1, 'id://5/thumb'), "
        "(5, 1, 1, 'com.films://5', 'Loop back', 1, 'id://4/thumb')");
    run("insert into media_items (id, metadata_item_id, library_section_id) values (10, 1, 1)");
    // The hashes name the parts' media bundles. Part 100 comes first but gets no bundle in these
    // tests.
    run("insert into media_parts (id, media_item_id, file, hash) values (100, 10, '/f/a.mkv', 'aaaa'), "
        "(101, 10, '/f/b.mkv', 'bbbb')");
  }

  // Loads the media along with the item, because media bundles are found through the parts'
  // hashes.
  MetadataItemPtr full(int id) { return MetadataItem::FindWithFullData(db, id, 1); }

  static void touch(const fs::path& file)
  {
    fs::create_directories(file.parent_path());
    WriteFile(file.string(), "x");
  }

  static fs::path mediaBundle(const std::string& hash, const std::string& folder)
  {
    return fs::path(GetZarnSupportDirectoryPath("Media/localhost")) / (hash.substr(0, 1) + "/" + hash.substr(1) +
                                                                       ".bundle/Contents/" + folder);
  }
};

// Turns the elements into strings, so that one comparison covers their order, their keys and which
// one is selected.
std::vector<std::string> Keys(const std::vector<MediaElementPtr>& elements)
{
  std::vector<std::string> keys;
  for (const MediaElementPtr& e : elements)
    keys.push_back(e->ratingKey + (e->selected ? " (selected)" : ""));
  return keys;
}
} // namespace

TEST_F(MetadataItemMediaElementsTest, PostersComeFromTheBundleTheUploadsAndTheMediaBundlesInThatOrder)
{
  MetadataItemPtr item = full(1);
  std::string base;
  const fs::path combined = item->getMetadataDirectory(db, base, false);
  fs::create_directories(combined);
  // The two entries differ on purpose. The first names a stored file in media and is keyed by it.
  // The second has only a url, which becomes its key, while its preview becomes the local path.
  WriteFile((combined / "Info.xml").string(),
                                "<Movie><posters><item media=\"p1.jpg\" url=\"http://a/p1.jpg\" provider=\"com.a\"/>"
                                "<item url=\"http://b/p2.jpg\" preview=\"p2.jpg\"/></posters></Movie>");
  // Item 1's user_thumb_url names this very file, which is why the upload comes out as the
  // selected one.
  touch(item->getUploadPath(db, "posters", false) / "mine.jpg");
  // Only the second part gets thumbnails, so the search has to go on past the first.
  touch(mediaBundle("bbbb", "Thumbnails") / "thumb1.jpg");

  std::vector<MediaElementPtr> posters;
  item->posters(db, posters);
  EXPECT_EQ((std::vector<std::string>{"metadata://posters/p1.jpg", "http://b/p2.jpg", "upload://posters/mine.jpg (selected)",
                                      "media://b/bbb.bundle/Contents/Thumbnails/thumb1.jpg"}),
            Keys(posters));
  EXPECT_EQ("com.a", posters[0]->provider);
  // The whole reference is percent-encoded as one query value, the dot included: p1.jpg becomes
  // p1%2Ejpg.
  EXPECT_EQ("/library/metadata/1/file?url=metadata%3A%2F%2Fposters%2Fp1%2Ejpg", posters[0]->url);
  EXPECT_EQ("metadata://posters/p2.jpg", posters[1]->localPath);
  EXPECT_TRUE(posters[3]->inMediaBundle);

  // The reset's choice: the first file of the first part that has the folder.
  EXPECT_EQ("media://b/bbb.bundle/Contents/Thumbnails/thumb1.jpg", item->getMediaBundleElement("Thumbnails"));
  EXPECT_EQ("", item->getMediaBundleElement("Art"));

  // Starts with an element in the list to show that banners empties it even when it finds nothing.
  std::vector<MediaElementPtr> banners{posters[0]};
  item->banners(db, banners);
  EXPECT_TRUE(banners.empty());
  // TITLE is no image field, so here the list is left untouched, unlike the one above.
  std::vector<MediaElementPtr> kept{posters[0]};
  item->getMediaElements(db, kept, MetadataItem::TITLE);
  EXPECT_EQ(1u, kept.size());
}

TEST_F(MetadataItemMediaElementsTest, ABundleFileThatDoesNotParseIsLoggedAndTheUploadsStillCount)
{
  MetadataItemPtr item = full(1);
  std::string base;
  const fs::path combined = item->getMetadataDirectory(db, base, false);
  fs::create_directories(combined);
  // The text breaks off inside an attribute, so the parser fails on the whole file and no entry of
  // it can be used.
  WriteFile((combined / "Info.xml").string(), "<Movie><posters><item media=");
  touch(item->getUploadPath(db, "posters", false) / "mine.jpg");
  std::vector<MediaElementPtr> posters;
  item->posters(db, posters);
  EXPECT_EQ((std::vector<std::string>{"upload://posters/mine.jpg (selected)"}), Keys(posters));
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR, "Exception caught while attempting to scan metadata elements in "));
}

TEST_F(MetadataItemMediaElementsTest, ReferencesFormAndResolve)
{
  MetadataItemPtr item = full(1);
  // Backslashes in the folder become slashes, so a reference reads the same whichever separator
  // the path came with.
  EXPECT_EQ("metadata://seasons/2/posters/a.jpg",
            MetadataItem::computePathOfMedia(MetadataItem::FILE_METADATA, "seasons\\2\\posters", "a.jpg"));
  std::string reference;
  // One call gives both forms: the encoded URL as its result and the plain reference through the
  // last argument.
  EXPECT_EQ("/library/metadata/1/file?url=upload%3A%2F%2Fart%2Fx%2Ejpg",
            item->createFileUrl(MetadataItem::FILE_UPLOAD, "art", "x.jpg", reference));
  EXPECT_EQ("upload://art/x.jpg", reference);
  // "arts" is stored under "art". With true the result is just that relative folder, with false
  // the full path below Uploads.
  EXPECT_EQ("art", item->getUploadPath(db, "arts", true).string());
  EXPECT_EQ("Uploads", item->getUploadPath(db, "arts", false).parent_path().filename().string());

  // An empty file means the reference must give no path. Among these are a broken escape (%zz),
  // paths that climb out of their folder with "..", an unknown scheme, and item 1's reference to
  // its own thumb. %20 is decoded to a space, while a plus sign stays a plus.
  const struct
  {
    const char* reference;
    const char* file;
  } files[] = {
    {"file://localhost/x%20y", "/x y"},
    {"file:///a+b", "/a+b"},
    {"file://%zz", ""},
    {"media://a/b.jpg", "/Media/localhost/a/b.jpg"},
    {"media://../../etc/passwd", ""},
    {"metadata://../../../x", ""},
    {"ftp://host/x", ""},
    {"id://1/thumb", ""},
  };
  for (const auto& f : files)
  {
    const std::string path = item->createFilePathFromMediaReference(db, f.reference);
    if (std::string(f.file).empty())
      EXPECT_EQ("", path) << f.reference;
    else
      EXPECT_EQ(f.file, path.substr(path.size() - std::string(f.file).size())) << f.reference;
  }

  // Through another item whose thumb is itself a reference to a third.
  EXPECT_EQ("metadata://posters/third.jpg", item->resolveIdReference(db, "id://2/thumb"));
  // Item 1 asking for its own thumb, the loop between items 4 and 5, and an id that is no number
  // all end in an empty string. Without a stop, the loop would go from 4 to 5 and back for good.
  EXPECT_EQ("", item->resolveIdReference(db, "id://1/thumb"));
  EXPECT_EQ("", item->resolveIdReference(db, "id://4/thumb"));
  EXPECT_EQ("", item->resolveIdReference(db, "id://x/thumb"));
  // A media reference resolves to a part's address, here that of part 100, the first of item 1's
  // media.
  EXPECT_EQ("/library/parts/100", full(2)->resolveIdReference(db, "id://1/media"));

  // The flag is an output, true when the URL goes through the agents' address. That URL carries
  // the item's guid and type beside the encoded reference.
  bool agent = false;
  EXPECT_EQ("http://127.0.0.1:31900/system/agents/media/get?guid=com%2Efilms%3A%2F%2F1&mediaType=1&url=metadata%3A%2F%2F"
            "posters%2Fa%2Ejpg",
            item->createUrlFromMediaReference(db, "metadata://posters/a.jpg", agent));
  EXPECT_TRUE(agent);
  EXPECT_EQ("", item->createUrlFromMediaReference(db, "media://a/b.jpg", agent));
  // The flag was true from the call before, so this shows that it is written on the other paths
  // too.
  EXPECT_FALSE(agent);
  EXPECT_EQ("/x/y", item->createUrlFromMediaReference(db, "internal://x/y", agent));
}

TEST_F(MetadataItemMediaElementsTest, ChoosingAnImage)
{
  MetadataItemPtr item = full(1);
  // Builds a candidate whose image has a local copy; setGraphic gets it as the stored reference.
  auto candidate = [](const std::string& key, const std::string& local) {
    auto e = std::make_shared<MediaElement>(key);
    e->localPath = local;
    return e;
  };

  // The result tells whether the field changed. With no candidates, a metadata reference is
  // cleared, while a web address is kept as it is.
  std::string field = "metadata://posters/gone.jpg";
  EXPECT_TRUE(item->setGraphic(db, {}, MetadataItem::GRAPHIC_THUMB, field));
  EXPECT_EQ("", field);
  field = "https://web/p.jpg";
  EXPECT_FALSE(item->setGraphic(db, {}, MetadataItem::GRAPHIC_THUMB, field));
  EXPECT_EQ("https://web/p.jpg", field);

  // An upload is taken at once, without a request.
  field = "";
  EXPECT_TRUE(item->setGraphic(db, {candidate("upload://posters/u.jpg", "upload://posters/u.jpg")},
                               MetadataItem::GRAPHIC_THUMB, field));
  EXPECT_EQ("upload://posters/u.jpg", field);
  // The field already holds this upload, so choosing it again is no change.
  EXPECT_FALSE(item->setGraphic(db, {candidate("upload://posters/u.jpg", "upload://posters/u.jpg")},
                                MetadataItem::GRAPHIC_THUMB, field));

  // Regression: a locked field whose value is among no candidate was chosen anew.
  item->setFieldLocked(MetadataItem::GRAPHIC_THUMB, true);
  field = "upload://posters/mine.jpg";
  EXPECT_FALSE(item->setGraphic(db, {candidate("upload://posters/other.jpg", "upload://posters/other.jpg")},
                                MetadataItem::GRAPHIC_THUMB, field));
  EXPECT_EQ("upload://posters/mine.jpg", field);
  // The lock holds for an empty field as well: it is not filled, though a candidate is on offer.
  field = "";
  EXPECT_FALSE(item->setGraphic(db, {candidate("upload://posters/other.jpg", "upload://posters/other.jpg")},
                                MetadataItem::GRAPHIC_THUMB, field));
  EXPECT_EQ("", field);
}

TEST_F(MetadataItemMediaElementsTest, TheItemAsTheServersItemModel)
{
  MetadataItemPtr item = full(1);
  // The stored type 1 becomes the movie type of the server's model, and the id is carried over.
  ZarnItemPtr remote = item->toZarnItem(1);
  ASSERT_TRUE(remote);
  EXPECT_EQ(ZarnItemMovie, remote->type);
  EXPECT_EQ(1, remote->getMetadataId());
  EXPECT_FALSE(item->loadExtras(db, "/x"));
  EXPECT_FALSE(item->loadExtraList(db, {remote}));
  MetadataItemPtr made = MetadataItem::Create(db, remote, 1, 1);
  EXPECT_EQ(-1, made->metadataType);
  EXPECT_EQ(-1, made->librarySectionId);
}
