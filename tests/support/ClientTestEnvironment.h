#pragma once
// Test helpers of the server client: a preference file with a machine
// identifier and an account token, and an in-process document source that
// answers this machine's server's URLs from a table and records each request.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ZarnClient/ZarnClient.h"
#include "tests/support/TestSupport.h"

namespace zarn_test
{
constexpr const char* kTestMachineId = "a1b2c3d4e5f60718293a4b5c6d7e8f9012345678";
constexpr const char* kTestAccountToken = "account token/1";

// Preferences read from a fresh application-support folder. Build one before
// the first preference read of the process (each test runs in its own).
class ClientPreferences
{
public:
  ClientPreferences()
      : m_supportDir("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", m_dir.path()),
        m_noOverrides("ZARN_MEDIA_SERVER_DEFAULT_PREFERENCES")
  {
    m_dir.write("Zarn Media Server/Preferences.xml",
                std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Preferences ProcessedMachineIdentifier=\"") +
                    kTestMachineId + "\" ZarnOnlineToken=\"" + kTestAccountToken + "\"/>\n");
  }

private:
  TempDir m_dir;
  ScopedEnv m_supportDir;
  ScopedEnv m_noOverrides;
};

struct SourcedRequest
{
  std::string url;
  ZarnHeaders headers;

  std::string header(const std::string& name) const
  {
    for (const auto& h : headers)
      if (h.first == name)
        return h.second;
    return "";
  }
  bool hasHeader(const std::string& name) const
  {
    for (const auto& h : headers)
      if (h.first == name)
        return true;
    return false;
  }
};

// Installed as the client's in-process source for its lifetime. An unknown
// URL is answered 404 with an empty body.
class FakeDocumentSource : public IDownloadDocuments
{
public:
  FakeDocumentSource() { ZarnClient::g_inprocDownloader = this; }
  ~FakeDocumentSource() override { ZarnClient::g_inprocDownloader = nullptr; }
  FakeDocumentSource(const FakeDocumentSource&) = delete;
  FakeDocumentSource& operator=(const FakeDocumentSource&) = delete;

  void answer(const std::string& url, const std::string& body, long status = 200)
  {
    m_replies[url] = std::make_pair(status, body);
  }

  std::string downloadDocument(const std::string& url, const ZarnHeaders& headers, long& status) override
  {
    requests.push_back(SourcedRequest{url, headers});
    auto it = m_replies.find(url);
    if (it == m_replies.end())
    {
      status = 404;
      return "";
    }
    status = it->second.first;
    return it->second.second;
  }

  size_t requestsTo(const std::string& url) const
  {
    size_t count = 0;
    for (const auto& r : requests)
      count += r.url == url ? 1 : 0;
    return count;
  }

  std::vector<SourcedRequest> requests;

private:
  std::map<std::string, std::pair<long, std::string>> m_replies;
};
} // namespace zarn_test
