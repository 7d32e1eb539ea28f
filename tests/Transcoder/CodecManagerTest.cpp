// The codec manager's set-up: the device identifier and the versioned codec folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "AppVersion.h"
#include "Transcoder/CodecManager.h"
#include "tests/support/CodecSandbox.h"

namespace fs = boost::filesystem;
using zarn_test::CodecSandbox;
using zarn_test::HasLogLine;
using zarn_test::HasLogLineContaining;

namespace
{
// Matches the whole string, so a trailing line end fails too. The fixed 4 is the version digit and
// [89ab] the variant digit of a random UUID.
bool IsLowerCaseUuidV4(const std::string& text)
{
  static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(text, uuid);
}

// The message of the error the constructor raised, or "" when it succeeded.
std::string ConstructionError()
{
  try
  {
    CodecManager manager;
  }
  catch (const std::runtime_error& e)
  {
    return e.what();
  }
  return "";
}

// Holds no manager: a manager looks for its identifier and makes its folder while it is
// constructed, so a test has to put its files in place first.
class CodecManagerTest : public ::testing::Test
{
protected:
  std::string ownIdFile() const { return sandbox.file(CodecSandbox::kOwnIdFile); }
  std::string ownIdText() const { return zarn_test::ReadFile(ownIdFile()); }

  CodecSandbox sandbox;
};
} // namespace

TEST_F(CodecManagerTest, NoIdentifierAnywhereMakesOneAndKeepsIt)
{
  std::string first;
  {
    // The inner scope ends the first manager before the second is made, so the identifier can come
    // back from the file alone.
    CodecManager manager;
    first = manager.deviceId();
  }
  EXPECT_TRUE(IsLowerCaseUuidV4(first)) << first;
  EXPECT_EQ(first, ownIdText()) << "written alone, without a line end";

  CodecManager again;
  EXPECT_EQ(first, again.deviceId());
}

TEST_F(CodecManagerTest, IdentifierWrittenThroughATemporaryFileOnly)
{
  CodecManager manager;
  std::vector<std::string> names;
  for (fs::directory_iterator it(fs::path(ownIdFile()).parent_path()), end; it != end; ++it)
    names.push_back(it->path().filename().string());
  // Directory order is unspecified. After sorting, the '.' of the identifier file comes before the
  // letter that begins the version folder's name; both share one parent.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(2u, names.size()) << "no temporary file left beside the identifier";
  EXPECT_EQ(".device-id", names[0]);
  EXPECT_EQ(std::string(CodecManager::kTranscoderVersion) + "-" + GetBuildType(), names[1]);
}

// Regression: an identifier file ending with a line end was taken for damage,
// and the installation got a new identity.
TEST_F(CodecManagerTest, DeviceIdWithTrailingLineEndIsKept)
{
  for (const std::string& stored : {std::string("9c0d-installation-id\n"), std::string("9c0d-installation-id\r\n")})
  {
    CodecSandbox local;
    local.write(CodecSandbox::kOwnIdFile, stored);
    // If the stored identifier were rejected, "older-id" would come back, which tells a rejection
    // from a kept identity.
    local.write(CodecSandbox::kOlderIdFile, "older-id");
    CodecManager manager;
    EXPECT_EQ("9c0d-installation-id", manager.deviceId()) << stored;
    EXPECT_EQ(stored, zarn_test::ReadFile(local.file(CodecSandbox::kOwnIdFile))) << "never rewritten";
  }
}

TEST_F(CodecManagerTest, AcceptedIdentifierIsTrimmedButNeverRewritten)
{
  sandbox.write(CodecSandbox::kOwnIdFile, "  my id  ");
  sandbox.write(CodecSandbox::kOlderIdFile, "older-id");
  CodecManager manager;
  EXPECT_EQ("my id", manager.deviceId());
  EXPECT_EQ("  my id  ", ownIdText());
}

TEST_F(CodecManagerTest, UnusableOwnIdentifierGivesWayToTheOlderLocation)
{
  struct Case
  {
    const char* what;
    std::string own;
  };
  // One line end is accepted, but "abc\n\n" is refused as a whole and not trimmed twice. The
  // literal "ab\x01" "cd" is split because the hexadecimal escape would otherwise take in the c
  // and d, and the NUL case passes its length, 5, because the text would otherwise end at the NUL.
  const Case cases[] = {
      {"empty", ""},
      {"a line end alone", "\n"},
      {"two line ends", "abc\n\n"},
      {"a control byte", std::string("ab\x01" "cd")},
      {"a byte above ASCII", "caf\xc3\xa9"},
      {"a NUL byte", std::string("ab\0cd", 5)},
      {"a tab", "ab\tcd"},
  };
  for (const Case& c : cases)
  {
    CodecSandbox local;
    local.write(CodecSandbox::kOwnIdFile, c.own);
    local.write(CodecSandbox::kOlderIdFile, "older-id\n");
    local.write(CodecSandbox::kPlayerIdFile, "player-id");
    CodecManager manager;
    EXPECT_EQ("older-id", manager.deviceId()) << c.what;
    // The older location wins over the player's, and its identifier is stored in the own file
    // without the line end it had.
    EXPECT_EQ("older-id", zarn_test::ReadFile(local.file(CodecSandbox::kOwnIdFile))) << c.what;
  }
}

TEST_F(CodecManagerTest, PlayerIdentifierIsTrimmedAndCopied)
{
  // The DEL byte makes the older identifier unusable, so the search goes on to the player's, whose
  // outer spaces, tab and line end are trimmed.
  sandbox.write(CodecSandbox::kOlderIdFile, "bad\x7f");
  sandbox.write(CodecSandbox::kPlayerIdFile, " \tplayer-id \n");
  CodecManager manager;
  EXPECT_EQ("player-id", manager.deviceId());
  EXPECT_EQ("player-id", ownIdText());
}

TEST_F(CodecManagerTest, UnusablePlayerIdentifierIsReplaced)
{
  sandbox.write(CodecSandbox::kPlayerIdFile, "bad\x01id");
  CodecManager manager;
  EXPECT_TRUE(IsLowerCaseUuidV4(manager.deviceId())) << manager.deviceId();
  EXPECT_EQ(manager.deviceId(), ownIdText());
}

TEST_F(CodecManagerTest, VersionedCodecFolderExistsAfterStartUp)
{
  CodecManager manager;
  fs::path expected = fs::path(sandbox.supportRoot()) / "Zarn Media Server" / "Codecs" /
                      (std::string("e8ffcad-1192-") + GetBuildType());
  EXPECT_EQ(expected, manager.codecDir());
  EXPECT_TRUE(fs::is_directory(expected));
  EXPECT_TRUE(fs::is_empty(expected));
}

TEST_F(CodecManagerTest, FolderThatCannotBeMadeIsFatal)
{
  sandbox.write("Zarn Media Server/Codecs", "a file where the folder belongs");
  std::string error = ConstructionError();
  // The text after the opening quote is left open here; the log line below must carry the same
  // message in full.
  EXPECT_EQ(0u, error.rfind("Codecs: Initialize: '", 0)) << error;
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "FATAL ERROR: " + error));
}

TEST_F(CodecManagerTest, IdentifierThatCannotBeWrittenIsFatal)
{
  // Also creates the parent folder, so the write of the identifier is what fails.
  fs::create_directories(ownIdFile()); // a folder in the identifier file's place
  std::string error = ConstructionError();
  EXPECT_EQ("Codecs: Initialize: 'Failed to create UUID file'", error);
  EXPECT_TRUE(HasLogLine(LOG_LEVEL_ERROR, "FATAL ERROR: Codecs: Initialize: 'Failed to create UUID file'"));
}

TEST_F(CodecManagerTest, FailedFirstGetIsTriedAgain)
{
  sandbox.write("Zarn Media Server/Codecs", "in the way");
  EXPECT_THROW(CodecManager::Get(), std::runtime_error);
  // The failed construction left no shared manager behind, so with the obstacle gone the next
  // Get() builds one, and the call after it returns the same pointer.
  fs::remove(sandbox.file("Zarn Media Server/Codecs"));

  CodecManager* manager = CodecManager::Get();
  ASSERT_NE(nullptr, manager);
  EXPECT_EQ(manager, CodecManager::Get());
  EXPECT_TRUE(fs::is_directory(manager->codecDir()));
  EXPECT_TRUE(HasLogLineContaining(LOG_LEVEL_ERROR, "FATAL ERROR: Codecs: Initialize: '"));
}
