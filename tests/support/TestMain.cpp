// Test executables start and end as the program does: libcurl is set up once
// before anything can reach the HTTP client, and the notification worker has
// sent what it holds before the process exits. Left running, the worker could
// still be inside libcurl while exit() tears down the TLS library under it.
//
// Only the executables whose tests hold the fixed server port send
// notifications to it. The others run beside those, so a progress text of
// theirs sent over HTTP would land in another test's server; they drop what
// no test captures.
//
// The records' hook table holds the library operations as in the program;
// a test that stands in for one installs its own table over them.

#include "Library/Records/LibraryHooks.h"
#include "Library/Server/ServerNotifications.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
  ::testing::InitGoogleMock(&argc, argv);
  if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
  {
    std::fprintf(stderr, "curl_global_init failed\n");
    return 1;
  }
  LibraryHooks::Install(LibraryHooks::Defaults());
#ifndef ZARN_TESTS_HOLD_SERVER_PORT
  COCOA_SetMessageSender([](const std::string&) {});
#endif
  const int result = RUN_ALL_TESTS();
  COCOA_DrainMessages();
  return result;
}
