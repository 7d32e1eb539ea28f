// The language-code table: its lookups, its contents and its construction.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/locale/encoding_utf.hpp>

#include "Library/Records/LanguageCodes.h"

namespace
{
// Checks the language-code tables through their one shared instance, which this helper fetches for
// the tests. Look-ups turn two-letter codes into three-letter ones, fold the terminology form into
// the bibliographic form and give a language's own name. Other tests walk the raw maps to see that
// they agree with each other: a code that one map yields must have a name in another. The last
// test fetches the instance from several threads at once.
const LanguageCodes& codes()
{
  return LanguageCodes::Get();
}

// The size of a UTF-8 string counts bytes, so the text is converted to UTF-32, where each element
// is one code point.
std::size_t CodePoints(const std::string& utf8)
{
  return boost::locale::conv::utf_to_utf<char32_t>(utf8).size();
}
} // namespace

TEST(LanguageCodesTest, ThreeFromTwoGivesTheBibliographicCode)
{
  // Case is ignored, but nothing is trimmed or guessed: "en " with its blank, the three-letter
  // "eng" and the unknown "xx" all give an empty string. German gives "ger", not "deu".
  const struct
  {
    const char* two;
    const char* three;
  } cases[] = {{"en", "eng"}, {"EN", "eng"}, {"de", "ger"}, {"De", "ger"}, {"fr", "fre"}, {"zh", "chi"},
               {"cs", "cze"}, {"bh", "bih"}, {"hr", "hrv"}, {"sr", "srp"}, {"eng", ""},  {"xx", ""},
               {"", ""},      {"e", ""},     {"en ", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(c.three, codes().getThreeFromTwo(c.two)) << "'" << c.two << "'";
}

TEST(LanguageCodesTest, NormalizedThreeFoldsTheTerminologyForm)
{
  // The result is in lower case even for an unknown code, so "XYZ" becomes "xyz". A two-letter
  // code is not widened: "DE" becomes "de", not "ger".
  const struct
  {
    const char* code;
    const char* normal;
  } cases[] = {{"deu", "ger"}, {"DEU", "ger"}, {"ger", "ger"}, {"ENG", "eng"}, {"hrv", "hrv"},
               {"zho", "chi"}, {"cym", "wel"}, {"bod", "tib"}, {"XYZ", "xyz"}, {"DE", "de"}};
  for (const auto& c : cases)
    EXPECT_EQ(c.normal, codes().getNormalizedThree(c.code)) << c.code;
}

TEST(LanguageCodesTest, NameFromCodeGivesTheOwnNameOrTheArgument)
{
  // The code is folded before the search, so "deu" and "GER" both reach the entry for "ger". A
  // code without a name comes back untouched, with "XYZ" keeping its capitals.
  const struct
  {
    const char* code;
    const char* name;
  } cases[] = {{"deu", "Deutsch"},
               {"GER", "Deutsch"},
               {"zxx", "Not Applicable"},
               {"enm", "English (Unlocalized)"},
               {"und", "Undetermined Language"},
               {"mis", "Uncoded Language"},
               {"mul", "Multiple Languages"},
               {"eng", "English"},
               {"fra", "Français"},
               {"rus", "русский язык"},
               {"hin", "हिन्दी, हिंदी"},
               {"ile", "Originally called Occidental; then Interlingue after WWII"},
               // Unknown codes come back exactly as given.
               {"en", "en"},
               {"XYZ", "XYZ"},
               {"", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(c.name, codes().getNameFromCode(c.code)) << c.code;
}

TEST(LanguageCodesTest, TablesHaveTheirSizesAndEveryCodeHasAName)
{
  // The sizes are fixed numbers, so an entry that is lost or added by an edit to the tables shows
  // up here and has to be confirmed.
  EXPECT_EQ(20u, codes().threeTeeToThreeBeeMap().size());
  EXPECT_EQ(184u, codes().twoToThreeMap().size());
  EXPECT_EQ(189u, codes().threeToNameMap().size());
  EXPECT_EQ(78u, codes().countryToThreeMap().size());

  const auto& names = codes().threeToNameMap();
  // Whatever these three tables map to must be a key of the name table, or a look-up that starts
  // from them would end without a name.
  for (const auto* table : {&codes().twoToThreeMap(), &codes().countryToThreeMap(),
                            &codes().threeTeeToThreeBeeMap()})
    for (const auto& entry : *table)
      EXPECT_EQ(1u, names.count(entry.second)) << entry.first << " -> " << entry.second;
  // A terminology code has no name of its own: it is found through its B form.
  for (const auto& entry : codes().threeTeeToThreeBeeMap())
    EXPECT_EQ(0u, names.count(entry.first)) << entry.first;

  // Every two-letter code maps to a distinct language.
  std::set<std::string> threes;
  for (const auto& entry : codes().twoToThreeMap())
  {
    EXPECT_EQ(2u, entry.first.size()) << entry.first;
    threes.insert(entry.second);
  }
  // As many distinct targets as entries means that no two two-letter codes share a language, so
  // the table could be reversed without loss.
  EXPECT_EQ(184u, threes.size());
}

TEST(LanguageCodesTest, ArabicScriptNamesAfterAnotherFormEndInALeftToRightMark)
{
  // The mark is invisible in most editors and takes three bytes in UTF-8, so it is easily lost
  // when a name is retyped.
  const std::string mark = "\u200E";
  const std::set<std::string> marked = {"kas", "kur", "may", "pan", "snd", "tat", "tgk", "uig", "uzb"};
  for (const auto& entry : codes().threeToNameMap())
  {
    bool endsInMark = entry.second.size() >= mark.size() &&
                      entry.second.compare(entry.second.size() - mark.size(), mark.size(), mark) == 0;
    // The test works both ways: a listed name must end in the mark, and an unlisted one must not.
    EXPECT_EQ(marked.count(entry.first) == 1, endsInMark) << entry.first;
  }
  const std::string kurdish = codes().getNameFromCode("kur");
  // Bytes and code points differ because letters outside ASCII take more than one byte. The
  // closing mark alone adds three bytes but one code point.
  EXPECT_EQ(21u, kurdish.size());
  EXPECT_EQ(13u, CodePoints(kurdish));
  EXPECT_EQ(4u, CodePoints(codes().getNameFromCode("urd")));
}

TEST(LanguageCodesTest, CountryTableKeepsItsOwnChoices)
{
  const auto& countries = codes().countryToThreeMap();
  // Each country gets a single language even where several are spoken, as with "bel", "che" and
  // "can". The languages use the bibliographic form: "ger" for "aut", "slo" for "svk", "rum" for
  // "rou".
  const struct
  {
    const char* country;
    const char* lang;
  } cases[] = {{"dom", "eng"}, {"maf", "dut"}, {"bel", "fre"}, {"che", "fre"}, {"lux", "fre"},
               {"can", "eng"}, {"ind", "hin"}, {"aut", "ger"}, {"svk", "slo"}, {"rou", "rum"}};
  for (const auto& c : cases)
  {
    auto found = countries.find(c.country);
    // Stops the test when the country is missing, because the end iterator must not be
    // dereferenced on the next line.
    ASSERT_NE(countries.end(), found) << c.country;
    EXPECT_EQ(c.lang, found->second) << c.country;
  }
}

TEST(LanguageCodesTest, ConcurrentFirstCallsShareOneInstance)
{
  // The slots exist before any thread starts and the vector does not grow afterwards, so each
  // thread can write its own element without a lock.
  std::vector<const LanguageCodes*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = &LanguageCodes::Get(); });
  // All threads must be joined before the slots are read, both to have the results and to avoid a
  // data race.
  for (std::thread& t : threads)
    t.join();
  for (const LanguageCodes* instance : seen)
    EXPECT_EQ(&LanguageCodes::Get(), instance);
  EXPECT_EQ(&LanguageCodes::Get(), &LanguageCodes::GetSingleton());
}
