// The "GUI: " progress lines a watching interface reads on standard error:
// each line whole, with its prefix, whatever threads write at once.
#include "Progress.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

TEST(ProgressTest, LinesKeepTheirTextAndPrefix)
{
  const struct
  {
    const char* text;
    const char* line;
  } cases[] = {
    {"Scanning Movies/Heat (1995)", "GUI: Scanning Movies/Heat (1995)\n"},
    {"", "GUI: \n"},
    {"Score for 'Heat' (1995) is 100", "GUI: Score for 'Heat' (1995) is 100\n"},
    {"50% done", "GUI: 50% done\n"}, // a percent sign in the text is no format
  };
  for (const auto& c : cases)
  {
    testing::internal::CaptureStderr();
    Progress::Text(c.text);
    EXPECT_EQ(c.line, testing::internal::GetCapturedStderr()) << c.text;
  }
  testing::internal::CaptureStderr();
  Progress::Line("Matching '%s'", "Heat");
  EXPECT_EQ("GUI: Matching 'Heat'\n", testing::internal::GetCapturedStderr());
}

// Items analysed or matched on several pool threads at once: lines longer
// than stdio's buffers once came out cut into one another.
TEST(ProgressTest, LinesOfThreadsWritingAtOnceStayWhole)
{
  const int threads = 8, lines = 200;
  std::vector<std::string> texts;
  for (int t = 0; t < threads; ++t)
    texts.push_back("Media analysis on " + std::string(3000 + t * 17, static_cast<char>('a' + t)));

  testing::internal::CaptureStderr();
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < lines; ++i)
        Progress::Text(texts[t]);
    });
  for (std::thread& writer : writers)
    writer.join();
  std::istringstream out(testing::internal::GetCapturedStderr());

  const std::set<std::string> expected = [&] {
    std::set<std::string> set;
    for (const std::string& text : texts)
      set.insert("GUI: " + text);
    return set;
  }();
  int count = 0;
  std::string line;
  while (std::getline(out, line))
  {
    ++count;
    ASSERT_EQ(1u, expected.count(line)) << "a line cut or mixed: " << line.substr(0, 80);
  }
  EXPECT_EQ(threads * lines, count);
}
