/*
 * Reduces words of several alphabets to ASCII keys that can be compared, hashed by sound and
 * measured with a weighted edit distance. Raw bytes are walked with DecodeOne, so counting,
 * cutting, script detection and transliteration all split damaged UTF-8 in the same way.
 * Transliterate feeds SearchKey, which adds lower case, and SearchKey feeds PhoneticHash.
 * EditDistance converts nothing itself, so its callers must hand it finished search keys. The
 * functions share constant tables and keep no state between calls.
 */
#include "SQLite-Extensions/SpellfixText.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "UnicodeUtils.h"

namespace SpellfixText
{
namespace
{
// The code point at text[i] and its byte length. The spelling keys must
// measure whatever bytes they are given, so where the strict decoder refuses
// a sequence, its first byte becomes one U+FFFD and the walk moves on by that
// byte alone: a damaged word is matched with each bad byte counted as one
// character, never refused, and the valid text after it is read as it is.
std::size_t DecodeOne(const unsigned char* text, std::size_t bytes, std::size_t i, char32_t& out)
{
  int length = 1;
  out = ::DecodeUtf8(text + i, text + bytes, &length);
  if (out == kInvalidCodePoint)
  {
    out = kReplacementCharacter;
    return 1;
  }
  return static_cast<std::size_t>(length);
}

// Latin-1 Supplement letters U+00C0..U+00FF.
const char* const kLatin1[64] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
    "D", "N", "O", "O", "O", "O", "O", "x", "O", "U", "U", "U", "U", "Y", "Th", "ss",
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    "d", "n", "o", "o", "o", "o", "o", "/", "o", "u", "u", "u", "u", "y", "th", "y"};

// Latin Extended-A U+0100..U+017F, one letter each; '#' marks the ligatures
// and the apostrophe n that take two letters (handled below).
const char kLatinExtendedA[] = "AaAaAa" "CcCcCcCc" "DdDd" "EeEeEeEeEe" "GgGgGgGg" "HhHh" "IiIiIiIiIi"
                               "##" "Jj" "Kkk" "LlLlLlLlLl" "NnNnNn" "#" "Nn" "OoOoOo" "##"
                               "RrRrRr" "SsSsSsSs" "TtTtTt" "UuUuUuUuUuUu" "Ww" "YyY" "ZzZzZz" "s";
// The extra one is the terminating NUL. The table is indexed with c - 0x100 and no further check,
// so one letter too few or too many would shift the rendering of those after it.
static_assert(sizeof(kLatinExtendedA) == 128 + 1, "one letter per code point of U+0100..U+017F");

// Greek capitals U+0391..U+03A9 (U+03A2 is unassigned); small letters
// U+03B1..U+03C9 use the same table in lower case.
const char* const kGreek[25] = {"A", "B", "G", "D", "E", "Z", "I", "Th", "I", "K", "L", "M", "N",
                                "X", "O", "P", "R", "S", "S", "T", "Y", "F", "Ch", "Ps", "O"};

// Cyrillic capitals U+0410..U+042F; small letters U+0430..U+044F likewise.
const char* const kCyrillic[32] = {"A", "B",  "V",  "G",  "D",    "E", "Zh", "Z", "I", "Y",  "K",
                                   "L", "M",  "N",  "O",  "P",    "R", "S",  "T", "U", "F",  "Kh",
                                   "Ts", "Ch", "Sh", "Shch", "", "Y", "",   "E", "Yu", "Ya"};

// Lets one table of capitals serve both cases: "Shch" is appended as "shch". An empty entry, as
// for the Cyrillic hard and soft signs, appends nothing.
void AppendLower(const char* text, std::string& out)
{
  for (; *text; ++text)
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

bool InRange(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

// Vietnamese letters U+1EA0..U+1EF9 come in runs of one base letter.
char VietnameseBase(char32_t c)
{
  // Capitals and small letters alternate in this block, capitals on even code points. U+1EA1 is
  // odd and at most U+1EB7, so it becomes "a". The upper bounds below are tested in ascending
  // order and rely on the caller having checked U+1EA0..U+1EF9.
  const bool lower = (c & 1) != 0;
  char base = '?';
  if (c <= 0x1EB7)
    base = 'A';
  else if (c <= 0x1EC7)
    base = 'E';
  else if (c <= 0x1ECB)
    base = 'I';
  else if (c <= 0x1EE3)
    base = 'O';
  else if (c <= 0x1EF1)
    base = 'U';
  else
    base = 'Y';
  return lower ? static_cast<char>(std::tolower(static_cast<unsigned char>(base))) : base;
}

// Knows lower-case ASCII only; capitals, blanks and punctuation give 0, which means no sound. A
// digit is its own class, so two different digits never count as similar.
char SoundClass(char c)
{
  switch (c)
  {
    case 'a': case 'e': case 'i': case 'o': case 'u': case 'y':
      return 'A';
    case 'b': case 'f': case 'p': case 'v':
      return 'B';
    case 'c': case 'g': case 'j': case 'k': case 'q': case 's': case 'x': case 'z':
      return 'C';
    case 'd': case 't':
      return 'D';
    case 'l':
      return 'L';
    case 'm': case 'n':
      return 'M';
    case 'r':
      return 'R';
    case 'h': case 'w':
      return 'H';
    default:
      return (c >= '0' && c <= '9') ? c : 0;
  }
}

// Grades a mismatch by sound: "b" for "p" costs 75 because both are class B, "b" for "d" costs
// 150. Two characters without a class, such as a blank and a dash, also cost 150, since a shared 0
// is not a likeness. Even the full cost stays below a delete plus an insert (200).
int SubstituteCost(char a, char b)
{
  if (a == b)
    return 0;
  const char ca = SoundClass(a);
  const char cb = SoundClass(b);
  if (ca != 0 && ca == cb && (ca < '0' || ca > '9'))
    return kSimilarSubstituteCost;
  return kSubstituteCost;
}

enum Script
{
  kScriptNone = 0,
  kScriptLatin = 215,
  kScriptGreek = 200,
  kScriptCyrillic = 220,
  kScriptHebrew = 125,
  kScriptArabic = 160,
  kScriptMixed = 998
};

Script ScriptOf(char32_t c)
{
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
    return kScriptLatin;
  // The multiplication and division signs sit among the Latin-1 letters but are not letters, so
  // they must not decide a script.
  if ((InRange(c, 0xC0, 0x24F) && c != 0xD7 && c != 0xF7) || InRange(c, 0x1E00, 0x1EFF))
    return kScriptLatin;
  if (InRange(c, 0x370, 0x3FF) || InRange(c, 0x1F00, 0x1FFF))
    return kScriptGreek;
  if (InRange(c, 0x400, 0x52F))
    return kScriptCyrillic;
  if (InRange(c, 0x5D0, 0x5FF))
    return kScriptHebrew;
  if (InRange(c, 0x620, 0x64A) || InRange(c, 0x66E, 0x6FF) || InRange(c, 0x750, 0x77F))
    return kScriptArabic;
  return kScriptNone;
}
} // namespace

std::u32string DecodeUtf8(const char* text, std::size_t bytes)
{
  std::u32string out;
  // Each code point takes at least one byte, so the byte count is an upper bound for the result.
  out.reserve(bytes);
  const auto* data = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t i = 0; i < bytes;)
  {
    char32_t c = 0;
    i += DecodeOne(data, bytes, i, c);
    out += c;
  }
  return out;
}

std::u32string DecodeUtf8(const std::string& text) { return DecodeUtf8(text.data(), text.size()); }

std::size_t CountCharacters(const char* text, std::size_t bytes)
{
  std::size_t count = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t i = 0; i < bytes; ++count)
  {
    char32_t c = 0;
    i += DecodeOne(data, bytes, i, c);
  }
  return count;
}

// Steps over whole characters until the next one would pass maxBytes. "aé" has three bytes; with
// maxBytes 2 the walk accepts "a", finds that the two bytes of "é" would end at 3, and returns 1.
std::size_t Utf8PrefixLength(const char* text, std::size_t bytes, std::size_t maxBytes)
{
  if (bytes <= maxBytes)
    return bytes;
  const auto* data = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < maxBytes)
  {
    char32_t c = 0;
    // Decoding looks at the full text rather than stopping at maxBytes. Otherwise a character
    // crossing the limit would look truncated, its first byte would count as a bad one-byte
    // character, and the cut would fall inside it.
    const std::size_t length = DecodeOne(data, bytes, i, c);
    if (i + length > maxBytes)
      break;
    i += length;
  }
  return i;
}

// Tests whole ranges first and leaves single code points to the switch at the end. One character
// can add nothing, one letter or several, so offsets in the output do not correspond to offsets in
// the input.
void AppendTransliteration(char32_t c, std::string& out)
{
  if (c < 0x80)
  {
    out += static_cast<char>(c);
    return;
  }
  if (c == 0xA0 || InRange(c, 0x2000, 0x200A) || c == 0x202F || c == 0x3000)
  {
    out += ' ';
    return;
  }
  if (InRange(c, 0xC0, 0xFF))
  {
    out += kLatin1[c - 0xC0];
    return;
  }
  if (InRange(c, 0x100, 0x17F))
  {
    switch (c)
    {
      case 0x132: out += "IJ"; return;
      case 0x133: out += "ij"; return;
      case 0x149: out += "'n"; return;
      case 0x152: out += "OE"; return;
      case 0x153: out += "oe"; return;
      default: out += kLatinExtendedA[c - 0x100]; return;
    }
  }
  // Dropping the marks makes both spellings of an accented letter agree: "e" followed by U+0301
  // gives "e", just as the single code point U+00E9 does.
  if (InRange(c, 0x300, 0x36F) || InRange(c, 0x200B, 0x200D) || c == 0xFEFF || c == 0xAD)
    return; // combining marks and invisible characters
  if (InRange(c, 0x391, 0x3A9))
  {
    // U+03A2 needs its own test because its slot, index 17, is filled: the small-letter lookup
    // below uses the same slot for the final sigma U+03C2.
    out += c == 0x3A2 ? "?" : kGreek[c - 0x391];
    return;
  }
  if (InRange(c, 0x3B1, 0x3C9))
  {
    AppendLower(kGreek[c - 0x3B1], out);
    return;
  }
  if (InRange(c, 0x410, 0x42F))
  {
    out += kCyrillic[c - 0x410];
    return;
  }
  if (InRange(c, 0x430, 0x44F))
  {
    AppendLower(kCyrillic[c - 0x430], out);
    return;
  }
  if (InRange(c, 0x1EA0, 0x1EF9))
  {
    out += VietnameseBase(c);
    return;
  }
  if (InRange(c, 0xFF01, 0xFF5E))
  {
    // The full-width forms keep ASCII order at a fixed distance: U+FF21 - 0xFEE0 = 0x41, the
    // letter "A".
    out += static_cast<char>(c - 0xFEE0); // full-width ASCII
    return;
  }
  const char* text = nullptr;
  switch (c)
  {
    case 0xA1: text = "!"; break;
    case 0xAB: case 0xBB: text = "\""; break;
    case 0xB4: text = "'"; break;
    case 0xB7: text = "."; break;
    case 0xBF: text = "?"; break;
    case 0x180: text = "b"; break;
    case 0x192: text = "f"; break;
    case 0x1A0: text = "O"; break;
    case 0x1A1: text = "o"; break;
    case 0x1AF: text = "U"; break;
    case 0x1B0: text = "u"; break;
    case 0x218: text = "S"; break;
    case 0x219: text = "s"; break;
    case 0x21A: text = "T"; break;
    case 0x21B: text = "t"; break;
    case 0x386: text = "A"; break;
    case 0x388: text = "E"; break;
    case 0x389: case 0x38A: case 0x3AA: text = "I"; break;
    case 0x38C: case 0x38F: text = "O"; break;
    case 0x38E: case 0x3AB: text = "Y"; break;
    case 0x390: case 0x3AE: case 0x3AF: case 0x3CA: text = "i"; break;
    case 0x3AC: text = "a"; break;
    case 0x3AD: text = "e"; break;
    case 0x3B0: case 0x3CB: case 0x3CD: text = "y"; break;
    case 0x3CC: case 0x3CE: text = "o"; break;
    case 0x3C2: text = "s"; break;
    case 0x401: text = "E"; break;
    case 0x451: text = "e"; break;
    case 0x404: text = "Ye"; break;
    case 0x454: text = "ye"; break;
    case 0x406: text = "I"; break;
    case 0x456: text = "i"; break;
    case 0x407: text = "Yi"; break;
    case 0x457: text = "yi"; break;
    case 0x40E: text = "U"; break;
    case 0x45E: text = "u"; break;
    case 0x490: text = "G"; break;
    case 0x491: text = "g"; break;
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: case 0x2212:
      text = "-";
      break;
    case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: text = "'"; break;
    case 0x201C: case 0x201D: case 0x201E: case 0x2033: text = "\""; break;
    case 0x2026: text = "..."; break;
    default: text = "?"; break;
  }
  out += text;
}

std::string Transliterate(const char* text, std::size_t bytes)
{
  std::string out;
  // Only a first guess at the size: one two-byte Cyrillic letter can become the four letters
  // "Shch", and the string then grows.
  out.reserve(bytes);
  const auto* data = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t i = 0; i < bytes;)
  {
    char32_t c = 0;
    i += DecodeOne(data, bytes, i, c);
    AppendTransliteration(c, out);
  }
  return out;
}

std::string Transliterate(const std::string& text) { return Transliterate(text.data(), text.size()); }

// Lower case is applied after transliteration, when only ASCII is left, so changing single bytes
// cannot damage a multi-byte character.
std::string SearchKey(const char* text, std::size_t bytes)
{
  std::string key = Transliterate(text, bytes);
  for (char& c : key)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

std::string SearchKey(const std::string& text) { return SearchKey(text.data(), text.size()); }

// Builds the hash in one pass, with previous holding the class that a following consonant would
// merge into. "schwartz" gives "CRDC": s and c merge, h and w are skipped, a ends the run, then r,
// t and z add R, D and C. Text without letters or digits that have a sound gives an empty hash.
std::string PhoneticHash(const std::string& text)
{
  const std::string key = SearchKey(text);
  std::string hash;
  char previous = 0;
  for (char c : key)
  {
    const char sound = SoundClass(c);
    if (sound == 0)
    {
      previous = 0; // a word break ends a run
      continue;
    }
    if (sound == 'A' || sound == 'H')
    {
      // Only the very first sound of the whole text is kept here, and a leading h or w is kept as
      // "H": "whale" gives "HL". The vowel that opens a second word is dropped, so "the end" gives
      // "DMD".
      if (hash.empty())
        hash += sound;
      // A vowel separates two runs of one class ("anon" keeps both n); h and
      // w are silent inside a word and separate nothing.
      if (sound == 'A')
        previous = 'A';
      continue;
    }
    // Digits are kept one for one: "2001" and "201" are different titles.
    if (sound == previous && !(sound >= '0' && sound <= '9'))
      continue;
    hash += sound;
    previous = sound;
  }
  return hash;
}

// Stops at the first letter of a second script. Digits, punctuation and letters of scripts that
// ScriptOf does not list are skipped, so they neither cause a mixture nor prevent one.
int ScriptCode(const char* text, std::size_t bytes)
{
  Script found = kScriptNone;
  const auto* data = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t i = 0; i < bytes;)
  {
    char32_t c = 0;
    i += DecodeOne(data, bytes, i, c);
    const Script script = ScriptOf(c);
    if (script == kScriptNone)
      continue;
    if (found == kScriptNone)
      found = script;
    else if (found != script)
      return kScriptMixed;
  }
  // kScriptNone is an internal marker and never leaves this function.
  return found == kScriptNone ? kScriptLatin : found;
}

// The name a"b becomes "a""b", which SQL reads as one identifier containing a single quote
// character.
std::string QuoteIdentifier(const std::string& name)
{
  std::string quoted = "\"";
  for (char c : name)
  {
    if (c == '"')
      quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Fills a table row by row, where row i, column j is the cheapest way to turn the first i
// characters of pattern into the first j of word. Time grows with the product of both lengths, so
// callers should bound them. It compares bytes, which equal characters only in ASCII keys.
int EditDistance(const std::string& pattern, const std::string& word, bool prefix, std::size_t* matchLength)
{
  const std::size_t n = pattern.size();
  const std::size_t m = word.size();
  // Three rows: the two before the current one serve the transposition step.
  std::vector<int> before(m + 1), previous(m + 1), current(m + 1);
  // Row 0: an empty pattern reaches j characters by j inserts. With an empty pattern this row is
  // also the result, so the distance is 100 per character of word, or 0 when prefix is set.
  for (std::size_t j = 0; j <= m; ++j)
    previous[j] = static_cast<int>(j) * kInsertCost;
  for (std::size_t i = 1; i <= n; ++i)
  {
    current[0] = static_cast<int>(i) * kDeleteCost;
    for (std::size_t j = 1; j <= m; ++j)
    {
      int best = std::min(previous[j] + kDeleteCost, current[j - 1] + kInsertCost);
      best = std::min(best, previous[j - 1] + SubstituteCost(pattern[i - 1], word[j - 1]));
      // Two swapped neighbours cost one step from the row two back: "teh" to "the" costs 100,
      // where two substitutions would cost 300. Equal neighbours are left out because swapping
      // them changes nothing.
      if (i > 1 && j > 1 && pattern[i - 1] == word[j - 2] && pattern[i - 2] == word[j - 1] &&
          pattern[i - 1] != pattern[i - 2])
        best = std::min(best, before[j - 2] + kTransposeCost);
      current[j] = best;
    }
    // Rotates the rows without copying: before takes row i - 1, previous takes row i, and current
    // gets the oldest row, which the next pass overwrites. Exchanging these two swaps would lose
    // that order.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  // previous now holds the last row: the pattern against every prefix of word.
  std::size_t length = m;
  if (prefix)
  {
    length = 0; // the shortest prefix among the closest ones
    for (std::size_t j = 1; j <= m; ++j)
      if (previous[j] < previous[length])
        length = j;
  }
  if (matchLength)
    *matchLength = length;
  return previous[length];
}
} // namespace SpellfixText
