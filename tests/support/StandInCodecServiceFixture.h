#pragma once
// Runs tools/StandInCodecService.py on 127.0.0.1 for the span of a test. The
// service takes an unused port of its own, so tests that use it run in
// parallel with each other and with the stand-in server's tests.

#include <string>
#include <vector>

#include "tests/support/StandInServerFixture.h"

namespace zarn_test
{
class StandInCodecService
{
public:
  // The constructor returns once the service listens; it throws when the
  // service does not start within 15 s.
  StandInCodecService();
  ~StandInCodecService();
  StandInCodecService(const StandInCodecService&) = delete;
  StandInCodecService& operator=(const StandInCodecService&) = delete;

  int port() const { return m_port; }
  // "http://127.0.0.1:<port>", without a trailing "/".
  std::string baseUrl() const;
  // Where the service serves the library of a codec file name ("h264_decoder").
  std::string libraryUrl(const std::string& codecFileName) const;

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requestsTo(const std::string& path) const;

  // The bytes served as the library; setLibrary replaces them.
  std::string library(const std::string& codecFileName) const;
  void setLibrary(const std::string& codecFileName, const std::string& bytes);

  // Describes the library wrongly: "wrongSha", "upperSha", "noUrl", "noSha" or "empty".
  void fault(const std::string& codecFileName, const std::string& kind);
  // Answers a path with a status, with broken XML, or with the head and the
  // first bytes of its reply and then nothing more.
  void refuse(const std::string& path, int status);
  void malformed(const std::string& path);
  void stall(const std::string& path);
  void reset();

private:
  void start();
  void stop();
  // The reply body; throws unless the service answers 200.
  std::string control(const std::string& query, const std::string& body = "", bool post = false) const;

  std::string m_stateDir;
  int m_pid = -1;
  int m_port = 0;
};
} // namespace zarn_test
