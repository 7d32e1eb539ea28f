/*
 * Tests the text routines in SpellfixText directly, without a database: decoding UTF-8, rendering
 * it as ASCII, phonetic hashing, script codes and edit distance. A shared rule ties the first ones
 * together: a malformed byte counts as one character, so decoded text, character counts and ASCII
 * output agree in length on broken input. Most tests walk a table of inputs and expected results
 * and print the input on failure.
 */
#include <gtest/gtest.h>

#include <string>

#include "SQLite-Extensions/SpellfixText.h"
#include "tests/support/BrokenUtf8.h"

using namespace SpellfixText;

TEST(SpellfixTextTest, DecodeUtf8ReplacesEachMalformedByte)
{
  // A sequence is taken whole or not at all. When it is cut short, overlong, a surrogate or out of
  // range, each of its bytes is replaced separately, so E2 82 gives two replacement characters.
  // The case with a zero byte states its length of 3, since a plain literal would end at the zero.
  const struct
  {
    std::string text;
    std::u32string expected;
  } cases[] = {
      {"abc", U"abc"},
      {"caf\xC3\xA9", U"caf\u00E9"},
      {"\xE2\x82\xAC", U"\u20AC"},
      {"\xF0\x9F\x8E\xAC", U"\U0001F3AC"},
      {"\xFF", U"\uFFFD"},
      {"a\x80z", U"a\uFFFDz"},                  // stray continuation byte
      {"\xC3", U"\uFFFD"},                      // truncated tail
      {"\xE2\x82", U"\uFFFD\uFFFD"},            // truncated three-byte sequence
      {"\xC0\xAF", U"\uFFFD\uFFFD"},            // overlong slash
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
      {std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, DecodeUtf8(c.text)) << c.text;
  EXPECT_EQ(3u, CountCharacters("a\x80z", 3));
}

TEST(SpellfixTextTest, EachBrokenByteDecodesToOneReplacementCharacter)
{
  for (const auto& c : zarn_test::BrokenUtf8Cases())
  {
    // The mask is ASCII with a question mark for each broken byte. Swapping those for the
    // replacement character gives the decoded form, so one mask serves all three checks.
    std::u32string expected;
    for (char m : c.mask)
      expected += m == '?' ? kReplacementCharacter : static_cast<char32_t>(m);
    EXPECT_EQ(expected, DecodeUtf8(c.bytes)) << c.what;
    EXPECT_EQ(c.mask.size(), CountCharacters(c.bytes.data(), c.bytes.size())) << c.what;
    EXPECT_EQ(c.mask, Transliterate(c.bytes)) << c.what;
  }
}

TEST(SpellfixTextTest, Utf8PrefixNeverCutsACharacter)
{
  // The characters start at bytes 0, 1 and 3, and the text ends at 6. A limit inside a character
  // backs up to its start: 2 gives 1, and 4 or 5 gives 3. A limit past the end gives the full
  // length, 6.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC"; // a, e acute, euro
  const struct
  {
    std::size_t maxBytes;
    std::size_t expected;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {100, 6}};
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, Utf8PrefixLength(text.data(), text.size(), c.maxBytes)) << c.maxBytes;
}

TEST(SpellfixTextTest, TransliterationToAscii)
{
  // A hex escape takes in every hex digit that follows, so a letter from a to f right after one is
  // written as an escape itself or put in a separate literal.
  const struct
  {
    std::string text;
    std::string expected;
  } cases[] = {
      {"Hello, World 42!", "Hello, World 42!"},
      {"Caf\xC3\xA9 Cr\xC3\xA8me Br\xC3\xBBl\xC3\xA9\x65", "Cafe Creme Brulee"},
      {"Stra\xC3\x9F\x65", "Strasse"},
      {"\xC3\x86on \xC3\x98re \xC3\x85se", "AEon Ore Ase"},
      {"\xC5\x81\xC3\xB3\x64\xC5\xBA", "Lodz"},
      {"\xC5\x92uvre", "OEuvre"},
      {"e\xCC\x81", "e"}, // decomposed accent
      {"\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1", "Athina"},
      {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "Moskva"},
      {"\xD0\xA9\xD1\x83\xD0\xBA\xD0\xB0", "Shchuka"},
      {"Ti\xE1\xBA\xBFng Vi\xE1\xBB\x87t", "Tieng Viet"},
      {"\xE2\x80\x9CQuoted\xE2\x80\x9D \xE2\x80\x93 it\xE2\x80\x99s", "\"Quoted\" - it's"},
      {"\xEF\xBC\xA1\xEF\xBD\x82", "Ab"}, // full-width
      {"\xE6\x97\xA5\xE6\x9C\xAC", "??"},  // no rendering
      {"a\xFF" "b", "a?b"},                // not UTF-8
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, Transliterate(c.text)) << c.text;
}

TEST(SpellfixTextTest, SearchKeyIsLowerCaseAscii)
{
  EXPECT_EQ("cafe", SearchKey("CAF\xC3\x89"));
  EXPECT_EQ("the matrix", SearchKey("The Matrix"));
}

TEST(SpellfixTextTest, PhoneticHashGroupsWordsThatSoundAlike)
{
  const struct
  {
    std::string a;
    std::string b;
  } alike[] = {
      {"the", "teh"}, {"phone", "fone"}, {"Smith", "Smyth"}, {"cat", "kat"}, {"Caf\xC3\xA9", "cafe"},
      {"color", "colour"},
  };
  for (const auto& c : alike)
    EXPECT_EQ(PhoneticHash(c.a), PhoneticHash(c.b)) << c.a << " / " << c.b;
  EXPECT_NE(PhoneticHash("cat"), PhoneticHash("dog"));
  EXPECT_EQ("", PhoneticHash(""));
  // Text without letters or digits has no sound and hashes to the empty string.
  EXPECT_EQ("", PhoneticHash("!!! ..."));
  EXPECT_EQ("A", PhoneticHash("a")); // a leading vowel is kept
  // The inner vowel drops out and t falls into class D.
  EXPECT_EQ("CD", PhoneticHash("cat"));
  EXPECT_EQ("2001", PhoneticHash("2001")) << "digits are kept, only letter classes collapse";
}

TEST(SpellfixTextTest, ScriptCodes)
{
  // Digits, spaces and punctuation do not count, so Cyrillic with a year is still 220. Letters of
  // two scripts give 998, and text with no letters at all gives the same 215 as Latin.
  const struct
  {
    std::string text;
    int expected;
  } cases[] = {
      {"Hello", 215},
      {"Caf\xC3\xA9", 215},
      {"\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1", 200},
      {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 2024", 220},
      {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", 125},
      {"\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", 160},
      {"Moscow \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", 998},
      {"1234 !?", 215},
      {"", 215},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, ScriptCode(c.text.data(), c.text.size())) << c.text;
}

TEST(SpellfixTextTest, EditDistanceWeightsTypicalTypos)
{
  // Costs are seen from the pattern: matrx lacks a letter and needs an insertion, matrixx has one
  // too many and needs a deletion. Putting l for i swaps a consonant for a vowel and costs the
  // full substitution, while teh to the is a single swap and not two substitutions.
  const struct
  {
    std::string pattern;
    std::string word;
    int expected;
  } cases[] = {
      {"matrix", "matrix", 0},
      {"matrx", "matrix", kInsertCost},
      {"matrixx", "matrix", kDeleteCost},
      {"matrox", "matrix", kSimilarSubstituteCost}, // vowel for vowel
      {"matrik", "matrix", kSimilarSubstituteCost}, // same sound class
      {"matrlx", "matrix", kSubstituteCost},
      {"teh", "the", kTransposeCost},
      {"", "abc", 3 * kInsertCost},
      {"abc", "", 3 * kDeleteCost},
      {"", "", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, EditDistance(c.pattern, c.word, false)) << c.pattern << " -> " << c.word;
}

TEST(SpellfixTextTest, PrefixEditDistanceMeasuresTheClosestPrefix)
{
  // Receives how many characters of the word the best prefix covers. It is reused between calls,
  // so the final 0 also shows that the call overwrites the earlier 4.
  std::size_t length = 0;
  // In prefix mode the rest of the word, " wars", costs nothing.
  EXPECT_EQ(0, EditDistance("star", "star wars", true, &length));
  EXPECT_EQ(4u, length);
  EXPECT_EQ(kSubstituteCost, EditDistance("stxr", "star wars", true, &length));
  EXPECT_EQ(4u, length);
  // An empty pattern fits the empty prefix, so it costs nothing here, whereas against a whole word
  // it pays one insertion for each letter.
  EXPECT_EQ(0, EditDistance("", "anything", true, &length));
  EXPECT_EQ(0u, length);
}
