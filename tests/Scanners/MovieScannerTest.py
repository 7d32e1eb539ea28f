"""Movie names as people write them, through the movie scanners."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scanner_test_support import ScannerTestCase, hints, load, names_of, parts_of, scan  # noqa: E402

MOVIE_SCANNER = "Zarn Movie Scanner"
DISC_SCANNER = "Zarn Movie Scanner with Disc Image Support"

# (file name, expected name, expected year), each alone at the section's root.
NAMES = [
    ("Avatar (2009).mkv", "Avatar", 2009),
    ("Avatar [2009].avi", "Avatar", 2009),
    ("The Matrix (1999).mkv", "The Matrix", 1999),
    ("The.Matrix.1999.1080p.BluRay.x264-GRP.mkv", "The Matrix", 1999),
    ("the.matrix.1999.720p.bluray.x264-grp.mkv", "The Matrix", 1999),
    ("The_Matrix_1999_DVDRip_XviD.avi", "The Matrix", 1999),
    ("The Matrix 1999 1080p BluRay.mkv", "The Matrix", 1999),
    ("Inception.2010.720p.BRRip.x264.AAC-ETRG.mp4", "Inception", 2010),
    ("Inception (2010) [1080p] [YTS.MX].mp4", "Inception", 2010),
    ("[YTS.MX] Inception (2010) [1080p].mp4", "Inception", 2010),
    ("www.Torrenting.com - Inception.2010.720p.mkv", "Inception", 2010),
    ("Inception.2010.PROPER.REPACK.1080p.WEB-DL.DD5.1.H.264-FGT.mkv", "Inception", 2010),
    ("Spider-Man.No.Way.Home.2021.2160p.UHD.BluRay.x265.10bit.HDR.TrueHD.7.1.Atmos-RARBG.mkv",
     "Spider-Man No Way Home", 2021),
    ("Mad.Max.Fury.Road.2015.HDR.2160p.WEB.h265-NAISU.mkv", "Mad Max Fury Road", 2015),
    ("2001 A Space Odyssey (1968).mkv", "2001 A Space Odyssey", 1968),
    ("2001.A.Space.Odyssey.1968.1080p.mkv", "2001 A Space Odyssey", 1968),
    ("1917 (2019).mkv", "1917", 2019),
    ("1917.2019.1080p.mkv", "1917", 2019),
    ("2012.2009.BluRay.720p.mkv", "2012", 2009),
    ("Blade Runner 2049 (2017).mkv", "Blade Runner 2049", 2017),
    ("Blade.Runner.2049.2017.1080p.mkv", "Blade Runner 2049", 2017),
    ("Wonder Woman 1984 (2020).mkv", "Wonder Woman 1984", 2020),
    ("Apollo 13 (1995).mkv", "Apollo 13", 1995),
    ("Se7en (1995).mkv", "Se7en", 1995),
    ("Ocean's Eleven (2001).mkv", "Ocean's Eleven", 2001),
    ("Mr. & Mrs. Smith (2005).mkv", "Mr. & Mrs. Smith", 2005),
    ("Mr. Smith Goes to Washington (1939).avi", "Mr. Smith Goes to Washington", 1939),
    ("S.W.A.T.2003.720p.BluRay.mkv", "S.W.A.T.", 2003),
    ("The.A.B.C.Murders.2018.1080p.WEB-DL.mkv", "The A.B.C. Murders", 2018),
    ("Star Wars Episode IV - A New Hope (1977).mkv", "Star Wars Episode IV - A New Hope", 1977),
    ("Harry Potter and the Deathly Hallows - Part 1 (2010).mkv",
     "Harry Potter and the Deathly Hallows - Part 1", 2010),
    ("Harry.Potter.and.the.Deathly.Hallows.Part.2.2011.1080p.mkv",
     "Harry Potter and the Deathly Hallows Part 2", 2011),
    ("Amélie (2001).mkv", "Amélie", 2001),
    ("Crouching Tiger, Hidden Dragon (2000).mkv", "Crouching Tiger, Hidden Dragon", 2000),
    ("Léon The Professional (1994) {imdb-tt0110413}.mkv", "Léon The Professional", 1994),
    ("The Lord of the Rings - The Fellowship of the Ring (2001) Extended Edition.mkv",
     "The Lord of the Rings - The Fellowship of the Ring", 2001),
    ("Aliens.1986.Special.Edition.DC.1080p.mkv", "Aliens", 1986),
    ("Heat (1995) - 1080p.mkv", "Heat", 1995),
    ("Heat 1995.mkv", "Heat", 1995),
    ("Heat.mkv", "Heat", None),
    ("Charlotte's Web.avi", "Charlotte's Web", None),
    ("The French Connection.mkv", "The French Connection", None),
    ("Blade Runner 2049.mkv", "Blade Runner 2049", None),
    ("Up.2009.720p.BluRay.mkv", "Up", 2009),
    ("It.2017.1080p.mkv", "It", 2017),
    ("Alien.Directors.Cut.1979.1080p.mkv", "Alien", 1979),
    ("The Movie Title 2009 DVDRip XviD-GROUP.avi", "The Movie Title", 2009),
    ("Movie Title (2009) (1080p BluRay x265 10bit Tigole).mkv", "Movie Title", 2009),
    ("Pirates.of.the.Caribbean.Dead.Mans.Chest.2006.720p.mkv", "Pirates of the Caribbean Dead Mans Chest", 2006),
    ("Metropolis (1927).mp4", "Metropolis", 1927),
    ("The Great Train Robbery (1903).avi", "The Great Train Robbery", 1903),
    ("Dune.Part.Two.2024.1080p.WEBRip.x264.mkv", "Dune Part Two", 2024),
    ("Kill Bill Vol. 1 (2003).mkv", "Kill Bill Vol. 1", 2003),
    ("Kill.Bill.Vol.2.2004.1080p.mkv", "Kill Bill Vol 2", 2004),
    ("WALL-E (2008).mkv", "WALL-E", 2008),
    ("Schindler's List 1993 BDRip 1080p.mkv", "Schindler's List", 1993),
]

# (folder, files, expected [(name, year, [parts])]): folder names and stacks.
FOLDERS = [
    ("Avatar (2009)", ["Avatar (2009).mkv"], [("Avatar", 2009, ["Avatar (2009).mkv"])]),
    ("Avatar (2009)", ["avatar.720p.mkv"], [("Avatar", 2009, ["avatar.720p.mkv"])]),
    ("Avatar (2009)", ["grp-avtr-720p.mkv"], [("Avatar", 2009, ["grp-avtr-720p.mkv"])]),
    ("The Matrix [1999]", ["the.matrix.mkv"], [("The Matrix", 1999, ["the.matrix.mkv"])]),
    ("Alien", ["alien.mkv"], [("Alien", None, ["alien.mkv"])]),
    ("Downloads", ["Heat.1995.1080p.mkv"], [("Heat", 1995, ["Heat.1995.1080p.mkv"])]),
    ("Action", ["Alien (1979).mkv", "Heat (1995).mkv"],
     [("Alien", 1979, ["Alien (1979).mkv"]), ("Heat", 1995, ["Heat (1995).mkv"])]),
    ("", ["Inception (2010) cd1.avi", "Inception (2010) cd2.avi"],
     [("Inception", 2010, ["Inception (2010) cd1.avi", "Inception (2010) cd2.avi"])]),
    ("", ["Inception.2010.DVDRip.XviD-GRP.CD2.avi", "Inception.2010.DVDRip.XviD-GRP.CD1.avi"],
     [("Inception", 2010, ["Inception.2010.DVDRip.XviD-GRP.CD1.avi", "Inception.2010.DVDRip.XviD-GRP.CD2.avi"])]),
    ("Heat (1995)", ["Heat part1.avi", "Heat part2.avi", "Heat part3.avi"],
     [("Heat", 1995, ["Heat part1.avi", "Heat part2.avi", "Heat part3.avi"])]),
    ("", ["Heat pt1.mkv", "Heat pt2.mkv", "Alien (1979).mkv"],
     [("Heat", None, ["Heat pt1.mkv", "Heat pt2.mkv"]), ("Alien", 1979, ["Alien (1979).mkv"])]),
    ("", ["Heat (1995) - disc 1.mkv", "Heat (1995) - disc 2.mkv"],
     [("Heat", 1995, ["Heat (1995) - disc 1.mkv", "Heat (1995) - disc 2.mkv"])]),
    ("", ["Harry Potter Part 1 (2010).mkv", "Harry Potter Part 2 (2011).mkv"],
     [("Harry Potter Part 1", 2010, ["Harry Potter Part 1 (2010).mkv"]),
      ("Harry Potter Part 2", 2011, ["Harry Potter Part 2 (2011).mkv"])]),
    ("Heat (1995)/CD1", ["heat.avi"], [("Heat", 1995, ["heat.avi"])]),
    ("Avatar (2009)", ["Avatar (2009).mkv", "Avatar (2009).1080p.mkv"],
     [("Avatar", 2009, ["Avatar (2009).mkv"]), ("Avatar", 2009, ["Avatar (2009).1080p.mkv"])]),
    # Versions of one movie: one object each, every one with the same name and
    # year, which stay the same when a version comes or goes.
    ("Avatar (2009)", ["Avatar (2009) - 1080p.mkv", "Avatar (2009) - 2160p.mkv"],
     [("Avatar", 2009, ["Avatar (2009) - 1080p.mkv"]), ("Avatar", 2009, ["Avatar (2009) - 2160p.mkv"])]),
    ("Avatar (2009)", ["Avatar (2009) - 2160p.mkv"], [("Avatar", 2009, ["Avatar (2009) - 2160p.mkv"])]),
    ("Avatar (2009)", ["Avatar.1080p.mkv", "avatar.2160p.HDR.mkv"],
     [("Avatar", 2009, ["Avatar.1080p.mkv"]), ("Avatar", 2009, ["avatar.2160p.HDR.mkv"])]),
    ("Heat (1995)", ["Heat (1995) - Extended cd1.avi", "Heat (1995) - Extended cd2.avi", "Heat (1995) - 720p.mkv"],
     [("Heat", 1995, ["Heat (1995) - Extended cd1.avi", "Heat (1995) - Extended cd2.avi"]),
      ("Heat", 1995, ["Heat (1995) - 720p.mkv"])]),
    ("", ["Heat (1995) - 1080p.mkv", "Heat (1995) - 720p.mkv", "Alien (1979).mkv"],
     [("Heat", 1995, ["Heat (1995) - 1080p.mkv"]), ("Heat", 1995, ["Heat (1995) - 720p.mkv"]),
      ("Alien", 1979, ["Alien (1979).mkv"])]),
    # One title, two films: each keeps its own year, and the folder names neither.
    ("Dune", ["Dune (1984).mkv", "Dune (2021).mkv"], [("Dune", 1984, ["Dune (1984).mkv"]),
                                                      ("Dune", 2021, ["Dune (2021).mkv"])]),
]

# (file name, whether it is an extra of the movie beside it rather than a movie).
EXTRAS = [
    ("The Terminator (1984) - trailer.mkv", True),
    ("The Terminator (1984) - Trailer 2.mkv", True),
    ("The Terminator (1984)-trailer.mkv", True),
    ("The.Terminator.1984.teaser.mkv", True),
    ("The Terminator (1984) [Featurette].mp4", True),
    ("The Terminator (1984) (Trailer).mkv", True),
    ("the_terminator_trailer1.avi", True),
    ("The Terminator (1984) - Behind the Scenes.mkv", True),
    ("The Terminator (1984) - Deleted Scenes.mkv", True),
    ("The Terminator (1984) - Making of.mkv", True),
    ("The Terminator (1984)-deleted.mkv", True),
    ("The Terminator (1984)-interview.mkv", True),
    # Titles that end in such a word.
    ("The Interview (2014).mkv", False),
    ("The.Interview.mkv", False),
    ("The.Big.Short.mkv", False),
    ("The Other.mkv", False),
    ("Trailer Park Boys The Movie (2006).mkv", False),
    ("The Making Of.mkv", False),
    ("The Terminator (1984) - Other.mkv", False),
]


class MovieNamesTest(ScannerTestCase):
    def test_names_at_the_root(self):
        scanner = load(MOVIE_SCANNER)
        for name, title, year in NAMES:
            media, _, _ = scan(scanner, "", [name])
            self.assertEqual(len(media), 1, name)
            self.assertHintsInclude(media[0], {"type": "Movie", "name": title, "year": year}, name)

    def test_folders_and_stacks(self):
        scanner = load(MOVIE_SCANNER)
        for folder, files, expected in FOLDERS:
            media, _, _ = scan(scanner, folder, files)
            got = [(hints(m).get("name"), hints(m).get("year"), names_of(m.parts)) for m in media]
            self.assertEqual(got, expected, "%s %s" % (folder, files))

    def test_samples_extras_and_other_files_are_no_movies(self):
        scanner = load(MOVIE_SCANNER)
        media, files, subdirs = scan(
            scanner, "Avatar (2009)",
            ["Avatar (2009).mkv", "avatar-sample.mkv", "sample.avatar.mkv", "Sample.mkv", "Avatar (2009)-trailer.mkv",
             "Avatar (2009)-behindthescenes.mp4", "Avatar.nfo", "poster.jpg", "Avatar.srt", "notes.txt",
             "._Avatar (2009).mkv", "VTS_01_1.VOB"],
            ["Extras", "Featurettes", "Behind The Scenes", "Sample", "Subs", ".actors", "@eaDir", "VIDEO_TS"])
        self.assertEqual([hints(m)["name"] for m in media], ["Avatar"])
        self.assertEqual(names_of(files), ["Avatar (2009).mkv"])
        # The folders of extras are entered so that what they hold is told left out.
        self.assertEqual(names_of(subdirs), ["Extras", "Featurettes", "Behind The Scenes"])

    def test_extras_named_beside_a_movie_are_no_movies(self):
        scanner = load(MOVIE_SCANNER)
        for name, extra in EXTRAS:
            media, files, _ = scan(scanner, "The Terminator (1984)", ["The Terminator (1984).mkv", name])
            expected = ["The Terminator (1984).mkv"] + ([] if extra else [name])
            self.assertEqual(names_of(files), expected, name)
            self.assertEqual(sorted(p for m in media for p in names_of(m.parts)), sorted(expected), name)

    def test_title_of_a_movie_named_sample_or_shorts_is_kept(self):
        scanner = load(MOVIE_SCANNER)
        media, _, subdirs = scan(scanner, "", ["Sample People (2000).mkv"], ["Shorts", "Trailers", "Extras"])
        self.assertEqual(hints(media[0])["name"], "Sample People")
        # At the top of the section these are collections, not a movie's extras.
        self.assertEqual(names_of(subdirs), ["Shorts", "Trailers", "Extras"])

    def test_names_that_are_not_utf8_become_text(self):
        scanner = load(MOVIE_SCANNER)
        name = os.fsdecode(b"Am\xe9lie (2001).mkv")
        media, files, _ = scan(scanner, "", [name])
        self.assertEqual(hints(media[0])["name"], "Amélie")
        self.assertEqual(media[0].parts, files, "the part keeps the file's own bytes")
        self.assertEqual(os.fsencode(media[0].parts[0]).rsplit(b"/", 1)[1], b"Am\xe9lie (2001).mkv")

    def test_a_backslash_is_a_character_of_a_folder_name(self):
        # Only "/" separates folders here: splitting at the backslashes made
        # the title "0".
        scanner = load(MOVIE_SCANNER)
        media, _, _ = scan(scanner, "Back\\slash\\n\\0 (1995)", ["movie.mkv"])
        self.assertEqual((hints(media[0])["name"], hints(media[0])["year"]), ("Back\\slash\\n\\0", 1995))


class DiscImageMovieTest(ScannerTestCase):
    def setUp(self):
        import tempfile
        self.tmp = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.tmp.name, "The Root Movie (2001)")
        os.makedirs(self.root)

    def tearDown(self):
        self.tmp.cleanup()

    def make(self, relative, size):
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.truncate(size)
        return path

    def scan_folder(self, relative, scanner):
        folder = os.path.join(self.root, relative)
        entries = sorted(os.listdir(folder))
        files = [os.path.join(folder, e) for e in entries if os.path.isfile(os.path.join(folder, e))]
        subdirs = [os.path.join(folder, e) for e in entries if os.path.isdir(os.path.join(folder, e))]
        media = []
        scanner.Scan(relative, files, media, subdirs, self.root)
        return media, files, subdirs

    def test_dvd_folder_is_the_movie_of_its_parent_with_the_main_title_set(self):
        for name, size in [("VIDEO_TS.IFO", 10), ("VIDEO_TS.VOB", 50), ("VTS_01_0.IFO", 10), ("VTS_01_0.VOB", 40),
                           ("VTS_01_1.VOB", 100), ("VTS_02_0.VOB", 10), ("VTS_02_1.VOB", 900),
                           ("VTS_02_2.VOB", 800), ("VTS_02_0.IFO", 10), ("VTS_02_0.BUP", 10)]:
            self.make("Heat (1995)/VIDEO_TS/" + name, size)
        self.make("Heat (1995)/AUDIO_TS/x", 1)
        scanner = load(DISC_SCANNER)
        media, files, subdirs = self.scan_folder("Heat (1995)", scanner)
        self.assertEqual(media, [])
        self.assertEqual(names_of(subdirs), ["VIDEO_TS"])
        media, files, subdirs = self.scan_folder("Heat (1995)/VIDEO_TS", scanner)
        self.assertEqual([(hints(m)["name"], hints(m)["year"]) for m in media], [("Heat", 1995)])
        self.assertEqual(names_of(media[0].parts), ["VTS_02_1.VOB", "VTS_02_2.VOB"])
        self.assertEqual(files, media[0].parts, "as the section's filter it keeps exactly the parts")

    def test_bluray_stream_folder_gives_its_largest_stream(self):
        self.make("Avatar (2009)/BDMV/index.bdmv", 1)
        self.make("Avatar (2009)/BDMV/STREAM/00000.m2ts", 10)
        self.make("Avatar (2009)/BDMV/STREAM/00001.m2ts", 1000)
        self.make("Avatar (2009)/BDMV/PLAYLIST/00000.mpls", 1)
        self.make("Avatar (2009)/BDMV/CLIPINF/00000.clpi", 1)
        scanner = load(DISC_SCANNER)
        media, files, subdirs = self.scan_folder("Avatar (2009)/BDMV", scanner)
        self.assertEqual((media, files, names_of(subdirs)), ([], [], ["STREAM"]))
        media, files, subdirs = self.scan_folder("Avatar (2009)/BDMV/STREAM", scanner)
        self.assertEqual([(hints(m)["name"], hints(m)["year"]) for m in media], [("Avatar", 2009)])
        self.assertEqual(names_of(files), ["00001.m2ts"])

    def test_disc_images_and_a_disc_at_the_root(self):
        self.make("Heat (1995).iso", 10)
        self.make("VIDEO_TS/VTS_01_1.VOB", 10)
        scanner = load(DISC_SCANNER)
        media, files, subdirs = self.scan_folder("", scanner)
        self.assertEqual([hints(m)["name"] for m in media], ["Heat"])
        self.assertEqual(names_of(subdirs), ["VIDEO_TS"])
        media, _, _ = self.scan_folder("VIDEO_TS", scanner)
        self.assertEqual([(hints(m)["name"], hints(m)["year"]) for m in media], [("The Root Movie", 2001)])
        # The plain scanner leaves images and disc folders alone.
        media, files, subdirs = scan(load(MOVIE_SCANNER), "", ["Heat (1995).iso"], ["VIDEO_TS", "BDMV"])
        self.assertEqual((media, files, subdirs), ([], [], []))


if __name__ == "__main__":
    unittest.main()
