#pragma once
// Pieces of request-argument texts as the query parsers read them.

#include <string>
#include <vector>

namespace ArgumentText
{
// The pieces between separators, empty ones kept ("a,,b" gives three).
std::vector<std::string> Split(const std::string& text, const char* separators);
// Percent escapes decoded, "+" kept; a bad escape ends the text there.
std::string Decoded(const std::string& text);
// The field name of a key with an optional type prefix: "show.title" gives
// "title" and the show's type; a key without "." gives itself and -1. Pieces
// after a second "." are ignored.
std::string CutTypePrefix(const std::string& key, int& type);
} // namespace ArgumentText
