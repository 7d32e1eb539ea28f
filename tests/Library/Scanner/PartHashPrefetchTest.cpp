// Hashes read ahead on the helper thread: they are the file's own, handed out
// once and only for what was offered, and a file that changed after it was
// read is hashed again by the part.
#include "Library/Scanner/PartHashPrefetch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "Library/Analysis/BogoHash.h"
#include "Library/Media/MediaPart.h"
#include "tests/support/PermissionsBind.h"
#include "tests/support/TestSupport.h"

namespace
{
struct Hashes
{
  std::string content;
  std::string openSubtitles;
  bool operator==(const Hashes& other) const
  {
    return content == other.content && openSubtitles == other.openSubtitles;
  }
};

Hashes Own(const std::string& file)
{
  Hashes hashes;
  BogoHash::ComputeHashes(file, hashes.content, hashes.openSubtitles);
  return hashes;
}

// Writes over the file in place: the same inode, new bytes.
void Overwrite(const std::string& file, const std::string& bytes)
{
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Bytes(size_t size, unsigned seed)
{
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes)
    c = static_cast<char>(random() & 0xff);
  return bytes;
}

// Runs round(wait) with a longer wait each time until it returns true: the
// helper reads the files while the round waits (a loaded machine may leave it
// unscheduled for a while; a file it has not started is dropped, not waited
// for). False when no round succeeded.
bool InRounds(const std::function<bool(std::chrono::milliseconds wait)>& round)
{
  for (int i = 1; i <= 20; ++i)
    if (round(std::chrono::milliseconds(25 * i)))
      return true;
  return false;
}

// Takes the files' hashes from the open prefetch: true when it served them all.
bool TakeAll(const std::vector<std::string>& files, std::vector<Hashes>& served)
{
  served.assign(files.size(), Hashes());
  bool all = true;
  for (size_t i = 0; i < files.size(); ++i)
    all = PartHashPrefetch::Take(files[i], served[i].content, served[i].openSubtitles) && all;
  return all;
}

// Offers the files to a prefetch of their own until every file was served.
bool ServedAll(const std::vector<std::string>& files, std::vector<Hashes>& served)
{
  return InRounds([&](std::chrono::milliseconds wait) {
    PartHasher hasher;
    PartHashPrefetch prefetch(hasher);
    PartHashPrefetch::Offer(files);
    std::this_thread::sleep_for(wait);
    return TakeAll(files, served);
  });
}

// TakeAll, each hash then checked against the file's own.
bool ServedOwnHashes(const std::vector<std::string>& files)
{
  std::vector<Hashes> served;
  if (!TakeAll(files, served))
    return false;
  for (size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(Own(files[i]), served[i]) << files[i];
  return true;
}
} // namespace

TEST(PartHashPrefetchTest, ServesEachOfferedFilesOwnHashesOnce)
{
  zarn_test::TempDir dir;
  std::vector<std::string> files;
  for (size_t size : {0, 7, 65535, 65536, 200003})
    files.push_back(dir.write("file-" + std::to_string(size), Bytes(size, static_cast<unsigned>(size) + 1)));
  std::vector<Hashes> served;
  ASSERT_TRUE(ServedAll(files, served));
  for (size_t i = 0; i < files.size(); ++i)
  {
    SCOPED_TRACE(files[i]);
    EXPECT_EQ(Own(files[i]), served[i]);
  }

  PartHasher hasher;
  PartHashPrefetch prefetch(hasher);
  PartHashPrefetch::Offer({files[2]});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string content = "unchanged", openSubtitles = "unchanged";
  EXPECT_FALSE(PartHashPrefetch::Take(files[3], content, openSubtitles)) << "never offered";
  // Whether served or not, the first take is the only one.
  PartHashPrefetch::Take(files[2], content, openSubtitles);
  content = "unchanged";
  EXPECT_FALSE(PartHashPrefetch::Take(files[2], content, openSubtitles));
  EXPECT_EQ("unchanged", content);
}

// A new folder's listing is offered before the scanner has run: its first
// file is read ahead as well, and the scanner's offer of the parts that
// follows adds only those the listing lacked.
TEST(PartHashPrefetchTest, AListingIsReadFromItsFirstFileOn)
{
  zarn_test::TempDir dir;
  const std::string first = dir.write("01.mkv", Bytes(70000, 11));
  const std::string notAPart = dir.write("notes.txt", Bytes(300, 12));
  const std::string elsewhere = dir.write("extra.mkv", Bytes(90000, 13));
  EXPECT_TRUE(InRounds([&](std::chrono::milliseconds wait) {
    PartHasher hasher;
    PartHashPrefetch prefetch(hasher);
    PartHashPrefetch::Offer({first, notAPart});
    PartHashPrefetch::Offer({first, elsewhere});
    std::this_thread::sleep_for(wait);
    return ServedOwnHashes({first, elsewhere});
  }));
}

// The files of the folder the walk enters next are read while this one is
// filed: the next prefetch made on the hasher serves those its offers name,
// and only those.
TEST(PartHashPrefetchTest, FilesOfferedAheadServeTheNextPrefetch)
{
  zarn_test::TempDir dir;
  const std::string first = dir.write("next/01.mkv", Bytes(70000, 31));
  const std::string second = dir.write("next/02.mkv", Bytes(300, 32));
  const std::string notAPart = dir.write("next/cover.txt", Bytes(500, 33));
  EXPECT_TRUE(InRounds([&](std::chrono::milliseconds wait) {
    PartHasher hasher;
    {
      PartHashPrefetch current(hasher);
      hasher.offerAhead({first, second, notAPart});
      std::this_thread::sleep_for(wait);
    }
    PartHashPrefetch next(hasher);
    PartHashPrefetch::Offer({first, second});
    const bool served = ServedOwnHashes({first, second});
    std::string content;
    EXPECT_FALSE(PartHashPrefetch::Take(notAPart, content, content)) << "not named by the offers";
    return served;
  }));
}

// The helper asks the disk for the blocks of the files queued after the one
// it hashes: a FIFO among them (which an opening would wait on for a writer)
// holds up neither that nor the files after it.
TEST(PartHashPrefetchTest, AFifoInTheListingHoldsUpNoFileAfterIt)
{
  zarn_test::TempDir dir;
  const std::string fifo = (boost::filesystem::path(dir.path()) / "pipe.mkv").string();
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
  std::vector<std::string> listing = {fifo};
  for (unsigned i = 0; i < 40; ++i)
    listing.push_back(dir.write("f" + std::to_string(100 + i) + ".mkv", Bytes(70000 + i, 40 + i)));
  EXPECT_TRUE(InRounds([&](std::chrono::milliseconds wait) {
    PartHasher hasher;
    PartHashPrefetch prefetch(hasher);
    PartHashPrefetch::Offer(listing);
    std::this_thread::sleep_for(wait);
    return ServedOwnHashes(std::vector<std::string>(listing.begin() + 1, listing.end()));
  }));
}

// A listing may hold files that make no part: one this process may not read
// is not opened ahead, so no error is logged about it; a part of it is hashed,
// and reported, by the part itself.
TEST(PartHashPrefetchTest, AListedFileThatCannotBeReadIsLeftToThePart)
{
  if (zarn_test::RanWherePermissionsBind())
    return;
  zarn_test::TempDir dir;
  const std::string locked = dir.write("locked.nfo", Bytes(300, 21));
  ASSERT_EQ(0, ::chmod(locked.c_str(), 0));
  ASSERT_TRUE(zarn_test::OpenIsRefused(locked));
  {
    PartHasher hasher;
    PartHashPrefetch prefetch(hasher);
    PartHashPrefetch::Offer({locked});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_FALSE(zarn_test::HasLogLineContaining(LOG_LEVEL_ERROR, "locked.nfo"));
}

TEST(PartHashPrefetchTest, NothingIsReadAheadOutsideAnOpenPrefetch)
{
  zarn_test::TempDir dir;
  const std::string file = dir.write("a.mkv", Bytes(70000, 3));
  EXPECT_FALSE(PartHashPrefetch::Open());
  PartHashPrefetch::Offer({file});
  std::string content, openSubtitles;
  EXPECT_FALSE(PartHashPrefetch::Take(file, content, openSubtitles));

  {
    PartHasher hasher;
    PartHashPrefetch prefetch(hasher);
    EXPECT_TRUE(PartHashPrefetch::Open());
    PartHashPrefetch::Offer({file});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // What the closed prefetch read is gone with it.
  EXPECT_FALSE(PartHashPrefetch::Open());
  EXPECT_FALSE(PartHashPrefetch::Take(file, content, openSubtitles));
  EXPECT_EQ("", content);

  // Another thread has no share in this thread's prefetch.
  PartHasher hasher;
  PartHashPrefetch prefetch(hasher);
  PartHashPrefetch::Offer({file});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  bool elsewhere = true;
  std::thread other([&] { elsewhere = PartHashPrefetch::Take(file, content, openSubtitles); });
  other.join();
  EXPECT_FALSE(elsewhere);
}

// The part hashes the file as it is when it asks, whatever was read ahead.
TEST(PartHashPrefetchTest, AFileChangedAfterItWasReadIsHashedAgain)
{
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> changes = {
    {"rewritten, same size",
     [](const std::string& file) { Overwrite(file, Bytes(70000, 99)); }},
    {"time set back after a same-size rewrite",
     [](const std::string& file) {
       const std::time_t before = boost::filesystem::last_write_time(file);
       Overwrite(file, Bytes(70000, 98));
       boost::filesystem::last_write_time(file, before);
     }},
    {"replaced by another file",
     [](const std::string& file) {
       Overwrite(file + ".new", Bytes(70000, 97));
       boost::filesystem::rename(file + ".new", file);
     }},
    {"grown", [](const std::string& file) { Overwrite(file, Bytes(140000, 96)); }},
    {"deleted", [](const std::string& file) { boost::filesystem::remove(file); }},
  };
  for (const auto& change : changes)
  {
    SCOPED_TRACE(change.first);
    zarn_test::TempDir dir;
    const std::string file = dir.write("episode.mkv", Bytes(70000, 1));
    const Hashes before = Own(file);

    PartHasher hasher;
    PartHashPrefetch prefetch(hasher);
    PartHashPrefetch::Offer({file});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    change.second(file);
    const Hashes now = Own(file);
    ASSERT_FALSE(before == now);

    Hashes asked;
    MediaPart::ComputeHashes(file, asked.content, asked.openSubtitles);
    EXPECT_EQ(now, asked);
  }
}
