#pragma once
// Malformed UTF-8, one table for every reader of text that must survive it
// (the serialisers, the spelling keys, the terminal, the text tests, the
// preferences), so that they all agree on which bytes are broken.
//
// Each case pairs its bytes with a mask of the same length: '?' where a byte
// starts no valid sequence (every reader takes it alone and goes on with the
// next byte), the byte itself elsewhere. The text around the damage is ASCII,
// so the mask lines up byte for byte with the input.

#include <string>
#include <vector>

namespace zarn_test
{
struct BrokenUtf8Case
{
  const char* what;
  std::string bytes;
  std::string mask;

  bool hasBrokenByte() const { return mask.find('?') != std::string::npos; }
};

inline const std::vector<BrokenUtf8Case>& BrokenUtf8Cases()
{
  static const std::vector<BrokenUtf8Case> cases = {
      {"overlong two-byte slash", "a\xC0\xAFz", "a??z"},
      {"overlong two-byte lead C1", "a\xC1\xBFz", "a??z"},
      {"overlong three-byte slash", "a\xE0\x80\xAFz", "a???z"},
      {"overlong three-byte form of U+07FF", "a\xE0\x9F\xBFz", "a???z"},
      {"overlong four-byte slash", "a\xF0\x80\x80\xAFz", "a????z"},
      {"overlong four-byte form of U+FFFF", "a\xF0\x8F\xBF\xBFz", "a????z"},
      {"high surrogate U+D800", "a\xED\xA0\x80z", "a???z"},
      {"low surrogate U+DFFF", "a\xED\xBF\xBFz", "a???z"},
      {"surrogate pair written as two sequences", "\xED\xA0\xBD\xED\xB8\x80", "??????"},
      {"two-byte lead at the end", "ab\xC3", "ab?"},
      {"three-byte sequence cut at the end", "ab\xE2\x82", "ab??"},
      {"four-byte sequence cut at the end", "ab\xF0\x9F\x98", "ab???"},
      {"lead byte followed by ASCII", "\xC3(z", "?(z"},
      {"four-byte sequence cut by ASCII", "\xF0\x9F\x98x", "???x"},
      {"stray continuation byte", "a\x80z", "a?z"},
      {"run of continuation bytes", "\xBF\xBF\xBF", "???"},
      {"U+110000, just past the last code point", "a\xF4\x90\x80\x80z", "a????z"},
      {"lead F5, past the last code point", "a\xF5\x80\x80\x80z", "a????z"},
      {"lead F8, a five-byte form", "a\xF8\x88\x80\x80\x80z", "a?????z"},
      {"bytes FE and FF", "a\xFE\xFFz", "a??z"},
  };
  return cases;
}
} // namespace zarn_test
