#pragma once
// Text keys of the spellfix1 layer: UTF-8 decoding that survives any bytes,
// transliteration to ASCII, the phonetic hash that groups candidate words,
// the script of a text and the English-weighted edit distance.

#include <cstddef>
#include <string>

namespace SpellfixText
{
constexpr char32_t kReplacementCharacter = 0xFFFD;

// Code points of UTF-8 text. A byte that does not start a well-formed
// sequence (stray continuation, overlong form, surrogate, truncated tail)
// becomes one U+FFFD, so malformed input is measured instead of rejected.
std::u32string DecodeUtf8(const char* text, std::size_t bytes);
std::u32string DecodeUtf8(const std::string& text);

// Number of code points, counted as DecodeUtf8 counts them.
std::size_t CountCharacters(const char* text, std::size_t bytes);

// Longest prefix of at most maxBytes bytes that does not cut a UTF-8 sequence.
std::size_t Utf8PrefixLength(const char* text, std::size_t bytes, std::size_t maxBytes);

// ASCII rendering of one code point appended to out: Latin letters lose their
// marks, Greek and Cyrillic are romanised, combining marks vanish, and
// anything without a rendering becomes "?". Letter case is kept.
void AppendTransliteration(char32_t c, std::string& out);
std::string Transliterate(const char* text, std::size_t bytes);
std::string Transliterate(const std::string& text);

// The search key of a word: transliterated and in lower case.
std::string SearchKey(const char* text, std::size_t bytes);
std::string SearchKey(const std::string& text);

// Sound class string of a text (transliterated first): one upper-case letter
// per run of similar-sounding consonants, a leading vowel kept as "A", later
// vowels and "h"/"w" dropped, digits kept. Words that sound alike share a
// prefix of it.
std::string PhoneticHash(const std::string& text);

// ISO 15924 number of the script of the letters of a text: 215 Latin,
// 200 Greek, 220 Cyrillic, 125 Hebrew, 160 Arabic, 998 for a mixture.
// A text without letters counts as Latin.
int ScriptCode(const char* text, std::size_t bytes);

// An SQL identifier in double quotes, inner quotes doubled, so table names
// taken from SQL arguments cannot change the statements built around them.
std::string QuoteIdentifier(const std::string& name);

// Costs of the English-weighted edit distance.
constexpr int kInsertCost = 100;
constexpr int kDeleteCost = 100;
constexpr int kSubstituteCost = 150;
constexpr int kSimilarSubstituteCost = 75; // two vowels, or two consonants of one sound class
constexpr int kTransposeCost = 100;

// Cost of turning pattern into word (both search keys). With prefix set the
// pattern is measured against the closest prefix of word; matchLength (when
// given) receives the number of characters of word that the pattern covered.
int EditDistance(const std::string& pattern, const std::string& word, bool prefix,
                 std::size_t* matchLength = nullptr);
} // namespace SpellfixText
