#pragma once
// libcurl is initialised once by the program's main; test executables that
// reach the HTTP client include this header to do the same before any test.

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace zarn_test
{
class CurlTestEnvironment : public ::testing::Environment
{
public:
  void SetUp() override { ASSERT_EQ(CURLE_OK, curl_global_init(CURL_GLOBAL_ALL)); }
};

inline ::testing::Environment* const g_curlTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new CurlTestEnvironment);
} // namespace zarn_test
