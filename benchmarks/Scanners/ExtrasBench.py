"""How long the video filter takes over one large folder of a movie section:
N movies, each with its trailer beside it, in one folder, the layout whose
extras must be matched to their movies on every scan, an unchanged re-scan's
too.

    python3 benchmarks/Scanners/ExtrasBench.py [--movies N] [--passes P]

Runs VideoFiles' Scan as the program calls it for a movie section (and, for
comparison, for a TV section, which matches no extras) on the folder's
listing, once to warm the imports and the patterns, then P passes; prints
the best pass of each in milliseconds, and fails when the movie section's
filter does not leave out exactly the N trailers.
"""

import argparse
import os
import sys
import time

_HERE = os.path.dirname(os.path.abspath(__file__))
_MODULES = os.environ.get("ZARN_SCANNER_MODULE_DIR") or os.path.normpath(
    os.path.join(_HERE, "..", "..", "resources", "Scanners"))
sys.path.insert(0, os.path.join(_MODULES, "Common"))

import VideoFiles  # noqa: E402

_WORDS = ["Amber", "Bridge", "Cedar", "Delta", "Ember", "Falcon", "Granite", "Harbour", "Iris", "Juniper", "Kestrel",
          "Lantern", "Meadow", "Nettle", "Orchard", "Pebble", "Quarry", "Raven", "Saffron", "Thistle"]


def folder_listing(movies):
    """The full paths of one folder with that many movies of distinct titles,
    each beside its trailer, sorted by bytes as the walk lists them."""
    files = []
    for i in range(movies):
        title = "%s %s %s" % (_WORDS[i % 20], _WORDS[(i // 20) % 20], _WORDS[(i // 400) % 20])
        if i >= 8000:
            title += " %d" % (i // 8000)
        name = "%s (%d)" % (title, 1950 + i % 70)
        files.append("/library/Movies/%s.mkv" % name)
        files.append("/library/Movies/%s - Trailer.mkv" % name)
    return sorted(files)


def best_pass(section_type, files, passes):
    best = None
    left_out = []
    for _ in range(passes):
        listing = list(files)
        left_out = []
        start = time.perf_counter()
        VideoFiles.Scan("", listing, [], [], section_type, left_out)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best * 1e3, left_out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--movies", type=int, default=2000, help="movies in the folder, each with a trailer")
    parser.add_argument("--passes", type=int, default=5)
    args = parser.parse_args()

    files = folder_listing(args.movies)
    for section_type in ("movie", "show"):
        VideoFiles.Scan("", list(files), [], [], section_type, [])
    movie_ms, left_out = best_pass("movie", files, args.passes)
    show_ms, _ = best_pass("show", files, args.passes)
    trailers = sorted(f for f in files if f.endswith(" - Trailer.mkv"))
    right = sorted(path for path, _ in left_out) == trailers
    print("%d files in one folder: movie section %.1f ms, TV section %.1f ms; the trailers left out: %s" % (
        len(files), movie_ms, show_ms, "yes" if right else "NO"))
    return 0 if right else 1


if __name__ == "__main__":
    sys.exit(main())
