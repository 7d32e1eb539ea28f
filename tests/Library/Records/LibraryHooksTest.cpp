// The records reach the operations only through their hook table: an entry
// that was never installed is named in the error instead of being called, and
// an item's refresh, whatever its type class, goes to the installed strategy.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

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
  try
  {
    LibraryHooks::DestroyMediaItem(db, 1);
    FAIL() << "no error for an empty entry";
  }
  catch (const std::logic_error& e)
  {
    EXPECT_EQ("The library operation 'destroyMediaItem' is not installed", std::string(e.what()));
  }
  MetadataItem item(1, METADATA_MOVIE);
  EXPECT_THROW(item.refreshMetadata(db, "com.films", "en", false, false), std::logic_error);
  // A table without a look-ahead asks for no stamps ahead: no error.
  EXPECT_EQ(nullptr, LibraryHooks::AskAheadForNewItems());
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
