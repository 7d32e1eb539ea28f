"""Episode names as people write them, through the series scanners."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scanner_test_support import ScannerTestCase, hints, load, names_of, scan  # noqa: E402

SERIES_SCANNER = "Zarn Series Scanner"
DISC_SCANNER = "Zarn Series Scanner with Disc Image Support"

# (folder, file, show, year, season, episode, episode title); one episode each.
EPISODES = [
    ("Show/Season 01", "Show - S01E02 - Title.mkv", "Show", None, 1, 2, "Title"),
    ("", "Show.S01E02.720p.HDTV.x264-GRP.mkv", "Show", None, 1, 2, None),
    ("", "Show - 1x02 - Title.avi", "Show", None, 1, 2, "Title"),
    ("", "Show Name - 1x5.mkv", "Show Name", None, 1, 5, None),
    ("", "Breaking.Bad.S05E14.Ozymandias.1080p.WEB-DL.DD5.1.H.264-BS.mkv", "Breaking Bad", None, 5, 14, "Ozymandias"),
    ("", "breaking.bad.s05e14.720p.hdtv.x264-evolve.mkv", "Breaking Bad", None, 5, 14, None),
    ("", "the_simpsons_s34e01.mkv", "The Simpsons", None, 34, 1, None),
    ("Breaking Bad/Season 5", "Breaking Bad - S05E14 - Ozymandias.mkv", "Breaking Bad", None, 5, 14, "Ozymandias"),
    ("Breaking Bad/Season 05", "05x14 - Ozymandias.avi", "Breaking Bad", None, 5, 14, "Ozymandias"),
    ("Breaking Bad/Season 5", "14 - Ozymandias.mkv", "Breaking Bad", None, 5, 14, "Ozymandias"),
    ("Breaking Bad/Season 5", "Episode 14.mkv", "Breaking Bad", None, 5, 14, None),
    ("Breaking Bad/S05", "E14.mkv", "Breaking Bad", None, 5, 14, None),
    ("Breaking Bad/Season 2", "05.mkv", "Breaking Bad", None, 2, 5, None),
    ("Breaking Bad", "Breaking Bad 5x14.mkv", "Breaking Bad", None, 5, 14, None),
    ("Game of Thrones (2011)/Season 08", "Game of Thrones (2011) - S08E03 - The Long Night.mkv",
     "Game of Thrones", 2011, 8, 3, "The Long Night"),
    ("", "Game.of.Thrones.S08E03.The.Long.Night.2160p.AMZN.WEB-DL.DDP5.1.HDR.HEVC-NTb.mkv",
     "Game of Thrones", None, 8, 3, "The Long Night"),
    ("", "Doctor.Who.2005.S13E01.HDTV.x264-PHOENiX.mkv", "Doctor Who", 2005, 13, 1, None),
    ("Doctor Who (2005)/Season 13", "Doctor.Who.2005.S13E01.mkv", "Doctor Who", 2005, 13, 1, None),
    ("Show Name (2019)/Season 1", "S01E01.mkv", "Show Name", 2019, 1, 1, None),
    ("", "Show Name (2019) - S01E01.mkv", "Show Name", 2019, 1, 1, None),
    ("", "Show.Name.2019.S01E01.mkv", "Show Name", 2019, 1, 1, None),
    ("", "Show Name [2019] - S01E01.mkv", "Show Name", 2019, 1, 1, None),
    ("The Office (US)/Season 2", "The Office (US) - s02e01 - The Dundies.mkv", "The Office (US)", None, 2, 1,
     "The Dundies"),
    ("", "The.Office.US.S02E01.The.Dundies.720p.mkv", "The Office US", None, 2, 1, "The Dundies"),
    ("Sherlock/Specials", "Sherlock - S00E01 - The Abominable Bride.mkv", "Sherlock", None, 0, 1,
     "The Abominable Bride"),
    ("Sherlock/Season 00", "Sherlock.S00E01.mkv", "Sherlock", None, 0, 1, None),
    ("Sherlock/Specials", "Episode 3.mkv", "Sherlock", None, 0, 3, None),
    # A special with no number keeps its title, the word included.
    ("Marsh Lights/Specials", "Marsh Lights - Winter Special.mkv", "Marsh Lights", None, 0, None, "Winter Special"),
    ("", "Marsh Lights - The Special.mkv", "Marsh Lights", None, 0, None, "The Special"),
    ("", "[ZRN] Silver Harbor - Special [1080p].mkv", "Silver Harbor", None, 0, None, None),
    ("Lost/Season 1", "lost.101.hdtv-lol.avi", "Lost", None, 1, 1, None),
    ("", "lost.101.hdtv-lol.avi", "Lost", None, 1, 1, None),
    ("Lost/Season 3", "Lost 305.avi", "Lost", None, 3, 5, None),
    ("Lost/Season 3", "Lost - 305 - Title.avi", "Lost", None, 3, 5, "Title"),
    ("", "[SubsPlease] Spy x Family - 13 (1080p) [A1B2C3D4].mkv", "Spy x Family", None, 1, 13, None),
    ("", "[Group] Show Name - 012 [1080p].mkv", "Show Name", None, 1, 12, None),
    ("", "[HorribleSubs] One Piece - 1000 [720p].mkv", "One Piece", None, 1, 1000, None),
    ("Naruto Shippuden/Season 01", "Naruto Shippuden - 001.mkv", "Naruto Shippuden", None, 1, 1, None),
    ("Show/Season 2", "[Group] Show - 13v2 [720p].mkv", "Show", None, 2, 13, None),
    ("", "Cowboy Bebop - 05 - Ballad of Fallen Angels.mkv", "Cowboy Bebop", None, 1, 5, "Ballad of Fallen Angels"),
    ("", "Mad Men Season 1 Episode 1.mkv", "Mad Men", None, 1, 1, None),
    ("Mad Men/Season 1", "Mad Men - Season 1 Episode 1 - Smoke Gets in Your Eyes.mkv", "Mad Men", None, 1, 1,
     "Smoke Gets in Your Eyes"),
    ("", "Show Name - Episode 12.mkv", "Show Name", None, 1, 12, None),
    ("", "Show.Name.E12.mkv", "Show Name", None, 1, 12, None),
    ("Show Name", "Show Name ep01.mkv", "Show Name", None, 1, 1, None),
    ("Show Name/Season 1/Disc 2", "Show Name S01E05.mkv", "Show Name", None, 1, 5, None),
    ("", "Show.Name.S01E05.720p.HDTV.x264-GRP.[eztv].mkv", "Show Name", None, 1, 5, None),
    ("", "[eztv] Show.Name.S01E05.720p.mkv", "Show Name", None, 1, 5, None),
    ("", "www.site.org - Show.Name.S01E05.720p.mkv", "Show Name", None, 1, 5, None),
    ("", "Show Name S01 E05.mkv", "Show Name", None, 1, 5, None),
    ("", "Show.Name.s01.e05.mkv", "Show Name", None, 1, 5, None),
    ("", "Friends - [1x01] - Pilot.avi", "Friends", None, 1, 1, "Pilot"),
    ("", "Show - S01E05 - 100 Days.mkv", "Show", None, 1, 5, "100 Days"),
    ("24/Season 1", "24 - 1x01 - 12 00 AM-1 00 AM.avi", "24", None, 1, 1, "12 00 AM-1 00 AM"),
    ("", "9-1-1.S05E01.mkv", "9-1-1", None, 5, 1, None),
    ("", "The.100.S01E01.mkv", "The 100", None, 1, 1, None),
    ("", "S.W.A.T.2017.S04E01.720p.mkv", "S.W.A.T.", 2017, 4, 1, None),
    ("", "Stranger.Things.S04E09.Chapter.Nine.The.Piggyback.1080p.NF.WEB-DL.DDP5.1.Atmos.HDR.HEVC-TEPES.mkv",
     "Stranger Things", None, 4, 9, "Chapter Nine The Piggyback"),
    ("Downloads", "Some.Show.S01E01.720p.mkv", "Some Show", None, 1, 1, None),
    ("Show", "Show.S03E05.1080p.WEB-DL.DD5.1.H264.mkv", "Show", None, 3, 5, None),
    ("Shw/Season 1", "Show.Name.S01E01.mkv", "Shw", None, 1, 1, None),
    ("", "Show.S01E02v2.mkv", "Show", None, 1, 2, None),
    ("", "Show Name - Season 1 - 05 - Title.mkv", "Show Name", None, 1, 5, "Title"),
    ("", "Show.Name.Part.1.of.6.720p.mkv", "Show Name", None, 1, 1, None),
    ("", "Show_Name_1x01_Title.avi", "Show Name", None, 1, 1, "Title"),
    ("", "Star Trek - The Next Generation - 1x01 - Encounter at Farpoint.mkv", "Star Trek - The Next Generation",
     None, 1, 1, "Encounter at Farpoint"),
    ("", "Marvel's Agents of S.H.I.E.L.D. - S01E01 - Pilot.mkv", "Marvel's Agents of S.H.I.E.L.D.", None, 1, 1,
     "Pilot"),
    ("Show Name/Staffel 2", "Show Name - S02E01.mkv", "Show Name", None, 2, 1, None),
    ("Show Name/Series 2", "Show Name 2x03.mkv", "Show Name", None, 2, 3, None),
    ("", "Show.S2010E05.mkv", "Show", None, 2010, 5, None),
    ("", os.fsdecode(b"Caf\xe9 Show - S01E01.mkv"), "Café Show", None, 1, 1, None),
    ("", "[Kitsune] Harbor Wanderers - 07 (BD 1080p x265 10bit) [Dual Audio].mkv", "Harbor Wanderers", None, 1, 7,
     None),
    ("", "[Kitsune] Harbor Wanderers - 12 END [1080p].mkv", "Harbor Wanderers", None, 1, 12, None),
    ("", "Harbor Wanderers - 07 (Remastered) - Homecoming.mkv", "Harbor Wanderers", None, 1, 7, "Homecoming"),
    ("", "Harbor Wanderers - 07 (Reunion).mkv", "Harbor Wanderers", None, 1, 7, "Reunion"),
    ("", "Silver Harbor (2021) - S01E01 - Pilot [WEBDL-1080p][EAC3 5.1][h264]-ZRN.mkv", "Silver Harbor", 2021, 1, 1,
     "Pilot"),
    ("\u0422\u0438\u0445\u0438\u0439 \u0414\u043e\u043c/2 \u0441\u0435\u0437\u043e\u043d", "05 \u0441\u0435\u0440\u0438\u044f.mkv",
     "\u0422\u0438\u0445\u0438\u0439 \u0414\u043e\u043c", None, 2, 5, None),
    ("", "\u591c\u306e\u56f3\u66f8\u9928 \u7b2c05\u8a71\u300c\u5e30\u90f7\u300d.mkv", "\u591c\u306e\u56f3\u66f8\u9928", None, 1, 5,
     "\u5e30\u90f7"),
    ("", "Silver Harbor - Chapter 3 - The Visitor.mkv", "Silver Harbor", None, 1, 3, "The Visitor"),
    ("", "Silver Harbor (2 of 6).mkv", "Silver Harbor", None, 1, 2, None),
    ("", "Silver.Harbor.2of6.720p.mkv", "Silver Harbor", None, 1, 2, None),
    ("", "Silver Harbor Part Two.mkv", "Silver Harbor", None, 1, 2, None),
    ("", "Silver Harbor Part IV.mkv", "Silver Harbor", None, 1, 4, None),
    ("", "Silver.Harbor.Se.2.Ep.5.mkv", "Silver Harbor", None, 2, 5, None),
]

# (folder, file, show, season, released_at, title): shows named by air date.
DATED = [
    ("", "The.Daily.Show.2023.03.14.Guest.Name.720p.WEB.h264-KOGi.mkv", "The Daily Show", 2023, "2023-03-14",
     "Guest Name"),
    ("The Daily Show", "The Daily Show - 2023-03-14 - Guest Name.mkv", "The Daily Show", 2023, "2023-03-14",
     "Guest Name"),
    ("", "Show.2010.01.15.mkv", "Show", 2010, "2010-01-15", None),
    ("Jeopardy!/2019", "Jeopardy! 2019-11-29.mkv", "Jeopardy!", 2019, "2019-11-29", None),
    ("", "Tagesschau 15.01.2010.mkv", "Tagesschau", 2010, "2010-01-15", None),
    ("", "Show 01.25.2010.mkv", "Show", 2010, "2010-01-25", None),
    ("Late Night Talk", "2023-03-15 - Jane Doe.mkv", "Late Night Talk", 2023, "2023-03-15", "Jane Doe"),
    ("Late Night Talk", "2023-03-15.mkv", "Late Night Talk", 2023, "2023-03-15", None),
    ("", "2023-03-15 - Late Night Talk.mkv", "Late Night Talk", 2023, "2023-03-15", None),
]

# (file, show, season, episodes, title): files holding several episodes.
MULTI = [
    ("Show.S01E01-E02.720p.mkv", "Show", 1, [1, 2], None),
    ("Show.S01E01E02.mkv", "Show", 1, [1, 2], None),
    ("Friends.S01E01-02.mkv", "Friends", 1, [1, 2], None),
    ("Friends.1x01-1x02.mkv", "Friends", 1, [1, 2], None),
    ("Show.1x02x03.mkv", "Show", 1, [2, 3], None),
    ("Seinfeld - S04E11-12 - The Contest.mkv", "Seinfeld", 4, [11, 12], "The Contest"),
    ("Show - S01E05E06E07 - Three Parter.mkv", "Show", 1, [5, 6, 7], "Three Parter"),
    ("Show.Name.S01E05-S01E06.mkv", "Show Name", 1, [5, 6], None),
    ("Show.S01E01-03.mkv", "Show", 1, [1, 2, 3], None),
    ("Show.S01E01 - E02 - Title.mkv", "Show", 1, [1, 2], "Title"),
]


class EpisodeNamesTest(ScannerTestCase):
    def test_one_episode_per_file(self):
        scanner = load(SERIES_SCANNER)
        for folder, name, show, year, season, episode, title in EPISODES:
            label = "%s/%s" % (folder, name)
            media, _, _ = scan(scanner, folder, [name])
            self.assertEqual(len(media), 1, label)
            self.assertHintsInclude(media[0], {"type": "Episode", "show": show, "year": year, "season": season,
                                               "episode": episode, "name": title, "display_offset": None}, label)

    def test_air_dates(self):
        scanner = load(SERIES_SCANNER)
        for folder, name, show, season, released_at, title in DATED:
            label = "%s/%s" % (folder, name)
            media, _, _ = scan(scanner, folder, [name])
            self.assertEqual(len(media), 1, label)
            # No episode number: the episode is known by its air date, and no
            # year, which would tie the show to the year of one broadcast.
            self.assertHintsInclude(media[0], {"show": show, "season": season, "released_at": released_at,
                                               "name": title, "episode": None, "year": None}, label)

    def test_files_with_several_episodes_share_the_file_by_offset(self):
        scanner = load(SERIES_SCANNER)
        for name, show, season, episodes, title in MULTI:
            media, files, _ = scan(scanner, "", [name])
            got = [(hints(m)["show"], hints(m)["season"], hints(m)["episode"], hints(m).get("name")) for m in media]
            self.assertEqual(got, [(show, season, e, title) for e in episodes], name)
            offsets = [hints(m)["display_offset"] for m in media]
            self.assertEqual(offsets, [i * 100 // len(episodes) for i in range(len(episodes))], name)
            for m in media:
                self.assertEqual(m.parts, files, name)

    def test_an_episode_in_two_files_is_one_episode_with_two_parts(self):
        media, _, _ = scan(load(SERIES_SCANNER), "Show/Season 1",
                           ["Show - S01E01 - Pilot - pt2.avi", "Show - S01E01 - Pilot - pt1.avi"])
        self.assertEqual(len(media), 1)
        self.assertEqual(names_of(media[0].parts), ["Show - S01E01 - Pilot - pt1.avi", "Show - S01E01 - Pilot - pt2.avi"])

    def test_every_kept_video_becomes_an_episode(self):
        media, files, subdirs = scan(
            load(SERIES_SCANNER), "Sherlock/Season 1",
            ["Sherlock - S01E01.mkv", "The Abominable Bride.mkv", "sherlock.s01e02.sample.mkv", "cover.jpg",
             "Sherlock - S01E01.srt", "Sherlock.nfo"],
            ["Extras", "Subs", "Featurettes"])
        self.assertEqual(names_of(files), ["Sherlock - S01E01.mkv", "The Abominable Bride.mkv"])
        self.assertEqual(sorted(p for m in media for p in m.parts), sorted(files))
        unnamed = [hints(m) for m in media if "episode" not in hints(m)]
        self.assertEqual([(h["show"], h["season"], h["name"]) for h in unnamed],
                         [("Sherlock", 1, "The Abominable Bride")])
        # A folder of extras may hold episodes: it is entered, subtitles are not.
        self.assertEqual(names_of(subdirs), ["Extras", "Featurettes"])


class DiscImageSeriesTest(ScannerTestCase):
    def test_dvd_named_like_an_episode(self):
        with tempfile.TemporaryDirectory() as root:
            folder = os.path.join(root, "Show", "Season 1", "Show - S01E03-E04", "VIDEO_TS")
            os.makedirs(folder)
            for name, size in [("VTS_01_1.VOB", 100), ("VTS_01_2.VOB", 100), ("VIDEO_TS.IFO", 1)]:
                with open(os.path.join(folder, name), "wb") as out:
                    out.truncate(size)
            files = sorted(os.path.join(folder, n) for n in os.listdir(folder))
            media = []
            load(DISC_SCANNER).Scan("Show/Season 1/Show - S01E03-E04/VIDEO_TS", files, media, [], root)
            self.assertEqual([(hints(m)["show"], hints(m)["season"], hints(m)["episode"]) for m in media],
                             [("Show", 1, 3), ("Show", 1, 4)])
            self.assertEqual(names_of(files), ["VTS_01_1.VOB", "VTS_01_2.VOB"])
            # A disc that names no episode is left out, by the filter as well.
            files = sorted(os.path.join(folder, n) for n in os.listdir(folder))
            media = []
            load(DISC_SCANNER).Scan("Show/Season 1/Disc Two/VIDEO_TS", files, media, [], root)
            self.assertEqual((media, files), ([], []))

    def test_episode_disc_images(self):
        media, files, subdirs = scan(load(DISC_SCANNER), "Show/Season 1", ["Show - S01E01.iso", "menu.img.txt"],
                                     ["VIDEO_TS", "AUDIO_TS"], "/library")
        self.assertEqual([(hints(m)["season"], hints(m)["episode"]) for m in media], [(1, 1)])
        self.assertEqual(names_of(files), ["Show - S01E01.iso"])
        self.assertEqual(names_of(subdirs), ["VIDEO_TS"])


if __name__ == "__main__":
    unittest.main()
