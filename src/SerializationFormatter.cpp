/*
 * Picks the concrete formatter for a requested output format and supplies the text cleaning that
 * the writers depend on. The XML writer passes strings through Escape, which walks the input once
 * and writes through a raw pointer that the small Append helpers advance. The JSON writer uses
 * ReplaceInvalidUtf8 instead, because rapidjson does the quoting itself. Both functions decode
 * with DecodeUtf8 and put "?" for bytes it rejects.
 */
#include "SerializationFormatter.h"

#include <sstream>

#include "Log.h"
#include "SerializationFormatterJson.h"
#include "SerializationFormatterXml.h"
#include "UnicodeUtils.h"

namespace
{
// Leaves out the terminating zero and checks no bounds, so the caller must have the room ready.
// Returns the place for the next byte.
char* Append(char* destination, const char* text)
{
  while (*text)
    *destination++ = *text++;
  return destination;
}

// Digits come out lowest first and are copied backwards: 8364 is stored as 4, 6, 3, 8. Ten places
// hold the largest 32-bit value, and the do loop makes 0 print as "0".
char* AppendDecimal(char* destination, uint32_t value)
{
  char digits[10];
  int n = 0;
  do
  {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  while (n)
    *destination++ = digits[--n];
  return destination;
}

// Only the low 16 bits are written, so the caller must split larger code points first.
char* AppendJsonUnit(char* destination, uint32_t unit)
{
  static const char hex[] = "0123456789ABCDEF";
  *destination++ = '\\';
  *destination++ = 'u';
  for (int shift = 12; shift >= 0; shift -= 4)
    *destination++ = hex[(unit >> shift) & 0xF];
  return destination;
}
} // namespace

SerializationFormatter::SerializationFormatter(std::stringstream& out, HttpRequest& request)
    : out(out), request(request)
{
}

SerializationFormatter::~SerializationFormatter() = default;

std::string SerializationFormatter::getHeader() const
{
  return std::string();
}

bool SerializationFormatter::hasTypeSpecificFormatting() const
{
  return false;
}

std::shared_ptr<SerializationFormatter> SerializationFormatter::Create(std::stringstream& out,
                                                                       SerializationFormat format,
                                                                       HttpRequest& request)
{
  switch (format)
  {
  case SERIALIZATION_XML:
    return std::make_shared<SerializationFormatterXml>(out, request);
  case SERIALIZATION_JSON:
    return std::make_shared<SerializationFormatterJson>(out, request);
  }
  Log::Out(LOG_LEVEL_ERROR, "Unknown serialization format requested (%d).", static_cast<int>(format));
  return nullptr;
}

std::string Escape(std::string_view text, SerializationFormat format)
{
  const bool xml = format == SERIALIZATION_XML;
  // No input byte grows past five output bytes, so seven times the input is
  // always enough and the output is allocated exactly once.
  std::string result(text.size() * 7, '\0');
  char* o = result.data();
  // Read as unsigned: where char is signed, bytes from 0x80 up would compare as negative and miss
  // the multi-byte branch.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end)
  {
    const unsigned char c = *p;
    if (c >= 0x80)
    {
      int length = 0;
      const char32_t cp = DecodeUtf8(p, end, &length);
      // A byte that starts no valid sequence is one "?", and the next byte is
      // read afresh: a broken lead never swallows the valid text after it.
      if (cp == kInvalidCodePoint)
      {
        *o++ = '?';
        ++p;
        continue;
      }
      // Advancing before the XML check makes a rejected U+FFFF consume all three of its bytes and
      // give a single "?".
      p += length;
      // U+FFFE and U+FFFF are valid UTF-8 but no XML parser accepts them,
      // even as character references.
      if (xml && (cp == 0xFFFE || cp == 0xFFFF))
      {
        *o++ = '?';
        continue;
      }
      if (xml)
      {
        o = Append(o, "&#");
        o = AppendDecimal(o, cp);
        *o++ = ';';
      }
      else if (cp > 0xFFFF)
      {
        // A JSON escape holds 16 bits, so a higher code point becomes a surrogate pair: U+1F600
        // leaves 0xF600, whose upper bits give 0xD83D and whose low ten bits give 0xDE00.
        const uint32_t c2 = cp - 0x10000;
        o = AppendJsonUnit(o, 0xD800 + (c2 >> 10));
        o = AppendJsonUnit(o, 0xDC00 + (c2 & 0x3FF));
      }
      else
        o = AppendJsonUnit(o, cp);
      continue;
    }

    ++p;
    switch (c)
    {
    case '&':
      o = xml ? Append(o, "&amp;") : Append(o, "&");
      break;
    case '<':
      o = xml ? Append(o, "&lt;") : Append(o, "<");
      break;
    case '>':
      o = xml ? Append(o, "&gt;") : Append(o, ">");
      break;
    // An XML parser turns a literal tab or line break in an attribute value into a space; a
    // character reference survives.
    case '\t':
      o = Append(o, xml ? "&#9;" : "\\t");
      break;
    case '\n':
      o = Append(o, xml ? "&#xA;" : "\\n");
      break;
    case '\r':
      o = Append(o, xml ? "&#xD;" : "\\r");
      break;
    case '\f':
      o = Append(o, xml ? "?" : "\\f");
      break;
    case '"':
      o = Append(o, xml ? "&#34;" : "\\\"");
      break;
    case '\'':
      o = Append(o, xml ? "&#39;" : "'");
      break;
    case '\\':
      o = Append(o, xml ? "\\" : "\\\\");
      break;
    // The remaining control characters, zero and 0x7F included, become "?" in both formats.
    default:
      *o++ = (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
      break;
    }
  }
  result.resize(static_cast<std::size_t>(o - result.data()));
  return result;
}

std::string ReplaceInvalidUtf8(std::string_view text)
{
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = begin + text.size();
  std::string result;
  bool copying = false;
  for (const auto* p = begin; p < end;)
  {
    // Stays 1 for ASCII, where the short-circuit skips the decoder.
    int length = 1;
    const bool valid = *p < 0x80 || DecodeUtf8(p, end, &length) != kInvalidCodePoint;
    if (!valid && !copying)
    {
      // First bad byte: only now is a copy worth making.
      result.reserve(text.size());
      // Everything before p was valid and is taken over in one piece: for "ab", a byte 0xFF and
      // "c", result starts as "ab" and ends as "ab?c".
      result.assign(text.data(), static_cast<std::size_t>(p - begin));
      copying = true;
    }
    if (!valid)
    {
      result += '?';
      ++p;
      continue;
    }
    if (copying)
      result.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
    p += length;
  }
  return copying ? result : std::string(text);
}
