// The environment a transcoder job receives from the codec manager.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "Job.h"
#include "Transcoder/CodecManager.h"
#include "tests/support/TestSupport.h"

TEST(CodecManagerJobsTest, TheCodecFolderReachesTheJobEscapedWithATrailingSeparator)
{
  zarn_test::TempDir dir;
  const std::string support = dir.file("odd: [folder] 'name'=x");
  boost::filesystem::create_directories(support);
  zarn_test::ScopedEnv supportDir("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR", support);
  zarn_test::ScopedEnv noOverrides("ZARN_MEDIA_SERVER_DEFAULT_PREFERENCES");

  CodecManager manager;
  Job job("/bin/true");
  job.addEnvironmentVariable("QXV_ROOT", "stale");
  manager.setJobEnvironment(job);

  const std::string folder = manager.codecDir().string();
  ASSERT_EQ(0u, folder.rfind(support, 0));
  std::string expected;
  for (char c : folder + "/")
  {
    if (std::string("[]\\\"':= ").find(c) != std::string::npos)
      expected += '\\';
    expected += c;
  }
  EXPECT_EQ(expected, job.environment.at("FFMPEG_EXTERNAL_LIBS"));
  EXPECT_NE(std::string::npos, expected.find("odd\\:\\ \\[folder\\]\\ \\'name\\'\\=x"));
  EXPECT_EQ("", job.environment.at("QXV_ROOT")); // this program runs no audio encoder

  // Nothing runs, so ending the audio encoder changes nothing on disk.
  manager.killProcesses();
  EXPECT_TRUE(boost::filesystem::is_directory(folder));
}
