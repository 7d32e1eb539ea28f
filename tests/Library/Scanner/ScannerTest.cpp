// The scanner base: hint texts and the cancellation flag.
#include "Library/Scanner/Scanner.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
// The smallest concrete scanner: the base has no behaviour of its own to stub.
class IdleScanner : public Scanner
{
public:
  // The last test reads both arguments back through the public fields scanner and language, so
  // these two strings and its expectations must change together.
  IdleScanner() : Scanner("Idle", "en") {}
  bool isVirtual() override { return false; }
  int scanDirectory(const Database&, const LibrarySectionPtr&, const SectionLocationPtr&, const std::string&,
                    const std::vector<std::string>&, std::map<int, bool>*, std::vector<boost::filesystem::path>&,
                    std::vector<int>*, WalkFiling&) override
  {
    return 0;
  }
  bool filterDirectory(const LibrarySectionPtr&, const SectionLocationPtr&, const std::string&,
                       std::vector<std::string>&, std::vector<boost::filesystem::path>&) override
  {
    return true;
  }
};
} // namespace

TEST(ScannerTest, HintsToQueryStringTable)
{
  struct Case
  {
    std::map<std::string, std::string> hints;
    std::string expected;
  };
  // In these rows type, display_offset and named_by_folders are left out of the string, while a
  // hint with an empty value stays as "name=". The std::map sorts its keys, so the pairs come out
  // in key order: the row that lists year before album still expects album first. Escaping works
  // byte by byte, which turns the two UTF-8 bytes of "é" into %C3%A9.
  const Case cases[] = {
    {{{"type", "movie"}, {"name", "A & B"}, {"year", "2001"}}, "name=A%20%26%20B&year=2001"},
    {{{"type", "movie"}, {"display_offset", "12"}}, ""},
    {{}, ""},
    {{{"year", "1999"}, {"album", "x/y?z=1"}}, "album=x%2Fy%3Fz%3D1&year=1999"},
    {{{"name", ""}}, "name="},
    {{{"name", "caf\xC3\xA9"}}, "name=caf%C3%A9"},
    // Tracks stored before the hint existed keep their hints as they were.
    {{{"album", "Tin Roof"}, {"named_by_folders", "1"}, {"type", "Track"}}, "album=Tin%20Roof"},
  };
  for (const auto& c : cases)
  {
    std::string described;
    // A failure message prints the raw hints, since two rows expect the same empty string.
    for (const auto& h : c.hints)
      described += h.first + "=" + h.second + ";";
    EXPECT_EQ(c.expected, Scanner::HintsToQueryString(c.hints)) << described;
  }
}

TEST(ScannerTest, CancellationSticks)
{
  IdleScanner scanner;
  EXPECT_FALSE(scanner.isCancelled());
  scanner.cancelScan();
  EXPECT_TRUE(scanner.isCancelled());
  // A second call must not toggle the flag back.
  scanner.cancelScan();
  EXPECT_TRUE(scanner.isCancelled());
  EXPECT_EQ("Idle", scanner.scanner);
  EXPECT_EQ("en", scanner.language);
}
