// Codec downloads against the stand-in codec service over real HTTP.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "AppVersion.h"
#include "Crypto/CryptoHash.h"
#include "Preferences.h"
#include "Transcoder/CodecManager.h"
#include "UnicodeUtils.h"
#include "ZarnClient/ZarnClient.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/CodecSandbox.h"
#include "tests/support/StandInCodecServiceFixture.h"

namespace fs = boost::filesystem;
using zarn_test::CodecSandbox;
using zarn_test::HasLogLine;
using zarn_test::StandInCodecService;

namespace
{
// The level and the whole message must match. FailuresLeaveNothingBehind needs a count and not a
// presence check: three of its cases expect the same verification message, so the count goes from
// 0 to 1, 2 and 3, and a presence check would pass on a line left by an earlier case.
size_t CountLogLines(LogLevel level, const std::string& message)
{
  size_t count = 0;
  for (const auto& item : Log::Get()->queuedItems())
    count += item->level == level && message == item->msg ? 1 : 0;
  return count;
}

// Names come in the order the file system gives them, which is unspecified, so callers compare
// against a single name or search the list.
std::vector<std::string> FolderEntries(const fs::path& folder)
{
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder), end; it != end; ++it)
    names.push_back(it->path().filename().string());
  return names;
}

void WriteFile(const std::string& path, const std::string& content)
{
  std::ofstream out(path, std::ios::binary);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}

// Installed in g_linkedLibraryProbe, this makes decoders that the linked libavcodec does contain
// count as absent, so the download path can be tested with common codecs such as hevc.
bool LacksEveryDecoder(const std::string&, CodecManager::Type)
{
  return false;
}

class CodecDownloadTest : public ::testing::Test
{
protected:
  CodecDownloadTest()
  {
    // The document cache is static and outlives a test, so an answer cached by one test could
    // stand in for a request that the next one counts. The destructor clears it again, along with
    // the equally static probe.
    ZarnClient::ClearDocumentCache();
    EXPECT_TRUE(Preferences::Get().setStringValue("ZarnOnlineUrl", service.baseUrl()));
  }
  ~CodecDownloadTest() override
  {
    CodecManager::g_linkedLibraryProbe = nullptr;
    ZarnClient::ClearDocumentCache();
  }

  std::string libraryPath(const std::string& fileName) const
  {
    return (manager.codecDir() / ("lib" + fileName + ".so")).string();
  }

  // Declaration order matters: the manager makes its folder while it is constructed, so the
  // sandbox has to exist first, and destruction runs backwards. The manager is built before the
  // constructor body stores the service's address, which works because the address is read at each
  // fetch.
  CodecSandbox sandbox;
  StandInCodecService service;
  CodecManager manager;
};
} // namespace

TEST_F(CodecDownloadTest, MissingLibraryIsDownloadedVerifiedAndKept)
{
  const std::string path = manager.fetchCodecIfNeeded("h264", CodecManager::Decoder);
  EXPECT_EQ(libraryPath("h264_decoder"), path);
  EXPECT_EQ(service.library("h264_decoder"), zarn_test::ReadFile(path));
  EXPECT_EQ(std::vector<std::string>{"libh264_decoder.so"}, FolderEntries(manager.codecDir()));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_INFO, "CodecManager: obtaining decoder 'h264'"));
  // One fetch makes two requests: the description gives the library's address and SHA-1 sum, then
  // the library is downloaded from that address.
  EXPECT_EQ(1u, service.requestsTo("/api/codecs/h264_decoder").size());
  EXPECT_EQ(1u, service.requestsTo("/libraries/h264_decoder").size());

  // In place now: used as it is, whatever its content, with no request at all.
  service.setLibrary("h264_decoder", "another build of the library");
  EXPECT_EQ(path, manager.fetchCodecIfNeeded("h264", CodecManager::Decoder));
  EXPECT_EQ(2u, service.requests().size());
  EXPECT_TRUE(manager.hasCodec("h264", CodecManager::Decoder));
}

TEST_F(CodecDownloadTest, LibraryAlreadyPresentMeansNoRequest)
{
  WriteFile(libraryPath("msmpeg4v3_decoder"), "left by an earlier run");
  // The lavc name "msmpeg4" maps to the file name "msmpeg4v3_decoder". The stored text is no
  // library at all, so the file's presence alone settles the matter.
  EXPECT_EQ(libraryPath("msmpeg4v3_decoder"), manager.fetchCodecIfNeeded("msmpeg4", CodecManager::Decoder));
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ("left by an earlier run", zarn_test::ReadFile(libraryPath("msmpeg4v3_decoder")));
}

TEST_F(CodecDownloadTest, DescriptionRequestCarriesItsArgumentsInNameOrder)
{
  // The identifier is read while a manager is constructed, so the file has to exist before "named"
  // does; the fixture's manager was built too early to see it.
  sandbox.write(CodecSandbox::kOwnIdFile, "device id/1");
  CodecManager named;
  ASSERT_TRUE(Preferences::Get().setStringValue("ZarnOnlineToken", "account-token"));
  ASSERT_FALSE(named.fetchCodecIfNeeded("msmpeg4", CodecManager::Decoder).empty());
  // Set between the two fetches, so the first address lacks oldestPreviousVersion and the second
  // has it. The second fetch uses another codec because a library already in the folder causes no
  // request.
  ASSERT_TRUE(Preferences::Get().setStringValue("OldestPreviousVersion", "e8ffcad-1100"));
  ASSERT_FALSE(named.fetchCodecIfNeeded("libx264", CodecManager::Encoder).empty());

  const std::string build = UrlEncode(GetBuildType());
  auto first = service.requestsTo("/api/codecs/msmpeg4v3_decoder");
  ASSERT_EQ(1u, first.size());
  EXPECT_EQ("GET", first[0].method);
  // The identifier "device id/1" is percent-encoded: the space becomes %20 and the slash %2F. The
  // names sort as build, deviceId, version.
  EXPECT_EQ("/api/codecs/msmpeg4v3_decoder?build=" + build + "&deviceId=device%20id%2F1&version=e8ffcad-1192",
            first[0].rawPath);
  EXPECT_EQ("1", first[0].header("X-Zarn-Internal-Request"));
  EXPECT_EQ("account-token", first[0].header("X-Zarn-Token"));

  auto second = service.requestsTo("/api/codecs/libx264_encoder");
  ASSERT_EQ(1u, second.size());
  EXPECT_EQ("/api/codecs/libx264_encoder?build=" + build +
                "&deviceId=device%20id%2F1&oldestPreviousVersion=e8ffcad-1100&version=e8ffcad-1192",
            second[0].rawPath);

  // The file itself is fetched without any of the service's headers.
  auto file = service.requestsTo("/libraries/msmpeg4v3_decoder");
  ASSERT_EQ(1u, file.size());
  EXPECT_EQ("", file[0].header("X-Zarn-Token"));
  EXPECT_EQ("", file[0].header("X-Zarn-Internal-Request"));
}

TEST_F(CodecDownloadTest, BaseAddressKeepsOnlyItsHost)
{
  // The path after the host is dropped: the request goes to /api/codecs/vc1_decoder and not to
  // /service/root/api/codecs/vc1_decoder.
  ASSERT_TRUE(Preferences::Get().setStringValue("ZarnOnlineUrl", service.baseUrl() + "/service/root"));
  EXPECT_FALSE(manager.fetchCodecIfNeeded("vc1", CodecManager::Decoder).empty());
  EXPECT_EQ(1u, service.requestsTo("/api/codecs/vc1_decoder").size());
}

TEST_F(CodecDownloadTest, FailuresLeaveNothingBehind)
{
  // Each case uses a codec of its own, because the faults are not lifted between cases. "arrange"
  // brings about the failure and "logLine" is the complete error line it must add.
  struct Case
  {
    const char* what;
    const char* lavcName;
    std::function<void()> arrange;
    std::string logLine;
  };
  const std::string xmlFailure = "Codecs: Failed to download XML for codec '";
  const std::string verifyFailure = "Codecs: Download failed: Failed to verify SHA1sum of update!";
  // The case without a base address comes last, since it changes a preference that the cases after
  // it would need.
  const Case cases[] = {
      {"library 404", "hevc", [&] { service.refuse("/libraries/hevc_decoder", 404); },
       "Codecs: Download failed: Failed to download '" + service.libraryUrl("hevc_decoder") + "': 404"},
      {"library 500", "vc1", [&] { service.refuse("/libraries/vc1_decoder", 500); },
       "Codecs: Download failed: Failed to download '" + service.libraryUrl("vc1_decoder") + "': 500"},
      {"wrong SHA-1", "mpeg4", [&] { service.fault("mpeg4_decoder", "wrongSha"); }, verifyFailure},
      {"upper-case SHA-1", "aac", [&] { service.fault("aac_decoder", "upperSha"); }, verifyFailure},
      {"no fileSha", "ac3", [&] { service.fault("ac3_decoder", "noSha"); }, verifyFailure},
      // libcurl refuses the empty address before any request: its code, negated.
      {"no url", "eac3", [&] { service.fault("eac3_decoder", "noUrl"); },
       "Codecs: Download failed: Failed to download '': -3"},
      {"empty container", "mp3", [&] { service.fault("mp3_decoder", "empty"); }, xmlFailure + "mp3_decoder'"},
      {"description 404", "dca", [&] { service.refuse("/api/codecs/dca_decoder", 404); }, xmlFailure + "dca_decoder'"},
      {"broken description", "truehd", [&] { service.malformed("/api/codecs/truehd_decoder"); },
       xmlFailure + "truehd_decoder'"},
      {"no base address", "mlp", [&] { ASSERT_TRUE(Preferences::Get().setStringValue("ZarnOnlineUrl", "")); },
       xmlFailure + "mlp_decoder'"},
  };
  for (const Case& c : cases)
  {
    c.arrange();
    // Counting before and after ties the line to this case. For the upper-case SHA-1 the count
    // goes from 1 to 2, the first line being that of the wrong SHA-1.
    const size_t before = CountLogLines(LOG_LEVEL_ERROR, c.logLine);
    EXPECT_EQ("", manager.fetchCodecIfNeeded(c.lavcName, CodecManager::Decoder)) << c.what;
    EXPECT_EQ(before + 1, CountLogLines(LOG_LEVEL_ERROR, c.logLine)) << c.what;
    EXPECT_TRUE(fs::is_empty(manager.codecDir())) << c.what << ": no library and no temporary file";
  }
  EXPECT_TRUE(service.requestsTo("/api/codecs/mlp_decoder").empty());

  // There is no retry: the next request asks again, and now succeeds.
  ASSERT_TRUE(Preferences::Get().setStringValue("ZarnOnlineUrl", service.baseUrl()));
  // Lifts the refusal of hevc_decoder set by the first case. The address had to be restored as
  // well, since the last case emptied it.
  service.reset();
  EXPECT_EQ(libraryPath("hevc_decoder"), manager.fetchCodecIfNeeded("hevc", CodecManager::Decoder));
}

TEST_F(CodecDownloadTest, StalledTransferTimesOutAndIsDeleted)
{
  service.stall("/libraries/h264_decoder");
  // The fetch blocks until it times out, so it runs on a second thread while this one watches the
  // folder. A future from std::async waits for its task when destroyed, so the lambda cannot
  // outlive the fixture.
  auto result = std::async(std::launch::async,
                           [this] { return manager.fetchCodecIfNeeded("h264", CodecManager::Decoder); });

  // While the bytes trickle in they go to a temporary file of their own.
  const std::regex temporary(R"(libh264_decoder\.so\.tmp-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4})");
  // Polls because the moment the file appears is not known. A match is the final name plus a
  // suffix, such as "libh264_decoder.so.tmp-01ab-23cd-45ef-6789".
  bool sawTemporary = zarn_test::WaitUntil([&] {
    for (const std::string& name : FolderEntries(manager.codecDir()))
      if (std::regex_match(name, temporary))
        return true;
    return false;
  });
  EXPECT_TRUE(sawTemporary);

  // Checks readiness before get(), which would wait without limit. The 90 seconds bound the test's
  // wait and are not the timeout of the download itself.
  ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(90)));
  EXPECT_EQ("", result.get());
  // The timeout is reported as 408, the HTTP status for a request timeout, and not as a negated
  // libcurl code like the -3 for an empty address.
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "Codecs: Download failed: Failed to download '" +
                                              service.libraryUrl("h264_decoder") + "': 408"));
  EXPECT_TRUE(fs::is_empty(manager.codecDir()));
}

TEST_F(CodecDownloadTest, ThreadsThatNeedTheSameLibraryFetchItOnce)
{
  std::vector<std::future<std::string>> results;
  for (int i = 0; i < 4; ++i)
    results.push_back(std::async(std::launch::async,
                                 [this] { return manager.fetchCodecIfNeeded("vp9", CodecManager::Decoder); }));
  // Collecting all results first makes the request counts below final. All four calls return the
  // path although one download served them.
  for (auto& result : results)
    EXPECT_EQ(libraryPath("vp9_decoder"), result.get());
  EXPECT_EQ(1u, service.requestsTo("/api/codecs/vp9_decoder").size());
  EXPECT_EQ(1u, service.requestsTo("/libraries/vp9_decoder").size());
  EXPECT_EQ(std::vector<std::string>{"libvp9_decoder.so"}, FolderEntries(manager.codecDir()));
}

TEST_F(CodecDownloadTest, FileWithTheExpectedSumIsKept)
{
  const std::string path = libraryPath("h264_decoder");
  const std::string url = service.libraryUrl("h264_decoder");
  WriteFile(path, "kept bytes");
  // The sum given is that of the bytes on disk, not of those the service would send, so the match
  // is found without asking the service.
  EXPECT_TRUE(CodecManager::DownloadFileWithSHA(url, path, CryptoHash::GetText(ALG_SHA1, "kept bytes")));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Already had matching file " + path));
  EXPECT_TRUE(service.requests().empty());

  // A file with another sum is replaced once the new one is verified.
  const std::string served = service.library("h264_decoder");
  EXPECT_TRUE(CodecManager::DownloadFileWithSHA(url, path, CryptoHash::GetText(ALG_SHA1, served)));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_DEBUG, "Had file for " + url + " but sha1 sum mismatched"));
  EXPECT_EQ(served, zarn_test::ReadFile(path));

  // A failed download keeps the old file.
  EXPECT_FALSE(CodecManager::DownloadFileWithSHA(url, path, std::string(40, '0')));
  // The new bytes are verified in a temporary file before they take the old one's place, so a
  // mismatch leaves the old file untouched.
  EXPECT_EQ(served, zarn_test::ReadFile(path));
  EXPECT_EQ(std::vector<std::string>{"libh264_decoder.so"}, FolderEntries(manager.codecDir()));
}

TEST_F(CodecDownloadTest, DecoderTheLinkedLibraryLacksIsDownloaded)
{
  CodecManager::g_linkedLibraryProbe = LacksEveryDecoder;
  // Returns the lavc name "msmpeg4", while the library is stored as "msmpeg4v3_decoder". The
  // function is static and works through CodecManager::Get(), so the folder checked next is asked
  // of the shared manager, not the fixture's.
  EXPECT_EQ("msmpeg4", CodecManager::chooseAndPrepareDecoder("msmpeg4v3", ""));
  EXPECT_TRUE(fs::exists(CodecManager::Get()->codecDir() / "libmsmpeg4v3_decoder.so"));
  EXPECT_EQ(1u, service.requestsTo("/api/codecs/msmpeg4v3_decoder").size());

  // The probe denies flac too, yet no request follows: internal codecs are settled without a
  // download.
  EXPECT_EQ("flac", CodecManager::chooseAndPrepareDecoder("flac", "")) << "part of every build";
  EXPECT_TRUE(service.requestsTo("/api/codecs/flac_decoder").empty());

  service.refuse("/libraries/hevc_decoder", 404);
  EXPECT_EQ("", CodecManager::chooseAndPrepareDecoder("hevc", "main"));
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "CodecManager: failed to install codec for hevc"));
}

TEST_F(CodecDownloadTest, DecoderTheLinkedLibraryHasIsNeverDownloaded)
{
  EXPECT_EQ("h264", CodecManager::chooseAndPrepareDecoder("h264", "high"));
  EXPECT_EQ("msmpeg4", CodecManager::chooseAndPrepareDecoder("msmpeg4v3", ""));
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(fs::is_empty(CodecManager::Get()->codecDir()));
}

// Migration of the codec folders of older transcoder builds.
class CodecMigrationTest : public CodecDownloadTest
{
protected:
  // Runs after the base constructor, and the base destructor clears the probe again. Without the
  // probe the old h264 decoder would need no replacement.
  CodecMigrationTest() { CodecManager::g_linkedLibraryProbe = LacksEveryDecoder; }

  // An old build's folder below the given codec folder, with libraries.
  std::string oldFolder(const std::string& codecsFolder, const std::string& entry)
  {
    // Two of the five files lead to a download: h264_decoder and libx264_encoder. flac is
    // internal, and README is not named like a library. The file names decide what is fetched anew
    // for the current version.
    for (const char* file : {"libh264_decoder.so", "libaac_latm_decoder.so", "libflac_decoder.so",
                             "liblibx264_encoder.so", "README"})
      sandbox.write(codecsFolder + "/" + entry + "/" + file, "old");
    return sandbox.file(codecsFolder + "/" + entry);
  }

  // The prefix "/api/codecs/" has 12 characters, so "/api/codecs/h264_decoder" yields
  // "h264_decoder". Sorting makes the result independent of the order in which a folder was read;
  // repeated requests stay visible.
  std::vector<std::string> describedCodecs() const
  {
    std::vector<std::string> names;
    for (const auto& r : service.requests())
      if (r.path.rfind("/api/codecs/", 0) == 0)
        names.push_back(r.path.substr(12));
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(CodecMigrationTest, OwnOldFolderIsHarvestedThenDeleted)
{
  const std::string old = oldFolder("Zarn Media Server/Codecs", "e8ffcad-1100-linux-ubuntu-x86_64");
  // Holds the same files as the first folder, so its name alone decides that it stays.
  const std::string sonvale = oldFolder("Zarn Media Server/Codecs", "Sonvale-invalid-linux-ubuntu-x86_64");
  manager.updateCodecs();

  // "libaac_latm_decoder.so" reads as stem "aac" of kind "latm_decoder": skipped.
  EXPECT_EQ((std::vector<std::string>{"h264_decoder", "libx264_encoder"}), describedCodecs());
  EXPECT_TRUE(fs::exists(libraryPath("h264_decoder")));
  EXPECT_TRUE(fs::exists(libraryPath("libx264_encoder")));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(sonvale)) << "the audio encoder's folder is not ours to delete";
  EXPECT_TRUE(fs::is_directory(manager.codecDir())) << "the current build is left alone";
}

TEST_F(CodecMigrationTest, PlayerFolderIsHarvestedAndKept)
{
  const std::string old = oldFolder("Zarn Media Player/codecs", "e8ffcad-1100-linux-ubuntu-x86_64");
  manager.updateCodecs();
  EXPECT_EQ((std::vector<std::string>{"h264_decoder", "libx264_encoder"}), describedCodecs());
  EXPECT_TRUE(fs::exists(old));
}

TEST_F(CodecMigrationTest, FailedDownloadStopsEverything)
{
  const std::string own = oldFolder("Zarn Media Server/Codecs", "e8ffcad-1100-linux-ubuntu-x86_64");
  const std::string older = oldFolder("Zarn/Codecs", "e8ffcad-1000-linux-ubuntu-x86_64");
  // Both libraries are refused because the order in which a folder is read is unspecified:
  // whichever comes first has to fail.
  service.refuse("/libraries/h264_decoder", 404);
  service.refuse("/libraries/libx264_encoder", 404);
  manager.updateCodecs();

  EXPECT_TRUE(fs::exists(own));
  EXPECT_TRUE(fs::exists(older));
  // Two folders with two usable libraries each give one description in total, so the first failure
  // ends the whole migration and not just the work on one folder.
  EXPECT_EQ(1u, describedCodecs().size()) << "no download after the first failure";
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_WARNING, "Codecs: Failed to download h264 decoder; bailing out") ||
              HasLogLine(LOG_LEVEL_WARNING, "Codecs: Failed to download libx264 encoder; bailing out"));
}

TEST_F(CodecMigrationTest, DecodersOfTheLinkedLibraryAreNotFetchedAgain)
{
  // Undoes the probe set in the constructor, so the linked libavcodec answers for h264 and the
  // encoder alone is requested.
  CodecManager::g_linkedLibraryProbe = nullptr;
  const std::string old = oldFolder("Zarn Media Server/Codecs", "e8ffcad-1100-linux-ubuntu-x86_64");
  manager.updateCodecs();
  EXPECT_EQ(std::vector<std::string>{"libx264_encoder"}, describedCodecs());
  // A decoder that needs no download counts as dealt with and does not keep the old folder alive.
  EXPECT_FALSE(fs::exists(old));
}
