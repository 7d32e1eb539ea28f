// The registry of locked folders: exact paths only, nested locks.
#include "DirectoryLockManager.h"

#include <gtest/gtest.h>

TEST(DirectoryLockManagerTest, OnlyTheExactLockedPathCountsUntilEveryLockIsUndone)
{
  // Get() hands out one shared object, so the test must undo its locks or later users in this
  // process would still see them.
  DirectoryLockManager& locks = DirectoryLockManager::Get();
  EXPECT_EQ(&locks, &DirectoryLockManager::Get());
  EXPECT_FALSE(locks.isLocked("/"));
  EXPECT_FALSE(locks.isLocked("/media/a"));

  // Locks on one path are counted: two here need two unlocks below.
  locks.lock("/media/a");
  locks.lock("/media/a");
  EXPECT_TRUE(locks.isLocked("/media/a"));
  EXPECT_FALSE(locks.isLocked("/media"));
  EXPECT_FALSE(locks.isLocked("/media/a/b"));

  locks.unlock("/media/a");
  EXPECT_TRUE(locks.isLocked("/media/a"));
  locks.unlock("/media/a");
  EXPECT_FALSE(locks.isLocked("/media/a"));
  // An unlock without a matching lock changes nothing.
  locks.unlock("/media/a");
  EXPECT_FALSE(locks.isLocked("/media/a"));
}
