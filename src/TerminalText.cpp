#include "TerminalText.h"

#include <cstddef>

#include "UnicodeUtils.h"

namespace
{
bool IsAsciiControl(unsigned char c)
{
  return c < 0x20 || c == 0x7f;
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
    const auto* at = reinterpret_cast<const unsigned char*>(text.data()) + i;
    int length = 0;
    const char32_t codePoint = DecodeUtf8(at, at + (text.size() - i), &length);
    if (codePoint == kInvalidCodePoint)
    {
      AppendEscaped(out, byte);
      ++i;
      continue;
    }
    // The C1 controls: some terminals take U+009B as the start of a sequence.
    const bool control = codePoint <= 0x9f;
    for (std::size_t k = 0; k < static_cast<std::size_t>(length); ++k)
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
