/*
 * Drives the cache with a clock that the tests set by hand, so lifetimes are checked to the second
 * without waiting. An entry's age counts from its insertion and is compared at lookup, while
 * removal of expired entries is a separate step that runs on every Nth find. That is why size()
 * can still count entries that find() no longer returns.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ZarnClient/SimpleCache.h"

namespace
{
// A cache whose clock the test moves by hand.
class SimpleCacheTest : public ::testing::Test
{
protected:
  // Entries live 30 s, and the 0 turns purging off so that size() changes only through inserts.
  SimpleCacheTest() : cache(30, 0)
  {
    cache.setClock([this] { return now; });
  }

  // Folds the result of find() into the pointer, with null for a miss.
  std::shared_ptr<int> lookup(const std::string& key)
  {
    std::shared_ptr<int> value;
    return cache.find(key, value) ? value : nullptr;
  }

  time_t now = 1000000;
  SimpleCache<std::string, std::shared_ptr<int>> cache;
};
} // namespace

TEST_F(SimpleCacheTest, EntryLivesThroughItsWholeLifetime)
{
  auto value = std::make_shared<int>(7);
  cache.insert("a", value);
  EXPECT_EQ(value, lookup("a")); // the very object, shared
  now += 30;
  EXPECT_EQ(value, lookup("a")); // exactly 30 s old: still live
  now += 1;
  EXPECT_EQ(nullptr, lookup("a"));
  EXPECT_EQ(1u, cache.size()); // an expired entry stays until purged or replaced
  EXPECT_EQ(nullptr, lookup("b"));
}

TEST_F(SimpleCacheTest, EntryExpiresAfterItsLifetimeEvenWhenUsedOften)
{
  cache.insert("a", std::make_shared<int>(1));
  // Lookups at ages 0 to 30 all hit. The last pass moves the clock on to age 31, where the entry
  // is gone although it was used a second before.
  for (int second = 0; second <= 30; ++second)
  {
    EXPECT_NE(nullptr, lookup("a")) << second;
    ++now;
  }
  EXPECT_EQ(nullptr, lookup("a"));
}

TEST_F(SimpleCacheTest, InsertReplacesAndRestartsTheLifetime)
{
  cache.insert("a", std::make_shared<int>(1));
  now += 31;
  auto fresh = std::make_shared<int>(2);
  cache.insert("a", fresh);
  EXPECT_EQ(fresh, lookup("a"));
  EXPECT_EQ(1u, cache.size());
  now += 30;
  EXPECT_EQ(fresh, lookup("a"));
}

TEST(SimpleCachePurgeTest, ExpiredEntriesArePurgedEveryNthFind)
{
  time_t now = 500;
  SimpleCache<std::string, std::shared_ptr<int>> cache(30, 3);
  cache.setClock([&now] { return now; });
  cache.insert("old", std::make_shared<int>(1));
  now += 20;
  cache.insert("young", std::make_shared<int>(2));
  // "old" is now 35 s of age and "young" 15 s, against a lifetime of 30 s.
  now += 15; // "old" expired, "young" live
  std::shared_ptr<int> value;
  EXPECT_FALSE(cache.find("old", value));
  EXPECT_TRUE(cache.find("young", value));
  EXPECT_EQ(2u, cache.size());
  EXPECT_TRUE(cache.find("young", value)); // the third find purges first
  EXPECT_EQ(1u, cache.size());

  now += 100;
  // Finds four and five miss but leave the entry in place; the sixth purges it.
  EXPECT_FALSE(cache.find("young", value));
  EXPECT_FALSE(cache.find("young", value));
  EXPECT_EQ(1u, cache.size());
  EXPECT_FALSE(cache.find("young", value)); // and again three finds later
  EXPECT_EQ(0u, cache.size());
}

TEST(SimpleCachePurgeTest, ZeroDisablesPurging)
{
  time_t now = 0;
  SimpleCache<int, std::shared_ptr<int>> cache(1, 0);
  cache.setClock([&now] { return now; });
  cache.insert(1, std::make_shared<int>(1));
  now = 100;
  std::shared_ptr<int> value;
  for (int i = 0; i < 100; ++i)
    EXPECT_FALSE(cache.find(1, value));
  EXPECT_EQ(1u, cache.size());
}
