"""The words the scanner modules read names and folders by, each list written
once and read by every module that needs it: the folders never scanned, the
reasons for leaving a file out, the marks of one file of several, the words
of extras and of releases, what a year looks like, and the words of
episodes' names.

Everything here is data. The program reads the folders never scanned and the
reasons too: the build writes them into a C++ header
(tools/write-scanner-vocabulary.py), so that the native photo scanner passes
by the same folders and the run's summary tells each reason in these words.
"""

import re
import time

# A year of a title or of a release. Years outside this range are numbers in
# a title ("Blade Runner 2049"; "Space: 1999" aside, which is taken as a year
# like any name ending in one).
FIRST_YEAR = 1880
LAST_YEAR = time.localtime().tm_year + 1
YEAR = r"(?:18|19|20)\d\d"
# The year of an air date or of a season's folder: television began in the
# twentieth century, so "1887-03-05" is no air date.
AIR_YEAR = r"(?:19|20)\d\d"


def plausible_year(value):
    return FIRST_YEAR <= value <= LAST_YEAR


# Why a file named like media, or a folder, is left out: the reason a module
# appends to its left_out list beside the path, and how the program tells it.
# Each row: the reason, what follows the path in the log ("Leaving out PATH:
# a sample."), and the note on standard error for one case and for several
# ("Note: a sample was left out (PATH).", "Note: 3 samples were left out (the
# first: PATH)."). A reason no row names is still counted, under its own words.
LEFT_OUT_SAMPLE = "sample"
LEFT_OUT_EXTRA = "extra"
LEFT_OUT_EXTRAS_FOLDER = "extras folder"
LEFT_OUT_FOLDER = "folder never scanned"
# The program's own: a link to a file it files under the file's own path.
LEFT_OUT_LINK = "link"
LEFT_OUT_REASONS = (
    (LEFT_OUT_EXTRA, "an extra beside its movie",
     "an extra beside its movie was left out", "extras beside their movies were left out"),
    (LEFT_OUT_EXTRAS_FOLDER, "in a folder of extras",
     "a file in a folder of extras was left out", "files in folders of extras were left out"),
    (LEFT_OUT_SAMPLE, "a sample",
     "a sample was left out", "samples were left out"),
    (LEFT_OUT_LINK, "a link to a file filed under another path",
     "a link was left out, as the file it leads to is filed under another path",
     "links were left out, as the files they lead to are filed under other paths"),
    (LEFT_OUT_FOLDER, "a folder never scanned (litter of the system or of a tool)",
     "a folder that is never scanned was left out", "folders that are never scanned were left out"),
)

# Folders that never hold a library's media, in a section of any kind: the
# litter of systems, file servers and download tools. A recycle bin holds
# what its owner deleted, and a downloader's unfinished folder ("_UNPACK_Film",
# "_FAILED_Film") half a file. Names are compared without case.
LITTER_FOLDER_NAMES = frozenset([
    "@eadir", "@recycle", "#recycle", "#snapshot", "$recycle.bin", "lost+found", "recycler",
    "system volume information", "temporary items", "network trash folder",
])
# A hidden folder (".Trashes", ".AppleDouble", ".@__thumb", ".git") is litter too.
LITTER_FOLDER_PREFIXES = (".",)
LITTER_FOLDER_INFIXES = ("_unpack_", "_failed_")
# A music library's and a photo library's own databases.
LITTER_FOLDER_SUFFIXES = (".itlp", ".photoslibrary")
# Folders that are litter beside video only: where people keep a release's
# sample, subtitles and artwork. A photo section's "Scans" holds photos.
VIDEO_LITTER_FOLDER_NAMES = frozenset([
    "sample", "samples", "subs", "subtitles", "proof", "screens", "screenshots", "covers", "artwork", "scans",
])

# "cd1", "part2", "disc1", "dvd2": the words that mark one file of several
# (a movie, or an episode, cut into files).
STACK_WORDS = ("cd", "dvd", "part", "pt", "disc", "disk")
STACK_WORD = r"(?:%s)" % "|".join(STACK_WORDS)

# Folders of bonus material inside a movie's or a show's folder. At the top
# of a section such names are titles of their own ("Shorts", "Trailers").
EXTRAS_FOLDERS = frozenset([
    "extras", "extra", "featurettes", "featurette", "behind the scenes", "behindthescenes", "deleted scenes",
    "deletedscenes", "interviews", "interview", "scenes", "shorts", "trailers", "trailer", "bonus",
    "bonus features", "other", "others", "making of",
])
# Names of extras. Right after a hyphen every word of EXTRA_ANY marks one
# ("Movie (2009)-trailer.mkv", "Movie-deleted.mkv"). Words that end titles
# too ("The Interview", "The.Big.Short", "The Other") count after a spaced
# hyphen, a dot, an underscore or in brackets only when they say nothing
# else: those of EXTRA_CLEAR.
EXTRA_ANY = r"(?:trailer|teaser|behindthescenes|deleted|deletedscene|featurette|interview|scene|short|other|extra|" \
            r"making-?of)s?"
EXTRA_CLEAR = r"(?:trailer|teaser|featurette|behind[\s._-]?the[\s._-]?scenes|deleted[\s._-]?scene|" \
              r"making[\s._-]?of)s?"
# The last word of every name the two above take, its plural aside.
EXTRA_LAST_WORDS = ("trailer", "teaser", "behindthescenes", "scene", "deleted", "deletedscene", "featurette",
                    "interview", "short", "other", "extra", "of")
# What an extra is called when its whole title says so, after an episode's
# mark: "Show S01E05 Deleted Scene", "Show 1x05 Trailer 2".
EXTRA_TITLES = ("deleted scenes", "deleted scene", "behind the scenes", "featurettes", "featurette", "interviews",
                "interview", "trailers", "trailer", "teasers", "teaser", "bloopers", "blooper", "making of")

# Words that follow the title in release names: resolution, source, codecs,
# audio and release tags, as alternatives of a verbose pattern. A title is
# cut at the first of them. Words of ordinary English ("web", "real",
# "complete", "french") are left out on purpose: "Charlotte's Web" and "The
# French Connection" are titles.
RELEASE_WORDS = r"""
    \d{3,4}[pi] | 4k | 8k | uhd | fhd | hdr | hdr10 | hdr10plus | dovi | sdr | hsbs | h-?sbs | h-?ou
  | blu-?ray | bdrip | brrip | bd-?remux | bd25 | bd50 | remux | dvd-?rip | dvd-?scr | dvd[59r]? | r5 | r6
  | web-?dl | web-?rip | webdl | webrip | hdtv | pdtv | sdtv | dsr | dsrip | hdrip | hdcam | hd-?ts
  | cam-?rip | camrip | telesync | telecine | screener | scr | vhs-?rip | tv-?rip | sat-?rip | ppv
  | amzn | nf | hulu | dsnp | hmax | atvp | itunes | pcok | crav
  | [xh][\ .]?26[45] | hevc | avc | xvid | divx | mpeg-?2 | vc-?1 | av1 | vp9 | 10-?bit | 8-?bit | hi10p?
  | ac-?3 | e-?ac-?3 | dts(?:-?hd|-?x|-?ma)? | truehd | atmos | aac(?:[257][.\ ][01])? | ddp?(?:[257][.\ ][01])?
  | dd\+(?:[257][.\ ][01])? | flac | lpcm | [257]\.[01]
  | repack | rerip | multisubs? | dual[-\ ]?audio | truefrench | vff | vfq | vostfr | swesub | nlsub | hardsub
  | readnfo | nfofix | workprint | lektor | full[\ .]movie
"""


# The words of episodes' names, and how a list of them becomes a pattern.

# Words are written as people write them, accents and all, in lower case;
# the readers ignore case. A blank in a word stands for any one separator
# ("box set": "boxset", "box.set", "box-set").


def pattern_of(words, after=None):
    """The alternatives of a pattern that matches any of the words, a longer
    word before one it begins with ("episodes" before "episode", "ep"
    before "e"). after: {word: a pattern that must follow that word}. The
    words share their beginnings in the pattern ("e(?:p(?:isode(?:s)?)?)?"),
    so that a search tries each letter once where a list of words would try
    every word."""
    tree = {}
    for word in words:
        node = tree
        for letter in word:
            node = node.setdefault(letter, {})
        node[None] = (after or {}).get(word, "")
    return _branches(tree)


def _branches(node):
    options = [(r"[\s._-]?" if letter == " " else re.escape(letter)) + _branches(rest)
               for letter, rest in node.items() if letter is not None]
    end = node.get(None)
    if not options:
        return end or ""
    if end is None:
        return options[0] if len(options) == 1 else "(?:" + "|".join(options) + ")"
    if end == "":
        return "(?:" + "|".join(options) + ")?"
    return "(?:" + "|".join(options + [end]) + ")"


# A season in the languages people name their files in: "Season 2",
# "Temporada 2", "Staffel 2", "2 сезон", "시즌2".
SEASON_WORDS = (
    "season", "series", "serie", "s\u00e9rie", "saison", "staffel", "temporada", "stagione", "seizoen",
    "s\u00e6son", "s\u00e4song", "sasong", "sezona", "sezonul", "sezon", "sez\u00f3na", "kausi", "sesong",
    "\u00e9vad", "\u0441\u0435\u0437\u043e\u043d\u0430", "\u0441\u0435\u0437\u043e\u043d\u044b",
    "\u0441\u0435\u0437\u043e\u043d", "\uc2dc\uc98c",
)
# Season words that name a season only before a number of one or two
# digits: "Series 2" is a season, "Lantern Series 300" a title.
SEASON_WORDS_BEFORE_SHORT_NUMBERS = ("series",)
# A season's word cut short, which only follows its number: "4.sez.".
SEASON_WORDS_AFTER_NUMBER = ("sez",)
# Episode words that languages write after the number as well as before
# it ("5 серия", "5. Bölüm", "5 serija" in Latin letters).
_EPISODE_WORDS_EITHER_SIDE = (
    "r\u00e9sz", "b\u00f6l\u00fcm", "bolum", "serija", "seriji", "seriya", "seriyi",
    "\u0441\u0435\u0440\u0438\u044f", "\u0441\u0435\u0440\u0438\u0438", "\u044d\u043f\u0438\u0437\u043e\u0434",
    "\u0432\u044b\u043f\u0443\u0441\u043a",
)
# An episode: "Episode 5", "Capitulo 5", "Folge 5", "5 серия", "5. Bölüm".
EPISODE_WORDS = (
    "episodes", "episode", "episodio", "epis\u00f3dio", "\u00e9pisode", "episodul", "episod", "folge", "capitulo",
    "cap\u00edtulo", "odcinek", "aflevering", "afl", "avsnitt", "afsnit", "jakso", "epizoda", "epizod",
) + _EPISODE_WORDS_EITHER_SIDE
# The short forms that stand right before an episode's number: "E05", "Ep05", "Cap.5".
EPISODE_LETTERS = ("ep", "e", "cap")
# Episode words that languages write after the number, "Blm" (Bölüm cut
# short) among them: "42. Blm".
EPISODE_WORDS_AFTER_NUMBER = _EPISODE_WORDS_EITHER_SIDE + ("blm",)
# Episode words cut short, which follow a season's number and word and
# then their own number: "3 sezon 7 seria", "4.sez.11.ser.".
EPISODE_WORDS_AFTER_A_SEASON = ("seria", "ser")
# What ends an ordinal number written in figures: "2ª Temporada", "2º",
# "2-й сезон 07-я серия".
ORDINAL_ENDINGS = (".", "\u00aa", "\u00ba", "\u00b0", "-\u0439", "-\u044f", "-\u0435")
# The sign before a number: "Сезон №3".
NUMBER_SIGNS = ("\u2116",)
# What closes the last episode of a run or of a show, a tag beside its
# number: "[01-12 Fin]", "[157 END]", "[126完]".
END_WORDS = ("fin", "end", "\u5b8c")
# What joins a title in Chinese or Japanese and the same title in Latin
# letters: "铜灯记 Copper Lamp Chronicle", "铜灯记／Copper Lamp", "铁港夜话·Iron
# Harbor", "铁港夜话！_Iron Harbor".
SCRIPT_JOINERS = ("\uff0f", "\u00b7", "\u30fb", "\uff01")
# Signs that adorn a title in Chinese and Japanese releases: "Iron Harbor
# Nights～！", "★04月新番".
TITLE_ORNAMENTS = "\uff5e\uff01\u2605\u2606"

# Chinese, Japanese and Korean words of an episode and of a season, which
# follow the number ("第05話", "5회", "第2季", "2期"), and their numerals
# ("第二季"); ten is written apart, as it is read apart.
CJK_EPISODE_SUFFIXES = "\u8a71\u8bdd\u96c6\u56de\ud68c\ud654"
CJK_SEASON_SUFFIXES = "\u5b63\u671f\u90e8"
CJK_NUMERALS = "\u3007\u4e00\u4e8c\u4e09\u56db\u4e94\u516d\u4e03\u516b\u4e5d"
CJK_TEN = "\u5341"

# The parts a film or a show is cut in: "Part 2", "Teil 2", "Chapter 2".
PART_WORDS = ("part", "pt", "chapter", "teil", "deel", "partie", "parte")
# A part or a season named in words or Roman numerals: "Part Two", "Pt.III",
# "Episode Five", "Second Season", "Season Two", and the words before such a part.
WORDS_BEFORE_NUMBER_NAMES = ("part", "pt", "episode", "chapter")
NUMBER_NAMES = ("one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten")
ORDINAL_NAMES = ("first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth", "tenth")
ROMAN_NUMERALS = ("i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix", "x")

# What a batch says of itself beside its release words: "Complete",
# "Komplett", "Box Set", "Intégrale".
BATCH_WORDS = ("complete", "completa", "completo", "komplett", "compl\u00e8te", "full", "pack", "batch",
               "box set", "int\u00e9grale", "integrale")

# Months as air dates name them ("5th Mar 2025", "March 5, 2025").
MONTHS = (
    ("january", "jan"), ("february", "feb"), ("march", "mar"), ("april", "apr"), ("may",), ("june", "jun"),
    ("july", "jul"), ("august", "aug"), ("september", "sept", "sep"), ("october", "oct"), ("november", "nov"),
    ("december", "dec"),
)
