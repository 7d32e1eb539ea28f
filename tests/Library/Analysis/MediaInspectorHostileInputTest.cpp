// Hostile files of every kind the inspectors read: each must end in a logged
// failure or a result, never a crash, a hang or an allocation the file chose.
#include "Library/Analysis/MediaInspector.h"

#include <chrono>
#include <sys/resource.h>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "Library/Analysis/MediaAnalysisPart.h"
#include "Library/Analysis/MediaInspectorFreeImage.h"
#include "Mp4AtomParser.h"
#include "tests/support/FakeMetadataTarget.h"
#include "tests/support/HostileInput.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/Mp4Boxes.h"
#include "tests/support/ProcessDatabaseSandbox.h"
#include "tests/support/TestSupport.h"

namespace fs = boost::filesystem;
using namespace std::chrono;
using zarn_test::BigEndian32;
using zarn_test::BigEndian64;

namespace
{
// No hostile file may take longer than this through every operation.
const auto kBound = seconds(20);
// The process may not grow beyond this, whatever sizes the files claim.
const long kMaxResidentKilobytes = 1024 * 1024;

// Linux reports ru_maxrss in kilobytes. It is the peak over the life of the process and does not
// fall again, so once one file has pushed it over the limit, later files fail the check too. The
// first failing label is the one to look at.
long PeakResidentKilobytes()
{
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Every operation of both inspectors and of the box reader on one file; how
// long it took.
steady_clock::duration RunEverything(const std::string& file, const std::string& label)
{
  const auto start = steady_clock::now();
  const Database db;
  zarn_test::TempDir out;

  // Type 13 selects the photo inspector and type 1 the FFmpeg one, so each file also goes through
  // the inspector that was not meant for its kind.
  for (int metadataType : {1, 13})
  {
    MediaInspectorPtr inspector;
    try
    {
      inspector = MediaInspector::Create(metadataType, file);
    }
    catch (const std::runtime_error& e)
    {
      // Refusing a file at creation is a valid outcome if the message begins with this text; find
      // returning 0 means exactly that. An exception of another kind is not caught here and fails
      // the test.
      EXPECT_EQ(0u, std::string(e.what()).find("Could not parse ")) << label << ": " << e.what();
      continue;
    }
    MediaAnalysisPart part;
    part.mediaPath = out.path();
    std::map<std::string, std::string> hints;
    // Return values are ignored because success and failure are both acceptable for a damaged
    // file. The later operations run even after a failed inspection, so they have to cope with a
    // part that was never filled.
    inspector->inspect(part);
    inspector->inspectWithHints(part, hints);
    zarn_test::FakeMetadataTarget item;
    inspector->addAnalysisToMetadata(db, item);
    const int brightness = inspector->extractFrame(out.file("thumb.jpg"), 30, 320, 320, true, true, 6);
    EXPECT_GE(brightness, -1) << label;
    EXPECT_LE(brightness, 100) << label;
    inspector->deepMediaInspect(part);
  }

  // A file without a usable moov box gives a null pointer, and the box walk is skipped. The nested
  // lookups below may find nothing; what matters is that they return.
  if (Mp4AtomParserPtr moov = Mp4AtomParser::Create(file, "/moov"))
  {
    std::map<std::string, std::string> values;
    moov->readMetadata(values);
    std::vector<Mp4AtomParserPtr> traks;
    moov->seekAtoms("trak", traks);
    for (const Mp4AtomParserPtr& trak : traks)
    {
      trak->seekAtom("mdia/minf/stbl/co64");
      trak->seekAtom("tref/chap");
    }
  }

  const steady_clock::duration took = steady_clock::now() - start;
  // Checked after the work is done, so it reports a slow file but cannot interrupt one that hangs.
  EXPECT_LT(took, kBound) << label;
  EXPECT_LT(PeakResidentKilobytes(), kMaxResidentKilobytes) << label;
  return took;
}

class HostileMediaTest : public ::testing::TestWithParam<const char*>
{
protected:
  // Sets up the sandbox before a test body runs, since RunEverything constructs a Database for
  // each file.
  HostileMediaTest() { zarn_test::ProcessDatabaseSandbox(); }
  zarn_test::TempDir m_dir;
};
} // namespace

TEST_P(HostileMediaTest, TruncatedEmptyRandomAndMangledFiles)
{
  const std::string name = GetParam();
  const std::string original = zarn_test::ReadBinaryFile(zarn_test::MediaFixtures::Get().path(name));
  const std::string extension = fs::path(name).extension().string();
  // Seeded from the file name, not from the clock, so each kind of media gets its own sequence.
  // All variants draw from this one generator: adding, removing or reordering draws changes the
  // bytes of the variants after them.
  zarn_test::HostileInput input(static_cast<std::uint32_t>(std::hash<std::string>()(name)));

  std::vector<std::pair<std::string, std::string>> variants = {{"empty", ""}};
  // Cuts range from a single byte to all but the last one. A file of 1000 bytes would be cut at 1,
  // 8, 188, 100, 500 and 999.
  for (std::size_t cut : {std::size_t(1), std::size_t(8), std::size_t(188), original.size() / 10,
                          original.size() / 2, original.size() - 1})
    variants.push_back({"cut at " + std::to_string(cut), original.substr(0, cut)});
  for (int i = 0; i < 12; ++i)
  {
    variants.push_back({"random " + std::to_string(i), input.bytes(64 * 1024, original.substr(0, 16))});
    std::string mangled = original;
    // Positions may repeat and a new value may equal the old one, so up to 40 bytes change. The
    // length stays the same.
    for (int k = 0; k < 40; ++k)
      mangled[input.below(mangled.size())] = static_cast<char>(input.below(256));
    variants.push_back({"mangled " + std::to_string(i), mangled});
  }

  // The slowest variant and its time land in the test's XML report
  // (--gtest_output=xml), to follow how long a damaged file holds a scan.
  steady_clock::duration slowest{};
  std::string slowestLabel;
  for (const auto& variant : variants)
  {
    // The original extension is kept, so a variant still presents itself as the kind of file it
    // was made from.
    const std::string file = m_dir.write("hostile" + extension, variant.second);
    const steady_clock::duration took = RunEverything(file, name + " " + variant.first);
    if (took > slowest)
    {
      slowest = took;
      slowestLabel = variant.first;
    }
  }
  RecordProperty("slowest_variant", slowestLabel);
  RecordProperty("slowest_ms", static_cast<int>(duration_cast<milliseconds>(slowest).count()));
}

INSTANTIATE_TEST_SUITE_P(EveryKind, HostileMediaTest,
                         ::testing::Values("video.mkv", "faststart.mp4", "moov-last.mp4", "wide-mdat.mp4",
                                           "cover.mp3", "video.ts", "photo.jpg", "rotated.mp4", "dated.mov"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // GoogleTest accepts only letters, digits and underscores in parameter
                           // names, and they must be unique: "moov-last.mp4" becomes
                           // "moov_last_mp4". The cast matters because isalnum is undefined for
                           // negative char values.
                           std::string name = info.param;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           return name;
                         });

TEST(HostileMp4Test, BoxesClaimingSizesBeyondTheFile)
{
  zarn_test::ProcessDatabaseSandbox();
  zarn_test::TempDir dir;
  std::vector<zarn_test::Mp4Box> boxes =
      zarn_test::ParseMp4Boxes(zarn_test::ReadBinaryFile(zarn_test::MediaFixtures::Get().path("faststart.mp4")));
  const std::string valid = zarn_test::WriteMp4Boxes(boxes);
  // A box starts with a 4-byte big-endian size followed by its 4-byte type. The search finds the
  // type, so 4 is subtracted to land on the size field that the cases overwrite.
  const std::size_t moovAt = valid.find("moov") - 4;
  const std::size_t trakAt = valid.find("trak") - 4;
  const std::size_t stcoAt = valid.find("stco") - 4;
  const std::size_t mdatAt = valid.find("mdat") - 4;

  // Overwrites bytes in place in a copy, so the length and the positions found above stay valid
  // for each case.
  auto patched = [&valid](std::size_t at, const std::string& bytes) {
    std::string copy = valid;
    copy.replace(at, bytes.size(), bytes);
    return copy;
  };
  // Size 1 announces a 64-bit size after the type, so the wide moov case has the moov's first
  // child read as a length. Size 3 is less than the 8-byte header itself. In stco the count
  // follows size, type and version with flags, hence + 12; 0x40000000 entries of 4 bytes make
  // 2^32, which wraps to 0 in 32 bits. The wide mdat swaps the 8-byte header for one of 16 bytes,
  // so the rest resumes at mdatAt + 8.
  const struct
  {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"moov beyond the file", patched(moovAt, BigEndian32(0x7ffffff0))},
      {"moov at the atom limit", patched(moovAt, BigEndian32(Mp4AtomParser::MAX_ATOM_SIZE + 1))},
      {"wide moov beyond the file", patched(moovAt, BigEndian32(1))},
      {"trak beyond moov", patched(trakAt, BigEndian32(0x10000000))},
      {"trak of size 3", patched(trakAt, BigEndian32(3))},
      {"chunk count beyond the box", patched(stcoAt + 12, BigEndian32(0x40000000))},
      {"mdat beyond the file", patched(mdatAt, BigEndian32(0xfffffff0))},
      {"wide mdat of 2^62 bytes", valid.substr(0, mdatAt) + BigEndian32(1) + "mdat" + BigEndian64(1ULL << 62) +
                                      valid.substr(mdatAt + 8)},
      {"only a moov header", valid.substr(0, moovAt + 8)},
  };
  for (const auto& c : cases)
  {
    const std::string file = dir.write("claims.mp4", c.bytes);
    RunEverything(file, c.name);
    Mp4AtomParserPtr moov = Mp4AtomParser::Create(file, "/moov");
    // No parser at all is a valid answer to a false size; the range is checked when one is
    // returned.
    if (moov)
    {
      // What was found lies inside the file.
      EXPECT_LE(moov->current.offset + moov->current.size, c.bytes.size()) << c.name;
    }
  }
  EXPECT_TRUE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR, "Mp4AtomParser: Invalid atom header size: "));
}
