#include "TerminalText.h"

#include <cstddef>
#include <cstdint>

namespace
{
bool IsAsciiControl(unsigned char c)
{
  return c < 0x20 || c == 0x7f;
}

// The length of the well-formed UTF-8 sequence at text[i] (2 to 4 bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF), or 0.
std::size_t SequenceLength(std::string_view text, std::size_t i, std::uint32_t& codePoint)
{
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  std::uint32_t least = 0;
  if (lead >= 0xc2 && lead <= 0xdf)
  {
    length = 2;
    least = 0x80;
    codePoint = lead & 0x1f;
  }
  else if (lead >= 0xe0 && lead <= 0xef)
  {
    length = 3;
    least = 0x800;
    codePoint = lead & 0x0f;
  }
  else if (lead >= 0xf0 && lead <= 0xf4)
  {
    length = 4;
    least = 0x10000;
    codePoint = lead & 0x07;
  }
  else
  {
    return 0;
  }
  if (text.size() - i < length)
    return 0;
  for (std::size_t k = 1; k < length; ++k)
  {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xc0) != 0x80)
      return 0;
    codePoint = (codePoint << 6) | (next & 0x3f);
  }
  if (codePoint < least || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
    return 0;
  return length;
}

void AppendEscaped(std::string& out, unsigned char c)
{
  static const char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[c >> 4];
  out += kDigits[c & 0x0f];
}

// Whether the text can be written as it stands: printable ASCII only, the
// case of nearly every line.
bool IsPlainAscii(std::string_view text)
{
  for (char c : text)
  {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (IsAsciiControl(byte) || byte >= 0x80)
      return false;
  }
  return true;
}

void WriteLine(std::FILE* stream, std::string_view text)
{
  std::string line = TerminalText::Shown(text);
  line += '\n';
  // One call: the stream's lock keeps the line whole among other threads'.
  std::fwrite(line.data(), 1, line.size(), stream);
}
} // namespace

std::string TerminalText::Shown(std::string_view text)
{
  if (IsPlainAscii(text))
    return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size();)
  {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80)
    {
      if (IsAsciiControl(byte))
        AppendEscaped(out, byte);
      else
        out += static_cast<char>(byte);
      ++i;
      continue;
    }
    std::uint32_t codePoint = 0;
    const std::size_t length = SequenceLength(text, i, codePoint);
    if (length == 0)
    {
      AppendEscaped(out, byte);
      ++i;
      continue;
    }
    // The C1 controls: some terminals take U+009B as the start of a sequence.
    const bool control = codePoint <= 0x9f;
    for (std::size_t k = 0; k < length; ++k)
    {
      if (control)
        AppendEscaped(out, static_cast<unsigned char>(text[i + k]));
      else
        out += text[i + k];
    }
    i += length;
  }
  return out;
}

void TerminalText::Line(std::FILE* stream, std::string_view text)
{
  WriteLine(stream, text);
}

void TerminalText::Lines(std::FILE* stream, std::string_view text)
{
  while (!text.empty())
  {
    const std::size_t end = text.find('\n');
    WriteLine(stream, text.substr(0, end));
    if (end == std::string_view::npos)
      return;
    text.remove_prefix(end + 1);
  }
}
