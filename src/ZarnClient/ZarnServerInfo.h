#pragma once
// The address record of one media server, and the record of this machine's.

#include <string>

// A server with this id is this machine's server, whatever its url says.
extern const char* const kLocalServerSentinelId;
// The id under which callers describe the online service; such a record
// without a token sends the account token preference.
extern const char* const kOnlineServiceSentinelId;

struct ZarnServerInfo
{
  ZarnServerInfo(std::string id, std::string url, std::string accessToken, std::string name, bool owned,
                 bool local);

  // This machine's server, built once (thread-safe) from the machine
  // identifier, the loopback URL and the "ZarnOnlineToken" preference as they
  // are at that first call; the same record afterwards.
  static const ZarnServerInfo& GetLocal();

  std::string id;          // the server's machine identifier
  std::string url;         // base URL, e.g. "http://127.0.0.1:31900/"
  std::string accessToken; // may be empty
  std::string name;        // display name; may be empty
  bool owned;
  bool local;
};

// Whether id names this machine's server: the sentinel, or the local record's id.
bool IsLocalMachineId(const std::string& id);
