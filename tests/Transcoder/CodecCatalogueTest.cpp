// The codec catalogue: its rows, their order and the lookups over them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Transcoder/CodecCatalogue.h"
#include "Transcoder/CodecManager.h"

namespace
{
// Turns a lookup result into its row number, so that a test can tell which of several equal rows
// was found. The pointer must be null, giving -1, or point into Decoders: subtracting pointers
// into different arrays is undefined.
int IndexOf(const Codec* row)
{
  return row ? static_cast<int>(row - CodecCatalogue::Decoders.data()) : -1;
}

// The same for rows of Encoders; the two helpers are not interchangeable.
int EncoderIndexOf(const Codec* row)
{
  return row ? static_cast<int>(row - CodecCatalogue::Encoders.data()) : -1;
}
} // namespace

TEST(CodecCatalogueTest, DecoderRowsAndOrder)
{
  const auto& decoders = CodecCatalogue::Decoders;
  int external = 0;
  int renamed = 0;
  // The quality, profiles and systemType columns are uniform for decoders. The other columns vary,
  // so the loop counts external rows and those whose three names are not all equal.
  for (const Codec& row : decoders)
  {
    EXPECT_EQ(2, row.quality) << row.codecName;
    EXPECT_EQ(nullptr, row.profiles) << row.codecName;
    EXPECT_EQ(nullptr, row.systemType) << row.codecName;
    external += row.external ? 1 : 0;
    // Wrapped in std::string to compare the characters; comparing the bare pointers would compare
    // addresses.
    renamed += std::string(row.codecName) != row.lavcName || std::string(row.codecName) != row.name ? 1 : 0;
  }
  // Totals over the whole table: they catch a changed flag or name in a row that the samples below
  // do not cover. Adding a row may require new totals as well as new indexes.
  EXPECT_EQ(309, external);
  EXPECT_EQ(45, renamed);

  // The common codecs come first, all of them downloaded.
  const char* const common[] = {"h264", "hevc",  "vc1",     "vc1image", "mpeg1video", "mpeg2video",
                                "mpeg4", "msmpeg4v1", "msmpeg4v2", "msmpeg4v3", "aac", "aac_latm",
                                "dca",   "ac3",   "eac3",    "mp3",      "truehd",     "mlp"};
  // The bound is the length of the list above and has to change with it.
  for (int i = 0; i < 18; ++i)
  {
    EXPECT_STREQ(common[i], decoders[i].codecName) << i;
    EXPECT_EQ(1, decoders[i].external) << common[i];
  }
  struct Row
  {
    // Positions are absolute, so a row inserted in the table shifts every sample after it. The
    // samples favour rows whose names differ, such as eia_608, which is cc_dec to the library and
    // ccaption in file names.
    int index;
    const char* codecName;
    int external;
    const char* lavcName;
    const char* name;
  };
  const Row rows[] = {
      {9, "msmpeg4v3", 1, "msmpeg4", "msmpeg4v3"},
      {18, "png", 0, "png", "png"},
      {24, "vp8", 1, "vp8", "vp8"},
      {32, "012v", 0, "zero12v", "zero12v"},
      {42, "ansi", 0, "ansi", "ansi"},
      {47, "pcm_f32be", 0, "pcm_f32be", "pcm_f32be"},
      {72, "pcm_mulaw", 0, "pcm_mulaw", "pcm_mulaw"},
      {76, "eia_608", 0, "cc_dec", "ccaption"},
      {80, "mov_text", 0, "mov_text", "movtext"},
      {87, "srt", 0, "subrip", "subrip"},
      {88, "subviewer", 0, "subviewer", "subviewer"},
      {89, "subviewer1", 1, "subviewer1", "subviewer1"}, // external among internal subtitle rows
      {94, "4xm", 1, "fourxm", "fourxm"},
      {241, "vc1image", 1, "vc1image", "vc1image"}, // the second, never found by a lookup
      {268, "8svx_exp", 1, "eightsvx_exp", "eightsvx_exp"},
      {269, "8svx_fib", 1, "eightsvx_fib", "eightsvx_fib"},
      {380, "xma2", 1, "xma2", "xma2"},
      {381, "libzvbi_teletext", 0, "libzvbi_teletext", "libzvbi_teletext"},
  };
  for (const Row& r : rows)
  {
    const Codec& row = decoders[r.index];
    EXPECT_STREQ(r.codecName, row.codecName) << r.index;
    EXPECT_EQ(r.external, row.external) << r.codecName;
    EXPECT_STREQ(r.lavcName, row.lavcName) << r.codecName;
    EXPECT_STREQ(r.name, row.name) << r.codecName;
  }
}

TEST(CodecCatalogueTest, EncoderAndHardwareRows)
{
  const auto& encoders = CodecCatalogue::Encoders;
  std::set<std::string> lavcNames;
  for (const Codec& row : encoders)
  {
    // insert reports false for a name already present. Lookups go by lavcName and stop at the
    // first match, so a second encoder with the same name could never be found.
    EXPECT_TRUE(lavcNames.insert(row.lavcName).second) << "lavcName unique: " << row.lavcName;
    // mov_text is exempt because its name column reads movtext, without the underscore.
    if (std::string(row.codecName) != "mov_text")
    {
      EXPECT_STREQ(row.lavcName, row.name);
    }
  }
  // "h264" six times: software first, then the hardware interfaces in order.
  const char* const h264[] = {"libx264", "h264_qsv", "h264_vaapi", "h264_nvenc"};
  int next = 0;
  for (const Codec& row : encoders)
    if (std::string(row.codecName) == "h264")
    {
      EXPECT_STREQ(h264[next++], row.lavcName);
    }
  EXPECT_EQ(4, next);
  EXPECT_STREQ("flac", encoders[0].codecName);
  EXPECT_STREQ("movtext", encoders[9].name);
  EXPECT_EQ(1, encoders[15].external);
  EXPECT_STREQ("libmp3lame", encoders[18].lavcName);
  EXPECT_STREQ("pcm_u32le", encoders[41].codecName);
  EXPECT_STREQ("nvenc", encoders[47].systemType);

  const auto& hw = CodecCatalogue::HWAccels;
  // Profiles are one comma-separated text, not an array.
  EXPECT_STREQ("baseline,main,high", hw[0].profiles);
  EXPECT_STREQ("h264_vaapi", hw[0].lavcName);
  EXPECT_STREQ("main", hw[1].profiles);
  EXPECT_STREQ("vaapi", hw[1].systemType);
}

TEST(CodecCatalogueTest, LookupsTakeTheFirstMatchingRow)
{
  // vc1image stands at rows 3 and 241; getting 3 proves that the search runs from the front.
  EXPECT_EQ(3, IndexOf(CodecManager::GetCodecByLavcName("vc1image", CodecManager::Decoder)));
  EXPECT_EQ(0, IndexOf(CodecManager::GetCodecByLavcName("h264", CodecManager::Decoder)));
  EXPECT_EQ(nullptr, CodecManager::GetCodecByLavcName("H264", CodecManager::Decoder)) << "case-sensitive";
  EXPECT_EQ(nullptr, CodecManager::GetCodecByLavcName("libx264", CodecManager::Decoder));
  // Every type but Decoder reads the encoders.
  EXPECT_EQ(15, EncoderIndexOf(CodecManager::GetCodecByLavcName("libx264", CodecManager::Encoder)));
  EXPECT_EQ(15, EncoderIndexOf(CodecManager::GetCodecByLavcName("libx264", CodecManager::HWAccel)));
}

// File names come from the name column, not from the lavcName used for the lookup: msmpeg4 leads
// to msmpeg4v3_decoder. The suffix follows the table that was read, so HWAccel yields _encoder,
// and the full name adds lib in front and .so behind.
TEST(CodecCatalogueTest, FileNamesAndExternalFlags)
{
  struct Case
  {
    const char* lavcName;
    CodecManager::Type type;
    const char* fileName;
    bool external;
  };
  const Case cases[] = {
      {"h264", CodecManager::Decoder, "h264_decoder", true},
      {"msmpeg4", CodecManager::Decoder, "msmpeg4v3_decoder", true},
      {"cc_dec", CodecManager::Decoder, "ccaption_decoder", false},
      {"flac", CodecManager::Decoder, "flac_decoder", false},
      {"subviewer1", CodecManager::Decoder, "subviewer1_decoder", true},
      {"libx264", CodecManager::Encoder, "libx264_encoder", true},
      {"mov_text", CodecManager::Encoder, "movtext_encoder", false},
      {"h264_vaapi", CodecManager::Encoder, "h264_vaapi_encoder", false},
      {"libmp3lame", CodecManager::HWAccel, "libmp3lame_encoder", true},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(c.fileName, CodecManager::GetCodecFileName(c.lavcName, c.type)) << c.lavcName;
    EXPECT_EQ(std::string("lib") + c.fileName + ".so", CodecManager::GetFullCodecFileName(c.lavcName, c.type))
        << c.lavcName;
    EXPECT_EQ(c.external, CodecManager::isCodecExternal(c.lavcName, c.type)) << c.lavcName;
  }
  // An unknown codec gives the same false as an internal one, so this answer alone does not prove
  // that a codec exists.
  EXPECT_FALSE(CodecManager::isCodecExternal("no-such-codec", CodecManager::Decoder));
}

// The way back from a file name, with the _decoder or _encoder suffix already removed. It searches
// the name column, so movtext finds mov_text, but mov_text itself finds nothing. A miss gives an
// empty text, as does a stem looked up under the wrong type: libx264 is no decoder.
TEST(CodecCatalogueTest, FileStemsMapBackToLavcNames)
{
  EXPECT_EQ("msmpeg4", CodecManager::MapCodecFilenameToLavcName("msmpeg4v3", CodecManager::Decoder));
  EXPECT_EQ("cc_dec", CodecManager::MapCodecFilenameToLavcName("ccaption", CodecManager::Decoder));
  EXPECT_EQ("smackvid", CodecManager::MapCodecFilenameToLavcName("smacker", CodecManager::Decoder));
  EXPECT_EQ("mov_text", CodecManager::MapCodecFilenameToLavcName("movtext", CodecManager::Encoder));
  EXPECT_EQ("", CodecManager::MapCodecFilenameToLavcName("mov_text", CodecManager::Encoder));
  EXPECT_EQ("", CodecManager::MapCodecFilenameToLavcName("libx264", CodecManager::Decoder));
  EXPECT_EQ("", CodecManager::MapCodecFilenameToLavcName("", CodecManager::Decoder));
}
