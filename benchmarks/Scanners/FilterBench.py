"""What the video filter costs per folder: the work an unchanged re-scan does
in Python for every folder it skips, beside the least a filter by extension
alone could do with the same names.

    python3 benchmarks/Scanners/FilterBench.py [--passes P] [--folders N] [FOLDER]

Without FOLDER the folders are made in memory (the filter reads names only),
N of each kind:
  - tree: 100 small files of eight kinds ("f0000123.mkv", ".mp4", ".mp3",
    ".flac", ".jpg", ".nfo", ".srt", ".txt"), as in the corpus of
    scripts/bench-scan.sh --tree;
  - movie: a movie's own folder with its artwork, subtitles, a sample and a
    trailer;
  - season: ten episodes of a show with a subtitle and an .nfo each, as a TV
    section filters them;
  - root: a movie section's root holding 200 movies and their subtitles.
With FOLDER, every folder below it is filtered as a movie section's, as the
program lists them (full paths, in byte order).

Each folder goes through VideoFiles.Scan as the program's bridge calls it for
an unchanged folder: fresh copies of the lists, an empty media list, the
section's type and an empty left_out list. The floor is a list comprehension
that keeps the names whose extension is a video's, and nothing else. Prints,
per kind, the best pass's microseconds per folder and per file of each, and
the filter's ratio to the floor. Times are the process's CPU time, which
other work on a shared machine leaves alone.
"""

import argparse
import os
import sys
import time

_HERE = os.path.dirname(os.path.abspath(__file__))
_MODULES = os.environ.get("ZARN_SCANNER_MODULE_DIR") or os.path.normpath(
    os.path.join(_HERE, "..", "..", "resources", "Scanners"))
for _kind in ("Common",):
    sys.path.insert(0, os.path.join(_MODULES, _kind))

import VideoFiles  # noqa: E402
import ZarnFileKinds  # noqa: E402

_ROOT = "/library"
_TREE_EXTENSIONS = ("mkv", "mp4", "mp3", "flac", "jpg", "nfo", "srt", "txt")


def _folder(relative, names, subdirs=()):
    base = _ROOT + "/" + relative if relative else _ROOT
    return relative, sorted(base + "/" + n for n in names), [base + "/" + d for d in subdirs]


def made_folders(count):
    """(kind, section type, folders) for each kind of folder, count of each."""
    tree, movie, season, root = [], [], [], []
    for i in range(count):
        first = i * 100
        tree.append(_folder("t%03d/m%02d" % (i // 100, i % 100),
                            ["f%07d.%s" % (n, _TREE_EXTENSIONS[n % 8]) for n in range(first, first + 100)]))
        title = "Quiet Harbor %d (%d)" % (i, 1950 + i % 70)
        movie.append(_folder(title, [title + ".mkv", title + ".en.srt", title + ".nfo", "poster.jpg", "fanart.jpg",
                                     "movie-sample.mkv", title + "-trailer.mkv", "RARBG.txt"], ["Extras", "Subs"]))
        show = "Copper Valley %d" % i
        season.append(_folder(show + "/Season 01",
                              [n for e in range(1, 11) for n in ("%s - S01E%02d - Part %d.mkv" % (show, e, e),
                                                                  "%s - S01E%02d - Part %d.srt" % (show, e, e),
                                                                  "%s - S01E%02d - Part %d.nfo" % (show, e, e))]))
    for i in range(max(1, count // 100)):
        names = []
        for m in range(200):
            title = "Distant Orchard %d %d (%d)" % (i, m, 1950 + m % 70)
            names += [title + ".mkv", title + ".srt"]
        root.append(_folder("", names, ["Quiet Harbor (1987)"]))
    return [("tree", "movie", tree), ("movie", "movie", movie), ("season", "show", season), ("root", "movie", root)]


def walked_folders(top):
    """Every folder below top as the program hands it to the filter."""
    folders = []
    for path, dirs, names in os.walk(top):
        dirs.sort()
        relative = os.path.relpath(path, top)
        relative = "" if relative == "." else relative
        folders.append((relative, sorted(os.path.join(path, n) for n in names), [os.path.join(path, d) for d in dirs]))
    return [(os.path.basename(os.path.normpath(top)) or top, "movie", folders)]


def filter_pass(folders, section_type):
    for relative, files, subdirs in folders:
        VideoFiles.Scan(relative, list(files), [], list(subdirs), section_type, [])


def floor_pass(folders, section_type):
    video = ZarnFileKinds.VIDEO_EXTENSIONS
    for _, files, _ in folders:
        [f for f in list(files) if f[f.rfind(".") + 1:].lower() in video]


def best_seconds(run, folders, section_type, passes):
    run(folders, section_type)  # warms the imports and the patterns
    best = None
    for _ in range(passes):
        started = time.process_time()
        run(folders, section_type)
        took = time.process_time() - started
        best = took if best is None else min(best, took)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--passes", type=int, default=5)
    parser.add_argument("--folders", type=int, default=1000, help="folders of each kind made in memory")
    parser.add_argument("folder", nargs="?", help="filter every folder below this one instead")
    args = parser.parse_args()
    if args.passes < 1 or args.folders < 1:
        parser.error("--passes and --folders must be positive")
    kinds = walked_folders(args.folder) if args.folder else made_folders(args.folders)
    print("%-8s %8s %9s %12s %10s %12s %10s %7s" % ("folders", "count", "files", "filter us/f", "us/file",
                                                    "floor us/f", "us/file", "ratio"))
    for kind, section_type, folders in kinds:
        files = sum(len(f) for _, f, _ in folders) or 1
        took = best_seconds(filter_pass, folders, section_type, args.passes)
        floor = best_seconds(floor_pass, folders, section_type, args.passes)
        print("%-8s %8d %9d %12.2f %10.3f %12.2f %10.3f %6.2fx" % (
            kind, len(folders), files, took / len(folders) * 1e6, took / files * 1e6, floor / len(folders) * 1e6,
            floor / files * 1e6, took / floor if floor > 0 else 0))


if __name__ == "__main__":
    main()
