/*
 * Pins down the address helpers: the fixed ports and loopback host, how a loopback URL is built
 * from a path and a port, and which addresses count as private. Both loopback builders run through
 * one table and must give identical text. The path is placed right after the port, so it has to
 * begin with a slash unless it is empty.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <boost/asio/ip/address.hpp>

#include "CommonNetwork.h"

TEST(CommonNetworkTest, Ports)
{
  EXPECT_EQ(31900, GetServerPort());
  EXPECT_EQ(31901, GetRelayPort());
  EXPECT_EQ(32469, GetDLNAServerPort());
  EXPECT_EQ("127.0.0.1", GetBrowserFriendlyHost());
}

TEST(CommonNetworkTest, LoopbackUrls)
{
  // An empty path still gets the closing slash, and port 0 is written out like the others.
  const struct
  {
    std::string path;
    int port;
    std::string url;
  } cases[] = {
      {"", 31900, "http://127.0.0.1:31900/"},
      {"/library/changestamp", 31900, "http://127.0.0.1:31900/library/changestamp"},
      {"/a b?x=%20&y", 8080, "http://127.0.0.1:8080/a b?x=%20&y"}, // inserted as given, never encoded
      {"/", 0, "http://127.0.0.1:0/"},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.url, GetLoopbackUrl(c.path, c.port)) << c.path;
    EXPECT_EQ(c.url, GetBrowserFriendlyLoopbackUrl(c.path, c.port)) << c.path;
  }
  EXPECT_EQ("http://127.0.0.1:31900/web", GetBrowserFriendlyLoopbackUrl("/web", GetServerPort()));
}

TEST(CommonNetworkTest, PathWithoutLeadingSlashIsRefused)
{
  // Would otherwise give http://127.0.0.1:31900library, a different port text.
  EXPECT_THROW(GetLoopbackUrl("library", 31900), std::invalid_argument);
  EXPECT_THROW(GetBrowserFriendlyLoopbackUrl("web", 31900), std::invalid_argument);
}

TEST(CommonNetworkTest, NodeUrlIsHttpOnServerPort)
{
  // The host is left open here; only the scheme at position 0, the port and the closing slash are
  // pinned.
  const std::string url = GetNodeUrl();
  EXPECT_EQ(0u, url.find("http://"));
  EXPECT_NE(std::string::npos, url.find(":31900/"));
  EXPECT_EQ('/', url.back());
}

TEST(CommonNetworkTest, PrivateAddresses)
{
  const struct
  {
    const char* ip;
    bool isPrivate;
  } cases[] = {
      {"10.1.2.3", true},         {"10.0.0.0", true},          {"172.16.0.0", true},     {"172.31.255.255", true},
      {"192.168.0.1", true},      {"172.15.255.255", false},   {"172.32.0.1", false},    {"127.0.0.1", false},
      {"169.254.1.1", false},     {"8.8.8.8", false},          {"11.0.0.1", false},      {"192.169.0.1", false},
      {"::ffff:192.168.1.1", true}, {"::ffff:8.8.8.8", false}, {"::10.0.0.1", true},     {"::1", false},
      {"::", false},              {"fe80::1", false},          {"fd00::1", false},       {"not an address", false},
      {"", false},                {"10.1.2", false},           {"192.168.0.1 ", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.isPrivate, IsPrivateIP(std::string(c.ip))) << c.ip;
  EXPECT_TRUE(IsPrivateIP(boost::asio::ip::make_address("192.168.7.7")));
}
