#include "CommonNetwork.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include <boost/asio/ip/address.hpp>

namespace
{
constexpr uint16_t kServerPort = 31900;
constexpr uint16_t kDLNAServerPort = 32469;
const char* const kNodeHost = "node.zarnmedia.net";

std::string LoopbackUrl(const std::string& host, const std::string& path, int port)
{
  // Callers build these paths themselves; one without its "/" would glue the
  // path onto the port number and reach a different address.
  if (!path.empty() && path[0] != '/')
    throw std::invalid_argument("loopback URL path must begin with '/' (path[0] == '/'): " + path);
  char prefix[96];
  snprintf(prefix, sizeof(prefix), "http://%s:%d", host.c_str(), port);
  return std::string(prefix) + (path.empty() ? std::string("/") : path);
}
} // namespace

uint16_t GetServerPort()
{
  return kServerPort;
}

uint16_t GetRelayPort()
{
  return static_cast<uint16_t>(GetServerPort() + 1);
}

uint16_t GetDLNAServerPort()
{
  return kDLNAServerPort;
}

std::string GetBrowserFriendlyHost()
{
  return "127.0.0.1";
}

std::string GetLoopbackUrl(const std::string& path, int port)
{
  return LoopbackUrl("127.0.0.1", path, port);
}

std::string GetBrowserFriendlyLoopbackUrl(const std::string& path, int port)
{
  return LoopbackUrl(GetBrowserFriendlyHost(), path, port);
}

std::string GetNodeUrl()
{
  return LoopbackUrl(kNodeHost, "/", kServerPort);
}

bool IsPrivateIP(const std::string& ip)
{
  boost::system::error_code ec;
  boost::asio::ip::address addr = boost::asio::ip::make_address(ip, ec);
  if (ec)
    return false;
  return IsPrivateIP(addr);
}

bool IsPrivateIP(const boost::asio::ip::address& addr)
{
  uint32_t ip = 0;
  if (addr.is_v6())
  {
    const boost::asio::ip::address_v6 v6 = addr.to_v6();
    // The IPv4 form of a mapped (::ffff:a.b.c.d) or compatible (::a.b.c.d)
    // address; the compatible form excludes :: and ::1, as Boost defines it.
    // Boost deprecates its compatible-address test, so the bytes are read here.
    const boost::asio::ip::address_v6::bytes_type b = v6.to_bytes();
    bool zeroPrefix = std::all_of(b.begin(), b.begin() + 10, [](unsigned char c) { return c == 0; });
    bool mapped = zeroPrefix && b[10] == 0xff && b[11] == 0xff;
    bool compatible = zeroPrefix && b[10] == 0 && b[11] == 0 &&
                      !(b[12] == 0 && b[13] == 0 && b[14] == 0 && (b[15] == 0 || b[15] == 1));
    if (!mapped && !compatible)
      return false;
    ip = (uint32_t(b[12]) << 24) | (uint32_t(b[13]) << 16) | (uint32_t(b[14]) << 8) | uint32_t(b[15]);
  }
  else
  {
    ip = addr.to_v4().to_uint();
  }
  return (ip >> 24) == 10u                // 10.0.0.0/8
         || (ip >> 20) == ((172u << 4) | 1u) // 172.16.0.0/12
         || (ip >> 16) == ((192u << 8) | 168u); // 192.168.0.0/16
}
