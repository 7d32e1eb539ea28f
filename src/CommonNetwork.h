#pragma once
// The running server's ports and loopback addresses, and private-address tests.
// The server port is fixed in the program: nothing configures it.

#include <cstdint>
#include <string>

namespace boost
{
namespace asio
{
namespace ip
{
class address;
}
} // namespace asio
} // namespace boost

uint16_t GetServerPort();
uint16_t GetRelayPort();
uint16_t GetDLNAServerPort();
std::string GetBrowserFriendlyHost();

// path is empty or begins with "/" and is inserted unencoded; any other path is
// a programming error and throws std::invalid_argument.
std::string GetLoopbackUrl(const std::string& path, int port);
std::string GetBrowserFriendlyLoopbackUrl(const std::string& path, int port);
std::string GetNodeUrl();

// Whether ip lies in one of the RFC 1918 ranges (IPv4, or IPv4 mapped into IPv6).
// Loopback and link-local addresses are not private; a text that is no address is not.
bool IsPrivateIP(const std::string& ip);
bool IsPrivateIP(const boost::asio::ip::address& addr);
