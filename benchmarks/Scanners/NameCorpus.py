"""The names NameBench reads: invented titles in the shapes that release
groups, download tools and people give their files, each with the title,
year, season, episodes or air date it stands for.

A kind of name is a function (corpus, kind) that returns its makers; each
maker, called with the corpus's random generator, adds one name. The kinds
are in NameCorpusSeries and NameCorpusReleases.
"""

import random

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

    def tags(self):
        r = self.rng
        return ".".join([r.choice(RESOLUTIONS), r.choice(SOURCES), r.choice(CODECS)]) + "-" + r.choice(GROUPS)

    def se(self):
        return self.rng.randint(1, 9), self.rng.randint(1, 24)

    def year(self):
        return self.rng.randint(1950, 2024)

    def fill(self, kind, makers):
        r = self.rng
        for i in range(self.per_kind):
            makers[i % len(makers)](r)

    def build(self, kinds):
        """kinds: [(label, function)] in order; the names of all of them."""
        for label, kind in kinds:
            self.fill(label, kind(self, label))
        return self.names


# Shows whose titles are or hold numbers, as their names start or end with them.
NUMBER_TITLES = ["47", "5-0-5", "1907", "90 Day Diaries", "3 Wise Cats", "12 Rounds Kitchen", "Nine Lives Left"]
KOREAN_TITLES = ["\ubc14\ub2e4\uc758 \ub178\ub798", "\uac00\uc744 \uc5ed", "\ubcc4\uc758 \uc815\uc6d0"]
# Download sites that moved to a new ending: the name of one is no title.
NEW_SITES = [("MovieBay", "tc"), ("Series-Hub", "cx"), ("FilmLand", "pw"), ("TorrentKing", "vip"), ("WatchNow", "top")]


def initials(title):
    """"Silver Harbor" as a release group shortens it in a file name: "sh"."""
    return "".join(w[0] for w in dotted(title).split(".") if w[:1].isalnum()).lower()
