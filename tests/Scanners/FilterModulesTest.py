"""The filter modules keep exactly the files the scanners turn into parts,
and the subfolders the scanners enter: the folder walk skips an unchanged
folder only when the filtered files match its stored parts one for one."""

import itertools
import os
import random
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scanner_test_support import ScannerTestCase, hints, load, names_of, parts_of, scan  # noqa: E402
from MovieScannerTest import FOLDERS as MOVIE_FOLDERS, NAMES as MOVIE_NAMES  # noqa: E402
from SeriesScannerTest import DATED, EPISODES, MULTI  # noqa: E402
from MusicScannerTest import NAMES as MUSIC_NAMES  # noqa: E402

# What sits beside media in real folders.
LITTER = ["movie.nfo", "poster.jpg", "fanart.png", "Movie.srt", "Movie.en.forced.srt", "notes.txt", "RARBG.txt",
          "sample.mkv", "movie-sample.mkv", "Movie.Sample.avi", "Movie (2009)-trailer.mkv", "trailer.mp4",
          "._Movie.mkv", ".DS_Store", "Thumbs.db", "desktop.ini", "movie.mkv.part", "VIDEO_TS.IFO", "VTS_01_1.VOB",
          "Disc.iso", "cover.JPG", "folder.jpg", "album.cue", "rip.log", "01 - Song.mp3", "02 - Song.FLAC",
          "clip.MOV", "Show.S01E01.MKV", "home video.m2ts", "no extension", "film.", ".hidden.mkv"]
SUBFOLDERS = ["Extras", "Sample", "Subs", "Featurettes", "Season 1", "Specials", "VIDEO_TS", "BDMV", "AUDIO_TS",
              "@eaDir", ".actors", "CD2", "Scans", "Trailers", "Other", "Artist", "Behind The Scenes"]
FOLDER_PATHS = ["", "Movie (2009)", "Show/Season 01", "Artist/Album (2001)"]

PAIRS = [
    ("Zarn Movie Scanner", "VideoFiles"),
    ("Zarn Series Scanner", "VideoFiles"),
    ("Zarn Music Scanner", "AudioFiles"),
    ("Zarn Premium Music Scanner", "AudioFiles"),
    ("Zarn Movie Scanner with Disc Image Support", "Zarn Movie Scanner with Disc Image Support"),
    ("Zarn Series Scanner with Disc Image Support", "Zarn Series Scanner with Disc Image Support"),
]


def listings():
    """Folder listings (names are unique within a folder, as on disk)."""
    for listing in _listings():
        yield list(dict.fromkeys(listing))


def _listings():
    names = ([n for n, _, _ in MOVIE_NAMES] + [f for _, f, *_ in EPISODES] + [f for _, f, *_ in DATED] +
             [f for f, *_ in MULTI] + [f for _, f, _ in MUSIC_NAMES] +
             [f for _, files, _ in MOVIE_FOLDERS for f in files] + LITTER)
    # Whole folders of each kind, and every name next to litter, in every folder.
    yield [n for _, files, _ in MOVIE_FOLDERS for n in files] + LITTER
    for chunk in range(0, len(names), 7):
        yield names[chunk:chunk + 7]
    for name in names:
        yield [name, "movie.nfo", "sample.mkv"]


class FilterModulesTest(ScannerTestCase):
    def test_filters_keep_exactly_what_the_scanners_make_parts_of(self):
        cases = 0
        for (scanner_name, filter_name), files, path in itertools.product(PAIRS, listings(), FOLDER_PATHS):
            scanner, filtering = load(scanner_name), load(filter_name)
            media, _, scanned_subdirs = scan(scanner, path, files, SUBFOLDERS)
            _, kept, kept_subdirs = scan(filtering, path, files, SUBFOLDERS)
            label = "%s / %s in %r: %s" % (scanner_name, filter_name, path, files)
            # A file holding several episodes is a part of each; the walk compares distinct files.
            self.assertEqual(sorted(set(parts_of(media))), sorted(kept), label)
            self.assertEqual(scanned_subdirs, kept_subdirs, label)
            cases += 1
        self.assertGreater(cases, 500)

    def test_hostile_names_neither_raise_nor_stall(self):
        rng = random.Random(15)
        alphabet = b"Se0123456789x.-_ ()[]{}\xff\xe9'\"\\abc"
        hostile = ["-" * 255, " -" * 127, ". " * 127, "(" * 255, "[" * 255, "S01E01" * 42, "1x01-" * 51,
                   "Season 1 Episode " * 14, "\u00e9" * 255, os.fsdecode(b"\xff\xfe" * 127)]
        for _ in range(300):
            raw = bytes(rng.choice(alphabet) for _ in range(rng.randint(1, 255)))
            hostile.append(os.fsdecode(raw))
        for (scanner_name, filter_name) in PAIRS:
            scanner, filtering = load(scanner_name), load(filter_name)
            for name in hostile:
                files = [name + ext for ext in (".mkv", ".mp3", ".iso", "")]
                started = time.monotonic()
                media, _, scanned_subdirs = scan(scanner, name, files, [name])
                _, kept, kept_subdirs = scan(filtering, name, files, [name])
                self.assertLess(time.monotonic() - started, 0.25, "%s: %r" % (scanner_name, name))
                self.assertEqual(sorted(set(parts_of(media))), sorted(kept), "%s: %r" % (scanner_name, name))
                for media_object in media:
                    for value in hints(media_object).values():
                        if isinstance(value, str):
                            value.encode("utf-8")  # every text hint can be stored

    def test_filter_calls_take_no_optional_arguments_and_make_no_media(self):
        for name in ("VideoFiles", "AudioFiles", "PhotoFiles"):
            media, _, _ = scan(load(name), "", ["a.mkv", "b.mp3", "c.jpg"])
            self.assertEqual(media, [], name)

    def test_photo_filter_keeps_pictures_and_clips(self):
        _, kept, subdirs = scan(load("PhotoFiles"), "2019/Holiday",
                                ["IMG_0001.JPG", "IMG_0002.heic", "raw.CR2", "scan.tiff", "clip.MOV", "movie.mp4",
                                 "notes.txt", "._IMG_0001.JPG", "Thumbs.db", "edit.xmp"],
                                ["@eaDir", ".thumbnails", "Day 2"])
        self.assertEqual(names_of(kept), ["IMG_0001.JPG", "IMG_0002.heic", "raw.CR2", "scan.tiff", "clip.MOV",
                                          "movie.mp4"])
        self.assertEqual(names_of(subdirs), ["Day 2"])


if __name__ == "__main__":
    unittest.main()
