#pragma once
// The progress lines a watching user interface reads: one line on standard
// error per step, each beginning "GUI: " (scanning a folder or an item,
// matching, analysing). Standard output carries results only, so these never
// go there.
//
// The writers sit in several folders of the library (the walk, the filing of
// items, the refresh, the analysis) that call one another in both directions
// today; the writer sits below all of them so that none has to include
// another for it.
//
// Any thread may write: a line goes out in one write() of the whole text, so
// lines of items scanned, matched or analysed at once on several threads never
// interleave, and nothing is buffered that a crash could lose. The text is
// shown as TerminalText shows it (control characters escaped), so a line is
// always one line.

#include <string>

class Progress
{
public:
  // Writes "GUI: " and the text formatted as printf does, then a line feed.
  static void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // The same with the text as it stands.
  static void Text(const std::string& text);
};
