/*
 * Checks that account id 1 alone, of the four tried, makes a User administrator with sync, camera
 * upload and channel access.
 */
#include <gtest/gtest.h>

#include "Network/User.h"

TEST(UserTest, OnlyAccountOneIsAdministratorAndGetsItsRights)
{
  const struct
  {
    int id;
    bool admin;
  } cases[] = {{1, true}, {0, false}, {2, false}, {-1, false}};
  for (const auto& c : cases)
  {
    User u(c.id, {"token"}, {3, 4});
    EXPECT_EQ(c.admin, u.isAdmin()) << c.id;
    EXPECT_EQ(c.admin, u.m_allowSync) << c.id;
    EXPECT_EQ(c.admin, u.m_allowCameraUpload) << c.id;
    EXPECT_EQ(c.admin, u.m_allowChannelAccess) << c.id;
    EXPECT_EQ(c.id, u.m_accountID);
    // Roles are 16 with or without administrator rights.
    EXPECT_EQ(16, u.m_roles);
    EXPECT_EQ(std::vector<std::string>{"token"}, u.m_tokens);
    EXPECT_EQ((std::set<int>{3, 4}), u.m_accessibleSections);
    EXPECT_TRUE(u.username.empty());
  }
}
