"""The words the scanner modules read names by, each list written once and
read by every module that needs it.

Everything here is data: the readers build their patterns from these lists
(pattern_of), so a word added here is read everywhere the list is.
"""

import re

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


# The year of an air date, of a season's folder and of a show named with
# its episodes: television began in the twentieth century.
AIR_YEAR = r"(?:19|20)\d\d"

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
# An episode: "Episode 5", "Capitulo 5", "Folge 5", "5 серия", "5. Bölüm".
EPISODE_WORDS = (
    "episodes", "episode", "episodio", "epis\u00f3dio", "\u00e9pisode", "episodul", "episod", "folge", "capitulo",
    "cap\u00edtulo", "odcinek", "aflevering", "afl", "avsnitt", "afsnit", "jakso", "epizoda", "epizod",
    "r\u00e9sz", "b\u00f6l\u00fcm", "bolum", "serija", "seriji", "seriya", "seriyi",
    "\u0441\u0435\u0440\u0438\u044f", "\u0441\u0435\u0440\u0438\u0438", "\u044d\u043f\u0438\u0437\u043e\u0434",
    "\u0432\u044b\u043f\u0443\u0441\u043a",
)
# The short forms that stand right before an episode's number: "E05", "Ep05", "Cap.5".
EPISODE_LETTERS = ("ep", "e", "cap")
# Episode words that languages write after the number ("5 серия", "5.
# Bölüm", "5 serija" in Latin letters).
EPISODE_WORDS_AFTER_NUMBER = (
    "r\u00e9sz", "b\u00f6l\u00fcm", "bolum", "blm", "serija", "seriji", "seriya", "seriyi",
    "\u0441\u0435\u0440\u0438\u044f", "\u0441\u0435\u0440\u0438\u0438", "\u044d\u043f\u0438\u0437\u043e\u0434",
    "\u0432\u044b\u043f\u0443\u0441\u043a",
)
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

# What an extra is called when its whole title says so: "Deleted Scenes",
# "Behind the Scenes", "Trailer 2".
EXTRA_TITLES = ("deleted scenes", "deleted scene", "behind the scenes", "featurettes", "featurette", "interviews",
                "interview", "trailers", "trailer", "teasers", "teaser", "bloopers", "blooper", "making of")
