#pragma once
// Text bound for a terminal (standard output or error). The names it carries
// come from the disk, the library and the server, and may hold any byte:
// written as they stand, an escape sequence in a file name recolours, clears
// or rings the user's terminal, and a line feed or carriage return forges a
// line of output. Every writer of such text to standard output or error (the
// listings, the tree, the progress lines, warnings, notes and errors, the
// run's summary) goes through here; the library and the log keep the text
// exactly as it is.
//
// Shown: every control character (C0, DEL, and the C1 range U+0080..U+009F,
// which some terminals obey as well) and every byte that is not part of
// well-formed UTF-8 is written as \xNN; everything else, backslashes too,
// stands as it is. Shown text holds no control character, so showing it
// again changes nothing.
//
// Thread safety: Shown is a pure function; the writers take the stream's own
// lock for each line, so lines of several threads never interleave within.

#include <cstdio>
#include <string>
#include <string_view>

class TerminalText
{
public:
  static std::string Shown(std::string_view text);

  // Writes text shown, then a line feed: always exactly one line.
  static void Line(std::FILE* stream, std::string_view text);
  // Writes each line of text (split at its line feeds) shown, each ended by
  // a line feed, for texts made of lines (a traceback, the run's summary).
  static void Lines(std::FILE* stream, std::string_view text);
};
