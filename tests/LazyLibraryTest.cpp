/*
 * Exercises a shared library that is opened lazily, or ahead of need on another thread. Each test
 * builds a LazyLibrary from a list of names, calls openAhead(), then checks function(), loaded()
 * or what the destructor left behind. The callback runs on the opening thread and writes to locals
 * of the test.
 */
#include "LazyLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/BoundedWait.h"

namespace
{
// libz is in every process of the program (the HTTP and XML libraries link it).
const char* const kLibrary = "libz.so.1";
} // namespace

TEST(LazyLibraryTest, OpeningAheadRunsOnAThreadOfItsOwnOnceAndServesTheFirstCall)
{
  std::atomic<int> opened{0};
  std::thread::id openedOn;
  // openedOn is no atomic, so the test reads it only after loaded() has turned true.
  LazyLibrary library({kLibrary}, [&](LazyLibrary& self) {
    openedOn = std::this_thread::get_id();
    ++opened;
    EXPECT_NE(nullptr, self.find(0, "zlibVersion"));
  });
  EXPECT_FALSE(library.loaded());
  library.openAhead();
  library.openAhead();
  ASSERT_TRUE(zarn_test::WaitUntil([&] { return library.loaded(); }));
  EXPECT_NE(std::this_thread::get_id(), openedOn);
  EXPECT_NE(nullptr, library.function(0, "zlibVersion"));
  library.openAhead();
  EXPECT_EQ(1, opened.load());
}

TEST(LazyLibraryTest, AFailureToOpenAheadIsTheFirstCallsError)
{
  LazyLibrary library({kLibrary, "libzarn-no-such-library.so.7"});
  library.openAhead();
  try
  {
    library.function(0, "zlibVersion");
    FAIL() << "no error";
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("libzarn-no-such-library.so.7")) << e.what();
  }
  EXPECT_FALSE(library.loaded());
}

TEST(LazyLibraryTest, ALibraryGoneWhileOpeningAheadWaitsForTheOpening)
{
  // Declared outside the block to outlive the library, whose destructor runs at the closing brace.
  std::atomic<bool> finished{false};
  {
    LazyLibrary library({kLibrary}, [&](LazyLibrary&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      finished = true;
    });
    library.openAhead();
  }
  EXPECT_TRUE(finished.load());
}
