"""The filter modules keep exactly the files the scanners turn into parts,
and the subfolders the scanners enter: the folder walk skips an unchanged
folder only when the filtered files match its stored parts one for one."""

import itertools
import os
import random
import sys
import tempfile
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
                # A pattern that backtracks without end takes minutes on such a name; a
                # loaded machine only slows the few milliseconds a name costs.
                self.assertLess(time.monotonic() - started, 3.0, "%s: %r" % (scanner_name, name))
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
                                ["@eaDir", ".thumbnails", "Day 2", "Scans"])
        self.assertEqual(names_of(kept), ["IMG_0001.JPG", "IMG_0002.heic", "raw.CR2", "scan.tiff", "clip.MOV",
                                          "movie.mp4"])
        self.assertEqual(names_of(subdirs), ["Day 2", "Scans"])

    def test_folders_never_scanned_are_passed_by_and_told(self):
        # (folder, whether a video section enters it, whether a music or a
        # photo section does): the litter of systems and tools in every
        # section; the folders of a release's samples, subtitles and artwork
        # beside video only. Every folder passed by is told.
        cases = [
            ("@Recycle", False, False), ("#recycle", False, False), ("@eaDir", False, False),
            ("$RECYCLE.BIN", False, False), ("System Volume Information", False, False),
            ("Temporary Items", False, False), ("Network Trash Folder", False, False),
            ("_UNPACK_Lowmoor.2013.1080p", False, False), ("_FAILED_Lowmoor.2013.1080p", False, False),
            ("lost+found", False, False), (".Trashes", False, False), ("Library.photoslibrary", False, False),
            ("Sample", False, True), ("Subs", False, True), ("Scans", False, True), ("Covers", False, True),
            ("Proof", False, True), ("Screens", False, True), ("Artwork", False, True),
            ("Lowmoor (2013)", True, True), ("Recycle", True, True), ("Unpacked", True, True),
        ]
        # (module, its arguments before left_out, the column of cases it follows)
        modules = [("VideoFiles", ("movie",), 1), ("VideoFiles", ("show",), 1), ("VideoFiles", (None,), 1),
                   ("Zarn Movie Scanner", (), 1), ("Zarn Series Scanner", (), 1),
                   ("Zarn Movie Scanner with Disc Image Support", (None,), 1),
                   ("Zarn Series Scanner with Disc Image Support", (None,), 1),
                   ("AudioFiles", (), 2), ("Zarn Music Scanner", (), 2), ("Zarn Premium Music Scanner", (False,), 2),
                   ("PhotoFiles", (), 2)]
        for module_name, args, column in modules:
            for case in cases:
                for parent in ("", "Lowmoor (2013)"):
                    label = "%s%r: %s/%s" % (module_name, args, parent, case[0])
                    left_out = []
                    _, _, entered = scan(load(module_name), parent, [], [case[0]], *(args + (left_out,)))
                    self.assertEqual(names_of(entered), [case[0]] if case[column] else [], label)
                    told = [(p.rsplit("/", 1)[1], why) for p, why in left_out]
                    self.assertEqual(told, [] if case[column] else [(case[0], "folder never scanned")], label)


# The video scanners, each with the section type it scans and the optional
# arguments it takes before left_out.
VIDEO_SCANNERS = [
    ("Zarn Movie Scanner", "movie", ()),
    ("Zarn Movie Scanner with Disc Image Support", "movie", (None,)),
    ("Zarn Series Scanner", "show", ()),
    ("Zarn Series Scanner with Disc Image Support", "show", (None,)),
]

# (folder, files, what a movie section leaves out as extras, or as samples
# where named with the reason); a TV section leaves out none of them, and
# both keep every other video.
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
    ("Fjord Fest 2012", ["Harbour Lights (2012).mkv", "Salt Wind (2011).mkv", "Fjord Fest 2012 - Trailer.mkv"], []),
    ("Pixar", ["Up (2009).mkv", "Trailer.mkv"], []),
    ("", ["Dune Road (2014).mkv", "Trailer.mkv"], []),
    # A name that is nothing but an extra's, in a movie's own folder beside its movie.
    ("Dune Road (2014)", ["Dune Road (2014).mkv", "Making Of.mkv", "Trailer.mkv", "Deleted Scenes.mkv",
                          "Behind The Scenes.mkv", "Trailer 2.mkv", "Bloopers.mkv"],
     ["Making Of.mkv", "Trailer.mkv", "Deleted Scenes.mkv", "Behind The Scenes.mkv", "Trailer 2.mkv"]),
    ("Dune Road (2014)", ["dune.road.2014.1080p.mkv", "Featurette.mkv"], ["Featurette.mkv"]),
    ("Dune Road (2014)", ["Trailer.mkv"], []),
    # Another title, or another year, is another film.
    ("", ["Gull Point Returns (2013).mkv", "Gull Point - Trailer.mkv"], []),
    ("", ["Cinder Hill (1972).mkv", "Cinder Hill (2019) - Teaser.mkv"], []),
    ("", ["Cinder Hill (1972).mkv", "Cinder Hill (1972) - Teaser.mkv"], ["Cinder Hill (1972) - Teaser.mkv"]),
    ("", ["Larkspur Bay (2001).mkv", "Larkspur-Other.mkv"], []),
    # Release words and the mark of one part of several end a title where no year does.
    ("", ["Heat.1080p.BluRay.x264-GRP.mkv", "Heat-trailer.mkv"], ["Heat-trailer.mkv"]),
    ("Heat (1995)", ["movie-cd1.mkv", "movie-cd2.mkv", "heat_trailer.mkv"], ["heat_trailer.mkv"]),
    ("Granite Pass", ["Granite Pass cd1.avi", "Granite Pass cd2.avi", "Granite Pass-trailer.avi"],
     ["Granite Pass-trailer.avi"]),
    ("Granite Pass", ["Granite Pass dvd1.avi", "Granite Pass dvd2.avi", "Granite Pass-trailer.avi"],
     ["Granite Pass-trailer.avi"]),
    # After a spaced dash "Sample" is a sample beside its movie, and an episode's title in a TV section.
    ("Lowmoor (2013)", ["Lowmoor (2013).mkv", "Lowmoor (2013) - Sample.mkv"],
     [("Lowmoor (2013) - Sample.mkv", "sample")]),
    ("", ["Lowmoor.2013.1080p.BluRay.x264-GRP.mkv", "Lowmoor (2013) \u2013 sample.mkv"],
     [("Lowmoor (2013) \u2013 sample.mkv", "sample")]),
    ("", ["Lowmoor (2013).mkv", "Highmoor (2013) - Sample.mkv"], []),
    # Digits that are not ASCII make no year.
    ("", ["Heat.mkv", "Heat \u00b2\u00b2\u00b2\u00b2-trailer.mkv"], []),
]

# Folders of extras below a show's or a movie's folder: (folder, file, the
# episode a TV section files it as (show, season, episode, title), or None
# where it leaves the file out as in a folder of extras). A movie section
# leaves out every file below such a folder; at the root the name is a title's.
IN_EXTRAS_FOLDERS = [
    ("Marsh Lights/Extras", "Marsh Lights - S00E01 - Winter Special.mkv", ("Marsh Lights", 0, 1, "Winter Special")),
    ("Marsh Lights/Other", "Marsh Lights S02E04.mkv", ("Marsh Lights", 2, 4, None)),
    ("Marsh Lights/Extras", "S00E02.mkv", ("Marsh Lights", 0, 2, None)),
    ("Marsh Lights/Season 1/Featurettes", "1x05 - Lost Reel.mkv", ("Marsh Lights", 1, 5, "Lost Reel")),
    ("Marsh Lights/Behind The Scenes", "Marsh Lights - Episode 3.mkv", ("Marsh Lights", 1, 3, None)),
    ("Marsh Lights/Extras/Interviews", "Marsh.Lights.S03E01.720p.mkv", ("Marsh Lights", 3, 1, None)),
    # Above a season folder the name is a show's.
    ("Comedy/Extras/Season 1", "Extras S01E01.mkv", ("Extras", 1, 1, None)),
    ("Marsh Lights/Featurettes", "On set.mkv", None),
    ("Marsh Lights/Interviews", "Interview 1.mkv", None),
    ("Marsh Lights/Extras/Interviews", "Cast.mkv", None),
    ("Marsh Lights/Season 1/Extras", "Deleted Scene 2.mkv", None),
    ("Dune Road (2014)/Featurettes", "Stunt reel.mkv", None),
    ("Dune Road (2014)/Trailers", "Teaser.mkv", None),
    ("Dune Road (2014)/Behind The Scenes", "Dune Road (2014) - Day One.mkv", None),
]
# At the section's root a folder named like extras is a show's or a title's own.
AT_THE_ROOT = [
    ("Extras", "Extras - S01E01.mkv", ("Extras", 1, 1, None)),
    ("Trailers", "Alien (1979)-trailer.mkv", ("Trailers", 1, None, "Alien (1979)-trailer")),
]

# Names with the word "sample": (name, whether it is a sample). The scene
# sets a sample's word apart with its separators; after a spaced dash the
# word is a title.
SAMPLE_NAMES = [
    ("Marsh.Lights.S01E03.sample.mkv", True),
    ("sample-marsh.lights.s01e03.mkv", True),
    ("marsh.lights.s01e03-sample.mkv", True),
    ("Marsh Lights S01E03 sample.mkv", True),
    ("Sample.mkv", True),
    ("Marsh Lights - S01E03 - Sample.mkv", False),
    ("Dune Road (2014) - Sample.mkv", False),
    ("Sample People (2000).mkv", False),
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
                expected = [e if isinstance(e, tuple) else (e, "extra") for e in extras]
                expected = expected if section_type == "movie" else []
                kept = [n for n in names if n not in dict(expected)]
                self.assertEqual(names_of(files), kept, label)
                self.assertEqual(sorted(set(names_of(parts_of(media)))), sorted(kept), label)
                self.assertEqual(expected, [(p.rsplit("/", 1)[1], why) for p, why in left_out], label)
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
        _, files, subdirs = scan(load("VideoFiles"), "Heat (1995)", ["Heat (1995).mkv", "Heat (1995)-trailer.mkv"],
                                 ["Extras", "Other"])
        self.assertEqual(names_of(files), ["Heat (1995).mkv", "Heat (1995)-trailer.mkv"])
        # What such a caller's scanner would make of a folder of extras is unknown.
        self.assertEqual(subdirs, [])

    def test_folders_of_extras_are_entered_and_what_they_hold_is_told(self):
        for scanner_name, section_type, args in VIDEO_SCANNERS:
            scanner = load(scanner_name)
            for folder, name, episode in IN_EXTRAS_FOLDERS + AT_THE_ROOT:
                label = "%s: %s/%s" % (scanner_name, folder, name)
                parent = folder.rsplit("/", 1)[0]
                _, _, entered = scan(scanner, parent, [], [folder.rsplit("/", 1)[-1], "Sample", "Subs"],
                                     *(args + ([],)))
                self.assertEqual(names_of(entered), [folder.rsplit("/", 1)[-1]], label)
                left_out = []
                media, files, _ = scan(scanner, folder, [name], (), *(args + (left_out,)))
                below = (folder, name, episode) not in AT_THE_ROOT
                filed = episode is not None and (section_type == "show" or not below)
                self.assertEqual(names_of(files), [name] if filed else [], label)
                self.assertEqual([] if filed else [(name, "extras folder")],
                                 [(p.rsplit("/", 1)[1], why) for p, why in left_out], label)
                self.assertEqual(sorted(set(names_of(parts_of(media)))), names_of(files), label)
                if filed and section_type == "show":
                    got = hints(media[0])
                    self.assertEqual(episode, (got.get("show"), got.get("season"), got.get("episode"),
                                               got.get("name")), label)
                filter_name = scanner_name if "Disc" in scanner_name else "VideoFiles"
                filter_args = (None,) if "Disc" in scanner_name else (section_type,)
                filtered_out = []
                _, filtered, _ = scan(load(filter_name), folder, [name], (), *(filter_args + (filtered_out,)))
                self.assertEqual((filtered, filtered_out), (files, left_out), label)

    def test_a_disc_in_a_folder_of_extras_is_told(self):
        with tempfile.TemporaryDirectory() as root:
            for scanner_name in ("Zarn Movie Scanner with Disc Image Support",
                                 "Zarn Series Scanner with Disc Image Support"):
                folder = "Dune Road (2014)/Extras/Bonus Disc/VIDEO_TS"
                os.makedirs(os.path.join(root, folder), exist_ok=True)
                names = ["VTS_01_1.VOB", "VTS_01_2.VOB", "VIDEO_TS.IFO"]
                for name in names:
                    with open(os.path.join(root, folder, name), "wb") as out:
                        out.truncate(100)
                files = [os.path.join(root, folder, n) for n in names]
                media, left_out = [], []
                load(scanner_name).Scan(folder, files, media, [], root, left_out)
                self.assertEqual((media, files), ([], []), scanner_name)
                self.assertEqual([(n, "extras folder") for n in names[:2]],
                                 [(p.rsplit("/", 1)[1], why) for p, why in left_out], scanner_name)

    def test_a_sample_is_named_so_by_the_scene_and_an_episode_may_be_titled_sample(self):
        for scanner_name, section_type, args in VIDEO_SCANNERS:
            scanner = load(scanner_name)
            for name, sample in SAMPLE_NAMES:
                left_out = []
                media, files, _ = scan(scanner, "Marsh Lights", [name], (), *(args + (left_out,)))
                label = "%s: %s" % (scanner_name, name)
                self.assertEqual(names_of(files), [] if sample else [name], label)
                self.assertEqual(len(media), 0 if sample else 1, label)
                self.assertEqual([(name, "sample")] if sample else [],
                                 [(p.rsplit("/", 1)[1], why) for p, why in left_out], label)
        media, _, _ = scan(load("Zarn Series Scanner"), "Marsh Lights", ["Marsh Lights - S01E03 - Sample.mkv"])
        self.assertEqual([(1, 3, "Sample")], [(hints(m)["season"], hints(m)["episode"], hints(m)["name"])
                                               for m in media])


if __name__ == "__main__":
    unittest.main()
