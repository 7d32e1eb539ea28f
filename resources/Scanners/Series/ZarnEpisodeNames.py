"""Shows, seasons and episodes from the names people give their files.

    Show/Season 01/Show - S01E02 - Title.mkv    Show.S01E02.720p.HDTV.x264-GRP.mkv
    Show - 1x02 - Title.avi                     Show.S01E01-E02.mkv, Show.S01E01E02.mkv
    Show.2010.01.15.Guest.Name.mkv              Show/Specials/Show - S00E01.mkv
    Show/Season 2/05 - Title.mkv                [Group] Show - 012 [1080p].mkv
    Show (2010)/Season 1/Show (2010) - S01E01.mkv
    Show Temporada 2 Capitulo 5.avi             Show [HDTV][Cap.104].avi
    Show Staffel 2 Folge 5.mkv                  Show 第2季 第05集.mp4
    show_title_03_19.avi                        Show.Title.1013.720p.mkv (season 10)
    Show Title 1043.mkv (absolute number)       Show Title 5th Mar 2025.mkv
    Show.S02.05.2018.1080p.mkv                  Show 42. Bölüm (14.03.2023).mkv (episode 42)
    Show 04-17.mkv (season 4)                   [Group][Category][Show][2020][126][GB].mp4

A name is read by the first rule, in the order RULES states, that reads it:
the marks of ZarnEpisodeMarks first (what names an episode for certain),
then NUMBERS below, the numbers that a name's shape makes an episode's, from
the surest reading down. Each rule carries its examples (see ZarnRules);
ZarnShowNames reads the show's name from the text before the mark, and
ZarnShowFolders adds what the folders say.
"""

import re

import ZarnEpisodeMarks
import ZarnShowNames
import ZarnText
import ZarnVocabulary
from ZarnEpisodeMarks import EpisodeName, named, named_around, only_junk_after, run, run_to
from ZarnRules import first_reading, rule

_V = ZarnVocabulary
_END_WORDS = _V.pattern_of(_V.END_WORDS)

# "Show - SP01", "Show - OVA 2", "Show - NCOP", "Show Vol.01": a special
# (season 0) or a volume after the show, with only tags after it.
_SPECIAL_RE = ZarnText.LazyPattern(
    r"(?<![^\W_])(?:(?P<special>sp|specials?|ova|oad|ona|ncop\d?|nced\d?|pv)(?:[\s._-]*(?P<episode>\d{1,3}))?|"
    r"vol[\s._-]*(?P<volume>\d{1,3}))(?![^\W_])", re.IGNORECASE)
# The dash that parts a show from an episode's title: "Show - Title".
_SPACED_DASH_RE = ZarnText.LazyPattern(r"[\s_]+-[\s_]+")
# Fansub seasons before a dash: "Show S2 - 05", "Show 2nd Season - 05",
# "Show Season 1 - 05", "Show Series 2 - Ep 05".
_SEASON_DASH_RE = ZarnText.LazyPattern(
    r"(?<![^\W_])(?:s(?P<s1>\d{1,2})|(?P<s2>\d{1,2})(?:st|nd|rd|th)[\s._]+season|(?:" +
    ZarnEpisodeMarks.season_words(("season", "series")) + r")[\s._-]*(?P<s3>\d{1,4}))[\s._]*-[\s._]*"
    r"(?:e|ep|episode)?[\s._]*(?P<episode>\d{1,4})(?:v\d)?(?![0-9])(?P<more>)",
    re.IGNORECASE)
# "Show - 2.09 - Title", "Show - [2.09]": season and episode joined by a dot,
# set apart by dashes or brackets.
_DOTTED_PAIR_RE = ZarnText.LazyPattern(
    r"(?:[\s_]-[\s_]*\[?|\[)(?P<season>\d{1,2})\.(?P<episode>\d\d)(?=\]|[\s_]*-[\s_]|$)")
# "Show (1 of 6)", "Show.1of6", "Show.Part.1.of.6": the parts of a mini-series.
_ONE_OF_RE = ZarnText.LazyPattern(
    r"(?<![^\W_])(?:(?:part|pt|episode|ep)[\s._-]*)?(?P<episode>\d{1,2})[\s._]*of[\s._]*(?P<count>\d{1,2})(?![^\W_])",
    re.IGNORECASE)
# "[Group] Show Title [05][1080p]", "[Show][157 Fin]": the episode's number
# alone in brackets, an end word beside it.
_BRACKETED_NUMBER_RE = ZarnText.LazyPattern(
    r"\[(?P<episode>\d{1,4})(?:v\d)?(?:[\s._]*(?:" + _END_WORDS + r"))?\]", re.IGNORECASE)
# "Show (2015) {04} Title": a renamer's episode number in braces.
_BRACED_NUMBER_RE = ZarnText.LazyPattern(r"\{(?P<episode>\d{1,4})\}")
# "[Group] Show 01 - 24 [Batch]": a run with blanks around its dash.
_SPACED_RUN_RE = ZarnText.LazyPattern(r"(?<![^\W_])(?P<first>\d{1,4})[\s_]+-[\s_]+(?P<last>\d{1,4})(?![^\W_])")
# "(English Dub)", "[Uncut]": a bracket holding words, after a run.
_WORDS_IN_BRACKETS_RE = ZarnText.LazyPattern(r"[\s._]*(?:\([^()]*[^\W\d_][^()]*\)|\[[^\[\]]*[^\W\d_][^\[\]]*\])")
# "3-14 Night Shift": season and episode joined by a dash before the words.
_LEADING_PAIR_RE = ZarnText.LazyPattern(r"^(?P<season>\d{1,2})-(?P<episode>\d{1,3})[\s._]+(?=[^\W\d_])")
# "Show.S02.720p", "Show Season 2 Complete", "Show.S01-S03.COMPLETE", "Show
# (Season 1-3)": a whole season, or a run of them, in one file; the first
# names it.
_SEASON_PACK_RE = ZarnText.LazyPattern(
    r"(?<![^\W_])(?<!\d(?:st|nd|rd|th)[\s._])(?:s(?P<s1>\d{1,2})(?:-s?\d{1,2})?|"
    r"(?:" + ZarnEpisodeMarks.SEASON_WORDS + r")[\s._]*(?P<s2>\d{1,2})"
    r"(?:[-~]\d{1,2})?)(?![^\W_])", re.IGNORECASE)
# An episode's word and number that end a text ("Show Capitulo 5 "): what
# stands before a season's then names one episode of it.
_EPISODE_BEFORE_RE = ZarnText.LazyPattern(
    r"(?<![^\W_])(?:" + ZarnEpisodeMarks.EPISODE_WORDS + r"|ep|e)[\s._-]?\d{1,4}[\s._,(\[-]*$", re.IGNORECASE)
# "Show (01-12)", "[Group] Show 01-12 [1080p]", "Show [01~12 Fin]": a run of
# episodes in one file, with nothing but release words after it.
_EPISODE_RUN_RE = ZarnText.LazyPattern(
    r"(?<![^\W_])(?<![0-9]-)[\[(]?(?P<first>\d{1,4})[-~](?P<last>\d{1,4})(?:[\s._]+(?:" + _END_WORDS + r"))?[\])]?"
    r"(?![^\W_])",
    re.IGNORECASE)
_BATCH_WORDS_RE = ZarnText.LazyPattern(r"(?<![^\W_])(?:" + _V.pattern_of(_V.BATCH_WORDS) + r")(?![^\W_])",
                                       re.IGNORECASE)
# "Show Part One", "Show Part II", "Show.Pt.III", "Show Episode Five": a
# part named in words or Roman numerals.
_PART_IN_WORDS_RE = ZarnText.LazyPattern(
    r"(?<![^\W_])(?:" + _V.pattern_of(_V.WORDS_BEFORE_NUMBER_NAMES) + r")[\s._-]*(?P<part>" +
    "|".join(_V.NUMBER_NAMES + _V.ROMAN_NUMERALS[::-1]) + r")(?![^\W_])",
    re.IGNORECASE)
# "show_title_03_19": season and episode as two numbers joined like the words.
_PAIR_RE = ZarnText.LazyPattern(r"(?<=[._])(?P<season>\d{1,2})(?P<sep>[._])(?P<episode>\d\d)(?![0-9])")
# Compact release numbering "show.102.hdtv": season 1, episode 02; with a
# second number of the same season, "show.103.104", two episodes.
_COMPACT_RE = ZarnText.LazyPattern(
    r"(?<![a-z0-9])(?P<season>[1-9])(?P<episode>\d\d)(?![a-z0-9])(?P<more>(?:[\s._-]+(?P=season)\d\d(?![a-z0-9]))?)",
    re.IGNORECASE)
# A four-digit number after a title: "Show.Title.1013.720p" is season 10,
# episode 13 in a scene name; "Show Title 1043" an absolute number.
_FOUR_DIGITS_RE = ZarnText.LazyPattern(r"(?<![^\W_])(?P<season>[1-9]\d|0[1-9])(?P<episode>\d\d)(?![^\W_])(?P<more>)")
_DASH_RE = ZarnText.LazyPattern(r"[\s_]*-[\s_]*(?=\S)")
# What follows a show's year in a scene name when the year is not the marker.
_MARKER_AFTER_RE = ZarnText.LazyPattern(r"[._-]+\d{3,4}(?![^\W_])")
# "05 - Title", "05. Title", "05 Title", "05" at the start of the name.
_LEADING_NUMBER_RE = ZarnText.LazyPattern(r"^(?P<episode>\d{1,4})(?![0-9])(?:[\s._-]+|$)")
_WORDS_BEFORE_RE = ZarnText.LazyPattern(r"[^\W\d_]{2,}")
_ANY_NUMBER_RE = ZarnText.LazyPattern(r"(?<![a-z0-9])(?P<episode>\d{1,3})(?:v\d)?(?![a-z0-9])", re.IGNORECASE)
_DIGIT_AFTER_DASH_RE = ZarnText.LazyPattern(r"-\d")
_BRACKETS_RE = ZarnText.LazyPattern(r"[\[\](){}\u3010\u3011]")
_CLOSING_RE = ZarnText.LazyPattern(r"[\])\u3011]")
# The last episode of a season that compact numbering ("Show.1013") can name;
# seasons run longer only in names that say "S10E71".
MAX_COMPACT_EPISODE = 49


def _compact_episode(number):
    """Whether a number that runs season and episode together ("1013") ends
    in an episode's: none is numbered 0 ("Show 100" is the hundredth), and no
    season runs past MAX_COMPACT_EPISODE ("Show 171" counts from the first)."""
    return 1 <= number % 100 <= MAX_COMPACT_EPISODE


def _compact_split(digits):
    """(season, episode) of "101" or "1011" read as compact numbering, or None."""
    if len(digits) < 3 or digits[0] == "0" or not _compact_episode(int(digits)):
        return None
    return int(digits[:-2]), int(digits[-2:])


def _titled(rest):
    """Whether what follows a number is a dash and an episode's title."""
    match = _DASH_RE.match(rest)
    return match is not None and not only_junk_after(rest, match.end())


def _only_batch_after(text, end):
    return only_junk_after(_BATCH_WORDS_RE.sub(" ", text[end:]), 0)


@rule("a whole season",
      "Silver.Harbor.S02.720p.HDTV.x264-ZRN -> Silver Harbor | S02",
      "Silver Harbor Temporada 1 Completa -> Silver Harbor | S01",
      "Silver.Harbor.S01-S03.COMPLETE.720p.BluRay.x264-ZRN -> Silver Harbor | S01",
      "Night Harbor Season 2 (2018) 1080p -> Night Harbor (2018) | S02")
def whole_season(text, in_season_folder):
    match = _SEASON_PACK_RE.search(text)
    if match is None or match.start() == 0:
        return None
    show_text = _BATCH_WORDS_RE.sub(" ", text[:match.start()])
    after = _BATCH_WORDS_RE.sub(" ", text[match.end():])
    year = ZarnEpisodeMarks.show_year_after(after)
    if year:
        if not ZarnEpisodeMarks.has_year(show_text):
            show_text = ZarnEpisodeMarks.with_show_year(show_text, year)
    elif not only_junk_after(after, 0):
        return None
    if not ZarnEpisodeMarks.NUMBER_AFTER_DASH_RE.match(text[:match.start()]) and \
            not _BRACKETED_NUMBER_RE.search(text, match.end()) and show_text.strip(" ._-[]()") and \
            not _EPISODE_BEFORE_RE.search(show_text):
        season = int(match.group("s1") or match.group("s2"))
        return EpisodeName(show_text, season, [], None, None, "season")
    return None


@rule("a special or a volume",
      "[ZRN] Silver Harbor - SP01 [1080p] -> Silver Harbor | S00E01",
      "[ZRN] Silver Harbor - OVA [1080p] -> Silver Harbor | S00",
      "[ZRN] Silver Harbor Vol.01 [1080p] -> Silver Harbor | E01",
      "Marsh Lights - Winter Special -> Marsh Lights | S00 | title: Winter Special")
def special(text, in_season_folder):
    for match in _SPECIAL_RE.finditer(text):
        before = ZarnText.drop_bracketed(text[:match.start()]).strip(" ._-[](){}")
        # "The Special" is a title: an article alone is no show.
        if before and before.lower() not in ("the", "a", "an") and only_junk_after(text, match.end()):
            number = match.group("episode") or match.group("volume")
            if not number and (match.group("special") or "").lower().startswith("special"):
                titled = _titled_special(text, match)
                if titled is not None:
                    return titled
            return named(text[:match.start()], 0 if match.group("special") else None, [int(number)] if number else [],
                         "", None, "special" if match.group("special") else "episode")
    return None


def _titled_special(text, match):
    """"Show - Winter Special": a special with no number whose word ends a
    title after the show's dash; the title is all of it."""
    dashes = list(_SPACED_DASH_RE.finditer(text, 0, match.start()))
    if not dashes:
        return None
    dash = dashes[-1]
    if not _WORDS_BEFORE_RE.search(text, dash.end(), match.start()) or not text[:dash.start()].strip(" ._-[](){}"):
        return None
    return named_around(text, dash, 0, [], "special")


@rule("a season, a dash, then the episode",
      "[Group] Show Title S2 - 05 [1080p] -> Show Title | S02E05",
      "[Group] Show Title 2nd Season - 05 [1080p] -> Show Title | S02E05",
      "[SubGroup] Harbor Wanderers Season 2 - 07 (1080p) -> Harbor Wanderers | S02E07")
def season_before_dash(text, in_season_folder):
    match = _SEASON_DASH_RE.search(text)
    if match is None:
        return None
    season = int(match.group("s1") or match.group("s2") or match.group("s3"))
    return named_around(text, match, season, [int(match.group("episode"))], "se")


@rule("season and episode joined by a dot",
      "Silver Harbor - 2.09 - The Visitor -> Silver Harbor | S02E09 | title: The Visitor",
      "Silver Harbor - [2.09] - The Visitor -> Silver Harbor | S02E09")
def dotted_pair(text, in_season_folder):
    pair = _DOTTED_PAIR_RE.search(text)
    if pair is None:
        return None
    return named(text[:pair.start()], int(pair.group("season")), [int(pair.group("episode"))],
                 text[pair.end():].lstrip("]"), None, "se")


@rule("one part of several",
      "Copper Field Episode 12 of 24 720p -> Copper Field | E12",
      "Show.Part.1.of.6 -> Show | E01")
def one_of_several(text, in_season_folder):
    match = _ONE_OF_RE.search(text)
    if match is None or not 0 < int(match.group("episode")) <= int(match.group("count")):
        return None
    return named_around(text, match, None, [int(match.group("episode"))], "episode")


@rule("a run in a batch",
      "[GrpSubs] Copper Bell 01 - 24 [1080p] [Batch] -> Copper Bell | E01-24",
      "Copper Bell 01 - 12 Complete -> Copper Bell | E01-12")
def run_in_batch(text, in_season_folder):
    """A run with blanks around its dash is a batch's where the name says
    so; "Show - 01 - 24" alone stays an episode and its title."""
    # The cheapest test first: most names reach this rule, few hold a dash.
    if "-" not in text or _BATCH_WORDS_RE.search(text) is None:
        return None
    for match in _SPACED_RUN_RE.finditer(text):
        first, last = int(match.group("first")), int(match.group("last"))
        if first < last and not (ZarnText.plausible_year(first) and ZarnText.plausible_year(last)) and \
                text[:match.start()].strip(" ._-[]()") and _only_batch_after(text, match.end()):
            return named(text[:match.start()], None, run(first, last), "", None, "absolute")
    return None


@rule("a number after a dash",
      "[Kitsune] Harbor Wanderers - 1071 [1080p] -> Harbor Wanderers | E1071",
      "[Kitsune] Harbor Wanderers - 07v2 [720p] -> Harbor Wanderers | E07",
      "Harbor Wanderers - 0305 -> Harbor Wanderers | E305",
      "[Kitsune] Silver Harbor - 01~04 [720p] -> Silver Harbor | E01-04",
      "[SubGroup] Harbor Wanderers - 07 & 08 [1080p] -> Harbor Wanderers | E07E08",
      "[XY-Team][国漫][Jade Mountain Legend][2021][157 Fin][AVC][GB][1080P] -> Jade Mountain Legend (2021) | E157",
      "[XY-Team][国漫][Jade Mountain Legend][2021][126 END][AVC][GB][1080P] -> Jade Mountain Legend (2021) | E126",
      "[XY-Team][Jade Mountain Legend][126完][GB] -> Jade Mountain Legend | E126",
      "【XX字幕组】★04月新番[Iron Harbor Nights～！][03][1080P][简体][MP4] -> Iron Harbor Nights | E03",
      "[GrpSubs] Lantern Series 300 - 07 [1080p] -> Lantern Series 300 | E07")
def number_after_dash(text, in_season_folder):
    match = ZarnEpisodeMarks.NUMBER_AFTER_DASH_RE.search(text)
    if match is None:
        return None
    digits = match.group("episode")
    number = int(digits)
    # "Show - 0998" and "Show - 0305" count from the first episode, zero
    # padded to four digits as long-running shows are: after a dash a
    # number is absolute, in dotted names ("Show.0207.hdtv") it is not.
    if len(digits) == 4 and ZarnText.plausible_year(number):
        return None
    last = match.group("last")
    if not last:
        episodes = [number]
    elif match.group("to"):
        episodes = run(number, int(last))
    else:
        episodes = run_to(number, int(last))
    return named(match.group("show"), None, episodes, text[match.end():], None, "absolute")


@rule("a number in brackets",
      "[Group] Show Title [05][1080p] -> Show Title | E05",
      "[Group] Jade Mountain Legend [157 Fin][1080p] -> Jade Mountain Legend | E157",
      "[Group] Jade Mountain Legend [126完][1080p] -> Jade Mountain Legend | E126",
      "[Kitsune] Copper Valley [12] [AAC 2.0] [1080p] -> Copper Valley | E12",
      "[YY字幕組]铁港夜话·Iron-Harbor Nights[11][BIG5][1080p] -> Iron-Harbor Nights | E11",
      "[YY字幕組]铁港夜话！_Iron Harbor Nights[11][BIG5][1080p] -> Iron Harbor Nights | E11")
def bracketed_number(text, in_season_folder):
    return _number_alone(text, _BRACKETED_NUMBER_RE.search(text))


def _number_alone(text, match):
    """The episode of a number alone in brackets or braces after the show's
    text; a year there is the show's."""
    if match is None or not ZarnText.drop_bracketed(text[:match.start()]).strip(" ._-") or \
            ZarnText.plausible_year(int(match.group("episode"))):
        return None
    return named_around(text, match, None, [int(match.group("episode"))], "absolute")


@rule("a number in braces",
      "Copper Bell (2015) {04} Night Falls (1).hdtv-720p -> Copper Bell (2015) | E04 | title: Night Falls (1)")
def braced_number(text, in_season_folder):
    return _number_alone(text, _BRACED_NUMBER_RE.search(text) if "{" in text else None)


@rule("a part in words",
      "Harbor.Wanderers.Pt.III.720p.HDTV.x264-ZRN -> Harbor Wanderers | E03",
      "Silver Harbor - Chapter Five -> Silver Harbor | E05",
      "Silver Harbor Episode Five -> Silver Harbor | E05")
def part_in_words(text, in_season_folder):
    match = _PART_IN_WORDS_RE.search(text)
    if match is None or not text[:match.start()].strip(" ._-"):
        return None
    part = match.group("part").lower()
    number = _V.NUMBER_NAMES.index(part) + 1 if part in _V.NUMBER_NAMES else _V.ROMAN_NUMERALS.index(part) + 1
    return named_around(text, match, None, [number], "episode")


def _season_and_episode(text, match):
    """Whether a run's match ("04-17") is rather a season and an episode: two
    numbers of at most two digits joined by a dash, after a title and before
    tags or an episode's title, in a name with nothing of a batch about it
    ("Call 9-1-1" is a title)."""
    return match.group(0)[:1].isdigit() and len(match.group("first")) <= 2 and len(match.group("last")) <= 2 and \
        "-" in match.group(0) and not match.group(0)[-1:].isalpha() and int(match.group("last")) > 0 and \
        text[match.start() - 1:match.start()] in (" ", "_", ".") and _BRACKETS_RE.search(text) is None and \
        _BATCH_WORDS_RE.search(text) is None and text[:match.start()].strip(" ._-") and \
        (only_junk_after(text, match.end()) or _titled(text[match.end():])) and \
        not _DIGIT_AFTER_DASH_RE.match(text, match.end())


@rule("a run of episodes",
      "[SubGroup] Harbor Wanderers (01-12) [1080p] -> Harbor Wanderers | E01-12",
      "[SubGroup] Harbor Wanderers [01~25 Fin][1080p] -> Harbor Wanderers | E01-25",
      "Glass Tower 04-17 -> Glass Tower | S04E17")
def episode_run(text, in_season_folder):
    for match in _EPISODE_RUN_RE.finditer(text):
        first, last = int(match.group("first")), int(match.group("last"))
        if _season_and_episode(text, match):
            # "Show 04-17": with no group, brackets, batch word or long number
            # to say it is a batch, season 4, episode 17.
            return named_around(text, match, first, [last], "se")
        # "Show (2010-2015)": the years a show ran are no run of episodes.
        years = ZarnText.plausible_year(first) and ZarnText.plausible_year(last)
        if first < last and not years and match.start() > 0 and \
                text[:match.start()].strip(" ._-[]()") and _only_batch_after(text, match.end()):
            return named(text[:match.start()], None, run(first, last), "", None, "absolute")
    return None


@rule("a run before a bracket of words",
      "Copper Bell 1-12 (English Dub) [720p] -> Copper Bell | E01-12")
def run_before_words(text, in_season_folder):
    if "(" not in text and "[" not in text:
        return None
    for match in _EPISODE_RUN_RE.finditer(text):
        first, last = int(match.group("first")), int(match.group("last"))
        if first >= last or (ZarnText.plausible_year(first) and ZarnText.plausible_year(last)) or \
                not text[:match.start()].strip(" ._-[]()"):
            continue
        words = _WORDS_IN_BRACKETS_RE.match(text, match.end())
        if words and only_junk_after(text, words.end()):
            return named(text[:match.start()], None, run(first, last), "", None, "absolute")
    return None


@rule("season and episode joined like the words",
      "show_title_03_19 -> Show Title | S03E19",
      "show_title_1_07_720p -> Show Title | S01E07")
def joined_pair(text, in_season_folder):
    for match in _PAIR_RE.finditer(text):
        if match.start() > 1 and only_junk_after(text, match.end()) and \
                text[match.start() - 1] == match.group("sep"):
            return named_around(text, match, int(match.group("season")), [int(match.group("episode"))], "se")
    return None


@rule("four digits after a title",
      "Show.Title.1013.720p.HDTV.x264-GRP -> Show Title | S10E13",
      "Show Title 1043 -> Show Title | E1043",
      "Glass.Houses.2009.1013.720p -> Glass Houses (2009) | S10E13",
      "Silver.Harbor.0305.720p.HDTV.x264-ZRN -> Silver Harbor | S03E05")
def four_digits(text, in_season_folder):
    """In a scene name season and episode ("Show.Title.1013.720p"), unless
    the episode could not be one of a season ("Show.Title.1071.1080p" is
    numbered absolutely); in other names an absolute number ("Show Title
    1043")."""
    scene = " " not in text.strip()
    for match in _FOUR_DIGITS_RE.finditer(text):
        number = int(match.group(0))
        if match.start() == 0 or not text[:match.start()].strip(" ._-"):
            continue
        if scene or match.group("season")[0] == "0":
            if ZarnText.plausible_year(number) and _MARKER_AFTER_RE.match(text, match.end()):
                # "Show.2009.416.hdtv": the show's year, then its marker.
                continue
            # A year would stand before the marker; alone, in a TV
            # section, "Show.1917.HDTV" is season 19, episode 17.
            if _compact_episode(number):
                return named_around(text, match, int(match.group("season")), [int(match.group("episode"))],
                                    "four_compact")
            return named_around(text, match, None, [number], "absolute")
        if not ZarnText.plausible_year(number):
            return named_around(text, match, None, [number], "absolute")
    return None


def _compact(text):
    match = _COMPACT_RE.search(text)
    if match is None or match.start() == 0 or not _compact_episode(int(match.group("episode"))):
        return None
    episodes = [int(match.group("episode"))]
    if match.group("more"):
        episodes = run_to(episodes[0], int(match.group("more")[-2:]))
    return named_around(text, match, int(match.group("season")), episodes, "compact")


@rule("three digits after a title",
      "Show.Title.512.HDTV.XviD-GRP -> Show Title | S05E12",
      "Show.Title.103.104.720p.HDTV -> Show Title | S01E03-04")
def compact(text, in_season_folder):
    # In a season's folder the number at the start counts first; a group's
    # bracket first holds no season ("[Group] Show 101").
    if in_season_folder or text.lstrip().startswith("["):
        return None
    return _compact(text)


@rule("a show named by a number, then its episode's in a season's folder",
      "Season 9/47.910.hdtv -> 47 | S09E10")
def number_show_in_season(text, in_season_folder):
    text = text.strip()
    if not in_season_folder or " " in text or not _LEADING_NUMBER_RE.match(text):
        return None
    found = _compact(text)
    return found if found and found.show_text.strip(" ._-") else None


@rule("season and episode joined by a dash first",
      "3-14 Night Shift (HD) -> | S03E14 | title: Night Shift")
def leading_pair(text, in_season_folder):
    match = _LEADING_PAIR_RE.match(text.strip())
    if match is None:
        return None
    return named("", int(match.group("season")), [int(match.group("episode"))], text.strip()[match.end():], None,
                 "se")


@rule("a show named by a number, then its episode's",
      "12 Rounds Kitchen 05 -> 12 Rounds Kitchen | E05")
def number_show(text, in_season_folder):
    text = text.strip()
    match = _LEADING_NUMBER_RE.match(text)
    if match is None or in_season_folder or not match.group(0).endswith(" ") or "-" in match.group(0) or \
            text[0] == "0":
        return None
    last = list(_ANY_NUMBER_RE.finditer(text, match.end()))
    if last and only_junk_after(text, last[-1].end()) and \
            _WORDS_BEFORE_RE.search(text, match.end(), last[-1].start()):
        return last_number.read(text, False)
    return None


@rule("a season and episode run together first",
      "1011 - Homecoming -> | S10E11 | title: Homecoming")
def leading_compact(text, in_season_folder):
    text = text.strip()
    match = _LEADING_NUMBER_RE.match(text)
    if match is None or in_season_folder:
        return None
    split = _compact_split(match.group("episode"))
    if not split or not _titled(text[match.end("episode"):]):
        return None
    return named("", split[0], [split[1]], text[match.end():], None, "leading_compact")


@rule("a number first",
      "012 - The Long Night - [DVD] -> | E12 | title: The Long Night",
      "Season 2/05 -> | E05")
def leading_number(text, in_season_folder):
    text = text.strip()
    match = _LEADING_NUMBER_RE.match(text)
    if match is None:
        return None
    return named("", None, [int(match.group("episode"))], text[match.end():], None, "leading")


@rule("three digits in a season's folder",
      "Season 1/lost.101.hdtv-lol -> Lost | S01E01")
def compact_in_season(text, in_season_folder):
    return _compact(text.strip()) if in_season_folder else None


@rule("the last number",
      "[Group] Sector 9 Patrol 32 [720p] -> Sector 9 Patrol | E32",
      "[Kitsune] Copper Valley 05 (1080p AAC 2.0) -> Copper Valley | E05",
      "Sector 9 Patrol (7) -> Sector 9 Patrol | E07")
def last_number(text, in_season_folder):
    """The number that ends the name (before release tags) is the episode's;
    failing that, the first. A number in the tags' brackets ("[AAC 2.0]",
    "(1080p AAC 2.0)") is theirs while one stands outside."""
    text = text.strip()
    numbers = list(_ANY_NUMBER_RE.finditer(text))
    if not numbers:
        return None
    outside = [m for m in numbers if not _in_tags(text, m.start())] or numbers
    match = next((m for m in reversed(outside) if only_junk_after(text, m.end())), outside[0])
    return named_around(text, match, None, [int(match.group("episode"))], "number")


def _in_tags(text, at):
    """Whether the character at stands inside brackets or parentheses that
    hold release tags ("[AAC 2.0]", "[BD 1080p FLAC 2.0]"), not a bare
    number ("(4)")."""
    opened = max(text.rfind("[", 0, at), text.rfind("\u3010", 0, at), text.rfind("(", 0, at))
    if opened < 0:
        return False
    closed = _CLOSING_RE.search(text, opened + 1)
    if closed is None or closed.start() < at:
        return False
    inside = ZarnText.unscene(text[opened + 1:closed.start()]).strip()
    if ZarnShowNames.LETTERS_RE.search(inside) is None:
        return ZarnText.is_junk(inside)  # "[5.1]"
    return len(ZarnText.cut_at_junk(inside, allow_first=True)) < len(inside)


_M = ZarnEpisodeMarks
# The numbers a name's shape makes an episode's, tried in this order after
# the marks (ZarnEpisodeMarks.MARKERS), surest first.
NUMBERS = (
    whole_season, special, season_before_dash, dotted_pair, one_of_several, run_in_batch, number_after_dash,
    bracketed_number, braced_number, _M.cjk_episode, _M.number_then_word, _M.word_then_number, _M.numbered_part,
    part_in_words, episode_run, run_before_words, joined_pair, four_digits, compact, number_show_in_season,
    leading_pair, number_show, leading_compact, leading_number, compact_in_season, last_number,
)
# Every rule of a name, in the order they are tried.
RULES = _M.MARKERS + NUMBERS


_ALL_BRACKETED_RE = ZarnText.LazyPattern(r"^(?:\s*[\[\u3010][^\]\u3011]*[\]\u3011])+\s*$")
_BARE_NUMBER_RE = ZarnText.LazyPattern(r"^\d{1,4}(?:v\d)?$")
_EPISODE_PART_RE = ZarnText.LazyPattern(r"^(?P<number>\d{1,4})(?:v\d)?(?:[\s._]*(?:" + _END_WORDS + r"))?$",
                                        re.IGNORECASE)
# "【Group】★04月新番[Show][03]": the season a show began airing in, glued
# to the group's bracket, is a tag as "[新番]" is.
_AIRING_TAG_RE = ZarnText.LazyPattern(
    r"^(?P<group>\s*(?:\[[^\]]*\]|\u3010[^\u3011]*\u3011))\s*[" + _V.TITLE_ORNAMENTS + r"]*\d{1,2}\u6708\u65b0\u756a[" +
    _V.TITLE_ORNAMENTS + r"]*")
_LATIN_RE = ZarnText.LazyPattern(r"[A-Za-z]{2}")
# A bracketed part that names a season alone: "[Season 2]", "[S2]", "[第二季]".
_SEASON_PART_RE = ZarnText.LazyPattern(
    r"^(?:(?:" + ZarnEpisodeMarks.SEASON_WORDS + r")[\s._-]*\d{1,4}|s\d{1,2}|\d{1,2}(?:st|nd|rd|th)[\s._]+season|"
    r"\u7b2c\s*" + ZarnEpisodeMarks.CJK_NUMBER + r"\s*[" + _V.CJK_SEASON_SUFFIXES + r"])$", re.IGNORECASE)
# The subtitles' script and language that Chinese releases tag in brackets
# ("[GB]", "[BIG5]", "[CHS]", "[简繁]"), and their file's kind.
_SUBTITLE_TAG_RE = ZarnText.LazyPattern(
    r"^(?:gb|big5|ch[st]|gb_cn|big5_tc|(?:jp|chs|cht)_(?:sc|tc|jp)|mp4|mkv|web|tv|"
    r"[\u7b80\u7e41](?:[\u4f53\u9ad4\u7e41\u7b80\u65e5\u4e2d]|\u4f53\u4e2d\u6587)?)$", re.IGNORECASE)


def _episode_part(part):
    """Whether a bracketed part is an episode's number alone ("05", "126",
    "07v2", "157 Fin"): a year ("2020") is the show's."""
    match = _EPISODE_PART_RE.match(part)
    return match is not None and not ZarnText.plausible_year(int(match.group("number")))


def _loose_part(part):
    """A part as it stands after the show's name: a number bare ("05",
    "157" of "157 Fin"), anything else in its brackets."""
    if _BARE_NUMBER_RE.match(part):
        return part
    match = _EPISODE_PART_RE.match(part)
    return match.group("number") if match else "[%s]" % part


def _unbracket(text):
    """"[Group][Show Title][05][1080p]": a name made of bracketed parts only
    reads as "Show Title - 05 [1080p]" (the first of three or more parts is
    the group's, unless the episode's number follows it: "[Show][05][GB]").
    Of several parts before the number ("[Group][Category][Show][Other Title]
    [2020][126]") the show is the first in Latin letters, else the last that
    is no year or tag (a category comes first), and the year stays the show's."""
    parts = [p.strip() for p in ZarnShowNames.BRACKET_PART_RE.findall(text)]
    if len(parts) >= 3 and not _episode_part(parts[1]) and ZarnEpisodeMarks.read_marker(parts[1]) is None:
        parts = parts[1:]
    if len(parts) < 2:
        return text
    number = next((i for i, p in enumerate(parts) if _episode_part(p)), None)
    if number is not None and number > 1:
        titles = [p for p in parts[:number] if not _BARE_NUMBER_RE.match(p) and not _SUBTITLE_TAG_RE.match(p) and
                  not ZarnText.is_junk(p) and not _SEASON_PART_RE.match(p)]
        if titles:
            latin = [t for t in titles if _LATIN_RE.search(t)]
            show = latin[0] if latin else titles[-1]
            at = parts.index(show)
            # The other parts stay, in brackets, for the season or year they say.
            others = "".join(" [%s]" % p for i, p in enumerate(parts[:number]) if i != at)
            rest = " ".join(_loose_part(p) for p in parts[number:])
            return "%s%s - %s" % (show, others, rest)
    rest = " ".join(_loose_part(p) for p in parts[1:])
    return "%s - %s" % (parts[0], rest)


def read_name(stem, in_season_folder=False):
    """(what one file name says, the rule that read it), or (None, None)
    when it names no episode."""
    text = ZarnEpisodeMarks.mark_text(stem)
    if text[:1] in "[\u3010" and not _ALL_BRACKETED_RE.match(text):
        text = _AIRING_TAG_RE.sub(r"\g<group>", text, count=1)
    if text[:1] in "[\u3010" and _ALL_BRACKETED_RE.match(text):
        text = _unbracket(text)
    found, by = first_reading(ZarnEpisodeMarks.MARKERS, text, in_season_folder)
    if found is None:
        found, by = first_reading(NUMBERS, text, in_season_folder)
        if found is not None and found.season is None:
            found = _with_season_phrase(found)
    return found, by


def parse_file(stem, in_season_folder=False):
    """What one file name says, or None when it names no episode."""
    return read_name(stem, in_season_folder)[0]


def _with_season_phrase(name):
    """"[Group] Show (Season 2) - 07", "[Group][Show 第二季][05]": an episode
    numbered within the season that the show's text names."""
    phrase = ZarnShowNames.season_phrase(name.show_text)
    if phrase is None:
        return name
    return name._replace(season=phrase[1], kind="se")

