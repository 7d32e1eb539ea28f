// A photo's header and tags read without the thumbnail in its Exif block:
// everything FreeImage reads is as before, but the thumbnail is not decoded.
#include "Library/Analysis/JpegHeaderLoader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

namespace
{
struct BitmapCloser
{
  void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapCloser>;

// Every tag of every metadata model but the raw Exif block (which holds the
// hidden link itself): its key, type, count and value bytes.
std::map<std::string, std::string> Tags(FIBITMAP* bitmap)
{
  std::map<std::string, std::string> tags;
  for (int model = FIMD_COMMENTS; model <= FIMD_CUSTOM; ++model)
  {
    if (model == FIMD_EXIF_RAW)
      continue;
    FITAG* tag = nullptr;
    FIMETADATA* found = FreeImage_FindFirstMetadata(static_cast<FREE_IMAGE_MDMODEL>(model), bitmap, &tag);
    if (!found)
      continue;
    do
    {
      const auto* value = static_cast<const char*>(FreeImage_GetTagValue(tag));
      tags[std::to_string(model) + "/" + FreeImage_GetTagKey(tag)] =
        std::to_string(FreeImage_GetTagType(tag)) + ":" + std::to_string(FreeImage_GetTagCount(tag)) + ":" +
        (value ? std::string(value, FreeImage_GetTagLength(tag)) : std::string());
    } while (FreeImage_FindNextMetadata(found, &tag));
    FreeImage_FindCloseMetadata(found);
  }
  return tags;
}

long Link(const std::string& file)
{
  FILE* handle = fopen(file.c_str(), "rb");
  if (!handle)
    return -2;
  const long link = JpegHeaderLoader::ExifThumbnailLink(handle);
  fclose(handle);
  return link;
}
} // namespace

TEST(JpegHeaderLoaderTest, TagsAndSizeAreFreeImagesOwnWithoutTheThumbnail)
{
  for (const char* name : {"photo-thumbnail-intel.jpg", "photo-thumbnail-motorola.jpg", "photo.jpg", "photo-plain.jpg"})
  {
    SCOPED_TRACE(name);
    const std::string file = zarn_test::MediaFixtures::Get().path(name);
    const bool hasThumbnail = std::strstr(name, "thumbnail") != nullptr;
    EXPECT_EQ(std::string(name) != "photo-plain.jpg", Link(file) > 0); // an Exif block

    Bitmap plain(FreeImage_Load(FIF_JPEG, file.c_str(), FIF_LOAD_NOPIXELS));
    Bitmap loaded(JpegHeaderLoader::Load(file, FIF_LOAD_NOPIXELS));
    ASSERT_TRUE(plain);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(hasThumbnail, FreeImage_GetThumbnail(plain.get()) != nullptr);
    EXPECT_EQ(nullptr, FreeImage_GetThumbnail(loaded.get()));
    EXPECT_FALSE(FreeImage_HasPixels(loaded.get()));
    EXPECT_EQ(FreeImage_GetWidth(plain.get()), FreeImage_GetWidth(loaded.get()));
    EXPECT_EQ(FreeImage_GetHeight(plain.get()), FreeImage_GetHeight(loaded.get()));
    const auto tags = Tags(plain.get());
    EXPECT_GT(tags.size(), hasThumbnail ? 8u : 0u);
    EXPECT_EQ(tags, Tags(loaded.get()));
  }
}

// Exif blocks whose link cannot be where it should are read as they are.
TEST(JpegHeaderLoaderTest, ALinkOutsideItsBlockOrAFileThatIsNoJpegHidesNothing)
{
  const std::string photo = zarn_test::ReadBinaryFile(zarn_test::MediaFixtures::Get().path("photo-thumbnail-intel.jpg"));
  const std::size_t exif = photo.find("Exif");
  ASSERT_NE(std::string::npos, exif);
  const std::size_t tiff = exif + 6;
  zarn_test::TempDir dir;
  const struct
  {
    const char* name;
    std::string bytes;
  } cases[] = {
    {"empty", ""},
    {"no jpeg", "GIF89a" + photo.substr(6)},
    {"cut before the first directory's size", photo.substr(0, tiff + 9)},
    // The first directory's offset pointing past the block.
    {"first directory past the block", photo.substr(0, tiff + 4) + std::string("\xff\xff\xff\x7f", 4) +
                                          photo.substr(tiff + 8)},
    {"no byte order", photo.substr(0, tiff) + "XX" + photo.substr(tiff + 2)},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string file = dir.write(std::string(c.name) + ".jpg", c.bytes);
    EXPECT_EQ(-1, Link(file));
    Bitmap plain(FreeImage_Load(FIF_JPEG, file.c_str(), FIF_LOAD_NOPIXELS));
    Bitmap loaded(JpegHeaderLoader::Load(file, FIF_LOAD_NOPIXELS));
    EXPECT_EQ(plain != nullptr, loaded != nullptr);
    if (plain && loaded)
    {
      EXPECT_EQ(Tags(plain.get()), Tags(loaded.get()));
    }
  }
  EXPECT_EQ(nullptr, JpegHeaderLoader::Load(dir.file("missing.jpg"), FIF_LOAD_NOPIXELS));
}
