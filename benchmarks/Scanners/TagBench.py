"""How fast the music modules read the tags of MP3 files, beside mutagen.File
reading the same files.

    python3 benchmarks/Scanners/TagBench.py [--files N] [--cover-kb K] [--passes P] [FOLDER]

Without FOLDER, N files are made here: one silent MP3 from Debian's ffmpeg,
copied and tagged with mutagen as taggers leave them (title, artists, album,
track, disc, date, a comment, lyrics and a K KB cover). With FOLDER, every
.mp3 below it is read. Both readers read every file once to warm the page
cache and their imports, then P passes; prints the best pass's microseconds
per file of each, and whether the two gave the same fields for every file.
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

_HERE = os.path.dirname(os.path.abspath(__file__))
_MODULES = os.environ.get("ZARN_SCANNER_MODULE_DIR") or os.path.normpath(
    os.path.join(_HERE, "..", "..", "resources", "Scanners"))
for _kind in ("Common", "Music"):
    sys.path.insert(0, os.path.join(_MODULES, _kind))

import ZarnMusicInfo  # noqa: E402


def make_files(folder, count, cover_kb):
    from mutagen.id3 import APIC, COMM, ID3, TALB, TDRC, TIT2, TPE1, TPE2, TPOS, TRCK, TSSE, USLT
    silent = os.path.join(folder, "silent.mp3")
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo",
                    "-t", "1", "-id3v2_version", "0", "-write_id3v1", "0", silent], check=True)
    cover = bytes(range(256)) * (cover_kb * 4)
    paths = []
    for i in range(count):
        path = os.path.join(folder, "%04d - Track %d.mp3" % (i % 12 + 1, i))
        shutil.copyfile(silent, path)
        tags = ID3()
        for frame in (TIT2(encoding=3, text="Track %d" % i), TPE1(encoding=3, text="Artist %d" % (i % 50)),
                      TPE2(encoding=3, text="Artist %d" % (i % 50)), TALB(encoding=3, text="Album %d" % (i // 12)),
                      TRCK(encoding=3, text="%d/12" % (i % 12 + 1)), TPOS(encoding=3, text="1/1"),
                      TDRC(encoding=3, text="2004-05-06"), TSSE(encoding=3, text="encoder 1.0"),
                      COMM(encoding=3, lang="eng", desc="", text="ripped"),
                      USLT(encoding=3, lang="eng", desc="", text="la " * 400),
                      APIC(encoding=3, mime="image/jpeg", type=3, desc="", data=cover)):
            tags.add(frame)
        tags.save(path, v2_version=4)
        paths.append(path)
    return paths


def best_pass(reader, paths, passes):
    best = None
    results = None
    for _ in range(passes):
        start = time.perf_counter()
        results = [reader(p) for p in paths]
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return results, best * 1e6 / len(paths)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", nargs="?", help="read the .mp3 files below this folder")
    parser.add_argument("--files", type=int, default=500, help="files to make (default 500)")
    parser.add_argument("--cover-kb", type=int, default=100, help="cover size of the made files (default 100)")
    parser.add_argument("--passes", type=int, default=5)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        if args.folder:
            paths = sorted(glob.glob(os.path.join(args.folder, "**", "*.mp3"), recursive=True))
        else:
            paths = make_files(scratch, args.files, args.cover_kb)
        if not paths:
            sys.exit("TagBench: no .mp3 file to read")

        direct = ZarnMusicInfo.read_tags
        general = ZarnMusicInfo._id3_tags

        def through_file(path):  # what read_tags gives with mutagen.File reading every file
            ZarnMusicInfo._id3_tags = lambda _: None
            try:
                return direct(path)
            finally:
                ZarnMusicInfo._id3_tags = general

        for reader in (direct, through_file):
            for p in paths:
                reader(p)
        ours, ours_us = best_pass(direct, paths, args.passes)
        theirs, theirs_us = best_pass(through_file, paths, args.passes)
        print("%d files: read_tags %.1f us per file, mutagen.File %.1f us per file (%.2f x); same fields: %s" % (
            len(paths), ours_us, theirs_us, theirs_us / ours_us, "yes" if ours == theirs else "NO"))
        return 0 if ours == theirs else 1


if __name__ == "__main__":
    sys.exit(main())
