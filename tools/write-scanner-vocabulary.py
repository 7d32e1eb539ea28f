"""Writes the C++ header of what the program reads from the scanner modules'
vocabulary (resources/Scanners/Common/ZarnVocabulary.py): the folders never
scanned and the reasons for leaving a file out. The build runs it whenever
the vocabulary changes, so that the program and the modules never disagree.

    python3 tools/write-scanner-vocabulary.py VOCABULARY.py OUTPUT.h
"""

import importlib.util
import os
import sys


def load(path):
    spec = importlib.util.spec_from_file_location("ZarnVocabulary", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def literal(text):
    """A C++ string literal of text, as UTF-8 with every byte that is not
    plain printable ASCII escaped (so no trigraph, quote or line breaks it)."""
    out = []
    for byte in text.encode("utf-8"):
        char = chr(byte)
        if char in "\\\"?" or not 32 <= byte < 127:
            out.append("\\%03o" % byte)
        else:
            out.append(char)
    return '"%s"' % "".join(out)


def names(values):
    # Sorted: a set has no order, and the header is the same at every build.
    return "{%s}" % ", ".join(literal(v) for v in sorted(values))


def header(vocabulary):
    reasons = ",\n".join("  {%s, %s, %s, %s}" % tuple(literal(field) for field in row)
                         for row in vocabulary.LEFT_OUT_REASONS)
    return """// Written by tools/write-scanner-vocabulary.py from the scanner modules'
// resources/Scanners/Common/ZarnVocabulary.py at every build: change that file.
#pragma once

namespace ScannerVocabulary
{{
// Why a scan leaves out a file, or a folder: the reason a module gives, what
// follows the path in the log, and the note for one case and for several.
struct LeftOutReason
{{
  const char* reason;
  const char* logged;
  const char* one;
  const char* many;
}};
inline constexpr LeftOutReason kLeftOutReasons[] = {{
{reasons}}};
inline constexpr const char* kLeftOutFolder = {folder};
inline constexpr const char* kLeftOutLink = {link};

// Folders never scanned, by their lower-case names: in a section of any kind,
// and beside video only.
inline constexpr const char* kLitterFolderNames[] = {litter};
inline constexpr const char* kLitterFolderPrefixes[] = {prefixes};
inline constexpr const char* kLitterFolderInfixes[] = {infixes};
inline constexpr const char* kLitterFolderSuffixes[] = {suffixes};
inline constexpr const char* kVideoLitterFolderNames[] = {video};
}} // namespace ScannerVocabulary
""".format(reasons=reasons, folder=literal(vocabulary.LEFT_OUT_FOLDER), link=literal(vocabulary.LEFT_OUT_LINK),
           litter=names(vocabulary.LITTER_FOLDER_NAMES), prefixes=names(vocabulary.LITTER_FOLDER_PREFIXES),
           infixes=names(vocabulary.LITTER_FOLDER_INFIXES), suffixes=names(vocabulary.LITTER_FOLDER_SUFFIXES),
           video=names(vocabulary.VIDEO_LITTER_FOLDER_NAMES))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1].strip())
    text = header(load(sys.argv[1]))
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[2])), exist_ok=True)
    with open(sys.argv[2], "w", encoding="utf-8") as out:
        out.write(text)


if __name__ == "__main__":
    main()
