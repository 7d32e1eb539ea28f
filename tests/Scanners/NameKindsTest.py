"""Names of every kind that release groups, download tools and people give
their files, read through the movie and series scanners. Each table is one
kind of name; every row says what the scanner must read from it.

The names are made up for these tests; what matters is their shape."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scanner_test_support import ScannerTestCase, hints, load, scan  # noqa: E402

SERIES_SCANNER = "Zarn Series Scanner"
MOVIE_SCANNER = "Zarn Movie Scanner"

# Titles in other scripts, and a Chinese category's word ("national animation").
LAMP = "\u94dc\u706f\u8bb0"
GUOMAN = "\u56fd\u6f2b"
QUIET_HOUSE = "\u0422\u0438\u0445\u0438\u0439 \u0414\u043e\u043c"

# Episodes: (folder, file, show, show year, season, episodes). For a show
# named by air date, "episodes" is the date ("YYYY-MM-DD") and the season is
# its year; None for a file that holds a whole season. An absolute number (no season in the name) is filed in season 1.
EPISODE_KINDS = {
    "absolute numbering and versions": [
        ("", "[Kitsune] Harbor Wanderers - 1071 [1080p].mkv", "Harbor Wanderers", None, 1, [1071]),
        ("", "[Kitsune] Harbor Wanderers - 1071 (1080p) [B2C3D4E5].mkv", "Harbor Wanderers", None, 1, [1071]),
        ("", "[Kitsune]Harbor Wanderers - 1071[1080p].mkv", "Harbor Wanderers", None, 1, [1071]),
        ("", "Harbor.Wanderers.E1071.1080p.mkv", "Harbor Wanderers", None, 1, [1071]),
        ("", "Harbor.Wanderers.EP1071.1080p.WEB.x264.mkv", "Harbor Wanderers", None, 1, [1071]),
        ("", "Harbor.Wanderers.1071.1080p.WEB.x264.mkv", "Harbor Wanderers", None, 1, [1071]),
        ("", "Harbor_Wanderers_-_1071_[720p].mkv", "Harbor Wanderers", None, 1, [1071]),
        ("", "[Kitsune] Harbor Wanderers - 07v2 [720p].mkv", "Harbor Wanderers", None, 1, [7]),
        ("", "[Kitsune] Harbor Wanderers - 1071v3 [1080p].mkv", "Harbor Wanderers", None, 1, [1071]),
        ("", "[Kitsune] Harbor Wanderers - 07 [v2][1080p].mkv", "Harbor Wanderers", None, 1, [7]),
        ("", "Harbor Wanderers Ep1071.mkv", "Harbor Wanderers", None, 1, [1071]),
        ("Harbor Wanderers 921-928 [Dub]", "925.mkv", "Harbor Wanderers", None, 1, [925]),
        ("Harbor Wanderers (Batch 001-100)", "Harbor Wanderers - 045.mkv", "Harbor Wanderers", None, 1, [45]),
        ("Harbor Wanderers/Harbor Wanderers 1001-1100", "Harbor Wanderers - 1071.mkv", "Harbor Wanderers", None, 1,
         [1071]),
        ("Harbor Wanderers", "E1071 - The Visitor.mkv", "Harbor Wanderers", None, 1, [1071]),
        # Four digits after a dash, zero-padded as long-running shows number
        # theirs: the count from the first episode, never a season's number
        # and an episode (nor an episode 0).
        ("", "[Kitsune] Harbor Wanderers - 0998 [1080p].mkv", "Harbor Wanderers", None, 1, [998]),
        ("", "Harbor Wanderers - 0305.mkv", "Harbor Wanderers", None, 1, [305]),
        ("", "Harbor Wanderers - 0100.mkv", "Harbor Wanderers", None, 1, [100]),
        ("", "Harbor_Wanderers_-_0412_[720p].mkv", "Harbor Wanderers", None, 1, [412]),
        ("", "[Kitsune] Harbor Wanderers - 0207v2 - The Crossing [1080p].mkv", "Harbor Wanderers", None, 1, [207]),
        ("", "Harbor Wanderers - 0012.mkv", "Harbor Wanderers", None, 1, [12]),
        ("Harbor Wanderers", "Harbor Wanderers - 0101.mkv", "Harbor Wanderers", None, 1, [101]),
        # A season folder says the number runs season and episode together.
        ("Harbor Wanderers/Season 3", "Harbor Wanderers - 0305.mkv", "Harbor Wanderers", None, 3, [5]),
        ("Harbor Wanderers/Season 1", "Harbor Wanderers - 0100.mkv", "Harbor Wanderers", None, 1, [100]),
        ("Harbor Wanderers/Season 1", "Harbor Wanderers - 100 - The Long Way.mkv", "Harbor Wanderers", None, 1,
         [100]),
        # Unless its episode would run past where compact numbers end.
        ("Harbor Wanderers/Season 1", "[Kitsune] Harbor Wanderers - 157 [1080p].mkv", "Harbor Wanderers", None, 1,
         [157]),
        ("Harbor Wanderers/Season 1", "Harbor Wanderers 188.mkv", "Harbor Wanderers", None, 1, [188]),
    ],
    "group or site first": [
        ("", "[SubGroup] Show Title - 07 [1080p][ABCD1234].mkv", "Show Title", None, 1, [7]),
        ("", "Show Title [HDTV][Cap.104].avi", "Show Title", None, 1, [4]),
        ("", "Show Title [HDTV 720p][Cap.212][AC3 5.1 Castellano].mkv", "Show Title", None, 2, [12]),
        ("", "Show Title - Temporada 3 [HDTV][Cap.301][Spanish].avi", "Show Title", None, 3, [1]),
        ("", "[Fansub-Team] Long Show Name - 112 (720p) [F00DBABE].mkv", "Long Show Name", None, 1, [112]),
        ("", "[Group]_Show_Title_-_09_[720p][12AB34CD].mkv", "Show Title", None, 1, [9]),
        ("", "[Group] Show Title S2 - 05 [1080p].mkv", "Show Title", None, 2, [5]),
        ("", "[Group] Show Title 2nd Season - 05 [1080p].mkv", "Show Title", None, 2, [5]),
        ("", "www.Site.to - Show.Title.S01E02.720p.mkv", "Show Title", None, 1, [2]),
        ("", "[www.site.net] Show Title S03E04.mkv", "Show Title", None, 3, [4]),
        ("", "[ www.Site.org ] - Show Title 2x05.avi", "Show Title", None, 2, [5]),
        ("", "\u3010SubGroup\u3011Show Title - 13 \u30101080p\u3011.mp4", "Show Title", None, 1, [13]),
        ("", "[Group][Show Title][05][1080p][CHS].mp4", "Show Title", None, 1, [5]),
        ("", "[Group] Show Title [05][1080p].mkv", "Show Title", None, 1, [5]),
        ("", "[Group] Show Title #05 [720p].mkv", "Show Title", None, 1, [5]),
        ("", "[Group] Sector 9 Patrol 32 [720p].mkv", "Sector 9 Patrol", None, 1, [32]),
        ("", "(Group) Show Title - 07 (BD 1080p).mkv", "Show Title", None, 1, [7]),
        ("", "[Aozora] Harbor Wanderers S2 - 05 (WEB 1080p) [A1B2C3D4].mkv", "Harbor Wanderers", None, 2, [5]),
        ("", "[Aozora] Harbor Wanderers - S2E05 (WEB 1080p AAC) [A1B2C3D4].mkv", "Harbor Wanderers", None, 2, [5]),
        ("", "[Kitsune] Harbor Wanderers (Season 2) - 07 [720p].mkv", "Harbor Wanderers", None, 2, [7]),
        ("", "[Kitsune] Harbor Wanderers (TV) - 07 [720p].mkv", "Harbor Wanderers", None, 1, [7]),
        ("", "\u3010MoonSubs\u3011Harbor Wanderers[\u7b2c05\u96c6].mkv", "Harbor Wanderers", None, 1, [5]),
        ("", "\u3010MoonSubs\u3011Harbor Wanderers\u3010\u7b2c05\u96c6\u3011\u30101080p\u3011.mp4",
         "Harbor Wanderers", None, 1, [5]),
        ("", "\u3010MoonSubs\u3011[Harbor Wanderers][05][1080p].mp4", "Harbor Wanderers", None, 1, [5]),
        ("", "[MoonSubs][\u661f\u4e4b\u65c5\u4eba \u7b2c\u4e8c\u5b63][05][1080p].mp4", "\u661f\u4e4b\u65c5\u4eba", None, 2,
         [5]),
        ("", "[MoonSubs] \u661f\u4e4b\u65c5\u4eba \u7b2c\u4e8c\u5b63 - 05 [1080p].mp4", "\u661f\u4e4b\u65c5\u4eba", None, 2,
         [5]),
        ("", "www.SeriesHub.tc - Silver.Harbor.S01E02.720p.mkv", "Silver Harbor", None, 1, [2]),
        ("", "www.Series-Hub.cx Silver Harbor S01E02.mkv", "Silver Harbor", None, 1, [2]),
    ],
    "episodes without a season": [
        ("", "show_title_03_19.avi", "Show Title", None, 3, [19]),
        ("", "show_title_1_07_720p.avi", "Show Title", None, 1, [7]),
        ("", "Show Title 1043.mkv", "Show Title", None, 1, [1043]),
        ("", "Show Title - 1043 (1080p).mkv", "Show Title", None, 1, [1043]),
        ("", "Long Anime Title - 1120 [1080p].mkv", "Long Anime Title", None, 1, [1120]),
        ("", "Show.Title.1013.720p.HDTV.x264-GRP.mkv", "Show Title", None, 10, [13]),
        ("", "Show.Title.512.HDTV.XviD-GRP.avi", "Show Title", None, 5, [12]),
        ("", "Show Title Episode 1043.mkv", "Show Title", None, 1, [1043]),
        ("", "Show Title Ep. 1043.mkv", "Show Title", None, 1, [1043]),
        ("Show Title", "Show Title 212.mkv", "Show Title", None, 2, [12]),
        ("Season 10", "Show.Title.1013.mkv", "Show Title", None, 10, [13]),
        ("Show Title/Season 11", "1102 - Name.mkv", "Show Title", None, 11, [2]),
        ("Show Title/Season 1", "Show Title - 0101.mkv", "Show Title", None, 1, [1]),
        # A dotted name runs season and episode together; none is numbered 0.
        ("", "Silver.Harbor.0305.720p.HDTV.x264-ZRN.mkv", "Silver Harbor", None, 3, [5]),
        ("", "Silver.Harbor.100.720p.HDTV.x264-ZRN.mkv", "Silver Harbor", None, 1, [100]),
        ("", "Silver.Harbor.0100.HDTV.x264-ZRN.mkv", "Silver Harbor", None, 1, [100]),
        ("Silver Harbor", "Silver Harbor 200.mkv", "Silver Harbor", None, 1, [200]),
        ("", "Brass.Monkeys.1917.1080p.HDTV.x264-GRP.mkv", "Brass Monkeys", None, 19, [17]),
    ],
    "several episodes": [
        ("", "Show.Title.S02E04E05.720p.mkv", "Show Title", None, 2, [4, 5]),
        ("", "Show.Title.S02E04-E06.mkv", "Show Title", None, 2, [4, 5, 6]),
        ("", "Show Title 1x04x05.avi", "Show Title", None, 1, [4, 5]),
        ("", "Show.Title.103.104.720p.HDTV.mkv", "Show Title", None, 1, [3, 4]),
        ("", "Show Title - S01E01-02 - Pilot.mkv", "Show Title", None, 1, [1, 2]),
        ("", "Show Title S03E07 E08.mkv", "Show Title", None, 3, [7, 8]),
        ("", "Show.Title.S01E01.S01E02.mkv", "Show Title", None, 1, [1, 2]),
        ("", "Show Title 1x01 & 1x02.mkv", "Show Title", None, 1, [1, 2]),
        ("", "Show Title - 2x03-2x04.mkv", "Show Title", None, 2, [3, 4]),
        ("", "Show Title [HDTV][Cap.101_102].avi", "Show Title", None, 1, [1, 2]),
        ("", "Silver.Harbor.S01E01-E03.1080p.mkv", "Silver Harbor", None, 1, [1, 2, 3]),
        ("", "Silver Harbor - 1x01-1x02.avi", "Silver Harbor", None, 1, [1, 2]),
        ("", "Silver Harbor S02E05-06.mkv", "Silver Harbor", None, 2, [5, 6]),
        ("", "Silver Harbor - Episodes 5-6.mkv", "Silver Harbor", None, 1, [5, 6]),
        ("", "Silver Harbor Ep 5-6.mkv", "Silver Harbor", None, 1, [5, 6]),
        ("", "Silver Harbor E05-E06.mkv", "Silver Harbor", None, 1, [5, 6]),
        ("", "[Kitsune] Silver Harbor - 05-06 [720p].mkv", "Silver Harbor", None, 1, [5, 6]),
        ("", "[Kitsune] Silver Harbor - 01~04 [720p].mkv", "Silver Harbor", None, 1, [1, 2, 3, 4]),
        ("Silver Harbor (1017-1088) (WEB)", "Silver Harbor - 1017.mkv", "Silver Harbor", None, 1, [1017]),
        ("Silver Harbor (Episodes 1017-1088)", "1017.mkv", "Silver Harbor", None, 1, [1017]),
        ("Silver Harbor Complete Series", "Silver Harbor S01E01.mkv", "Silver Harbor", None, 1, [1]),
        ("Silver.Harbor.Complete.S01-S05.1080p", "S03E04.mkv", "Silver Harbor", None, 3, [4]),
    ],
    "daily shows and dates": [
        ("", "Late.Show.2014.07.22.Guest.Name.mkv", "Late Show", None, 2014, "2014-07-22"),
        ("", "2011.01.10 - Show Title.mkv", "Show Title", None, 2011, "2011-01-10"),
        ("", "Show Title 5th Mar 2025.mkv", "Show Title", None, 2025, "2025-03-05"),
        ("", "Show Title - 22 July 2014.mkv", "Show Title", None, 2014, "2014-07-22"),
        ("", "Show Title - March 5, 2025 - Guest Name.mkv", "Show Title", None, 2025, "2025-03-05"),
        ("", "Show.Title.2019-11-29.720p.WEB.mkv", "Show Title", None, 2019, "2019-11-29"),
        ("", "Show Title 14.03.2023.mkv", "Show Title", None, 2023, "2023-03-14"),
        ("Show Title", "2014-07-22.mkv", "Show Title", None, 2014, "2014-07-22"),
        ("Show Title/2014", "Show Title - 2014-07-22 - Guest.mkv", "Show Title", None, 2014, "2014-07-22"),
        ("", "Show.Title.20140722.mkv", "Show Title", None, 2014, "2014-07-22"),
        ("", "Show.Title.Jul.22.2014.HDTV.mkv", "Show Title", None, 2014, "2014-07-22"),
        ("", "2019.04.03 - Extended Family Time.mkv", "Extended Family Time", None, 2019, "2019-04-03"),
        ("Late Night Talk", "2023-03-15 - Jane Doe.mkv", "Late Night Talk", None, 2023, "2023-03-15"),
        ("Late Night Talk", "2023-03-15 - Late Night Talk.mkv", "Late Night Talk", None, 2023, "2023-03-15"),
        ("Downloads", "2023-03-15 - Late Night Talk.mkv", "Late Night Talk", None, 2023, "2023-03-15"),
        ("Late Night Talk (1999)", "Late Night Talk 2023-03-15.mkv", "Late Night Talk", 1999, 2023, "2023-03-15"),
        ("", "Late Night Talk - Mar 15, 2023.mkv", "Late Night Talk", None, 2023, "2023-03-15"),
        ("", "Late Night Talk [2023-03-15].mkv", "Late Night Talk", None, 2023, "2023-03-15"),
    ],
    "foreign words and scripts": [
        ("", "Show Title Temporada 2 Capitulo 5.mkv", "Show Title", None, 2, [5]),
        ("", "Show Title - Staffel 2 Folge 5.mkv", "Show Title", None, 2, [5]),
        ("", "Show Title Saison 3 \u00c9pisode 7.mkv", "Show Title", None, 3, [7]),
        ("", "Show Title Stagione 1 Episodio 4.mkv", "Show Title", None, 1, [4]),
        ("", "Show Title Sezon 2 Odcinek 3.mkv", "Show Title", None, 2, [3]),
        ("", "Show Title Seizoen 2 Aflevering 3.mkv", "Show Title", None, 2, [3]),
        ("", "Show.Title.Folge.12.mkv", "Show Title", None, 1, [12]),
        ("", "Show Title - Episodio 8.mkv", "Show Title", None, 1, [8]),
        ("", "\u8fdb\u51fb\u7684\u5de8\u4eba S01E02.mkv", "\u8fdb\u51fb\u7684\u5de8\u4eba", None, 1, [2]),
        ("", "\u9032\u6483\u306e\u5de8\u4eba \u7b2c05\u8a71.mkv", "\u9032\u6483\u306e\u5de8\u4eba", None, 1, [5]),
        ("", "\u67d0\u5267 \u7b2c2\u5b63 \u7b2c05\u96c6.mp4", "\u67d0\u5267", None, 2, [5]),
        ("", "\u0421\u0432\u0430\u0442\u044b.S02E05.mkv", "\u0421\u0432\u0430\u0442\u044b", None, 2, [5]),
        ("", "\u0421\u0432\u0430\u0442\u044b - 2 \u0441\u0435\u0437\u043e\u043d 5 \u0441\u0435\u0440\u0438\u044f.avi",
         "\u0421\u0432\u0430\u0442\u044b", None, 2, [5]),
        ("", "\u0428\u0435\u0440\u043b\u043e\u043a \u0421\u0435\u0437\u043e\u043d 1 \u0421\u0435\u0440\u0438\u044f 3.mkv",
         "\u0428\u0435\u0440\u043b\u043e\u043a", None, 1, [3]),
        ("", "Show Title Sezon 2 B\u00f6l\u00fcm 5.mkv", "Show Title", None, 2, [5]),
        ("", "Show Title 2. Sezon 5. B\u00f6l\u00fcm.mkv", "Show Title", None, 2, [5]),
        ("", "Show Title T2 E5.mkv", "Show Title", None, 2, [5]),
        ("", "\u67d0\u5267 \u7b2c\u4e8c\u5b63 \u7b2c03\u96c6.mp4", "\u67d0\u5267", None, 2, [3]),
        ("", "\u67d0\u5267 \u7b2c\u5341\u4e8c\u5b63 \u7b2c03\u96c6.mp4", "\u67d0\u5267", None, 12, [3]),
        ("\u67d0\u5267/\u7b2c\u4e09\u5b63", "05.mp4", "\u67d0\u5267", None, 3, [5]),
        ("", "\u0422\u0438\u0445\u0438\u0439 \u0414\u043e\u043c. \u0421\u0435\u0437\u043e\u043d 2. \u0421\u0435\u0440\u0438\u044f 5.mkv",
         "\u0422\u0438\u0445\u0438\u0439 \u0414\u043e\u043c", None, 2, [5]),
        ("", "\u0422\u0438\u0445\u0438\u0439 \u0414\u043e\u043c - \u0421\u0435\u0440\u0438\u044f 5.mkv",
         "\u0422\u0438\u0445\u0438\u0439 \u0414\u043e\u043c", None, 1, [5]),
        ("\u0422\u0438\u0445\u0438\u0439 \u0414\u043e\u043c/\u0421\u0435\u0437\u043e\u043d 2", "05 \u0441\u0435\u0440\u0438\u044f.mkv",
         "\u0422\u0438\u0445\u0438\u0439 \u0414\u043e\u043c", None, 2, [5]),
        ("", "\u591c\u306e\u56f3\u66f8\u9928 2\u671f 05\u8a71.mkv", "\u591c\u306e\u56f3\u66f8\u9928", None, 2, [5]),
        ("", "\u591c\u306e\u56f3\u66f8\u9928 \u7b2c05\u8a71\u300c\u5e30\u90f7\u300d.mkv", "\u591c\u306e\u56f3\u66f8\u9928", None,
         1, [5]),
        ("", "\ubc14\ub2e4\uc758 \ub178\ub798 \uc2dc\uc98c2 5\ud654.mp4", "\ubc14\ub2e4\uc758 \ub178\ub798", None, 2, [5]),
        ("", "\ubc14\ub2e4\uc758 \ub178\ub798 5\ud68c.mp4", "\ubc14\ub2e4\uc758 \ub178\ub798", None, 1, [5]),
        ("", "Silver Harbor Sezonul 2 Episodul 5.mkv", "Silver Harbor", None, 2, [5]),
        ("", "Silver Harbor 2\u00aa Temporada Cap\u00edtulo 5.mkv", "Silver Harbor", None, 2, [5]),
        ("", "Silver Harbor - Temporada 2 Episodio 5.mkv", "Silver Harbor", None, 2, [5]),
        ("", "Silver Harbor - Saison 2 - \u00c9pisode 5.mkv", "Silver Harbor", None, 2, [5]),
        ("", "Silver Harbor - \u00c9pisode 5.mkv", "Silver Harbor", None, 1, [5]),
        ("", "Silver Harbor 2. \u00e9vad 5. r\u00e9sz.mkv", "Silver Harbor", None, 2, [5]),
        ("Silver Harbor/Sezon 2", "B\u00f6l\u00fcm 5.mkv", "Silver Harbor", None, 2, [5]),
    ],
    "no show before the marker": [
        # Alone at the root the marker still names the episode; the file is
        # filed under its episode's title, or its own name when it has none.
        ("", "S02E07.mkv", "S02E07", None, 2, [7]),
        ("", "S04E11 HDTV x264-ZRN.mkv", "S04E11", None, 4, [11]),
        ("", "s02e07 - homecoming.mkv", "Homecoming", None, 2, [7]),
        ("", "012 - The Long Night - [DVD].avi", "The Long Night", None, 1, [12]),
        ("", "1x05 - Small Hours.avi", "Small Hours", None, 1, [5]),
        ("", "Episode 7 - Cold Open.mkv", "Cold Open", None, 1, [7]),
        ("", "S02E07-E08 - Two Parter.mkv", "Two Parter", None, 2, [7, 8]),
        ("Downloads", "S03E01 - Old Friends.mkv", "Old Friends", None, 3, [1]),
        ("Silver Harbor/Season 2", "S02E07 HDTV x264-ZRN.mkv", "Silver Harbor", None, 2, [7]),
        ("Silver Harbor", "012 - The Long Night - [DVD].avi", "Silver Harbor", None, 1, [12]),
        ("Show Title", "S03E09.mkv", "Show Title", None, 3, [9]),
        ("Show Title", "1x04.mkv", "Show Title", None, 1, [4]),
        ("Show Title (2015)", "S01E02 - Pilot.mkv", "Show Title", 2015, 1, [2]),
        ("Show Title/Season 2", "E05.mkv", "Show Title", None, 2, [5]),
        ("TV/Show Title", "s01e01.mkv", "Show Title", None, 1, [1]),
        ("Show.Title.S01.1080p.WEB-DL.x264-GRP", "S01E03.mkv", "Show Title", None, 1, [3]),
        ("Show Title - Season 2", "Episode 4.mkv", "Show Title", None, 2, [4]),
        ("Show Title/Staffel 3", "Folge 7.mkv", "Show Title", None, 3, [7]),
        ("Silver Harbor", "S01E04.mkv", "Silver Harbor", None, 1, [4]),
        ("Silver Harbor", "1011 - Homecoming.avi", "Silver Harbor", None, 10, [11]),
        ("Silver Harbor", "101 - Pilot.avi", "Silver Harbor", None, 1, [1]),
        ("Silver Harbor/Season 10", "1011 - Homecoming.avi", "Silver Harbor", None, 10, [11]),
        ("Silver Harbor/Season 2", "E05 - Homecoming.mkv", "Silver Harbor", None, 2, [5]),
        ("Silver Harbor/Season 2", "Ep04.mkv", "Silver Harbor", None, 2, [4]),
        ("Silver Harbor (2019)/Season 2", "E05.mkv", "Silver Harbor", 2019, 2, [5]),
        ("Silver Harbor - S02", "05.mkv", "Silver Harbor", None, 2, [5]),
        ("Silver.Harbor.S02E05.1080p.WEB-DL-ZRN", "zrn-sh-s02e05.mkv", "Silver Harbor", None, 2, [5]),
        ("Silver.Harbor.S02E05.1080p.WEB-DL-ZRN", "zrn-silverharbor-1080p.mkv", "Silver Harbor", None, 2, [5]),
        ("1907", "S01E01.mkv", "1907", None, 1, [1]),
        ("TV/1907", "S01E02.mkv", "1907", None, 1, [2]),
    ],
    "years and numbers in the title": [
        ("", "Glass.Houses.2009.416.hdtv.mkv", "Glass Houses", 2009, 4, [16]),
        ("", "Glass.Houses.2009.416.720p.hdtv.x264-lol.mkv", "Glass Houses", 2009, 4, [16]),
        ("", "Glass.Houses.2009.1013.720p.mkv", "Glass Houses", 2009, 10, [13]),
        ("", "Sector.9.Patrol.416.hdtv.mkv", "Sector 9 Patrol", None, 4, [16]),
        ("", "Apartment.4B.102.hdtv.mkv", "Apartment 4B", None, 1, [2]),
        ("", "District.7.Blues.1013.720p.mkv", "District 7 Blues", None, 10, [13]),
        ("", "47.S01E01.720p.mkv", "47", None, 1, [1]),
        ("", "47.203.hdtv.mkv", "47", None, 2, [3]),
        ("47/Season 1", "101.avi", "47", None, 1, [1]),
        ("", "5-0-5.S02E03.1080p.mkv", "5-0-5", None, 2, [3]),
        ("", "5-0-5 - 2x03.mkv", "5-0-5", None, 2, [3]),
        ("", "1907.S01E01.1080p.mkv", "1907", None, 1, [1]),
        ("1907 (2021)/Season 1", "1907 (2021) - S01E01.mkv", "1907", 2021, 1, [1]),
        ("", "Nine.Lives.Left.S01E02.mkv", "Nine Lives Left", None, 1, [2]),
        ("", "90.Day.Diaries.S05E06.720p.mkv", "90 Day Diaries", None, 5, [6]),
    ],
    "release words, years and acronyms": [
        ("", "Show.Title.S01E02.REPACK.720p.mkv", "Show Title", None, 1, [2]),
        ("", "Show.Title.PROPER.S01E02.720p.mkv", "Show Title", None, 1, [2]),
        ("", "Show.Title.FRENCH.S01E02.720p.mkv", "Show Title", None, 1, [2]),
        ("", "Show Title 2015 S01E02.mkv", "Show Title", 2015, 1, [2]),
        ("", "Show.Title.2015.S01E02.720p.mkv", "Show Title", 2015, 1, [2]),
        ("", "Agents.of.S.H.I.E.L.D.S07E03.mkv", "Agents of S.H.I.E.L.D.", None, 7, [3]),
        ("", "Marvels.Agents.of.S.H.I.E.L.D.S01E01.720p.mkv", "Marvels Agents of S.H.I.E.L.D.", None, 1, [1]),
        ("", "The.F.B.I.Files.S02E03.mkv", "The F.B.I. Files", None, 2, [3]),
        ("", "The.Internal.Affair.S01E02.720p.HDTV.x264-GRP.mkv", "The Internal Affair", None, 1, [2]),
        ("", "Show Title.S01E02.mkv", "Show Title", None, 1, [2]),
        ("", "Show-Title-S01E05.mkv", "Show Title", None, 1, [5]),
        ("", "show-title-1x05-720p.mkv", "Show Title", None, 1, [5]),
        ("", "Spider-Man S01E01.mkv", "Spider-Man", None, 1, [1]),
        ("", "Silver.Harbor.a.k.a.Port.Lamps.S01E02.720p.mkv", "Silver Harbor", None, 1, [2]),
        ("", "Silver Harbor (aka Port Lamps) - 1x02.mkv", "Silver Harbor", None, 1, [2]),
    ],
    "words that look like web addresses": [
        ("", "Ice.Age.Show.S01E01.mkv", "Ice Age Show", None, 1, [1]),
        ("", "The.Meg.Show.S02E03.mkv", "The Meg Show", None, 2, [3]),
        ("", "Dot.Com.Show.S01E01.mkv", "Dot Com Show", None, 1, [1]),
        ("", "The.Net.S01E05.mkv", "The Net", None, 1, [5]),
    ],
    "season packs and runs of episodes in one file": [
        # A whole season in one file: its season, and no episode's number.
        ("", "Silver.Harbor.S02.720p.HDTV.x264-ZRN.mkv", "Silver Harbor", None, 2, None),
        ("", "Silver Harbor Season 2 Complete 720p.mkv", "Silver Harbor", None, 2, None),
        ("", "Silver Harbor - Season 2 - Complete.mkv", "Silver Harbor", None, 2, None),
        ("", "Silver Harbor S02 Complete.mkv", "Silver Harbor", None, 2, None),
        ("", "Silver Harbor Complete Season 2.mkv", "Silver Harbor", None, 2, None),
        ("", "Silver Harbor Temporada 1 Completa.mkv", "Silver Harbor", None, 1, None),
        ("", "Silver.Harbor.S01-S03.COMPLETE.720p.BluRay.x264-ZRN.mkv", "Silver Harbor", None, 1, None),
        ("", "Silver Harbor (Season 1-3) 1080p.mkv", "Silver Harbor", None, 1, None),
        ("", "[SubGroup] Harbor Wanderers (01-12) [1080p].mkv", "Harbor Wanderers", None, 1, list(range(1, 13))),
        ("", "[SubGroup] Harbor Wanderers 01-12 [1080p].mkv", "Harbor Wanderers", None, 1, list(range(1, 13))),
        ("", "[SubGroup] Harbor Wanderers [01-12][1080p].mkv", "Harbor Wanderers", None, 1, list(range(1, 13))),
        ("", "[SubGroup] Harbor Wanderers [01-12 Fin][1080p].mkv", "Harbor Wanderers", None, 1, list(range(1, 13))),
        ("", "Harbor Wanderers (3-6).mkv", "Harbor Wanderers", None, 1, [3, 4, 5, 6]),
        ("", "Harbor Wanderers 01-12 Complete.mkv", "Harbor Wanderers", None, 1, list(range(1, 13))),
        # A run is one whatever its length, up to what a file can hold; a
        # longer one is read as its first episode.
        ("", "[SubGroup] Harbor Wanderers (01-26) [BD 720p][Batch].mkv", "Harbor Wanderers", None, 1,
         list(range(1, 27))),
        ("", "[SubGroup] Harbor Wanderers (1-24) [BD 720p].mkv", "Harbor Wanderers", None, 1, list(range(1, 25))),
        ("", "[SubGroup] Harbor Wanderers [01-52][1080p].mkv", "Harbor Wanderers", None, 1, list(range(1, 53))),
        ("", "[SubGroup] Harbor Wanderers [01~25 Fin][1080p].mkv", "Harbor Wanderers", None, 1, list(range(1, 26))),
        ("", "Harbor Wanderers 13-38 [BD 720p].mkv", "Harbor Wanderers", None, 1, list(range(13, 39))),
        ("", "Harbor Wanderers - 01-26 [BD 720p].mkv", "Harbor Wanderers", None, 1, list(range(1, 27))),
        ("", "[SubGroup] Harbor Wanderers - 27~50 [1080p].mkv", "Harbor Wanderers", None, 1, list(range(27, 51))),
        ("", "Harbor Wanderers \u7b2c01-26\u96c6.mp4", "Harbor Wanderers", None, 1, list(range(1, 27))),
        ("", "Harbor Wanderers 1-26 \u0441\u0435\u0440\u0438\u0438.mkv", "Harbor Wanderers", None, 1,
         list(range(1, 27))),
        ("", "[SubGroup] Harbor Wanderers (001-100) [BD].mkv", "Harbor Wanderers", None, 1, list(range(1, 101))),
        ("", "[SubGroup] Harbor Wanderers (101-200) [BD].mkv", "Harbor Wanderers", None, 1, list(range(101, 201))),
        ("", "[SubGroup] Harbor Wanderers (001-101) [BD].mkv", "Harbor Wanderers", None, 1, [1]),
        ("", "Harbor Wanderers - 0001-1000 [BD].mkv", "Harbor Wanderers", None, 1, [1]),
        # Signs that list episodes join two, not a run.
        ("", "[SubGroup] Harbor Wanderers - 07 & 30 [1080p].mkv", "Harbor Wanderers", None, 1, [7]),
        # The years a show ran are no run of its episodes.
        ("Harbor Wanderers", "Harbor Wanderers (1990-2015).mkv", "Harbor Wanderers", None, 1, None),
        # Not runs: a name made of numbers, and a season before a dash.
        ("", "9-1-1 - 101.mkv", "9-1-1", None, 1, [101]),
        ("", "[SubGroup] Harbor Wanderers Season 2 - 07 (1080p).mkv", "Harbor Wanderers", None, 2, [7]),
    ],
    "episodes joined by words and signs": [
        ("", "Silver.Harbor.S02E07&08.720p.mkv", "Silver Harbor", None, 2, [7, 8]),
        ("", "Silver Harbor - 2x07, 2x08.mkv", "Silver Harbor", None, 2, [7, 8]),
        ("", "Silver Harbor - 2x07 and 2x08.mkv", "Silver Harbor", None, 2, [7, 8]),
        ("", "Silver Harbor - S02E07 and S02E08.mkv", "Silver Harbor", None, 2, [7, 8]),
        ("", "Silver Harbor - S02E07,E08.mkv", "Silver Harbor", None, 2, [7, 8]),
        ("", "Silver Harbor - Episode 7 & 8.mkv", "Silver Harbor", None, 1, [7, 8]),
        ("", "Silver Harbor - Ep 7 and 8.mkv", "Silver Harbor", None, 1, [7, 8]),
        ("", "Silver Harbor - 07 & 08.mkv", "Silver Harbor", None, 1, [7, 8]),
        ("", "[SubGroup] Harbor Wanderers - 07 & 08 [1080p].mkv", "Harbor Wanderers", None, 1, [7, 8]),
        ("", "[SubGroup] Harbor Wanderers - 07+08 [1080p].mkv", "Harbor Wanderers", None, 1, [7, 8]),
        ("", "Silver Harbor Season 1 Episode 1 and 2.mkv", "Silver Harbor", None, 1, [1, 2]),
        ("", "Silver.Harbor.S01E01.and.S01E02.mkv", "Silver Harbor", None, 1, [1, 2]),
        ("", "Silver Harbor S01 EP01-EP02.mkv", "Silver Harbor", None, 1, [1, 2]),
        # "and" that goes on with a title.
        ("", "Silver Harbor - S02E07 and 2 Others.mkv", "Silver Harbor", None, 2, [7]),
    ],
    "specials, parts and volumes": [
        ("", "Harbor.Wanderers.Pt.III.720p.HDTV.x264-ZRN.mkv", "Harbor Wanderers", None, 1, [3]),
        ("", "[ZRN] Silver Harbor - SP01 [1080p].mkv", "Silver Harbor", None, 0, [1]),
        ("", "[ZRN] Silver Harbor - OVA [1080p].mkv", "Silver Harbor", None, 0, None),
        ("", "[ZRN] Silver Harbor - OVA 01 [1080p].mkv", "Silver Harbor", None, 0, [1]),
        ("", "[ZRN] Silver Harbor OVA - 01 [1080p].mkv", "Silver Harbor", None, 0, [1]),
        ("", "[ZRN] Silver Harbor - Special 01 [1080p].mkv", "Silver Harbor", None, 0, [1]),
        ("", "[ZRN] Silver Harbor - NCOP [1080p].mkv", "Silver Harbor", None, 0, None),
        ("", "[ZRN] Silver Harbor Vol.01 [1080p].mkv", "Silver Harbor", None, 1, [1]),
        ("", "Silver Harbor - Chapter Five.mkv", "Silver Harbor", None, 1, [5]),
        ("", "Silver Harbor Episode Five.mkv", "Silver Harbor", None, 1, [5]),
    ],
    "the show, or a capital group, first": [
        ("", "(ZRN) Silver Harbor S02E07.mkv", "Silver Harbor", None, 2, [7]),
        ("", "{ZRN} Silver Harbor S02E07.mkv", "Silver Harbor", None, 2, [7]),
        ("", "ZRN-Silver.Harbor.S02E07.720p.mkv", "Silver Harbor", None, 2, [7]),
        ("", "X-Men.Academy.S02E07.720p.mkv", "X-Men Academy", None, 2, [7]),
        ("", "[Silver Harbor] S02E07.mkv", "Silver Harbor", None, 2, [7]),
        ("", "[Silver Harbor] 2x07 - The Visitor.avi", "Silver Harbor", None, 2, [7]),
        ("", "[Silver Harbor][S02E07].mkv", "Silver Harbor", None, 2, [7]),
        ("", "[Silver Harbor][2x07][720p].mkv", "Silver Harbor", None, 2, [7]),
        ("", "[Silver.Harbor].S02E07.720p.mkv", "Silver Harbor", None, 2, [7]),
        ("", "[Sector 9 Patrol] S04E04.mkv", "Sector 9 Patrol", None, 4, [4]),
        ("", "[ZRN] Silver Harbor - 07 (Dub) [720p].mkv", "Silver Harbor", None, 1, [7]),
        ("", "[ZRN] Silver Harbor (Dub) - 07 [720p].mkv", "Silver Harbor", None, 1, [7]),
        ("", "[ZRN] Silver Harbor [Dub] - 07 [720p].mkv", "Silver Harbor", None, 1, [7]),
        ("", "[ZRN] Silver Harbor - 07 (S02E07) [1080p].mkv", "Silver Harbor", None, 2, [7]),
        ("", "[ZRN] Silver Harbor 07v2 [1080p].mkv", "Silver Harbor", None, 1, [7]),
        ("", "[ZRN] Harbor Wanderers 07 (1920x1080 HEVC).mkv", "Harbor Wanderers", None, 1, [7]),
        ("", "[ZRN] Harbor Wanderers - 07 (CR 1920x1080 AVC AAC MKV) [ABCD1234].mkv", "Harbor Wanderers", None, 1,
         [7]),
        ("", "[ZRN] Harbor Wanderers 2nd Season 07 [1080p].mkv", "Harbor Wanderers", None, 2, [7]),
        ("", "[ZRN] Harbor Wanderers Second Season - 07 [1080p].mkv", "Harbor Wanderers", None, 2, [7]),
        ("", "[ZRN] Harbor Wanderers Season Two - 07 [1080p].mkv", "Harbor Wanderers", None, 2, [7]),
        ("", "Harbor Wanderers (Sub) Episode 7.mp4", "Harbor Wanderers", None, 1, [7]),
        ("", "The Quiet Orchard S07 Complete.mkv", "The Quiet Orchard", None, 7, None),
        ("", "[ZRN] [Harbor Wanderers] - 01 [1080p].mkv", "Harbor Wanderers", None, 1, [1]),
        ("", "[ZRN] Harbor Wanderers (Season 2) [01][1080p].mkv", "Harbor Wanderers", None, 2, [1]),
        ("", "[ZRN] Harbor Wanderers [S2][01][1080p].mkv", "Harbor Wanderers", None, 2, [1]),
        ("", "Harbor Wanderers [ZRN] - 01.mkv", "Harbor Wanderers", None, 1, [1]),
        ("", "[ZRN] Harbor Wanderers - 01 [720p] [JAP] [ENG SUB].mkv", "Harbor Wanderers", None, 1, [1]),
        ("", "\u3010ZRN\u3011\u3010Harbor Wanderers\u3011\u301001\u3011\u30101080P\u3011.mp4", "Harbor Wanderers", None,
         1, [1]),
    ],
    "more CJK and Cyrillic shapes": [
        ("", "[SubGroup][\u661f\u4e4b\u65c5\u4eba][01][BIG5][1080P].mp4", "\u661f\u4e4b\u65c5\u4eba", None, 1, [1]),
        ("", "\u3010SubGroup\u3011\u661f\u4e4b\u65c5\u4eba \u7b2c01\u8bdd 1080P.mp4", "\u661f\u4e4b\u65c5\u4eba", None,
         1, [1]),
        ("", "\u661f\u4e4b\u65c5\u4eba.\u7b2c01\u96c6.HD1080P.mp4", "\u661f\u4e4b\u65c5\u4eba", None, 1, [1]),
        ("", "\u661f\u4e4b\u65c5\u4ebaS01E01.mp4", "\u661f\u4e4b\u65c5\u4eba", None, 1, [1]),
        ("", "\u661f\u4e4b\u65c5\u4eba EP01.mp4", "\u661f\u4e4b\u65c5\u4eba", None, 1, [1]),
        ("", "\u661f\u4e4b\u65c5\u4eba_01.mp4", "\u661f\u4e4b\u65c5\u4eba", None, 1, [1]),
        ("", "[\u661f\u4e4b\u65c5\u4eba][01][GB].mp4", "\u661f\u4e4b\u65c5\u4eba", None, 1, [1]),
        ("", "\u591c\u306e\u56f3\u66f8\u9928 #05 \u300c\u5e30\u90f7\u300d.mp4", "\u591c\u306e\u56f3\u66f8\u9928", None, 1,
         [5]),
        ("", "\ubc14\ub2e4\uc758 \ub178\ub798 E05 210305 HDTV H264 720p-ZRN.mp4", "\ubc14\ub2e4\uc758 \ub178\ub798", None,
         1, [5]),
        ("", "\u0422\u0438\u0445\u0438\u0439 \u0414\u043e\u043c - 1 \u0441\u0435\u0437\u043e\u043d 5 \u0441\u0435\u0440\u0438\u044f.avi",
         "\u0422\u0438\u0445\u0438\u0439 \u0414\u043e\u043c", None, 1, [5]),
        ("", "\u0422\u0438\u0445\u0438\u0439 \u0414\u043e\u043c (2010) 1 \u0441\u0435\u0437\u043e\u043d 5 \u0441\u0435\u0440\u0438\u044f.avi",
         "\u0422\u0438\u0445\u0438\u0439 \u0414\u043e\u043c", 2010, 1, [5]),
        ("", "\u0422\u0438\u0445\u0438\u0439 \u0414\u043e\u043c (2 \u0441\u0435\u0437\u043e\u043d, 5 \u0441\u0435\u0440\u0438\u044f).avi",
         "\u0422\u0438\u0445\u0438\u0439 \u0414\u043e\u043c", None, 2, [5]),
        ("", "\u0422\u0438\u0445\u0438\u0439 \u0414\u043e\u043c \u0421\u0435\u0440\u0438\u0438 5-6.avi",
         "\u0422\u0438\u0445\u0438\u0439 \u0414\u043e\u043c", None, 1, [5, 6]),
        ("", "\u0422\u0438\u0445\u0438\u0439 \u0434\u043e\u043c 1-2 \u0441\u0435\u0440\u0438\u044f.avi",
         "\u0422\u0438\u0445\u0438\u0439 \u0434\u043e\u043c", None, 1, [1, 2]),
        ("", "\u0422\u0438\u0445\u0438\u0439 \u0434\u043e\u043c 2 \u0441\u0435\u0437\u043e\u043d 1-2 \u0441\u0435\u0440\u0438\u0438.avi",
         "\u0422\u0438\u0445\u0438\u0439 \u0434\u043e\u043c", None, 2, [1, 2]),
        ("\u0422\u0438\u0445\u0438\u0439 \u0434\u043e\u043c.2010.S01.WEB-DL.1080p",
         "\u0422\u0438\u0445\u0438\u0439 \u0434\u043e\u043c.S01E01.mkv", "\u0422\u0438\u0445\u0438\u0439 \u0434\u043e\u043c",
         2010, 1, [1]),
        ("", "\u661f\u4e4b\u65c5\u4eba \u7b2c01-03\u96c6.mp4", "\u661f\u4e4b\u65c5\u4eba", None, 1, [1, 2, 3]),
        ("", "\u661f\u4e4b\u65c5\u4eba \u7b2c\u5341\u4e8c\u96c6.mp4", "\u661f\u4e4b\u65c5\u4eba", None, 1, [12]),
        ("", "\ubc14\ub2e4\uc758 \ub178\ub798 \uc81c1\ud68c.mp4", "\ubc14\ub2e4\uc758 \ub178\ub798", None, 1, [1]),
    ],
    "episode words and numbers": [
        ("", "Silver.Harbor.0207.hdtv-zrn.avi", "Silver Harbor", None, 2, [7]),
        ("", "Harbor Wanderers 171.mkv", "Harbor Wanderers", None, 1, [171]),
        ("", "Harbor.Wanderers.171.720p.mkv", "Harbor Wanderers", None, 1, [171]),
        ("", "Silver Harbor (5).mkv", "Silver Harbor", None, 1, [5]),
        ("", "Silver Harbor Episode #5.mkv", "Silver Harbor", None, 1, [5]),
        ("", "Silver Harbor No. 5.mkv", "Silver Harbor", None, 1, [5]),
        ("", "12 Rounds Kitchen 05.mkv", "12 Rounds Kitchen", None, 1, [5]),
        ("", "12 Rounds Kitchen - 05.mkv", "12 Rounds Kitchen", None, 1, [5]),
        ("", "Silver Harbor - Folge 05 - Der Besuch.mkv", "Silver Harbor", None, 1, [5]),
        ("", "Silver Harbor Deel 5.mkv", "Silver Harbor", None, 1, [5]),
        ("", "Silver Harbor Teil 5.mkv", "Silver Harbor", None, 1, [5]),
        ("", "Silver Harbor Parte 5.mkv", "Silver Harbor", None, 1, [5]),
        ("", "Silver Harbor Odc. 5.mkv", "Silver Harbor", None, 1, [5]),
        ("", "Silver Harbor S01xE01.mkv", "Silver Harbor", None, 1, [1]),
        ("", "Silver Harbor - 2010x01.mkv", "Silver Harbor", None, 2010, [1]),
        ("", "Silver Harbor - 2.09 - The Visitor.mkv", "Silver Harbor", None, 2, [9]),
        ("", "Silver Harbor - [2.09] - The Visitor.mkv", "Silver Harbor", None, 2, [9]),
        ("", "Harbor Wanderers - 0001 - The Visitor.mkv", "Harbor Wanderers", None, 1, [1]),
        ("", "Silver Harbor S\u00e9rie 1 \u00c9pisode 1.mkv", "Silver Harbor", None, 1, [1]),
        ("", "Silver.Harbor.1x01.ITA.DLMux.XviD-ZRN.avi", "Silver Harbor", None, 1, [1]),
        ("", "Silver Harbor 1. Sezon 1. B\u00f6l\u00fcm T\u00fcrk\u00e7e Dublaj.mkv", "Silver Harbor", None, 1, [1]),
        ("", "[ZRN] Sector 9 Patrol 09 [720p].mkv", "Sector 9 Patrol", None, 1, [9]),
        ("Anime/[ZRN] Harbor Wanderers (2019) [BD 1080p]", "[ZRN] Harbor Wanderers - 01 [BD 1080p].mkv",
         "Harbor Wanderers", 2019, 1, [1]),
        ("Anime/Harbor Wanderers S2 [1080p]", "05.mkv", "Harbor Wanderers", None, 2, [5]),
        ("47/Season 9", "47.910.hdtv.mkv", "47", None, 9, [10]),
    ],
    "a group first, and numbers in the tags": [
        ("", "[Lumen] Harbor Lights Academy - 12.5 (S00E01) (BD 1080p FLAC) [A1B2C3D4].mkv", "Harbor Lights Academy",
         None, 0, [1]),
        ("", "[Kitsune] Copper Valley - 07.5 (S00E02) [720p].mkv", "Copper Valley", None, 0, [2]),
        ("", "[abc] Lantern Quest: 30 [Web][MKV][h264][720p][AAC 2.0][abc].mkv", "Lantern Quest", None, 1, [30]),
        ("", "[Kitsune] Copper Valley: 12 [720p][AAC 2.0].mkv", "Copper Valley", None, 1, [12]),
        ("", "[Kitsune] Copper Valley 05 [1080p][AAC 2.0].mkv", "Copper Valley", None, 1, [5]),
        ("", "[Kitsune] Copper Valley 05 (1080p AAC 2.0).mkv", "Copper Valley", None, 1, [5]),
        ("", "Copper Valley 05 (WEB 1080p x265 AAC 5.1).mkv", "Copper Valley", None, 1, [5]),
        ("", "(Kitsune) Copper Valley - 12 [BD 1080p x265 10-bit Opus 2.0].mkv", "Copper Valley", None, 1, [12]),
        ("", "[Kitsune] Copper Valley - 07 (S02E07) (BD 1080p FLAC 2.0) [A1B2C3D4].mkv", "Copper Valley", None, 2,
         [7]),
        ("", "[Kitsune] Copper Valley 2nd Season 05 (1080p AAC 2.0).mkv", "Copper Valley", None, 2, [5]),
        ("", "[Kitsune] Copper Valley Ep 12 [720p][AAC 5.1].mkv", "Copper Valley", None, 1, [12]),
        ("Copper Valley/Season 1", "[Kitsune] Copper Valley 05 [1080p][AAC 2.0].mkv", "Copper Valley", None, 1, [5]),
        ("", "[Kitsune]Copper_Valley_12_[1080p_AAC_2.0].mkv", "Copper Valley", None, 1, [12]),
        ("", "[Kitsune] Copper Valley 12 [BD 1080p x264 10-bit FLAC 2.0].mkv", "Copper Valley", None, 1, [12]),
        ("", "[Kitsune] Copper Valley [12] [AAC 2.0] [1080p].mkv", "Copper Valley", None, 1, [12]),
        ("", "[Kitsune] Copper Valley - 12 - The Visitor [1080p AAC 2.0].mkv", "Copper Valley", None, 1, [12]),
        ("", "[Kitsune] Copper Valley: Next Tide 12 [1080p AAC 2.0].mkv", "Copper Valley: Next Tide", None, 1, [12]),
        ("", "[Kitsune] Copper Valley 12 [1080p] [5.1].mkv", "Copper Valley", None, 1, [12]),
        ("", "[Kitsune] Copper Valley (2019) 12 [1080p AAC 2.0].mkv", "Copper Valley", 2019, 1, [12]),
        ("", "[Kitsune] Copper Valley \u7b2c12\u8a71 [Web][1080p][AAC 2.0].mkv", "Copper Valley", None, 1, [12]),
        # A bare number in parentheses is the episode's, not a tag.
        ("", "Sector 9 Patrol (7).mkv", "Sector 9 Patrol", None, 1, [7]),
    ],
    "an episode without a season, with words around it": [
        ("", "Copper.Lantern.(3.sezon.07.serija.iz.16).2015.XviD.DVDRip.avi", "Copper Lantern", None, 3, [7]),
        ("", "Copper.Lantern.3.sezon.07.seriya.2015.avi", "Copper Lantern", 2015, 3, [7]),
        ("", "Copper Lantern 2. Sezon 5. B\u00f6l\u00fcm 2015.mkv", "Copper Lantern", 2015, 2, [5]),
        ("", "Copper Lantern 07 serija.avi", "Copper Lantern", None, 1, [7]),
        ("", "Copper Lantern - Serija 7.avi", "Copper Lantern", None, 1, [7]),
        ("", "Copper Field [HDTV 1080p][Cap. 203](example.com).mkv", "Copper Field", None, 2, [3]),
        ("", "Copper Field [HDTV][Cap. 1203][Spanish].mkv", "Copper Field", None, 12, [3]),
        ("", "Copper Field [HDTV][Cap. 203_204].mkv", "Copper Field", None, 2, [3, 4]),
        ("", "Copper Field Cap. 12 - El Regreso.avi", "Copper Field", None, 1, [12]),
        ("", "Copper Field (Capitulo 12) HDTV.avi", "Copper Field", None, 1, [12]),
        ("", "Copper Field (\u0441\u0435\u0440\u0438\u044f 5 \u0438\u0437 16) 2015 DVDRip.avi", "Copper Field",
         None, 1, [5]),
        ("", "Copper Field 12 \u0441\u0435\u0440\u0438\u044f \u0438\u0437 16.avi", "Copper Field", None, 1, [12]),
        ("", "Copper Field Episode 12 of 24 720p.mkv", "Copper Field", None, 1, [12]),
        ("", "Copper.Field.E12.2015.1080p.WEB.x264-ZRN.mkv", "Copper Field", None, 1, [12]),
        ("", "Copper Field - Ep 12 - The Visitor.mkv", "Copper Field", None, 1, [12]),
        ("", "Copper Field 3 \u0441\u0435\u0437\u043e\u043d 7 \u0441\u0435\u0440\u0438\u044f \u0438\u0437 16 "
         "(2015).avi", "Copper Field", None, 3, [7]),
        # The episode first, then its season.
        ("", "Copper Field Capitulo 5 Temporada 2.mkv", "Copper Field", None, 2, [5]),
        ("", "Copper Field Capitulo 05 - Temporada 2 [HDTV].mkv", "Copper Field", None, 2, [5]),
        ("", "Copper Field - Episodio 5 (Temporada 2).mkv", "Copper Field", None, 2, [5]),
        ("", "Copper Field 5 \u0441\u0435\u0440\u0438\u044f 2 \u0441\u0435\u0437\u043e\u043d.avi", "Copper Field", None,
         2, [5]),
        ("", "Copper Field \u0421\u0435\u0440\u0438\u044f 5 \u0421\u0435\u0437\u043e\u043d 2.avi", "Copper Field", None,
         2, [5]),
        ("", "Copper Field 5. B\u00f6l\u00fcm 2. Sezon.mkv", "Copper Field", None, 2, [5]),
        ("", "Copper Field Folge 5 Staffel 2.mkv", "Copper Field", None, 2, [5]),
        ("", "Copper Field E05 S02.mkv", "Copper Field", None, 2, [5]),
        ("Copper Field", "Copper Field Episode 5 Season 2.mkv", "Copper Field", None, 2, [5]),
        # A season's word with its number after it stays the season's.
        ("", "Copper Lantern 2 Season 3 Episode 4.mkv", "Copper Lantern 2", None, 3, [4]),
    ],
    "an absolute number beside the date it aired": [
        ("", "Copper Valley 42. B\u00f6l\u00fcm (14.03.2023) 1080p WebDL AAC H.264 - TURG.mkv", "Copper Valley", None,
         1, [42]),
        ("", "Copper Valley 42. Bolum (2023.03.14) 720p.mkv", "Copper Valley", None, 1, [42]),
        ("", "Copper Valley B\u00f6l\u00fcm 42 (14.03.2023).mkv", "Copper Valley", None, 1, [42]),
        ("", "Copper Valley Episode 42 (2023-03-14).mkv", "Copper Valley", None, 1, [42]),
        ("", "Copper Valley Ep 42 2023.03.14 720p.mkv", "Copper Valley", None, 1, [42]),
        ("", "Copper Valley Capitulo 42 (14-03-2023).mkv", "Copper Valley", None, 1, [42]),
        ("", "Copper Valley 42 \u0441\u0435\u0440\u0438\u044f (14.03.2023).avi", "Copper Valley", None, 1, [42]),
        ("", "Copper Valley \u7b2c42\u96c6 2023.03.14.mp4", "Copper Valley", None, 1, [42]),
        ("", "Copper.Valley.E1042.2023.03.14.1080p-ZRN.mkv", "Copper Valley", None, 1, [1042]),
        ("", "Copper Valley - 42. B\u00f6l\u00fcm - 14 Mart 2023.mkv", "Copper Valley", None, 1, [42]),
        ("Copper Valley/Season 1", "Copper Valley 42. B\u00f6l\u00fcm (14.03.2023).mkv", "Copper Valley", None, 1,
         [42]),
        ("", "Copper Valley - 1042 - 2023-03-14.mkv", "Copper Valley", None, 1, [1042]),
        ("", "Copper Valley 2023.03.14 Episode 42.mkv", "Copper Valley", None, 1, [42]),
        ("", "Copper Valley 14th March 2023 Episode 42.mkv", "Copper Valley", None, 1, [42]),
        ("", "Copper Valley Folge 1042 vom 14.03.2023.mkv", "Copper Valley", None, 1, [1042]),
        ("", "Copper Valley #1042 (2023.03.14).mkv", "Copper Valley", None, 1, [1042]),
        # A dated show's part, and its guest's name, leave it dated.
        ("", "Copper.Valley.2014.07.22.Guest.Name.mkv", "Copper Valley", None, 2014, "2014-07-22"),
        ("", "Copper Valley - 2014.07.22 - Part 2.mkv", "Copper Valley", None, 2014, "2014-07-22"),
        # An episode's word says its number counts from the first, in a
        # season's folder too; a bare number there runs the two together.
        ("Copper Valley/Season 1", "Copper Valley 127. B\u00f6l\u00fcm (01.03.1994).mkv", "Copper Valley", None, 1,
         [127]),
        ("Copper Valley/Season 1", "Copper.Valley.E161.1995.03.09.1080p-ZRN.mkv", "Copper Valley", None, 1, [161]),
        ("Copper Valley/Season 1", "Copper Valley Episode 127.mkv", "Copper Valley", None, 1, [127]),
        ("Copper Valley/Season 1", "Copper Valley - 127.mkv", "Copper Valley", None, 1, [27]),
    ],
    "Chinese and Cyrillic names among tags": [
        # The category's part ("[国漫]", "[新番]") and the subtitles' tags are
        # none of the show's name; of two titles the one in Latin letters.
        ("", "[XY-Team][%s][%s][Copper Lamp Chronicle][2020][126][AVC][GB][1080P].mkv" % (GUOMAN, LAMP),
         "Copper Lamp Chronicle", 2020, 1, [126]),
        ("", "[XY-Team][%s][%s][2020][126][AVC][GB][1080P].mkv" % (GUOMAN, LAMP), LAMP, 2020, 1, [126]),
        ("", "[XY-Team][%s][%s][AVC][2020][126][GB][1080P].mkv" % (GUOMAN, LAMP), LAMP, 2020, 1, [126]),
        ("", "[XY-Team][\u65b0\u756a][%s][12][1080P][GB].mp4" % LAMP, LAMP, None, 1, [12]),
        ("", "[XY-Team][%s][GB][126][1080P].mp4" % LAMP, LAMP, None, 1, [126]),
        ("", "[XY-Team][Copper Lamp Chronicle][%s][126][BIG5][1080P].mp4" % LAMP, "Copper Lamp Chronicle", None, 1,
         [126]),
        ("", "[XY-Team][%s \u7b2c\u4e8c\u5b63][Copper Lamp Chronicle S2][05][1080P].mp4" % LAMP,
         "Copper Lamp Chronicle", None, 2, [5]),
        ("", "[XY-Team][2023][\u591c\u306e\u56f3\u66f8\u9928][05][1080P].mp4", "\u591c\u306e\u56f3\u66f8\u9928", 2023,
         1, [5]),
        ("", "[XY-Team] %s Copper Lamp Chronicle - 126 [1080P][GB].mp4" % LAMP, "Copper Lamp Chronicle", None, 1,
         [126]),
        ("", "%s.Copper.Lamp.Chronicle.E126.2020.1080p.WEB-DL.H264.AAC.mp4" % LAMP, "Copper Lamp Chronicle", None, 1,
         [126]),
        ("", "[XY-Team][Caf\u00e9 Lumi\u00e8re][%s][126][GB].mp4" % LAMP, "Caf\u00e9 Lumi\u00e8re", None, 1, [126]),
        ("", "%s.Caf\u00e9.Lumi\u00e8re.E126.1080p.WEB-DL.mp4" % LAMP, "Caf\u00e9 Lumi\u00e8re", None, 1, [126]),
        ("", "\u3010XY\u5b57\u5e55\u7ec4\u3011\u3010%s\u3011\u3010\u7b2c126\u96c6\u3011\u30101080P\u3011.mp4" % LAMP,
         LAMP, None, 1, [126]),
        ("", "[XY-Team] %s \u7b2c3\u96c6 [1080P].mp4" % LAMP, LAMP, None, 1, [3]),
        ("", "[XY-Team][\u591c\u306e\u56f3\u66f8\u9928][\u7b2c12\u8a71][1080p][JP_SC].mp4",
         "\u591c\u306e\u56f3\u66f8\u9928", None, 1, [12]),
        ("", "[XY-Team] %s\uff0fCopper Lamp Chronicle [126][1080P].mp4" % LAMP, "Copper Lamp Chronicle", None, 1,
         [126]),
        ("", "[XY-Team][%s_Copper_Lamp_Chronicle][126][GB][1080P].mp4" % LAMP, "Copper Lamp Chronicle", None, 1,
         [126]),
        ("", "%s (1 \u0441\u0435\u0437\u043e\u043d: 1-16 \u0441\u0435\u0440\u0438\u0438 \u0438\u0437 16).avi" %
         QUIET_HOUSE, QUIET_HOUSE, None, 1, list(range(1, 17))),
        # A part that names the season alone is no title, and still says the season.
        ("", "[XY-Team][Copper Lamp][Season 2][05][1080p].mkv", "Copper Lamp", None, 2, [5]),
        ("", "[XY-Team][Copper Lamp][S2][05][1080p].mkv", "Copper Lamp", None, 2, [5]),
        ("", "[XY-Team][%s][\u7b2c\u4e8c\u5b63][05][1080p].mkv" % LAMP, LAMP, None, 2, [5]),
        ("Copper Lamp Chronicle",
         "[XY-Team][%s][%s][Copper Lamp Chronicle][2020][126][AVC][GB][1080P].mkv" % (GUOMAN, LAMP),
         "Copper Lamp Chronicle", 2020, 1, [126]),
        ("", "%s - \u0421\u0435\u0440\u0438\u044f 5 (2010) DVDRip.avi" % QUIET_HOUSE, QUIET_HOUSE, None, 1, [5]),
        ("", "%s. \u0421\u0435\u0440\u0438\u044f 5 \u0438\u0437 16 (2010).avi" % QUIET_HOUSE, QUIET_HOUSE, None, 1,
         [5]),
        ("", "%s [S01] 05 \u0441\u0435\u0440\u0438\u044f.avi" % QUIET_HOUSE, QUIET_HOUSE, None, 1, [5]),
    ],
    "a dotted name with its season and episode apart": [
        ("", "Night.Harbor.S02.05.2018.1080p.WEB-DL.mkv", "Night Harbor", 2018, 2, [5]),
        ("", "Night.Harbor.S02.05.1080p.WEB-DL.mkv", "Night Harbor", None, 2, [5]),
        ("", "Night.Harbor.S02.E05.2018.1080p.WEB-DL.mkv", "Night Harbor", 2018, 2, [5]),
        ("", "Night.Harbor.S2.05.720p.HDTV.mkv", "Night Harbor", None, 2, [5]),
        ("", "Night.Harbor.2018.S02.05.1080p.WEB-DL.mkv", "Night Harbor", 2018, 2, [5]),
        ("", "Night.Harbor.S02.05.The.Visitor.1080p.mkv", "Night Harbor", None, 2, [5]),
        ("", "Night Harbor S02 05 2018 1080p.mkv", "Night Harbor", 2018, 2, [5]),
        ("", "Night.Harbor.S02E05.2018.1080p.WEB-DL.mkv", "Night Harbor", 2018, 2, [5]),
        ("", "Night Harbor S02E05 (2018) 1080p.mkv", "Night Harbor", 2018, 2, [5]),
        ("", "Night Harbor (2016) S02E05 2018 1080p.mkv", "Night Harbor", 2016, 2, [5]),
        ("Night Harbor/Season 2", "Night.Harbor.S02.05.2018.1080p.WEB-DL.mkv", "Night Harbor", 2018, 2, [5]),
        ("", "Copper.Valley.S02.05.06.720p.mkv", "Copper Valley", None, 2, [5, 6]),
        ("", "Copper.Valley.S02.05-07.720p.mkv", "Copper Valley", None, 2, [5, 6, 7]),
        ("", "copper.valley.s02.05.720p.hdtv.mkv", "Copper Valley", None, 2, [5]),
        ("", "Copper Valley - S02 05 - The Visitor.mkv", "Copper Valley", None, 2, [5]),
        # A whole season with the show's year after it.
        ("", "Night.Harbor.S02.2018.1080p.WEB-DL.mkv", "Night Harbor", 2018, 2, None),
        ("", "Night.Harbor.S02.Complete.2018.1080p.mkv", "Night Harbor", 2018, 2, None),
        ("", "Night Harbor Season 2 (2018) 1080p.mkv", "Night Harbor", 2018, 2, None),
        # Not an episode: a season's marker before the tags' numbers.
        ("", "Night.Harbor.S02.720p.mkv", "Night Harbor", None, 2, None),
        ("", "Night.Harbor.S02.10bit.mkv", "Night Harbor", None, 2, None),
    ],
    "season and episode joined by a dash after a title": [
        ("", "Glass Tower 04-17.mkv", "Glass Tower", None, 4, [17]),
        ("", "Glass Tower 4-17.mkv", "Glass Tower", None, 4, [17]),
        ("", "Glass Tower 04-17 720p.mkv", "Glass Tower", None, 4, [17]),
        ("", "Glass_Tower_04-17.mkv", "Glass Tower", None, 4, [17]),
        ("Glass Tower/Season 4", "Glass Tower 04-17.mkv", "Glass Tower", None, 4, [17]),
        ("", "Glass Tower 04-17 - The Visitor.mkv", "Glass Tower", None, 4, [17]),
        # Numbers joined by dashes in a title stay in it.
        ("", "Call 9-1-1 05.mkv", "Call 9-1-1", None, 1, [5]),
        # A group, brackets, a batch word, a dash before or a three-digit
        # number say the file holds a run.
        ("", "[SubGroup] Glass Tower 01-12 [1080p].mkv", "Glass Tower", None, 1, list(range(1, 13))),
        ("", "Glass Tower (01-12).mkv", "Glass Tower", None, 1, list(range(1, 13))),
        ("", "Glass Tower 01-12 Complete.mkv", "Glass Tower", None, 1, list(range(1, 13))),
        ("", "Glass Tower 01-12 End.mkv", "Glass Tower", None, 1, list(range(1, 13))),
        ("", "Glass Tower 001-012.mkv", "Glass Tower", None, 1, list(range(1, 13))),
        ("", "Glass Tower - 04-17.mkv", "Glass Tower", None, 1, list(range(4, 18))),
    ],
}

# Movies: (folder, file, title, year).
MOVIE_KINDS = {
    "group or site first": [
        ("", "www.Site.org - Movie Title (2001).mkv", "Movie Title", 2001),
        ("", "[Group] Movie Title (2015) [1080p].mkv", "Movie Title", 2015),
        ("", "Site.com - Movie.Title.2010.1080p.mkv", "Movie Title", 2010),
        ("", "[ www.Site.org ] Movie Title 2004 DVDRip.avi", "Movie Title", 2004),
        ("", "www.Site.tc - Harbor Lights (2000) 1080p.mkv", "Harbor Lights", 2000),
        ("", "www.Movie-Bay.pw - Harbor.Lights.2000.720p.mkv", "Harbor Lights", 2000),
        ("", "www.MovieBay.tc_Harbor.Lights.2000.mkv", "Harbor Lights", 2000),
        ("", "MovieBay.tc - Harbor Lights 2000.mkv", "Harbor Lights", 2000),
        ("", "[MovieBay.cx] Harbor Lights (2000).mkv", "Harbor Lights", 2000),
    ],
    "other titles": [
        ("", "Harbor Lights a.k.a. Port Lamps 2020.mkv", "Harbor Lights", 2020),
        ("", "Harbor.Lights.a.k.a.Port.Lamps.2020.1080p.BluRay.x264-ZRN.mkv", "Harbor Lights", 2020),
        ("", "Harbor Lights AKA Port Lamps (2020) [1080p].mkv", "Harbor Lights", 2020),
        ("", "Harbor Lights (aka Port Lamps) (2020).mkv", "Harbor Lights", 2020),
        ("", "Harbor Lights - Port Lamps (2020).mkv", "Harbor Lights - Port Lamps", 2020),
        ("", "Aka Moon (2011).mkv", "Aka Moon", 2011),
    ],
    "editions and cuts": [
        ("", "Harbor Lights (2020) Extended.mkv", "Harbor Lights", 2020),
        ("", "Harbor Lights (2020) - Extended Edition.mkv", "Harbor Lights", 2020),
        ("", "Harbor Lights Director's Cut (2020).mkv", "Harbor Lights", 2020),
        ("", "Harbor Lights International Cut (2020).mkv", "Harbor Lights", 2020),
        ("", "Harbor.Lights.International.Cut.2020.1080p.mkv", "Harbor Lights", 2020),
        ("", "Harbor Lights 2020 International Cut 1080p.mkv", "Harbor Lights", 2020),
        ("", "Harbor.Lights.Alternate.Cut.2020.mkv", "Harbor Lights", 2020),
        ("", "Harbor.Lights.2020.3D.HSBS.1080p.mkv", "Harbor Lights", 2020),
        ("", "Harbor.Lights.3D.HSBS.1080p.BluRay.mkv", "Harbor Lights", None),
        # "3D" that ends the title before its year, or a name no tags follow, is the title's.
        ("", "Harbor.Lights.3D.2020.HSBS.1080p.mkv", "Harbor Lights 3D", 2020),
        ("", "Shark Tide 3D (2012).mkv", "Shark Tide 3D", 2012),
        ("", "Shark Tide 3D.mkv", "Shark Tide 3D", None),
        ("", "Harbor.Lights.EXTENDED.French.720p.BluRay.x264-ZRN.mkv", "Harbor Lights", None),
        ("", "Harbor.Lights.EXTENDED.French.2020.720p.BluRay.x264-ZRN.mkv", "Harbor Lights", 2020),
        ("", "The International Cut (2015).mkv", "The International Cut", 2015),
    ],
    "language words": [
        ("", "Harbor.Lights.2020.German.1080p.mkv", "Harbor Lights", 2020),
        ("", "Harbor.Lights.GERMAN.2020.1080p.BluRay.mkv", "Harbor Lights", 2020),
        ("", "Harbor.Lights.2020.German.1080p.BluRay.mkv", "Harbor Lights", 2020),
        ("", "Harbor.Lights.German.1080p.BluRay.x264-ZRN.mkv", "Harbor Lights", None),
        ("", "Harbor.Lights.German.DL.2020.1080p.mkv", "Harbor Lights", 2020),
        ("", "Harbor.Lights.MULTi.2020.1080p.mkv", "Harbor Lights", 2020),
        ("", "Harbor Lights (2020) Dual Audio 1080p.mkv", "Harbor Lights", 2020),
        ("", "Harbor Lights Dual Audio (2020).mkv", "Harbor Lights", 2020),
        ("", "Harbor.Lights.2020.Italian.720p.WEB.mkv", "Harbor Lights", 2020),
        # A language word that ends the title before its year is the title's:
        # only release words around it make it a tag.
        ("", "Harbor.Lights.Italian.2020.720p.WEB.mkv", "Harbor Lights Italian", 2020),
        ("", "The.Quiet.Frenchman.2011.720p.BluRay.x264-ZRN.mkv", "The Quiet Frenchman", 2011),
        ("", "The.Quiet.German.2011.720p.BluRay.x264-ZRN.mkv", "The Quiet German", 2011),
        ("", "The Last Spanish Galleon 2011 1080p WEB-DL.mkv", "The Last Spanish Galleon", 2011),
        ("", "Kings.Of.The.Road.Swedish.2011.1080p.mkv", "Kings Of The Road Swedish", 2011),
        ("", "The Quiet Hindi Teacher Hindi 2011 720p.mkv", "The Quiet Hindi Teacher Hindi", 2011),
        ("", "The Quiet Japanese.mkv", "The Quiet Japanese", None),
        ("", "Harbor Lights 2020 Hindi Dubbed 720p.mkv", "Harbor Lights", 2020),
        ("", "The Quiet German (2006).mkv", "The Quiet German", 2006),
        ("", "Johnny.English.Returns.2011.1080p.mkv", "Johnny English Returns", 2011),
        ("", "Cold.English.2011.1080p.mkv", "Cold English", 2011),
    ],
    # A language word just before the year is the release's tag where what
    # follows the year marks a release made for one language's market (a
    # disc of one region, dubbing or subtitles), or beside another language;
    # a title that ends in one keeps it where nothing else marks a tag.
    "a language word before the year": [
        ("", "Die.Stille.Stadt.German.2012.PAL.DVDR-ZRN.mkv", "Die Stille Stadt", 2012),
        ("", "Die.Stille.Stadt.Deutsch.2012.PAL.DVDR-ZRN.mkv", "Die Stille Stadt", 2012),
        ("", "Die Stille Stadt German 2012 PAL DVDR.mkv", "Die Stille Stadt", 2012),
        ("", "Die Stille Stadt German (2012) PAL DVD-R.mkv", "Die Stille Stadt", 2012),
        ("", "Die Stille Stadt German (2012) (PAL DVDR).mkv", "Die Stille Stadt", 2012),
        ("", "[ZRN] Die Stille Stadt German (2012) [PAL] [DVDR].mkv", "Die Stille Stadt", 2012),
        ("", "Le.Petit.Matin.French.2012.NTSC.DVDR-ZRN.mkv", "Le Petit Matin", 2012),
        ("", "Harbor.Lights.Dutch.2012.DL.1080p.BluRay.x264-ZRN.mkv", "Harbor Lights", 2012),
        ("", "Harbor.Lights.Italian.2012.Subbed.720p.mkv", "Harbor Lights", 2012),
        ("", "Harbor Lights Spanish 2012 Dubbed DVDRip.avi", "Harbor Lights", 2012),
        ("", "Harbor.Lights.Swedish.Danish.2012.720p.mkv", "Harbor Lights", 2012),
        ("", "Die Stille Stadt German French (2012).mkv", "Die Stille Stadt", 2012),
        ("", "Die.Stille.Stadt.2012.German.PAL.DVDR-ZRN.mkv", "Die Stille Stadt", 2012),
        ("", "Die.Stille.Stadt.German.PAL.DVDR-ZRN.mkv", "Die Stille Stadt", None),
        ("Die.Stille.Stadt.German.2012.PAL.DVDR-ZRN", "zrn-dss.mkv", "Die Stille Stadt", 2012),
        # Titles that end in a language word.
        ("", "The.Quiet.German.2009.720p.BluRay.x264-ZRN.mkv", "The Quiet German", 2009),
        ("", "The Quiet German (2009).mkv", "The Quiet German", 2009),
        ("", "The Quiet German 2009 1080p WEB-DL.mkv", "The Quiet German", 2009),
        ("", "[ZRN] The Quiet German (2009) [1080p].mkv", "The Quiet German", 2009),
        ("", "The.Quiet.German.2009.German.DL.PAL.DVDR-ZRN.mkv", "The Quiet German", 2009),
        ("", "The.Reluctant.Dutch.2009.MULTi.PAL.DVDR-ZRN.mkv", "The Reluctant Dutch", 2009),
        ("", "Kings.of.the.Road.Swedish.2011.AC3.DVDRip.XviD-ZRN.avi", "Kings of the Road Swedish", 2011),
        ("", "Shark.Tide.3D.2012.PAL.DVDR-ZRN.mkv", "Shark Tide 3D", 2012),
        ("", "The.Quiet.German.German.2009.AC3.DVDRip.XviD-ZRN.avi", "The Quiet German", 2009),
        ("", "The Quiet German German (2009).mkv", "The Quiet German", 2009),
        ("", "Die Stille Stadt German (2012).mkv", "Die Stille Stadt German", 2012),
        # Written as words with the year in brackets, a title keeps its last
        # word beside a region's tag; a release's name, dotted or with its
        # source, does not.
        ("", "The Patient German (2006) [PAL].mkv", "The Patient German", 2006),
        ("", "The Patient German [2006] [PAL].mkv", "The Patient German", 2006),
        ("", "The Patient German (2006) NTSC.mkv", "The Patient German", 2006),
        ("", "The.Patient.German.2006.PAL.DVDR-GRP.mkv", "The Patient", 2006),
        ("", "The.Patient.German.(2006).PAL.DVDR.mkv", "The Patient", 2006),
        ("", "The Patient German (2006) [PAL] [DVDR].mkv", "The Patient", 2006),
    ],
    "the year first": [
        ("", "(1995) Harbor Lights.mkv", "Harbor Lights", 1995),
        ("", "(1995) Harbor Lights [1080p].mkv", "Harbor Lights", 1995),
        ("", "[1995] Harbor Lights.mkv", "Harbor Lights", 1995),
        ("", "1995 - Harbor Lights.mkv", "Harbor Lights", 1995),
        ("", "(1995) 2001 Nights.mkv", "2001 Nights", 1995),
        ("(1995) Harbor Lights", "movie.mkv", "Harbor Lights", 1995),
        ("", "2001 A Space Trip (1968).mkv", "2001 A Space Trip", 1968),
        ("", "1917.mkv", "1917", None),
    ],
    "release words, years and acronyms": [
        ("", "Movie Title Imax.mkv", "Movie Title", None),
        ("", "Movie.Title.2019.IMAX.1080p.mkv", "Movie Title", 2019),
        ("", "Movie Title Extended Cut.mkv", "Movie Title", None),
        ("", "Movie.Title.Extended.Cut.2012.1080p.BluRay.mkv", "Movie Title", 2012),
        ("", "Movie.Title.Directors.Cut.2001.mkv", "Movie Title", 2001),
        ("", "Movie.Title.2010.REPACK.PROPER.1080p.mkv", "Movie Title", 2010),
        ("", "Movie.Title.FRENCH.2010.DVDRip.XviD.avi", "Movie Title", 2010),
        ("", "Movie.Title.GERMAN.DL.1080p.BluRay.mkv", "Movie Title", None),
        ("", "The French Connection (1971).mkv", "The French Connection", 1971),
        ("", "Movie Title 1984 (2020).mkv", "Movie Title 1984", 2020),
        ("", "The.F.B.I.Story.1959.mkv", "The F.B.I. Story", 1959),
        ("", "Extended Family (2016).mkv", "Extended Family", 2016),
        ("", "Proper.Manners.2011.1080p.BluRay.x264-GRP.mkv", "Proper Manners", 2011),
        ("", "The.Internal.Affair.2011.PROPER.720p.mkv", "The Internal Affair", 2011),
        ("", "Movie Title.2010.mkv", "Movie Title", 2010),
        ("", "movie-title-2010-1080p.mkv", "Movie Title", 2010),
        ("", "WALL-E.2008.mkv", "WALL-E", 2008),
    ],
    "words that look like web addresses": [
        ("", "Ice.Age.Collision.Course.2016.mkv", "Ice Age Collision Course", 2016),
        ("", "The.Meg.2018.mkv", "The Meg", 2018),
        ("", "The.Net.1995.1080p.mkv", "The Net", 1995),
        ("", "The.To.Do.List.2013.720p.mkv", "The To Do List", 2013),
        ("", "Ice.Age.mkv", "Ice Age", None),
    ],
    "foreign words and scripts": [
        ("", "\u0421\u0442\u0430\u043b\u043a\u0435\u0440 (1979).mkv", "\u0421\u0442\u0430\u043b\u043a\u0435\u0440", 1979),
        ("", "\u5343\u3068\u5343\u5c0b\u306e\u795e\u96a0\u3057 (2001).mkv", "\u5343\u3068\u5343\u5c0b\u306e\u795e\u96a0\u3057",
         2001),
        ("", "Movie.Title.2010.iTALiAN.720p.mkv", "Movie Title", 2010),
    ],
    "release folders": [
        ("Movie.Title.2010.1080p.BluRay.x264-GRP", "grp-mt-1080p.mkv", "Movie Title", 2010),
        ("Movie Title (2010) [1080p]", "Movie.Title.2010.1080p.mkv", "Movie Title", 2010),
        ("Movie.Title.Extended.Cut.2012.720p-GRP", "movie.title.extended.cut.2012.720p-grp.mkv", "Movie Title", 2012),
    ],
    "release words around the title": [
        ("", "Harbor.Lights.EXTENDED.FRENCH.720p.BluRay.x264-ZRN.mkv", "Harbor Lights", None),
        ("", "Harbor.Lights.UNRATED.German.720p.BluRay.x264-ZRN.mkv", "Harbor Lights", None),
        ("", "Harbor.Lights.TS.XviD-ZRN.avi", "Harbor Lights", None),
        ("", "Harbor.Lights.CAM.XviD-ZRN.avi", "Harbor Lights", None),
        ("", "Harbor.Lights.Workprint.XviD-ZRN.avi", "Harbor Lights", None),
        ("", "[ZRN] Harbor Lights (BD 1080p) [ABCD1234].mkv", "Harbor Lights", None),
        ("", "[ZRN] Harbor Lights 2.22 [1080p] v2.mkv", "Harbor Lights 2.22", None),
        ("", "Harbor Lights Full Movie HD.mp4", "Harbor Lights", None),
        ("", "Harbor Lights VF 2012.mkv", "Harbor Lights", 2012),
        ("", "Harbor Lights (VF) (2012).mkv", "Harbor Lights", 2012),
        ("", "Harbor Lights Lektor PL 2012.mkv", "Harbor Lights", 2012),
        ("", "Harbor Lights (2012) [Hindi + Tamil + Telugu] 720p.mkv", "Harbor Lights", 2012),
        # Words of titles.
        ("", "The Quiet Ts (2012).mkv", "The Quiet Ts", 2012),
        ("", "Uncut Gems Harbor (US) (2019).mkv", "Uncut Gems Harbor (US)", 2019),
    ],
}


def _episode_row(media):
    h = hints(media)
    return (h.get("show"), h.get("year"), h.get("season"), h.get("episode"), h.get("released_at"))


class NameKindsTest(ScannerTestCase):
    def test_episode_names_of_every_kind(self):
        scanner = load(SERIES_SCANNER)
        wrong = []
        for kind, rows in EPISODE_KINDS.items():
            for folder, name, show, year, season, episodes in rows:
                media, _, _ = scan(scanner, folder, [name])
                if isinstance(episodes, str):
                    expected = [(show, year, season, None, episodes)]
                elif episodes is None:
                    expected = [(show, year, season, None, None)]
                else:
                    expected = [(show, year, season, e, None) for e in episodes]
                got = [_episode_row(m) for m in media]
                if got != expected:
                    wrong.append("%s: %s/%s read as %r, not %r" % (kind, folder, name, got, expected))
        self.assertEqual(wrong, [])

    def test_movie_names_of_every_kind(self):
        scanner = load(MOVIE_SCANNER)
        wrong = []
        for kind, rows in MOVIE_KINDS.items():
            for folder, name, title, year in rows:
                media, _, _ = scan(scanner, folder, [name])
                got = [(hints(m).get("name"), hints(m).get("year")) for m in media]
                if got != [(title, year)]:
                    wrong.append("%s: %s/%s read as %r, not %r" % (kind, folder, name, got, [(title, year)]))
        self.assertEqual(wrong, [])


# (folder, files, the show each file is filed under): a show's folder names
# the show of every file in it once any of its files says that name; a folder
# that gathers shows leaves each file its own.
FOLDERS = [
    ("Agents of S.H.I.E.L.D.",
     ["Agents.of.S.H.I.E.L.D.S07E03.mkv", "Marvels.Agents.of.S.H.I.E.L.D.S01E01.mkv", "AoS.S02E04.mkv",
      "S03E01.mkv", "ents.of.S.H.I.E.L.D.S04E02.mkv"],
     ["Agents of S.H.I.E.L.D."] * 5),
    ("Show Title (2015)", ["Show.Title.S01E01.mkv", "Shw.Ttle.S01E02.mkv", "Show Title Extra Words - 1x03.mkv"],
     ["Show Title"] * 3),
    ("Downloads", ["Show.One.S01E01.mkv", "Show.Two.S01E01.mkv"], ["Show One", "Show Two"]),
    ("Odds and Ends", ["Show.One.S01E01.mkv", "Show.Two.S01E01.mkv"], ["Show One", "Show Two"]),
    ("TV/Show One", ["Show.One.S01E01.mkv", "Sho.One.S01E02.mkv"], ["Show One", "Show One"]),
]


class ShowFolderTest(ScannerTestCase):
    def test_a_show_folder_names_the_show_of_every_file_in_it(self):
        scanner = load(SERIES_SCANNER)
        for folder, files, shows in FOLDERS:
            media, _, _ = scan(scanner, folder, files)
            got = {m.parts[0].rsplit("/", 1)[1]: hints(m)["show"] for m in media}
            self.assertEqual([got[f] for f in files], shows, folder)


# (folder, files, (season, episode) of each): the files of one folder are
# numbered alike; a zero-padded "001" says the folder counts from its first
# episode, so its "101" is episode 101, not season 1's first.
NUMBERED_FOLDERS = [
    ("Harbor Wanderers", ["001 - First Light.mkv", "002 - Tides.mkv", "101 - The Long Way.mkv"],
     [(1, 1), (1, 2), (1, 101)]),
    ("Silver Harbor", ["101 - Pilot.avi", "102 - Homecoming.avi", "201 - Return.avi"], [(1, 1), (1, 2), (2, 1)]),
    ("Silver Harbor", ["101 - Pilot.avi", "S01E02.mkv"], [(1, 1), (1, 2)]),
    ("Harbor Wanderers", ["Harbor.Wanderers.1013.1080p.mkv", "Harbor.Wanderers.1071.1080p.mkv"], [(1, 1013), (1, 1071)]),
    ("Glass Houses", ["Glass.Houses.1013.720p.mkv", "Glass.Houses.1014.720p.mkv"], [(10, 13), (10, 14)]),
    # Only the files of one show agree: at a section's root another show's
    # absolute numbers leave this one's seasons alone.
    ("", ["Glass.Houses.1013.720p.mkv", "[Kitsune] Harbor Wanderers - 107 [720p].mkv", "001 - First Light.mkv"],
     [(10, 13), (1, 107), (1, 1)]),
]


class FolderNumberingTest(ScannerTestCase):
    def test_the_files_of_a_folder_are_numbered_alike(self):
        scanner = load(SERIES_SCANNER)
        for folder, files, numbers in NUMBERED_FOLDERS:
            media, _, _ = scan(scanner, folder, files)
            got = {m.parts[0].rsplit("/", 1)[1]: (hints(m)["season"], hints(m)["episode"]) for m in media}
            self.assertEqual([got[f] for f in files], numbers, folder)


if __name__ == "__main__":
    unittest.main()
