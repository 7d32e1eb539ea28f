#include "Progress.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include "CommonFiles.h"
#include "CommonStrings.h"
#include "TerminalText.h"

namespace
{
const char kPrefix[] = "GUI: ";
} // namespace

void Progress::Line(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  const std::string text = StringFormatV(format, args);
  va_end(args);
  Text(text);
}

void Progress::Text(const std::string& text)
{
  // Names in the text are shown escaped: a file name must not reach the
  // user's terminal as a command to it.
  const std::string shown = TerminalText::Shown(text);
  std::string line;
  line.reserve(sizeof(kPrefix) + shown.size());
  line.append(kPrefix).append(shown).push_back('\n');
  // Standard error is unbuffered, but fwrite may still split a long line
  // into several writes: one write() keeps it whole. A pipe that a reader
  // left is no reason to stop a scan: the line is dropped.
  WriteWhole(STDERR_FILENO, line.data(), line.size());
}
