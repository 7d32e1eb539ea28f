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

# (scanner, filter module, the filter's optional arguments as the program
# passes them: the section's type to VideoFiles).
PAIRS = [
    ("Zarn Movie Scanner", "VideoFiles", ("movie",)),
    ("Zarn Series Scanner", "VideoFiles", ("show",)),
    ("Zarn Music Scanner", "AudioFiles", ()),
    ("Zarn Premium Music Scanner", "AudioFiles", ()),
    ("Zarn Movie Scanner with Disc Image Support", "Zarn Movie Scanner with Disc Image Support", ()),
    ("Zarn Series Scanner with Disc Image Support", "Zarn Series Scanner with Disc Image Support", ()),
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
        for (scanner_name, filter_name, filter_args), files, path in itertools.product(PAIRS, listings(),
                                                                                      FOLDER_PATHS):
            scanner, filtering = load(scanner_name), load(filter_name)
            media, _, scanned_subdirs = scan(scanner, path, files, SUBFOLDERS)
            _, kept, kept_subdirs = scan(filtering, path, files, SUBFOLDERS, *filter_args)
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
        for (scanner_name, filter_name, filter_args) in PAIRS:
            scanner, filtering = load(scanner_name), load(filter_name)
            for name in hostile:
                files = [name + ext for ext in (".mkv", ".mp3", ".iso", "")]
                started = time.monotonic()
                media, _, scanned_subdirs = scan(scanner, name, files, [name])
                _, kept, kept_subdirs = scan(filtering, name, files, [name], *filter_args)
                self.assertLess(time.monotonic() - started, 0.25, "%s: %r" % (scanner_name, name))
                self.assertEqual(sorted(set(parts_of(media))), sorted(kept), "%s: %r" % (scanner_name, name))
                for media_object in media:
                    for value in hints(media_object).values():
                        if isinstance(value, str):
                            value.encode("utf-8")  # every text hint can be stored

    def test_filter_calls_make_no_media(self):
        for name, args in (("VideoFiles", ()), ("VideoFiles", ("movie", [])), ("AudioFiles", ()), ("PhotoFiles", ())):
            media, _, _ = scan(load(name), "", ["a.mkv", "b.mp3", "c.jpg"], (), *args)
            self.assertEqual(media, [], name)

    def test_photo_filter_keeps_pictures_and_clips(self):
        _, kept, subdirs = scan(load("PhotoFiles"), "2019/Holiday",
                                ["IMG_0001.JPG", "IMG_0002.heic", "raw.CR2", "scan.tiff", "clip.MOV", "movie.mp4",
                                 "notes.txt", "._IMG_0001.JPG", "Thumbs.db", "edit.xmp"],
                                ["@eaDir", ".thumbnails", "Day 2"])
        self.assertEqual(names_of(kept), ["IMG_0001.JPG", "IMG_0002.heic", "raw.CR2", "scan.tiff", "clip.MOV",
                                          "movie.mp4"])
        self.assertEqual(names_of(subdirs), ["Day 2"])


# The video scanners, each with the section type it scans and the optional
# arguments it takes before left_out.
VIDEO_SCANNERS = [
    ("Zarn Movie Scanner", "movie", ()),
    ("Zarn Movie Scanner with Disc Image Support", "movie", (None,)),
    ("Zarn Series Scanner", "show", ()),
    ("Zarn Series Scanner with Disc Image Support", "show", (None,)),
]

# (folder, files, what a movie section leaves out as extras); a TV section
# leaves out none of them, and both keep every other video.
EXTRAS_BESIDE_MOVIES = [
    # Specials and episodes whose titles read like extras are episodes.
    ("Copper Valley/Season 00",
     ["Copper Valley - S00E01 - Behind the Scenes.mkv", "Copper.Valley.S00E03.Deleted.Scenes.720p.mkv",
      "Copper Valley - S01E02 - Teaser.mkv", "Copper Valley - S01E05 - Featurette.mkv"], []),
    ("Copper Valley", ["Copper Valley - S01E01.mkv", "Copper Valley - S01E02 - Teaser.mkv",
                       "Copper Valley 1x03 Trailer.mkv"], []),
    # An extra beside its movie, by the movie's name or its folder's.
    ("Heat (1995)", ["Heat (1995).mkv", "Heat (1995)-trailer.mkv", "Heat (1995) - Behind the Scenes.mkv"],
     ["Heat (1995)-trailer.mkv", "Heat (1995) - Behind the Scenes.mkv"]),
    ("", ["Heat.1995.1080p.BluRay.x264-GRP.mkv", "Heat.1995.teaser.mkv"], ["Heat.1995.teaser.mkv"]),
    ("Heat (1995)", ["movie.mkv", "heat_trailer2.mkv"], ["heat_trailer2.mkv"]),
    ("", ["Heat (1995) - 1080p.mkv", "Heat (1995) - 720p.mkv", "Heat [Featurette].mkv"], ["Heat [Featurette].mkv"]),
    # No movie of that name beside it: the name is a film's own.
    ("", ["Heat (1995).mkv", "Alien (1979)-trailer.mkv"], []),
    ("Trailers", ["Alien (1979)-trailer.mkv", "Heat (1995) - Teaser.mkv"], []),
    ("Alien (1979)", ["Alien (1979)-trailer.mkv"], []),
    ("", ["Aliens (1986).mkv", "Alien-trailer.mkv"], []),
    # A longer title is another film, whichever name is the shorter.
    ("", ["Up.mkv", "Up in the Air (2009) - Trailer.mkv"], []),
    ("", ["It.mkv", "It Follows (2014)-trailer.mkv"], []),
    ("", ["Heat.mkv", "Heat (1995)-trailer.mkv"], ["Heat (1995)-trailer.mkv"]),
    # A collection's folder, and the section's root, name no movie.
    ("Pixar", ["Up (2009).mkv", "Pixar-Shorts.mkv"], []),
    ("Disney", ["Fantasia (1940).mkv", "Disney-Shorts.mkv", "Disney-Interviews.mkv"], []),
]


class WhereExtrasAreLeftOutTest(ScannerTestCase):
    """An extra beside its movie is left out of a movie section, and said to
    be; nothing is an extra in a TV section. Every video scanner and the
    filter module of its section agree on it."""

    def test_every_video_scanner_and_its_filter(self):
        for scanner_name, section_type, args in VIDEO_SCANNERS:
            scanner = load(scanner_name)
            for folder, names, extras in EXTRAS_BESIDE_MOVIES:
                label = "%s in %r: %s" % (scanner_name, folder, names)
                left_out = []
                media, files, _ = scan(scanner, folder, names, (), *(args + (left_out,)))
                expected_extras = extras if section_type == "movie" else []
                kept = [n for n in names if n not in expected_extras]
                self.assertEqual(names_of(files), kept, label)
                self.assertEqual(sorted(set(names_of(parts_of(media)))), sorted(kept), label)
                self.assertEqual([(n, "extra") for n in expected_extras],
                                 [(p.rsplit("/", 1)[1], why) for p, why in left_out], label)
                filter_name = scanner_name if "Disc" in scanner_name else "VideoFiles"
                filter_args = () if "Disc" in scanner_name else (section_type,)
                _, filtered, _ = scan(load(filter_name), folder, names, (), *filter_args)
                self.assertEqual(filtered, files, label)

    def test_samples_are_said_to_be_left_out(self):
        names = ["Heat (1995).mkv", "heat-sample.mkv", "Sample.mkv", "notes.txt", "._heat-sample.mkv",
                 "Heat (1995)-trailer.mkv"]
        for scanner_name, section_type, args in VIDEO_SCANNERS:
            left_out = []
            scan(load(scanner_name), "Heat (1995)", names, (), *(args + (left_out,)))
            told = [(p.rsplit("/", 1)[1], why) for p, why in left_out]
            expected = [("heat-sample.mkv", "sample"), ("Sample.mkv", "sample")]
            if section_type == "movie":
                expected.append(("Heat (1995)-trailer.mkv", "extra"))
            self.assertEqual(told, expected, scanner_name)
            filtered_out = []
            scan(load("VideoFiles"), "Heat (1995)", names, (), section_type, filtered_out)
            self.assertEqual(filtered_out, left_out, scanner_name)

    def test_only_videos_and_disc_images_named_like_samples_are_said_to_be_samples(self):
        # (name, what the plain video filter does, what a filter with disc
        # images does): "kept", "sample" (left out and told) or "" (left out
        # without a word).
        cases = [
            ("Heat (1995).mkv", "kept", "kept"),
            ("heat-sample.mkv", "sample", "sample"),
            ("HEAT.SAMPLE.MKV", "sample", "sample"),
            ("heat-sample.iso", "sample", "sample"),
            ("heat.iso", "", "kept"),
            ("Sample People (2000).mkv", "kept", "kept"),
            ("._heat-sample.mkv", "", ""),
            ("heat-sample.srt", "", ""),
            ("heat-sample", "", ""),
            ("VTS_01_1.VOB", "", ""),
        ]
        filters = [("VideoFiles", ("movie",), 1), ("VideoFiles", ("show",), 1),
                   ("Zarn Movie Scanner with Disc Image Support", (None,), 2),
                   ("Zarn Series Scanner with Disc Image Support", (None,), 2)]
        for filter_name, args, column in filters:
            for case in cases:
                name, expected = case[0], case[column]
                left_out = []
                _, kept, _ = scan(load(filter_name), "Heat (1995)", [name], (), *(args + (left_out,)))
                told = [(p.rsplit("/", 1)[1], why) for p, why in left_out]
                got = "kept" if kept else "sample" if told == [(name, "sample")] else ""
                self.assertEqual(got, expected, "%s%r: %s" % (filter_name, args, name))
                if got != "sample":
                    self.assertEqual(left_out, [], "%s%r: %s" % (filter_name, args, name))

    def test_a_filter_without_the_section_type_keeps_every_extra(self):
        _, files, _ = scan(load("VideoFiles"), "Heat (1995)", ["Heat (1995).mkv", "Heat (1995)-trailer.mkv"])
        self.assertEqual(names_of(files), ["Heat (1995).mkv", "Heat (1995)-trailer.mkv"])


if __name__ == "__main__":
    unittest.main()
