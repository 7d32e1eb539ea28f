"""How well and how fast the movie and series modules read file names, beside
guessit on the same names.

    python3 benchmarks/Scanners/NameBench.py [--names N] [--seed S] [--no-guessit] [--misses KIND]

The names are made here from invented titles and the shapes that release
groups, download tools and people give their files (a few thousand, every
kind of the table below), each with the title, year, season, episodes or air
date it stands for. Every name goes through the modules as a scan hands it
over (ZarnSeriesScanning.scan_files or ZarnMovieScanning.scan_files on its
folder), and through guessit with the relative path and the section's kind
("episode" or "movie"). A name counts as read right when every field is:
the title compared without case, punctuation or blanks ("&" as "and"), the
year, the season (an absolute number may come back in season 1 or none),
the list of episodes, or the air date.

Prints, per kind of name: how many, the share each reader got right, and the
median microseconds per name of each. scripts/bench-names.sh installs
guessit (Debian's python3-guessit) and runs this with the system's Python.
"""

import argparse
import datetime
import os
import random
import re
import statistics
import sys
import time

_HERE = os.path.dirname(os.path.abspath(__file__))
_MODULES = os.environ.get("ZARN_SCANNER_MODULE_DIR") or os.path.normpath(
    os.path.join(_HERE, "..", "..", "resources", "Scanners"))
for _kind in ("Common", "Series", "Movies"):
    sys.path.insert(0, os.path.join(_MODULES, _kind))

import ZarnMovieScanning  # noqa: E402
import ZarnSeriesScanning  # noqa: E402

ROOT = "/library"

# Invented titles. Some hold what trips readers: numbers, apostrophes,
# acronyms, accents, an ampersand, words that are also release tags.
TITLES = [
    "Silver Harbor", "The Quiet Orchard", "Night Shift Diaries", "Paper Lanterns", "Crimson Valley",
    "Northern Station", "Glass Houses", "The Long Winter Road", "Harbor Lights", "Copper Mountain",
    "Dante's Cove Diner", "Maggie's Farm Life", "Law & Disorder", "Sector 9 Patrol", "District 7 Blues",
    "Apartment 4B", "The Lighthouse Keepers", "Brass Monkeys", "Velvet Underground Kitchen", "Salt and Pepper",
    "Wild Coast Rescue", "Mystery Lane", "The Orchid Society", "Cold Case Canyon", "Tiny Giants",
    "Café Lumière", "Les Petits Matins", "Ordinary Heroes", "Kings of the Road", "The Last Ferry",
    "Broken Compass", "Emerald City Nights", "Late Night Talk", "Morning Table", "High Tide",
    "Starlight Express Line", "Thunder Bay Patrol", "Secret Gardeners", "Real Estate Wars", "Extended Family Time",
]
ACRONYM_TITLES = ["Agents of S.T.R.I.K.E.", "The F.B.I. Files", "S.W.O.R.D. Division", "A.R.C. Squad", "M.A.S.K. Force"]
TAG_WORD_TITLES = ["Proper Manners", "The Internal Affair", "Extended Family Time", "Web of Secrets", "Complete Strangers",
                   "Limited Time Only", "The French Chef", "Real Estate Wars", "The Remastered Mind", "Dubbed Hearts"]
SITE_LIKE_TITLES = ["Ice Age Harbor", "The Meg Files", "Dot Com Days", "The Net Worth", "Me Time Stories",
                    "The To Do Club", "Ag Country", "Tv Dinner Nights", "Info Desk", "Co Op Kitchen"]
SITE_LIKE_MOVIES = ["Ice Age Collision Course", "The Meg", "The Net", "The To Do List", "Ice Age Drift",
                    "The Meg Returns", "Dot Com Boom", "Me Before Midnight", "Tv Land", "Se Cret Garden"]
CJK_TITLES = ["\u661f\u4e4b\u65c5\u4eba", "\u6d77\u8fb9\u7684\u732b", "\u591c\u306e\u56f3\u66f8\u9928",
              "\u6771\u4eac\u306e\u7a7a", "\ubc14\ub2e4\uc758 \ub178\ub798"]
CJK_JA = ["\u591c\u306e\u56f3\u66f8\u9928", "\u6771\u4eac\u306e\u7a7a", "\u9280\u8272\u306e\u6e2f"]
CJK_ZH = ["\u661f\u4e4b\u65c5\u4eba", "\u6d77\u8fb9\u7684\u732b", "\u5317\u65b9\u8f66\u7ad9"]
CYRILLIC_TITLES = ["\u0422\u0438\u0445\u0438\u0439 \u0414\u043e\u043c", "\u0421\u0435\u0432\u0435\u0440\u043d\u044b\u0439 "
                   "\u0412\u0435\u0442\u0435\u0440", "\u041d\u043e\u0447\u043d\u043e\u0439 \u041f\u0430\u0442\u0440\u0443\u043b\u044c",
                   "\u0417\u0438\u043c\u043d\u0438\u0439 \u0421\u0430\u0434", "\u0421\u0432\u0430\u0442\u044b"]
EPISODE_TITLES = ["Pilot", "Homecoming", "Broken Glass", "The Visitor", "Small Hours", "Cold Open", "Second Chances",
                  "Into the Fog", "Paper Trail", "Last Call", "The Harvest", "Old Friends"]
GUESTS = ["Jane Doe", "John Smith", "Ada Brown", "Sam Lee", "Maria Garcia", "Tom Gray"]
GROUPS = ["ZRN", "NOVA", "KRAKEN", "PIXEL", "ORBIT", "FJORD", "EMBER", "LUMEN"]
FANSUBS = ["SubGroup", "Fansub-Team", "MoonSubs", "Kitsune", "Hikari-Subs", "Aozora"]
SITES = [("Site", "org"), ("Torrent-Land", "com"), ("Downloads", "net"), ("SeriesHub", "to"), ("MovieBay", "mx")]
RESOLUTIONS = ["720p", "1080p", "2160p", "480p"]
SOURCES = ["HDTV", "WEB-DL", "WEBRip", "BluRay", "AMZN.WEB-DL", "NF.WEBRip", "DVDRip", "WEB"]
CODECS = ["x264", "x265", "H.264", "HEVC", "XviD", "h264"]
AUDIO = ["AAC", "DD5.1", "DDP5.1", "AC3", "DTS"]
MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
          "November", "December"]


def dotted(title):
    """A title as a scene name writes it: dots for blanks, no apostrophes."""
    text = title.replace("'", "").replace(" & ", " and ").replace(", ", " ")
    return ".".join(text.split())


def underscored(title):
    return dotted(title).replace(".", "_").lower()


def crc(rng):
    return "%08X" % rng.getrandbits(32)


class Corpus(object):
    """Names with what they stand for, per kind."""

    def __init__(self, seed, per_kind):
        self.rng = random.Random(seed)
        self.per_kind = per_kind
        self.names = []

    def episode(self, kind, folder, name, show, season, episodes, year=None, date=None):
        self.names.append(dict(kind=kind, section="episode", folder=folder, name=name, title=show, year=year,
                               season=season, episodes=episodes, date=date))

    def movie(self, kind, folder, name, title, year):
        self.names.append(dict(kind=kind, section="movie", folder=folder, name=name, title=title, year=year,
                               season=None, episodes=None, date=None))

    def fill(self, kind, makers):
        r = self.rng
        for i in range(self.per_kind):
            makers[i % len(makers)](r)

    def build(self):
        r = self.rng
        tags = lambda: ".".join([r.choice(RESOLUTIONS), r.choice(SOURCES), r.choice(CODECS)]) + "-" + r.choice(GROUPS)
        se = lambda: (r.randint(1, 9), r.randint(1, 24))
        year = lambda: r.randint(1950, 2024)

        def plain(k):
            def a(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s - S%02dE%02d - %s.mkv" % (t, s, e, r.choice(EPISODE_TITLES)), t, s, [e])

            def b(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s.S%02dE%02d.%s.mkv" % (dotted(t), s, e, tags()), t, s, [e])

            def c(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s %dx%02d.avi" % (t, s, e), t, s, [e])

            def d(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s.s%02de%02d.%s.mkv" % (dotted(t).lower(), s, e, r.choice(RESOLUTIONS)),
                             t, s, [e])

            def f(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "%s/Season %d" % (t, s), "%s - S%02dE%02d.mkv" % (t, s, e), t, s, [e])

            def g(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "%s/Season %02d" % (t, s), "%02d - %s.mkv" % (e, r.choice(EPISODE_TITLES)), t, s, [e])

            def h(r):
                t, (s, e), y = r.choice(TITLES), se(), r.randint(1990, 2024)
                self.episode(k, "%s (%d)/Season %d" % (t, y, s), "%s (%d) - S%02dE%02d.mkv" % (t, y, s, e),
                             t, s, [e], year=y)

            def i(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s.S%02dE%02d.%s.%s.mkv" % (dotted(t), s, e, dotted(r.choice(EPISODE_TITLES)),
                                                                 tags()), t, s, [e])
            def j(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s.S%02dE%02d.INTERNAL.%s.[eztv].mkv" % (dotted(t), s, e, tags()), t, s, [e])

            def m(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "%s/Season %d" % (t, s), "%dx%02d - %s.mkv" % (s, e, r.choice(EPISODE_TITLES)), t, s, [e])

            def n(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "%s/S%02d" % (t, s), "E%02d.mkv" % e, t, s, [e])

            def o(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s - s%02de%02d - %s.mp4" % (t.lower(), s, e, r.choice(EPISODE_TITLES).lower()),
                             t, s, [e])
            return [a, b, c, d, f, g, h, i, j, m, n, o]

        def group_first(k):
            def a(r):
                t, n = r.choice(TITLES), r.randint(1, 99)
                self.episode(k, "", "[%s] %s - %02d [%s][%s].mkv" % (r.choice(FANSUBS), t, n, r.choice(RESOLUTIONS),
                                                                     crc(r)), t, None, [n])

            def b(r):
                t, n = r.choice(TITLES), r.randint(1, 99)
                self.episode(k, "", "[%s] %s - %02d (%s) [%s].mkv" % (r.choice(FANSUBS), t, n, r.choice(RESOLUTIONS),
                                                                      crc(r)), t, None, [n])

            def c(r):
                t, (s, e), site = r.choice(TITLES), se(), r.choice(SITES)
                self.episode(k, "", "www.%s.%s - %s.S%02dE%02d.%s.mkv" % (site[0], site[1], dotted(t), s, e,
                                                                         r.choice(RESOLUTIONS)), t, s, [e])

            def d(r):
                t, (s, e), site = r.choice(TITLES), se(), r.choice(SITES)
                self.episode(k, "", "[www.%s.%s] %s S%02dE%02d.mkv" % (site[0].lower(), site[1], t, s, e), t, s, [e])

            def f(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s [HDTV][Cap.%d%02d].avi" % (t, s, e), t, s, [e])

            def g(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s [HDTV %s][Cap.%d%02d][AC3 5.1 Castellano].mkv" % (t, r.choice(RESOLUTIONS),
                                                                                         s, e), t, s, [e])

            def h(r):
                t, n = r.choice(TITLES), r.randint(1, 99)
                self.episode(k, "", "[%s]_%s_-_%02d_[720p][%s].mkv" % (r.choice(FANSUBS), dotted(t).replace(".", "_"),
                                                                       n, crc(r)), t, None, [n])

            def i(r):
                t, y, site = r.choice(TITLES), year(), r.choice(SITES)
                self.movie(k, "", "www.%s.%s - %s (%d).mkv" % (site[0], site[1], t, y), t, y)

            def j(r):
                t, y = r.choice(TITLES), year()
                self.movie(k, "", "[%s] %s (%d) [1080p].mkv" % (r.choice(GROUPS), t, y), t, y)

            def m(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "[%s] %s S%d - %02d [1080p].mkv" % (r.choice(FANSUBS), t, s, e), t, s, [e])

            def n(r):
                t, e = r.choice(TITLES), r.randint(1, 99)
                self.episode(k, "", "\u3010%s\u3011%s - %02d \u3010%s\u3011.mp4" % (r.choice(FANSUBS), t, e,
                                                                                  r.choice(RESOLUTIONS)), t, None, [e])

            def o(r):
                t, y, site = r.choice(TITLES), year(), r.choice(SITES)
                self.movie(k, "", "%s.%s - %s.%d.%s.mkv" % (site[0], site[1], dotted(t), y, r.choice(RESOLUTIONS)), t, y)
            def p(r):
                t, n = r.choice(TITLES), r.randint(1, 99)
                self.episode(k, "", "[%s] %s - %02dv2 (BD 1080p HEVC FLAC) [%s].mkv" % (r.choice(FANSUBS), t, n, crc(r)),
                             t, None, [n])

            def q(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s.S%02dE%02d.%s.[%s.%s].mkv" % (dotted(t), s, e, tags(), r.choice(SITES)[0],
                                                                     r.choice(SITES)[1]), t, s, [e])

            def u(r):
                t, y, site = r.choice(TITLES), year(), r.choice(SITES)
                self.movie(k, "", "%s (%d) [www.%s.%s].mkv" % (t, y, site[0], site[1]), t, y)
            return [a, b, c, d, f, g, h, i, j, m, n, o, p, q, u]

        def no_season(k):
            def a(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s_%02d_%02d.avi" % (underscored(t), s, e), t, s, [e])

            def b(r):
                t, n = r.choice(TITLES), r.randint(1000, 1199)
                self.episode(k, "", "%s %d.mkv" % (t, n), t, None, [n])

            def c(r):
                t, n = r.choice(TITLES), r.randint(1000, 1199)
                self.episode(k, "", "%s - %d (%s).mkv" % (t, n, r.choice(RESOLUTIONS)), t, None, [n])

            def d(r):
                t, s, e = r.choice(TITLES), r.randint(10, 19), r.randint(1, 24)
                self.episode(k, "", "%s.%d%02d.%s.HDTV.x264-%s.mkv" % (dotted(t), s, e, r.choice(RESOLUTIONS),
                                                                      r.choice(GROUPS)), t, s, [e])

            def f(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s.%d%02d.HDTV.XviD-%s.avi" % (dotted(t), s, e, r.choice(GROUPS)), t, s, [e])

            def g(r):
                t, n = r.choice(TITLES), r.randint(100, 999)
                self.episode(k, "", "[%s] %s - %d [720p].mkv" % (r.choice(FANSUBS), t, n), t, None, [n])

            def h(r):
                t, n = r.choice(TITLES), r.randint(1, 40)
                self.episode(k, "", "%s Episode %d.mkv" % (t, n), t, None, [n])

            def i(r):
                t, n = r.choice(TITLES), r.randint(1, 40)
                self.episode(k, "", "%s - %02d.mkv" % (t, n), t, None, [n])

            def j(r):
                t, n = r.choice(TITLES), r.randint(1, 40)
                self.episode(k, "", "%s.E%02d.mkv" % (dotted(t), n), t, None, [n])

            def m(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "%s/Season %d" % (t, s), "%s.%d%02d.mkv" % (dotted(t), s, e), t, s, [e])
            def n(r):
                t, e = r.choice(TITLES), r.randint(1, 40)
                self.episode(k, "", "%s Ep %02d.mkv" % (t, e), t, None, [e])

            def o(r):
                t, e = r.choice(TITLES), r.randint(1, 40)
                self.episode(k, "", "%s - E%02d - %s.mkv" % (t, e, r.choice(EPISODE_TITLES)), t, None, [e])

            def p(r):
                t, e = r.choice(TITLES), r.randint(1, 8)
                self.episode(k, "", "%s.Part.%d.%s.mkv" % (dotted(t), e, tags()), t, None, [e])
            return [a, b, c, d, f, g, h, i, j, m, n, o, p]

        def multi(k):
            def a(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s.S%02dE%02dE%02d.%s.mkv" % (dotted(t), s, e, e + 1, r.choice(RESOLUTIONS)),
                             t, s, [e, e + 1])

            def b(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s.S%02dE%02d-E%02d.mkv" % (dotted(t), s, e, e + 2), t, s, [e, e + 1, e + 2])

            def c(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s %dx%02dx%02d.avi" % (t, s, e, e + 1), t, s, [e, e + 1])

            def d(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s.%d%02d.%d%02d.%s.HDTV.mkv" % (dotted(t), s, e, s, e + 1, r.choice(RESOLUTIONS)),
                             t, s, [e, e + 1])

            def f(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s - S%02dE%02d-%02d - %s.mkv" % (t, s, e, e + 1, r.choice(EPISODE_TITLES)),
                             t, s, [e, e + 1])

            def g(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s - %dx%02d-%dx%02d.avi" % (t, s, e, s, e + 1), t, s, [e, e + 1])

            def h(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s S%02dE%02d E%02d.mkv" % (t, s, e, e + 1), t, s, [e, e + 1])

            def i(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s [HDTV][Cap.%d%02d_%d%02d].avi" % (t, s, e, s, e + 1), t, s, [e, e + 1])
            def j(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s.S%02dE%02d+E%02d.%s.mkv" % (dotted(t), s, e, e + 1, r.choice(RESOLUTIONS)),
                             t, s, [e, e + 1])

            def m(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s - S%02dE%02d & S%02dE%02d.mkv" % (t, s, e, s, e + 1), t, s, [e, e + 1])

            def n(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s.s%02de%02de%02de%02d.mkv" % (dotted(t).lower(), s, e, e + 1, e + 2), t, s,
                             [e, e + 1, e + 2])
            return [a, b, c, d, f, g, h, i, j, m, n]

        def dated(k):
            def day():
                return datetime.date(2000, 1, 1) + datetime.timedelta(days=r.randint(0, 9000))

            def add(r, folder, fmt, title, **values):
                d = day()
                self.episode(k, folder, fmt(d), title, d.year, [], date=d.isoformat())

            def a(r):
                t, g = r.choice(TITLES), r.choice(GUESTS)
                add(r, "", lambda d: "%s.%d.%02d.%02d.%s.%s.WEB.h264-%s.mkv" % (
                    dotted(t), d.year, d.month, d.day, dotted(g), r.choice(RESOLUTIONS), r.choice(GROUPS)), t)

            def b(r):
                t = r.choice(TITLES)
                add(r, "", lambda d: "%d.%02d.%02d - %s.mkv" % (d.year, d.month, d.day, t), t)

            def c(r):
                t = r.choice(TITLES)
                suffix = lambda n: "th" if 10 <= n % 100 <= 20 else {1: "st", 2: "nd", 3: "rd"}.get(n % 10, "th")
                add(r, "", lambda d: "%s %d%s %s %d.mkv" % (t, d.day, suffix(d.day), MONTHS[d.month - 1][:3], d.year), t)

            def e(r):
                t = r.choice(TITLES)
                add(r, "", lambda d: "%s - %d %s %d.mkv" % (t, d.day, MONTHS[d.month - 1], d.year), t)

            def f(r):
                t, g = r.choice(TITLES), r.choice(GUESTS)
                add(r, "", lambda d: "%s - %s %d, %d - %s.mkv" % (t, MONTHS[d.month - 1], d.day, d.year, g), t)

            def g(r):
                t = r.choice(TITLES)
                add(r, "", lambda d: "%s.%d-%02d-%02d.720p.WEB.mkv" % (dotted(t), d.year, d.month, d.day), t)

            def h(r):
                t = r.choice(TITLES)
                add(r, "", lambda d: "%s %02d.%02d.%d.mkv" % (t, d.day, d.month, d.year), t)

            def i(r):
                t = r.choice(TITLES)
                add(r, t, lambda d: "%d-%02d-%02d.mkv" % (d.year, d.month, d.day), t)

            def j(r):
                t, g, d = r.choice(TITLES), r.choice(GUESTS), day()
                self.episode(k, "%s/%d" % (t, d.year), "%s - %s - %s.mkv" % (t, d.isoformat(), g), t, d.year, [],
                             date=d.isoformat())
            def m(r):
                t = r.choice(TITLES)
                add(r, "", lambda d: "%s %d %02d %02d.mkv" % (t, d.year, d.month, d.day), t)

            def n(r):
                t = r.choice(TITLES)
                add(r, "", lambda d: "%s (%s).mkv" % (t, d.isoformat()), t)

            def o(r):
                t = r.choice(TITLES)
                add(r, "", lambda d: "%s.%s.%d.%d.HDTV.mkv" % (dotted(t), MONTHS[d.month - 1][:3], d.day, d.year), t)

            def p(r):
                t = r.choice(TITLES)
                add(r, "", lambda d: "%s.%d%02d%02d.mkv" % (dotted(t), d.year, d.month, d.day), t)
            return [a, b, c, e, f, g, h, i, j, m, n, o, p]

        def foreign(k):
            def words(season_word, episode_word, dash=False):
                def make(r):
                    t, (s, e) = r.choice(TITLES), se()
                    self.episode(k, "", "%s%s%s %d %s %d.mkv" % (t, " - " if dash else " ", season_word, s,
                                                                 episode_word, e), t, s, [e])
                return make

            def f(r):
                t, e = r.choice(TITLES), r.randint(1, 40)
                self.episode(k, "", "%s.Folge.%d.mkv" % (dotted(t), e), t, None, [e])

            def g(r):
                t, (s, e) = r.choice(CJK_TITLES), se()
                self.episode(k, "", "%s S%02dE%02d.mkv" % (t, s, e), t, s, [e])

            def h(r):
                t, e = r.choice(CJK_JA), r.randint(1, 26)
                self.episode(k, "", "%s \u7b2c%02d\u8a71.mkv" % (t, e), t, None, [e])

            def i(r):
                t, (s, e) = r.choice(CJK_ZH), se()
                self.episode(k, "", "%s \u7b2c%d\u5b63 \u7b2c%02d\u96c6.mp4" % (t, s, e), t, s, [e])

            def j(r):
                t, (s, e) = r.choice(CYRILLIC_TITLES), se()
                self.episode(k, "", "%s.S%02dE%02d.mkv" % (dotted(t), s, e), t, s, [e])

            def m(r):
                t, (s, e) = r.choice(CYRILLIC_TITLES), se()
                self.episode(k, "", "%s - %d \u0441\u0435\u0437\u043e\u043d %d \u0441\u0435\u0440\u0438\u044f.avi"
                             % (t, s, e), t, s, [e])

            def n(r):
                t, (s, e) = r.choice(CYRILLIC_TITLES), se()
                self.episode(k, "", "%s \u0421\u0435\u0437\u043e\u043d %d \u0421\u0435\u0440\u0438\u044f %d.mkv"
                             % (t, s, e), t, s, [e])

            def o(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s - Temporada %d [HDTV][Cap.%d%02d].avi" % (t, s, s, e), t, s, [e])

            def p(r):
                t, e = r.choice(TITLES), r.randint(1, 40)
                self.episode(k, "", "%s - Episodio %d.mkv" % (t, e), t, None, [e])
            return [words("Temporada", "Capitulo"), words("Staffel", "Folge", True), words("Saison", "\u00c9pisode"),
                    words("Stagione", "Episodio"), words("Sezon", "Odcinek"), words("Seizoen", "Aflevering"),
                    words("S\u00e6son", "Afsnit"), words("S\u00e4song", "Avsnitt"), words("Kausi", "Jakso"),
                    words("Series", "Episode"), f, g, h, i, j, m, n, o, p]

        def folder_show(k):
            def a(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, t, "S%02dE%02d.mkv" % (s, e), t, s, [e])

            def b(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, t, "%dx%02d.mkv" % (s, e), t, s, [e])

            def c(r):
                t, (s, e), y = r.choice(TITLES), se(), r.randint(1990, 2024)
                self.episode(k, "%s (%d)" % (t, y), "S%02dE%02d - %s.mkv" % (s, e, r.choice(EPISODE_TITLES)), t, s, [e],
                             year=y)

            def d(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "%s/Season %d" % (t, s), "E%02d.mkv" % e, t, s, [e])

            def f(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "TV/" + t, "s%02de%02d.mkv" % (s, e), t, s, [e])

            def g(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "%s.S%02d.%s" % (dotted(t), s, tags()), "S%02dE%02d.mkv" % (s, e), t, s, [e])

            def h(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "%s - Season %d" % (t, s), "Episode %d.mkv" % e, t, s, [e])

            def i(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "%s/Staffel %d" % (t, s), "Folge %d.mkv" % e, t, s, [e])

            def j(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "%s/Season %d" % (t, s), "%02d.mkv" % e, t, s, [e])
            def m(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "%s/Season %d" % (t, s), "%dx%02d - %s.mkv" % (s, e, r.choice(EPISODE_TITLES)), t, s, [e])

            def n(r):
                t, (s, e), y = r.choice(TITLES), se(), r.randint(1990, 2024)
                self.episode(k, "%s [%d]" % (t, y), "S%02dE%02d.mkv" % (s, e), t, s, [e], year=y)

            def o(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "%s/Season %d" % (t, s), "Episode %02d.mkv" % e, t, s, [e])
            return [a, b, c, d, f, g, h, i, j, m, n, o]

        def release_words(k):
            def a(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s.S%02dE%02d.REPACK.%s.mkv" % (dotted(t), s, e, tags()), t, s, [e])

            def b(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s.S%02dE%02d.PROPER.%s.WEB.h264-%s.mkv" % (dotted(t), s, e, r.choice(RESOLUTIONS),
                                                                                r.choice(GROUPS)), t, s, [e])

            def c(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s.S%02dE%02d.FRENCH.%s.mkv" % (dotted(t), s, e, tags()), t, s, [e])

            def d(r):
                t, (s, e), y = r.choice(TITLES), se(), r.randint(1990, 2024)
                self.episode(k, "", "%s %d S%02dE%02d.mkv" % (t, y, s, e), t, s, [e], year=y)

            def f(r):
                t, (s, e), y = r.choice(TITLES), se(), r.randint(1990, 2024)
                self.episode(k, "", "%s.%d.S%02dE%02d.%s.mkv" % (dotted(t), y, s, e, r.choice(RESOLUTIONS)), t, s, [e],
                             year=y)

            def g(r):
                t, (s, e) = r.choice(ACRONYM_TITLES), se()
                self.episode(k, "", "%s.S%02dE%02d.mkv" % (dotted(t).rstrip("."), s, e), t, s, [e])

            def h(r):
                t, y = r.choice(TITLES), year()
                self.movie(k, "", "%s.%d.IMAX.%s.WEB-DL-%s.mkv" % (dotted(t), y, r.choice(RESOLUTIONS), r.choice(GROUPS)),
                           t, y)

            def i(r):
                t, y = r.choice(TITLES), year()
                self.movie(k, "", "%s.Extended.Cut.%d.1080p.BluRay.mkv" % (dotted(t), y), t, y)

            def j(r):
                t, y = r.choice(TITLES), year()
                self.movie(k, "", "%s.%d.REPACK.PROPER.1080p.mkv" % (dotted(t), y), t, y)

            def m(r):
                t, y = r.choice(TITLES), year()
                self.movie(k, "", "%s.FRENCH.%d.DVDRip.XviD.avi" % (dotted(t), y), t, y)

            def n(r):
                t, y = r.choice(TITLES), year()
                self.movie(k, "", "%s.%d.iTALiAN.720p.mkv" % (dotted(t), y), t, y)

            def o(r):
                t, y, n = r.choice(TITLES), r.randint(2000, 2024), r.randint(1950, 1999)
                self.movie(k, "", "%s %d (%d).mkv" % (t, n, y), "%s %d" % (t, n), y)

            def p(r):
                t, y = r.choice(TITLES), year()
                self.movie(k, "", "%s.Directors.Cut.%d.mkv" % (dotted(t), y), t, y)

            def q(r):
                t = r.choice(TITLES)
                self.movie(k, "", "%s Imax.mkv" % t, t, None)

            def s_(r):
                t, y = r.choice(ACRONYM_TITLES), year()
                self.movie(k, "", "%s.%d.1080p.mkv" % (dotted(t).rstrip("."), y), t, y)
            def t_(r):
                t, (s, e) = r.choice(TITLES), se()
                self.episode(k, "", "%s.US.S%02dE%02d.%s.mkv" % (dotted(t), s, e, tags()), t + " US", s, [e])

            def u(r):
                t, y = r.choice(TITLES), year()
                self.movie(k, "", "%s.%d.UNRATED.DC.1080p.BluRay.mkv" % (dotted(t), y), t, y)

            def v(r):
                t, y = r.choice(TITLES), year()
                self.movie(k, "", "%s.%d.LIMITED.MULTi.1080p.mkv" % (dotted(t), y), t, y)

            def w(r):
                t, y = r.choice(TITLES), year()
                self.movie(k, "", "%s (Director's Cut) (%d).mkv" % (t, y), t, y)
            def x(r):
                t, (s, e) = r.choice(TAG_WORD_TITLES), se()
                self.episode(k, "", "%s.S%02dE%02d.%s.mkv" % (dotted(t), s, e, tags()), t, s, [e])

            def y_(r):
                t, y = r.choice(TAG_WORD_TITLES), year()
                self.movie(k, "", "%s.%d.%s.mkv" % (dotted(t), y, tags()), t, y)

            def z(r):
                t, y = r.choice(TAG_WORD_TITLES), year()
                self.movie(k, "", "%s (%d).mkv" % (t, y), t, y)
            return [a, b, c, d, f, g, h, i, j, m, n, o, p, q, s_, t_, u, v, w, x, y_, z]

        def site_like(k):
            def a(r):
                t, (s, e) = r.choice(SITE_LIKE_TITLES), se()
                self.episode(k, "", "%s.S%02dE%02d.%s.mkv" % (dotted(t), s, e, r.choice(RESOLUTIONS)), t, s, [e])

            def b(r):
                t, y = r.choice(SITE_LIKE_MOVIES), year()
                self.movie(k, "", "%s.%d.mkv" % (dotted(t), y), t, y)

            def c(r):
                t, y = r.choice(SITE_LIKE_MOVIES), year()
                self.movie(k, "", "%s.%d.%s.mkv" % (dotted(t), y, tags()), t, y)

            def d(r):
                t = r.choice(SITE_LIKE_MOVIES)
                self.movie(k, "", "%s.mkv" % dotted(t), t, None)
            def f(r):
                t = r.choice(SITE_LIKE_TITLES)
                s, e = se()
                self.episode(k, t, "%s - %dx%02d.mkv" % (t, s, e), t, s, [e])
            return [a, b, c, d, f]

        def movies(k):
            def a(r):
                t, y = r.choice(TITLES), year()
                self.movie(k, "", "%s (%d).mkv" % (t, y), t, y)

            def b(r):
                t, y = r.choice(TITLES), year()
                self.movie(k, "", "%s.%d.%s.BluRay.x264-%s.mkv" % (dotted(t), y, r.choice(RESOLUTIONS), r.choice(GROUPS)),
                           t, y)

            def c(r):
                t, y = r.choice(TITLES), year()
                self.movie(k, "", "%s.%d.720p.bluray.x264-%s.mkv" % (dotted(t).lower(), y, r.choice(GROUPS).lower()),
                           t, y)

            def d(r):
                t, y = r.choice(TITLES), year()
                self.movie(k, "", "%s [%d].avi" % (t, y), t, y)

            def f(r):
                t, y = r.choice(TITLES), year()
                self.movie(k, "", "%s_%d_DVDRip_XviD.avi" % (dotted(t).replace(".", "_"), y), t, y)

            def g(r):
                t, y, grp = r.choice(TITLES), year(), r.choice(GROUPS)
                short = "".join(w[0] for w in t.split()).lower()
                self.movie(k, "%s.%d.1080p.BluRay.x264-%s" % (dotted(t), y, grp), "%s-%s-1080p.mkv" % (grp.lower(), short),
                           t, y)

            def h(r):
                t, y = r.choice(TITLES), year()
                self.movie(k, "%s (%d)" % (t, y), "%s (%d).mkv" % (t, y), t, y)

            def i(r):
                t, y = r.choice(TITLES), year()
                self.movie(k, "", "%s %d 1080p BluRay.mkv" % (t, y), t, y)
            def j(r):
                t, y = r.choice(TITLES), year()
                self.movie(k, "%s (%d)" % (t, y), "movie.mkv", t, y)

            def m(r):
                t, y = r.choice(TITLES), year()
                self.movie(k, "", "%s (%d) - 1080p.mkv" % (t, y), t, y)
            return [a, b, c, d, f, g, h, i, j, m]

        def common(k):
            """Everyday shapes of both sections, beside the kinds above."""
            def ep(fmt, folder="", season=True, year_=False):
                def make(r):
                    t, (s, e), n, y = r.choice(TITLES), se(), r.randint(1, 99), r.randint(1990, 2024)
                    values = dict(T=t, Tdot=dotted(t), T_=dotted(t).replace(".", "_"), TU=dotted(t).upper(), s=s, e=e,
                                  n=n, y=y, ET=r.choice(EPISODE_TITLES), G=r.choice(FANSUBS), R=r.choice(GROUPS),
                                  a=r.randint(100, 999))
                    name = fmt.format(**values)
                    if season:
                        self.episode(k, folder.format(**values), name, t, s, [e], year=y if year_ else None)
                    else:
                        self.episode(k, folder.format(**values), name, t, None, [values["a" if "{a" in fmt else "n"]])
                return make

            def mv(fmt, folder="", with_year=True):
                def make(r):
                    t, y = r.choice(TITLES), year()
                    article = t[4:] + ", The" if t.startswith("The ") else t
                    values = dict(T=t, Tdot=dotted(t), tl=t.lower(), y=y, R=r.choice(GROUPS), A=article,
                                  i=r.randint(1000000, 9999999))
                    self.movie(k, folder.format(**values), fmt.format(**values), t, y if with_year else None)
                return make
            return [ep("{T} - {s}x{e:02} - {ET} (720p HDTV).mkv"), ep("{T} S{s:02}E{e:02} {ET} 1080p WEB-DL.mkv"),
                    ep("{T} ({y}) S{s:02}E{e:02}.mkv", year_=True), ep("{T} - [{s:02}x{e:02}] - {ET}.avi"),
                    ep("{T} - S{s:02} E{e:02} - {ET}.mkv"), ep("{T} Season {s} Episode {e} - {ET}.mp4"),
                    ep("{T_}_S{s:02}E{e:02}.avi"), ep("{T} S{s}E{e}.mkv"), ep("{T} - {a:03} - {ET}.mkv", season=False),
                    ep("[{G}] {T} - {n:02}v2 [720p].mkv", season=False), ep("[{G}] {T} {n:02} [720p].mkv", season=False),
                    ep("[{G}][{T}][{n:02}][1080p][CHS].mp4", season=False),
                    ep("[{G}] {T} [{n:02}][1080p].mkv", season=False), ep("[{G}] {T} #{n:02} [720p].mkv", season=False),
                    ep("{Tdot}.S{s:02}E{e:02}.1080p.WEB.H264-{R}[rarbg].mkv"),
                    ep("{TU}.S{s:02}E{e:02}.1080P.WEB.H264-{R}.MKV"),
                    ep("{s}{e:02} - {ET}.mkv", folder="{T}/Season {s}"),
                    mv("{T}.{y}.mkv"), mv("{T} {y}.mkv"), mv("{Tdot}.({y}).1080p.mkv"),
                    mv("{T} ({y}) 1080p BrRip x264 - {R}.mp4"), mv("{T} [{y}] 720p.mkv"), mv("{tl} ({y}).avi"),
                    mv("{T} - {y}.mkv"), mv("{T} ({y}) [imdbid-tt{i}].mkv"), mv("{T} ({y}) - Extended Edition.mkv"),
                    mv("{Tdot}.{y}.German.DL.1080p.mkv"), mv("{Tdot}.{y}.Remastered.1080p.mkv"), mv("{A} ({y}).mkv"),
                    mv("{Tdot}.mkv", with_year=False)]

        for kind, makers in [("other everyday shapes", common), ("plain episodes", plain), ("plain movies and release folders", movies),
                             ("group or site first", group_first), ("episodes without a season", no_season),
                             ("several episodes", multi), ("daily shows and dates", dated),
                             ("foreign words and scripts", foreign), ("no show before the marker", folder_show),
                             ("release words, years and acronyms", release_words),
                             ("words that look like web addresses", site_like)]:
            self.fill(kind, makers(kind))
        return self.names


_KEY_RE = re.compile(r"[\W_]+", re.UNICODE)


def title_key(text):
    return _KEY_RE.sub("", (text or "").lower().replace("&", " and "))


def _as_list(value):
    if value is None:
        return None
    return sorted(value) if isinstance(value, list) else [value]


def is_right(truth, got):
    """got: dict(title, year, season, episodes, date) as a reader gave it."""
    if title_key(truth["title"]) != title_key(got.get("title")):
        return False
    if truth["section"] == "movie":
        return truth["year"] == got.get("year")
    if truth["date"]:
        # The year of a show named by air date is the date's; a reader may say so or not.
        return truth["date"] == got.get("date")
    if truth["year"] != got.get("year"):
        return False
    if truth["season"] is None:
        if got.get("season") not in (None, 1):
            return False
    elif truth["season"] != got.get("season"):
        return False
    return truth["episodes"] == _as_list(got.get("episodes"))


def read_ours(truth):
    folder = truth["folder"]
    path = ROOT + "/" + (folder + "/" if folder else "") + truth["name"]
    if truth["section"] == "movie":
        media = ZarnMovieScanning.scan_files(folder, [path])
        if len(media) != 1:
            return {}
        return dict(title=media[0].name, year=media[0].year)
    media = ZarnSeriesScanning.scan_files(folder, [path])
    if not media:
        return {}
    first = media[0]
    episodes = [m.episode for m in media if m.episode is not None]
    return dict(title=first.show, year=first.year, season=first.season if not first.released_at else None,
                episodes=episodes or None, date=first.released_at)


def read_guessit(guessit, truth):
    folder = truth["folder"]
    relative = (folder + "/" if folder else "") + truth["name"]
    found = guessit.guessit(relative, {"type": truth["section"]})
    date = found.get("date")
    title = found.get("title")
    if title and found.get("country"):
        # guessit keeps "US" of "Show.US.S01E02" apart; the title holds it here.
        title += " " + found["country"].alpha2
    return dict(title=title, year=found.get("year"), season=found.get("season"),
                episodes=found.get("episode"), date=date.isoformat() if date else None)


def timed(reader, names):
    """(results, microseconds per name)."""
    results, times = [], []
    for truth in names:
        start = time.perf_counter_ns()
        got = reader(truth)
        times.append((time.perf_counter_ns() - start) / 1000.0)
        results.append(got)
    return results, times


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--names", type=int, default=300, help="names per kind (default 300)")
    parser.add_argument("--seed", type=int, default=36)
    parser.add_argument("--no-guessit", action="store_true", help="the modules alone")
    parser.add_argument("--misses", metavar="KIND", help="list the names of a kind (or 'all') that we read wrong")
    args = parser.parse_args()

    names = Corpus(args.seed, args.names).build()
    readers = [("ours", read_ours)]
    if not args.no_guessit:
        try:
            import guessit
        except ImportError:
            sys.exit("NameBench: guessit is not installed (scripts/bench-names.sh installs python3-guessit), "
                     "or run with --no-guessit")
        readers.append(("guessit %s" % guessit.__version__, lambda truth: read_guessit(guessit, truth)))

    for truth in names[:50]:  # warm both readers' caches and imports
        for _, reader in readers:
            reader(truth)
    results = {}
    for label, reader in readers:
        results[label] = timed(reader, names)

    kinds = list(dict.fromkeys(n["kind"] for n in names))
    header = "%-36s %6s" % ("kind of name", "names")
    for label, _ in readers:
        header += " | %-16s %6s %9s" % (label[:16], "right", "median us")
    print(header)
    print("-" * len(header))
    for kind in kinds + ["all"]:
        index = [i for i, n in enumerate(names) if kind == "all" or n["kind"] == kind]
        row = "%-36s %6d" % (kind, len(index))
        for label, _ in readers:
            got, times = results[label]
            right = sum(1 for i in index if is_right(names[i], got[i]))
            row += " | %-16s %5.1f%% %9.1f" % ("", 100.0 * right / len(index), statistics.median(times[i] for i in index))
        print(row)

    if args.misses:
        got, _ = results["ours"]
        for i, truth in enumerate(names):
            if (args.misses == "all" or truth["kind"] == args.misses) and not is_right(truth, got[i]):
                print("MISS %s | %s/%s -> %r (want %s %s %s %s %s)" % (
                    truth["kind"], truth["folder"], truth["name"], got[i], truth["title"], truth["year"],
                    truth["season"], truth["episodes"], truth["date"]))


if __name__ == "__main__":
    main()
