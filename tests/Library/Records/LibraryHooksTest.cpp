// The model reaches the operations only through its hook table: an entry
// that was never installed is named in the error instead of being called, an
// item's refresh, whatever its type class, goes to the installed strategy, and
// a new part takes the hashes read ahead for its file or reads them itself.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Library/Analysis/BogoHash.h"
#include "Library/Media/MediaPart.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/MetadataTypes/Movie.h"
#include "Library/Records/LibraryHooks.h"
#include "tests/Library/MediaLibraryFixture.h"

namespace
{
// Installs a table for the span of a test and restores the previous one.
class InstalledHooks
{
public:
  explicit InstalledHooks(const LibraryHooks::Table& table) : m_previous(LibraryHooks::Install(table)) {}
  ~InstalledHooks() { LibraryHooks::Install(m_previous); }
  InstalledHooks(const InstalledHooks&) = delete;
  InstalledHooks& operator=(const InstalledHooks&) = delete;

private:
  LibraryHooks::Table m_previous;
};

using LibraryHooksTest = zarn_test::MediaLibraryTest;
} // namespace

TEST_F(LibraryHooksTest, AnEntryNeverInstalledIsNamedNotCalled)
{
  InstalledHooks empty{LibraryHooks::Table()};
  MetadataItem item(1, METADATA_MOVIE);
  try
  {
    item.refreshMetadata(db, "com.films", "en", false, false);
    FAIL() << "no error for an empty entry";
  }
  catch (const std::logic_error& e)
  {
    EXPECT_EQ("The library operation 'refreshMetadata' is not installed", std::string(e.what()));
  }
}

TEST_F(LibraryHooksTest, AnItemsRefreshOfAnyTypeClassGoesToTheInstalledStrategy)
{
  EXPECT_TRUE(static_cast<bool>(LibraryHooks::Defaults().refreshMetadata));
  LibraryHooks::Table table = LibraryHooks::Defaults();
  std::string seen;
  table.refreshMetadata = [&](const Database&, MetadataItem& item, const std::string& agent,
                              const std::string& language, bool force, bool synchronous) {
    seen = std::to_string(item.id) + " " + agent + " " + language + (force ? " force" : "") +
           (synchronous ? " synchronous" : "");
    return true;
  };
  InstalledHooks recording{table};

  std::unique_ptr<MetadataItem> movie = std::make_unique<Movie>();
  movie->id = 7;
  EXPECT_TRUE(movie->refreshMetadata(db, "com.films", "en", true, false));
  EXPECT_EQ("7 com.films en force", seen);
}

TEST_F(LibraryHooksTest, ANewPartTakesTheHashesReadAheadForItsFileElseReadsItItself)
{
  const std::string ahead = sandbox.dir().write("media/ahead.mkv", std::string(70000, 'a'));
  const std::string other = sandbox.dir().write("media/other.mkv", std::string(70000, 'o'));
  std::string ownHash, ownOpenSubtitleHash;
  BogoHash::ComputeHashes(other, ownHash, ownOpenSubtitleHash);

  LibraryHooks::Table table = LibraryHooks::Defaults();
  std::vector<std::string> asked;
  table.takeHashesReadAhead = [&](const std::string& file, std::string& hash, std::string& openSubtitleHash) {
    asked.push_back(file);
    if (file != ahead)
      return false;
    hash = "read ahead";
    openSubtitleHash = "ahead";
    return true;
  };
  {
    InstalledHooks readAhead{table};
    MediaPart served("ahead.mkv", ahead);
    served.save(db);
    EXPECT_EQ("read ahead", value("select hash from media_parts where id=" + std::to_string(served.id)));
    EXPECT_EQ("ahead", served.openSubtitleHash);
    MediaPart declined("other.mkv", other);
    declined.save(db);
    EXPECT_EQ(ownHash, declined.hash);
    EXPECT_EQ(ownOpenSubtitleHash, declined.openSubtitleHash);
  }
  EXPECT_EQ((std::vector<std::string>{ahead, other}), asked);

  // Without the entry nothing is read ahead, and that is no error.
  InstalledHooks empty{LibraryHooks::Table()};
  MediaPart alone("other.mkv", other);
  alone.save(db);
  EXPECT_EQ(ownHash, alone.hash);
}
