// The cache of paged listings: keys, most-recently-put order, capacity.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Library/Database/DatabaseConfig.h"
#include "Library/Database/QueryCache.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "tests/Library/MediaLibraryFixture.h"

namespace
{
// Puts a listing whose total is its number.
void Put(QueryCache& cache, int number, int account = 1)
{
  QueryCacheEntry entry;
  entry.setCount(static_cast<std::size_t>(number));
  entry.ids() = {number, number + 1};
  cache.put(1, "cond" + std::to_string(number), "", "", account, entry);
}

// A hit counts only if the total matches too, so a body stored under the wrong key reads as
// absent.
bool Has(QueryCache& cache, int number, int account = 1)
{
  QueryCacheEntry entry;
  return cache.get(1, "cond" + std::to_string(number), "", "", account, entry) &&
         entry.count() == static_cast<std::size_t>(number);
}
} // namespace

TEST(QueryCacheTest, KeyText)
{
  // The three dashes in a row are the separators around the empty order and group texts; the
  // account comes last.
  EXPECT_EQ("1-metadata_items.library_section_id=2---1-",
            QueryCache::buildKey(1, "metadata_items.library_section_id=2", "", "", 1));
  EXPECT_EQ("4-c- order by x- group by y-5-", QueryCache::buildKey(4, "c", " order by x", " group by y", 5));
}

TEST(QueryCacheTest, EntriesShareTheirBodyWithTheCache)
{
  QueryCache cache(16);
  QueryCacheEntry entry;
  cache.put(2, "c", "", "", 1, entry);
  EXPECT_EQ("2-c---1-", entry.key());
  // The total and the id are set after the put, so the lookup below finds them only because both
  // entries refer to one body.
  entry.setCount(42);
  entry.ids().push_back(7);

  QueryCacheEntry found;
  ASSERT_TRUE(cache.get(2, "c", "", "", 1, found));
  EXPECT_EQ(42u, found.count());
  EXPECT_EQ(std::vector<int>{7}, found.ids());
  EXPECT_FALSE(cache.get(2, "c", "", "", 2, found)); // another account is another listing
}

TEST(QueryCacheTest, TheLeastRecentlyPutLeavesBeyondTheCapacity)
{
  QueryCache cache(16);
  for (int i = 0; i < 16; ++i)
    Put(cache, i);
  EXPECT_TRUE(Has(cache, 0)); // a lookup does not protect an entry
  // The 17th listing exceeds the capacity of 16, and 0 leaves as the oldest put even though it was
  // just looked up.
  Put(cache, 16);
  EXPECT_FALSE(Has(cache, 0));
  for (int i = 1; i <= 16; ++i)
    EXPECT_TRUE(Has(cache, i)) << i;

  // Putting a cached key again moves it to the front and removes nothing else.
  Put(cache, 1);
  // The second put of 1 has made 2 the oldest, so 17 pushes out 2 and not 1.
  Put(cache, 17);
  EXPECT_TRUE(Has(cache, 1));
  EXPECT_FALSE(Has(cache, 2));
  EXPECT_TRUE(Has(cache, 3));

  cache.clear();
  for (int i = 0; i <= 17; ++i)
    EXPECT_FALSE(Has(cache, i)) << i;
}

TEST(QueryCacheTest, ThreadsPutAndGetSafely)
{
  QueryCache cache(16);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 2000; ++i)
      {
        // The threads use 40 numbers under 4 accounts, 160 keys for 16 places, so entries are
        // pushed out while others are read and the cache is cleared.
        Put(cache, (i + t) % 40, t);
        // The result is ignored, since another thread may have removed the entry at any moment.
        Has(cache, i % 40, (t + 1) % 4);
        if (i % 500 == 0)
          cache.clear();
      }
    });
  for (auto& thread : threads)
    thread.join();
  // No thread used account 9, so this hit can only come from the put made after the joins.
  Put(cache, 3, 9);
  EXPECT_TRUE(Has(cache, 3, 9));
}

class FlushQueryCacheTest : public zarn_test::MediaLibraryTest
{
};

TEST_F(FlushQueryCacheTest, EmptiesTheCacheOfTheDatabaseConfiguration)
{
  Put(Database::GetConfig()->queryCache, 5);
  MetadataItem::FlushQueryCache();
  EXPECT_FALSE(Has(Database::GetConfig()->queryCache, 5));
}
