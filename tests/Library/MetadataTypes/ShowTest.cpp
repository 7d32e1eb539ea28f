// How two spellings of a show's name are told to name one show or two.
#include <gtest/gtest.h>

#include <string>

#include "Library/MetadataTypes/Show.h"

namespace
{
struct NamesCase
{
  std::string a;
  std::string b;
  bool agree;
};

// An article is dropped only as a whole word: "The O" agrees with "o", but "Theo" does not agree
// with "O". One changed letter or a swapped pair passes for "Lost", while "24" and "42" stay
// apart. Names that are empty or only punctuation agree with nothing here, not even "..." with
// "!!!".
const NamesCase kNames[] = {
  {"Lost", "Lost", true},
  {"Grey's Anatomy", "greys anatomy", true},
  {"The Office", "Office", true},
  {"The.Office", "office", true},
  {"Theo", "O", false},
  {"The O", "o", true},
  {"The Office", "The Office US", true},
  {"ents of S.H.I.E.L.D.", "Agents of S.H.I.E.L.D.", true},
  {"Lost", "Lsot", true},
  {"Breaking Bad", "Braking Bad", true},
  {"Glass Houses", "Copper Mountain", false},
  {"AoS", "Agents of S.H.I.E.L.D.", false},
  {"Lost", "Last", true},
  {"Lost", "Lust Girl", false},
  {"24", "42", false},
  {"Show One", "Show Two", false},
  {"\u0421\u0432\u0430\u0442\u044b", "\u0421\u0432\u0430\u0442\u044b!", true},
  {"\u661f\u4e4b\u65c5\u4eba", "\u6d77\u8fb9\u7684\u732b", false},
  {"", "Lost", false},
  {"...", "!!!", false},
  {std::string("Caf\xe9 Show"), std::string("Caf\xe9 Show"), true},
};
} // namespace

TEST(ShowTest, NamesAgreeOnCaseArticlesPunctuationContainmentAndSlips)
{
  for (const NamesCase& c : kNames)
  {
    EXPECT_EQ(c.agree, Show::NamesAgree(c.a, c.b)) << "'" << c.a << "' and '" << c.b << "'";
    // Agreement must not depend on argument order, for instance when the shorter name comes
    // second.
    EXPECT_EQ(c.agree, Show::NamesAgree(c.b, c.a)) << "'" << c.b << "' and '" << c.a << "'";
  }
}
