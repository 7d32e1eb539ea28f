// A photo's header and tags read without the thumbnail in its Exif block:
// everything FreeImage reads is as before, but the thumbnail is not decoded.
#include "Library/Analysis/JpegHeaderLoader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "tests/support/ExifBlocks.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

namespace
{
// Lets unique_ptr release a bitmap through FreeImage's own call. unique_ptr doesn't run its
// deleter on null, so a failed load can be held and then tested like any other.
struct BitmapCloser
{
  void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapCloser>;

// Every tag of every metadata model but the raw Exif block (which holds the
// hidden link itself): its key, type, count and value bytes.
std::map<std::string, std::string> Tags(FIBITMAP* bitmap)
{
  // The model number is part of the key, so tags of the same name in two models stay two entries.
  std::map<std::string, std::string> tags;
  for (int model = FIMD_COMMENTS; model <= FIMD_CUSTOM; ++model)
  {
    if (model == FIMD_EXIF_RAW)
      continue;
    FITAG* tag = nullptr;
    FIMETADATA* found = FreeImage_FindFirstMetadata(static_cast<FREE_IMAGE_MDMODEL>(model), bitmap, &tag);
    if (!found)
      continue;
    // The find call has already filled in the first tag, so the body runs before the search moves
    // on.
    do
    {
      // The value is taken by its length in bytes, not as a C string, so binary values with zero
      // bytes are compared whole. A tag without a value counts as an empty one.
      const auto* value = static_cast<const char*>(FreeImage_GetTagValue(tag));
      tags[std::to_string(model) + "/" + FreeImage_GetTagKey(tag)] =
        std::to_string(FreeImage_GetTagType(tag)) + ":" + std::to_string(FreeImage_GetTagCount(tag)) + ":" +
        (value ? std::string(value, FreeImage_GetTagLength(tag)) : std::string());
    } while (FreeImage_FindNextMetadata(found, &tag));
    // Ends the search handle only; the tags still belong to the bitmap.
    FreeImage_FindCloseMetadata(found);
  }
  return tags;
}

} // namespace

TEST(JpegHeaderLoaderTest, TagsAndSizeAreFreeImagesOwnWithoutTheThumbnail)
{
  for (const char* name : {"photo-thumbnail-intel.jpg", "photo-thumbnail-motorola.jpg", "photo.jpg", "photo-plain.jpg"})
  {
    SCOPED_TRACE(name);
    const std::string file = zarn_test::MediaFixtures::Get().path(name);
    const bool hasThumbnail = std::strstr(name, "thumbnail") != nullptr;
    const JpegHeaderLoader::Header header = JpegHeaderLoader::ReadFileHeader(file);
    ASSERT_TRUE(header.found);
    EXPECT_EQ(std::string(name) != "photo-plain.jpg", !header.exif.empty());
    EXPECT_TRUE(header.exifSound()) << header.exifFault();

    // FreeImage's own header-only load of the same file is the reference for everything compared
    // below.
    Bitmap plain(FreeImage_Load(FIF_JPEG, file.c_str(), FIF_LOAD_NOPIXELS));
    Bitmap loaded(JpegHeaderLoader::LoadMetadata(file, header));
    ASSERT_TRUE(plain);
    ASSERT_TRUE(loaded);
    // The reference must hold the thumbnail, or its absence from the loaded bitmap would prove
    // nothing.
    EXPECT_EQ(hasThumbnail, FreeImage_GetThumbnail(plain.get()) != nullptr);
    EXPECT_EQ(nullptr, FreeImage_GetThumbnail(loaded.get()));
    EXPECT_FALSE(FreeImage_HasPixels(loaded.get()));
    EXPECT_EQ(FreeImage_GetWidth(plain.get()), static_cast<unsigned>(header.width));
    EXPECT_EQ(FreeImage_GetHeight(plain.get()), static_cast<unsigned>(header.height));
    const auto tags = Tags(plain.get());
    // Guards the comparison below against passing on two empty maps: more than 8 tags for the
    // thumbnail photos, at least one for the others.
    EXPECT_GT(tags.size(), hasThumbnail ? 8u : 0u);
    EXPECT_EQ(tags, Tags(loaded.get()));
  }
}

// A block that fails its check reaches FreeImage neither for the header nor
// for a decode; what is no JPEG has no header.
TEST(JpegHeaderLoaderTest, ABlockThatFailsItsCheckIsPassedOver)
{
  const std::string photo = zarn_test::ReadBinaryFile(zarn_test::MediaFixtures::Get().path("photo-thumbnail-intel.jpg"));
  // Skips "Exif" and its two zero bytes to the TIFF header: byte order at +0, offset of the first
  // directory at +4.
  const std::size_t tiff = photo.find("Exif") + 6;
  zarn_test::TempDir dir;
  // The first two cases overwrite bytes without changing the length, so the JPEG segments around
  // the block still line up. In the first, the offset at +4 reads 0x7FFFFFFF in the photo's Intel
  // byte order, far past the block's end.
  const struct
  {
    const char* name;
    std::string bytes;
  } failing[] = {
      {"first directory past the block",
       photo.substr(0, tiff + 4) + std::string("\xff\xff\xff\x7f", 4) + photo.substr(tiff + 8)},
      {"no byte order", photo.substr(0, tiff) + "XX" + photo.substr(tiff + 2)},
      {"first directory of 0xFFFF entries",
       zarn_test::JpegWithExif(zarn_test::Patched(zarn_test::SoundExifBlock::Bytes(),
                                                  zarn_test::SoundExifBlock::kFirstCount, "\xff\xff"))},
  };
  for (const auto& c : failing)
  {
    SCOPED_TRACE(c.name);
    const std::string file = dir.write("bad.jpg", c.bytes);
    const JpegHeaderLoader::Header header = JpegHeaderLoader::ReadFileHeader(file);
    // A bad Exif block doesn't make the JPEG header unreadable: found and exifSound() are separate
    // answers.
    ASSERT_TRUE(header.found);
    EXPECT_FALSE(header.exifSound());
    Bitmap loaded(JpegHeaderLoader::LoadMetadata(file, header));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(0u, FreeImage_GetMetadataCount(FIMD_EXIF_MAIN, loaded.get()));
    EXPECT_EQ(0u, FreeImage_GetMetadataCount(FIMD_EXIF_RAW, loaded.get()));
    // Conceal changes the bytes it is given, so it gets a copy of the const case.
    std::string bytes = c.bytes;
    JpegHeaderLoader::Conceal(header, bytes);
    // The length of 6 is needed: without it the string would end at the first zero byte.
    EXPECT_EQ(std::string::npos, bytes.find(std::string("Exif\0\0", 6)));
  }
  // Empty input, a wrong signature with the rest of the photo intact, and a photo cut off 9 bytes
  // into its TIFF data.
  for (const std::string& bytes : {std::string(), "GIF89a" + photo.substr(6), photo.substr(0, tiff + 9)})
    EXPECT_FALSE(JpegHeaderLoader::ReadHeader(bytes).found) << bytes.size();
  EXPECT_FALSE(JpegHeaderLoader::ReadFileHeader(dir.file("missing.jpg")).found);
}

// A file claiming a huge size costs its header's read, not the size's: none
// of its image data reaches FreeImage.
TEST(JpegHeaderLoaderTest, TheHeaderOfAHugeClaimIsReadWithoutItsImage)
{
  zarn_test::TempDir dir;
  const std::string file = dir.write("huge.jpg", zarn_test::JpegClaiming(65000, 65000));
  const JpegHeaderLoader::Header header = JpegHeaderLoader::ReadFileHeader(file);
  ASSERT_TRUE(header.found);
  EXPECT_EQ(65000, header.width);
  Bitmap loaded(JpegHeaderLoader::LoadMetadata(file, header));
  ASSERT_TRUE(loaded);
  // The loaded bitmap is 8 wide although the file claims 65000, so the picture's size has to come
  // from the header, not from this bitmap.
  EXPECT_EQ(8u, FreeImage_GetWidth(loaded.get()));
}
