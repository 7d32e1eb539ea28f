"""The reader of episode marks: what in a name says for certain which episode
a file holds, wherever it stands.

    Show.S01E02.720p.HDTV       Show - 1x02 - Title        Show Temporada 2 Capitulo 5
    Show Staffel 2 Folge 5      Show 第2季 第05集           Show [HDTV][Cap.205]
    Show.2014.07.22.Guest       Show 42. Bölüm (14.03.2023) Show Episode 5, Show 5 серия

Two readers ask it. The video filter keeps a video in a show's folder of
extras when its name has a mark (read_mark), and leaves out one whose mark
names a regular episode under an extra's title. The series scanner's name
readers (ZarnEpisodeNames) try these rules first and go on with the numbers
that only a name's shape makes an episode's. Each rule is one or two
precompiled searches, so a name costs a few of them.
"""

import collections
import re

import ZarnText
import ZarnVocabulary
from ZarnRules import RuleTable, first_reading, rule

# What one file name says. episodes is a list (several for a file that holds
# more than one episode); released_at is "YYYY-MM-DD" where the name gives the
# day the episode aired. show_text is the raw text before the episode's mark.
EpisodeName = collections.namedtuple("EpisodeName", "show_text season episodes title released_at kind")

_V = ZarnVocabulary
_YEAR = _V.AIR_YEAR


def season_words(words):
    """The alternatives of a season's words, each of those that name a
    season only before a short number ("Series 2") refusing a longer one."""
    return _V.pattern_of(words, after=dict.fromkeys(_V.SEASON_WORDS_BEFORE_SHORT_NUMBERS, r"(?![\s._-]*\d{3})"))


SEASON_WORDS = season_words(_V.SEASON_WORDS)
EPISODE_WORDS = _V.pattern_of(_V.EPISODE_WORDS)
_EPISODE_OR_LETTERS = _V.pattern_of(_V.EPISODE_WORDS + _V.EPISODE_LETTERS)
_AFTER_NUMBER = _V.pattern_of(_V.EPISODE_WORDS_AFTER_NUMBER)
_PART_WORDS = _V.pattern_of(_V.PART_WORDS)
_ORDINAL = r"(?:" + _V.pattern_of(_V.ORDINAL_ENDINGS) + r")?"
_SIGN = r"(?:(?:" + _V.pattern_of(_V.NUMBER_SIGNS) + r")\s?)?"
# A season's number in Chinese and Japanese names: digits or numerals (第二季).
CJK_NUMBER = r"(?:\d{1,3}|[" + _V.CJK_NUMERALS + _V.CJK_TEN + "]{1,3})"

# The span of "S01E01-E04" and of a listing, "103.104": a longer one is a
# number of another kind.
MAX_EPISODES_PER_FILE = 20
# The span of a batch's run, "(01-26)", "- 01~52", "第01-26集", whatever its
# length up to here. A file's episodes are told apart by where each starts,
# in whole percent of the file, so no file can hold more; a longer run is
# read as its first episode.
MAX_EPISODES_PER_RUN = 100

_NUM_END = r"(?![a-z0-9])"
# The rest of a marker that names several episodes: "E02", "-E03", "-03",
# "-S01E03", "x03", "-1x03", "&E03". Each number must end there.
# A bare number continues the marker only when the dash, "&" or "+" touches
# it ("-03", "&04"), or after "and" or a spaced "&" ("E07 & 08");
# "1x01 - 12 00 AM" goes on with the title.
_JOINER = r"(?:[-&+,][\s._]*|and[\s._]+)"
# After a marker a number may run to five digits ("S12 Ep12201 - Ep12205"),
# and a year's season repeats ("2012x07 - 2012x08"); an underscore joins
# two numbers ("3x04_05").
_MARKED_NUMBER = r"(?:(?:s\d{1,4}[\s._-]*)?ep?|(?:\d{1,2}|" + _YEAR + r")x|x)"
_MORE = r"(?:[\s._]*" + _JOINER + r"?" + _MARKED_NUMBER + r"\d{1,5}(?![0-9])|[._]*[-&+][._]*\d{1,4}" + \
    _NUM_END + r"|_\d{1,4}" + _NUM_END + r"|[\s._]+(?:&|and)[\s._]+\d{1,4}" + _NUM_END + r")"
_MORE_TOKEN_RE = ZarnText.LazyPattern(
    r"(?P<sep>[\s._]*" + _JOINER + r"?)" + _MARKED_NUMBER + r"?(?P<number>\d{1,5})", re.IGNORECASE)
# S01E02, s1e2, S01.E02, S01 E02, Se.1.Ep.1, Season 1 Episode 2, Temporada 2 Capitulo 5,
# Staffel 2 Folge 5, T02E05 (temporada), Сезон №3 Серия №42, with more
# episodes after, a run in parentheses too (S03Ep(01-08)). "S01E02" may
# touch a title in a script without blanks; a word needs a boundary.
_SE_RE = ZarnText.LazyPattern(
    r"(?:(?<![0-9a-z])(?:se|[st])|(?<![^\W_])(?:" + SEASON_WORDS + r"))[\s._-]?" + _SIGN + r"(?P<season>\d{1,4})"
    r"[\s._,-]*x?(?:" + _EPISODE_OR_LETTERS + r")[\s._-]?(?:" + _SIGN + r"|\()(?P<episode>\d{1,5})(?![0-9])"
    r"(?P<more>" + _MORE + r"*)", re.IGNORECASE)
# "2 сезон 5 серия", "2. Sezon 5. Bölüm", "2ª Temporada Capítulo 5", "2期 05話",
# "시즌2 5화", "1 сезон: 1-16 серии", "2-й сезон 07-я серия", "4.sez.11.ser.":
# the number before the word, as many languages write it, for the season,
# the episode or both.
_NUMBER_FIRST_RE = ZarnText.LazyPattern(
    r"(?<![0-9a-z])(?:(?P<season>\d{1,3})" + _ORDINAL + r"[\s._-]*(?:" + SEASON_WORDS + r"|" +
    _V.pattern_of(_V.SEASON_WORDS_AFTER_NUMBER) + r"|\u671f)|"
    r"(?<![^\W_])(?:" + SEASON_WORDS + r")[\s._-]?(?P<season2>\d{1,3}))(?![0-9])[\s._,:-]*"
    r"(?:(?P<episode>\d{1,4})(?:-(?P<last>\d{1,4}))?" + _ORDINAL + r"\.?[\s._-]*(?:(?:" + EPISODE_WORDS + r"|" +
    _V.pattern_of(_V.EPISODE_WORDS_AFTER_A_SEASON) + r")(?![^\W_])|[" + _V.CJK_EPISODE_SUFFIXES + r"])|"
    r"(?:" + _EPISODE_OR_LETTERS + r")[\s._-]?(?P<episode2>\d{1,4})(?![0-9]))(?P<more>)", re.IGNORECASE)
# A number and a separator that end the text before a season's word.
_NUMBER_BEFORE_RE = ZarnText.LazyPattern(r"\d" + _ORDINAL + r"[\s._-]*$")
# 1x02, 01x02, 1x02-03, 1x02x03, 1x02-1x03, and a year's season, 2010x01
# (a frame's size, 1920x1080, is none).
_X_RE = ZarnText.LazyPattern(
    r"(?<![a-z0-9])(?!\d{3,4}x\d{3,4}(?![0-9]))(?P<season>\d{1,2}|" + _YEAR + r")x(?P<episode>\d{1,4})(?![0-9])"
    r"(?P<more>" + _MORE + r"*)",
    re.IGNORECASE)
# 第2季 第05集, 第二季 第05集, 第1期第3話: season and episode in Chinese and Japanese names.
_CJK_SE_RE = ZarnText.LazyPattern(r"\u7b2c\s*(?P<season>" + CJK_NUMBER + r")\s*[" + _V.CJK_SEASON_SUFFIXES +
                                  r"]\s*\u7b2c?\s*(?P<episode>\d{1,4})\s*[\u8a71\u8bdd\u96c6\u56de](?P<more>)")
# "Show.S02.05.2018.1080p", "Show S02 05", "Show.S02.05-06": the season's
# marker, then the episode's zero-padded number on its own (a decimal, "S01
# 10.5", or a frame's height without its "p", "S02 720", is none).
_SPLIT_SE_RE = ZarnText.LazyPattern(
    r"(?<![0-9a-z])s(?P<season>\d{1,2})[\s._]+(?!(?:480|576|720)(?![0-9]))(?P<episode>\d{2,3})"
    r"(?P<more>(?:[._-]\d{2,3}(?![0-9a-z]))*)(?![0-9a-z])(?!\.\d(?![0-9]))",
    re.IGNORECASE)
_YEAR_AFTER_RE = ZarnText.LazyPattern(r"[\s._-]*[(\[]?(?P<year>" + _YEAR + r")[)\]]?(?![^\W_])")
_ANY_YEAR_RE = ZarnText.LazyPattern(r"(?<![0-9])" + _YEAR + r"(?![0-9])")

# Air dates: 2010.01.15, 2010-01-15, 2010 01 15, 20100115, and 15.01.2010 or 01.15.2010.
_DATE_YMD_RE = ZarnText.LazyPattern(
    r"(?<![0-9])(?P<y>" + _YEAR + r")[\s._-](?P<m>\d\d)[\s._-](?P<d>\d\d)(?![0-9])")
_DATE_COMPACT_RE = ZarnText.LazyPattern(
    r"(?<![0-9])(?P<y>" + _YEAR + r")(?P<m>[01]\d)(?P<d>[0-3]\d)(?![0-9])")
_DATE_DMY_RE = ZarnText.LazyPattern(
    r"(?<![0-9])(?P<a>\d\d)[\s._-](?P<b>\d\d)[\s._-](?P<y>" + _YEAR + r")(?![0-9])")
# "5th Mar 2025", "22 July 2014", "March 5, 2025", "Mar.5.2025".
_MONTH_NUMBERS = dict((form, number) for number, forms in enumerate(_V.MONTHS, 1) for form in forms)
_MONTHS = _V.pattern_of(_MONTH_NUMBERS)
_DATE_WORDS_RE = ZarnText.LazyPattern(
    r"(?<![^\W_])(?:(?P<d1>\d{1,2})(?:st|nd|rd|th)?[\s._-]+(?P<m1>" + _MONTHS + r")|(?P<m2>" + _MONTHS +
    r")[\s._-]*(?P<d2>\d{1,2})(?:st|nd|rd|th)?)[\s._,-]+(?P<y>" + _YEAR + r")(?![0-9])", re.IGNORECASE)
# Spanish releases: "Cap.104" and "Cap. 104" are season 1, episode 04; "Cap.1104" season 11;
# "[Cap.101_102]" holds two.
_CAP_RE = ZarnText.LazyPattern(
    r"(?<![^\W_])cap\.?[\s._]?(?P<season>\d{1,2})(?P<episode>\d\d)(?![0-9])"
    r"(?P<more>(?:[_&-](?:cap[\s._]?)?\d{3,4}(?![0-9]))?)", re.IGNORECASE)
# "第05話", "第12集", "05話", "5회", "제1회", "第十二集", and runs, "第01-12集": an
# episode in Chinese, Japanese and Korean names.
_CJK_EPISODE_RE = ZarnText.LazyPattern(
    r"(?:[\u7b2c\uc81c]\s*(?P<numeral>[" + _V.CJK_NUMERALS + _V.CJK_TEN + r"]{1,3})|(?:[\u7b2c\uc81c]\s*|(?<![0-9]))"
    r"(?P<episode>\d{1,4})(?:\s*[-~]\s*(?P<last>\d{1,4}))?)\s*[" + _V.CJK_EPISODE_SUFFIXES + r"]")
# "Show 5 серия", "Show 1-2 серии", "Show 5. Bölüm": the number before the word.
_NUMBER_THEN_WORD_RE = ZarnText.LazyPattern(
    r"(?<![0-9])(?P<episode>\d{1,4})(?:-(?P<last>\d{1,4}))?\.?[\s._-]*(?:" + _AFTER_NUMBER + r")(?![^\W_])",
    re.IGNORECASE)
# "Episode 5", "Ep. 05", "Ep.05", "E05", "Folge 12", "Episodio 8", "Odc. 5",
# "Episode #5", "Серия №42" without a season, and the rest of a run:
# "Episodes 5-6", "E05-E06".
_EPISODE_WORD_RE = ZarnText.LazyPattern(
    r"(?<![^\W_])(?:" + _EPISODE_OR_LETTERS + r"|odc)(?:\.\s?|[\s_-])?(?:#\s?)?" + _SIGN +
    r"(?P<episode>\d{1,4})(?![^\W_])"
    r"(?P<more>" + _MORE + r"*)", re.IGNORECASE)
# "Part 3", "Teil 3", "Chapter 3", "No. 5", "#5": a number named by a part's
# word or a sign, which a dated show's part has too ("Show Part 2 2014.07.22").
_NUMBERED_PART_RE = ZarnText.LazyPattern(
    r"(?:(?<![^\W_])(?:" + _PART_WORDS + r"|no(?=\.))(?:\.\s?|[\s_-])?(?:#\s?)?|#\s?)(?P<episode>\d{1,4})(?![^\W_])"
    r"(?P<more>" + _MORE + r"*)", re.IGNORECASE)
# The words of a part, glued to its number or not ("Part 2", "Part2", "Pt2").
_PART_START_RE = ZarnText.LazyPattern(r"(?:" + _PART_WORDS + r")(?![^\W\d_])", re.IGNORECASE)
# "[Group] Show - 012 [1080p]", "Show - 12v2", and the run of a batch, "Show
# - 05-06", "Show - 01~12": a number after a dash, which counts episodes from
# the first.
NUMBER_AFTER_DASH_RE = ZarnText.LazyPattern(
    r"^(?P<show>.+?)[\s_]+-[\s_]+(?:(?:ep|episode)[\s._]?)?(?P<episode>\d{1,4})(?:v\d)?"
    r"(?:(?:(?P<to>-|\s*~\s*)|\s*[&+]\s*|\s+and\s+)(?P<last>\d{1,4})(?:v\d)?)?(?=$|[\s._\[(\u3010])",
    re.IGNORECASE)
# "S01E02v2": the second release of a file; "Part 1 of 6": the count of a
# mini-series. Neither is a title.
_VERSION_RE = ZarnText.LazyPattern(r"^(?:v\d|[\s._]*of[\s._]*\d{1,3})(?![0-9a-z])", re.IGNORECASE)
# What follows an episode's number without being its title: "- 12 END",
# "- 05 серия" (the episode word after the number).
_NOT_A_TITLE_RE = ZarnText.LazyPattern(r"^(?:end|fin|" + EPISODE_WORDS + r")$", re.IGNORECASE)


def number_of(text):
    """The value of digits or of Chinese numerals up to 99 ("\u4e8c" 2,
    "\u5341\u4e8c" 12, "\u4e8c\u5341" 20)."""
    if text.isdigit():
        return int(text)
    tens, ten, ones = text.rpartition(_V.CJK_TEN)
    if not ten:
        return _V.CJK_NUMERALS.find(ones)
    return (_V.CJK_NUMERALS.find(tens) if tens else 1) * 10 + (_V.CJK_NUMERALS.find(ones) if ones else 0)


def episode_list(first, more):
    """([first] and the numbers of the rest of the marker, how many characters
    of the rest they took): "E02E03" lists, "-E04" or "-04" ends a run that
    begins at the number before it. A number that does not continue the list
    ("S01E05 - 100 Days") is left to the title."""
    episodes = [first]
    used = 0
    for token in _MORE_TOKEN_RE.finditer(more or ""):
        if token.start() != used:
            break
        number = int(token.group("number"))
        last = episodes[-1]
        if number <= last or number - first >= MAX_EPISODES_PER_FILE:
            break
        if "-" in token.group("sep"):
            episodes.extend(range(last + 1, number + 1))
        else:
            episodes.append(number)
        used = token.end()
    return episodes, used


def run_to(first, last, span=MAX_EPISODES_PER_FILE):
    """"103.104" and "Cap.101_102": the episodes from the first to the last."""
    if first < last < first + span:
        return list(range(first, last + 1))
    return [first]


def run(first, last):
    """"01-26", "01~52": a batch's run of episodes."""
    return run_to(first, last, MAX_EPISODES_PER_RUN)


def _valid_date(year, month, day):
    # Imported here: the filter loads this module for every movie section's
    # run, and datetime would add a third to that load for the few names
    # that hold a date.
    import datetime
    try:
        return datetime.date(year, month, day).isoformat()
    except ValueError:
        return None


def title_after(text):
    """The episode's title in what follows its mark, or None."""
    text = _VERSION_RE.sub("", ZarnText.drop_bracketed(text))
    text = ZarnText.drop_release_parentheses(text)
    text = ZarnText.unscene(text.lstrip(" ._-"))
    text = ZarnText.cut_at_junk(text, allow_first=True)
    text = ZarnText.tidy(ZarnText.drop_group_suffix(text))
    if _NOT_A_TITLE_RE.match(text):
        return None
    return ZarnText.titlecase_if_lower(text) or None


def named(show_text, season, episodes, rest, released_at, kind):
    return EpisodeName(show_text, season, episodes, title_after(rest), released_at, kind)


def named_around(text, match, season, episodes, kind):
    """The reading of a name whose show stands before what match found and
    whose title after it."""
    return named(text[:match.start()], season, episodes, text[match.end():], None, kind)


def only_junk_after(text, end):
    rest = text[end:]
    return not rest.strip(" ._-[]()") or ZarnText.is_junk(ZarnText.unscene(rest))


def show_year_after(rest):
    """The match of a show's year right after its marker ("Show.S02.05.2018.1080p",
    "Show Season 2 (2018)"), with nothing but release tags after it, or None."""
    year = _YEAR_AFTER_RE.match(rest)
    if year and ZarnText.plausible_year(int(year.group("year"))) and only_junk_after(rest, year.end()):
        return year
    return None


def with_show_year(show_text, year):
    """The show's text with the year found after its marker (show_year_after)."""
    return show_text.rstrip(" ._-") + (" " if " " in show_text.strip() else ".") + year.group("year")


def has_year(text):
    return _ANY_YEAR_RE.search(text) is not None


def _marker(text, match, kind="se"):
    """The reading of a season's and an episode's marker."""
    found = match.groupdict()
    episodes, used = episode_list(int(found["episode"] or found.get("episode2")), found["more"])
    if found.get("last"):
        episodes = run(episodes[0], int(found["last"]))
    show_text, rest = text[:match.start()], text[match.start("more") + used:]
    year = show_year_after(rest)
    if year and show_text.strip(" ._-[]()") and not has_year(show_text):
        show_text, rest = with_show_year(show_text, year), rest[year.end():]
    return named(show_text, number_of(found["season"] or found.get("season2")), episodes, rest, None, kind)


@rule("season and episode",
      "Show.Title.S01E02.720p.HDTV.x264-GRP -> Show Title | S01E02",
      "Show Title Temporada 2 Capitulo 5 -> Show Title | S02E05",
      "Show Title - Staffel 2 Folge 5 -> Show Title | S02E05",
      "Show.Title.S02E04-E06 -> Show Title | S02E04-06",
      "Show Title T2 E5 -> Show Title | S02E05",
      "Ночная смена. Сезон №3. Серия №42 -> Ночная смена | S03E42",
      "Lanterns.Season.03.Ep(01-08).720p.WebRip.2Ch.x265.GRP -> Lanterns | S03E01-08",
      "www.ExampleSite.art - Copper Harbor (2022) S01EP(01-10) [HQ HDRip - x264 - AAC - 1.2GB - ESub] "
      "-> Copper Harbor (2022) | S01E01-10",
      "The Copper Hour - S12 Ep12201 - Ep12205 -> The Copper Hour | S12E12201-12205",
      "Night.Harbor.S02E05.2018.1080p.WEB-DL -> Night Harbor (2018) | S02E05")
def season_and_episode(text, in_season_folder):
    match = _SE_RE.search(text)
    if match is None:
        return None
    if ZarnText.plausible_year(int(match.group("episode"))) and _NUMBER_BEFORE_RE.search(text, 0, match.start()):
        # "3.sezon.07.serija.2015": the season's number stands before its
        # word, the episode's before its own, and a year follows: the
        # numbers before their words read it.
        first = _NUMBER_FIRST_RE.search(text)
        if first and first.start() < match.start() < first.end():
            return None
    return _marker(text, match)


@rule("season x episode",
      "Show - 1x02 - Title -> Show | S01E02 | title: Title",
      "Show Title 1x04x05 -> Show Title | S01E04E05",
      "Silver Harbor - 2010x01 -> Silver Harbor | S2010E01",
      "Copper Field - 3x04_05 - Night Watch -> Copper Field | S03E04-05 | title: Night Watch",
      "Copper Field - 2012x07 - 2012x08 - HD TV -> Copper Field | S2012E07-08")
def season_x_episode(text, in_season_folder):
    match = _X_RE.search(text)
    return _marker(text, match, "x") if match else None


@rule("numbers before their words",
      "Show - 2 сезон 5 серия -> Show | S02E05",
      "Show Title 2. Sezon 5. Bölüm -> Show Title | S02E05",
      "Copper.Lantern.3.sezon.07.seriya.2015 -> Copper Lantern (2015) | S03E07",
      "夜の図書館 2期 05話 -> 夜の図書館 | S02E05",
      "Tikhaya.Gavan.(4.sez.11.ser.iz.16).2013.XviD.HDTVRip -> Tikhaya Gavan | S04E11",
      "Тихая гавань_ 2-й сезон 07-я серия_ Шторм -> Тихая гавань | S02E07 | title: Шторм")
def numbers_before_words(text, in_season_folder):
    match = _NUMBER_FIRST_RE.search(text)
    return _marker(text, match) if match else None


@rule("season and episode in Chinese",
      "某剧 第2季 第05集 -> 某剧 | S02E05",
      "某剧 第十二季 第03集 -> 某剧 | S12E03")
def cjk_season_and_episode(text, in_season_folder):
    match = _CJK_SE_RE.search(text)
    return _marker(text, match) if match else None


@rule("season, then the episode apart",
      "Night.Harbor.S02.05.1080p.WEB-DL -> Night Harbor | S02E05",
      "Copper.Valley.S02.05-07.720p -> Copper Valley | S02E05-07")
def season_then_episode(text, in_season_folder):
    match = _SPLIT_SE_RE.search(text)
    return _marker(text, match) if match else None


def first_air_date(text):
    """(match, year, "YYYY-MM-DD") of the first air date of a name, or None:
    year first, then day first (or month first where only that makes a
    date), then written with the month's name."""
    for pattern in (_DATE_YMD_RE, _DATE_COMPACT_RE):
        for match in pattern.finditer(text):
            year = int(match.group("y"))
            date = _valid_date(year, int(match.group("m")), int(match.group("d")))
            if date:
                return match, year, date
    for match in _DATE_DMY_RE.finditer(text):
        a, b, y = int(match.group("a")), int(match.group("b")), int(match.group("y"))
        date = _valid_date(y, a, b) if b > 12 else _valid_date(y, b, a)
        if date:
            return match, y, date
    for match in _DATE_WORDS_RE.finditer(text):
        month = _MONTH_NUMBERS[(match.group("m1") or match.group("m2")).lower()]
        year = int(match.group("y"))
        date = _valid_date(year, month, int(match.group("d1") or match.group("d2")))
        if date:
            return match, year, date
    return None


@rule("air date",
      "Late.Show.2014.07.22.Guest.Name -> Late Show | 2014-07-22 | title: Guest Name",
      "2011.01.10 - Show Title -> Show Title | 2011-01-10",
      "Show Title 5th Mar 2025 -> Show Title | 2025-03-05",
      "Show Title 14.03.2023 -> Show Title | 2023-03-14",
      "Copper Valley 42. Bölüm (14.03.2023) -> Copper Valley | E42 2023-03-14",
      "Copper Valley 42. Blm (14.03.2023) 1080p WebDL #grp -> Copper Valley | E42 2023-03-14",
      "Copper Valley - 1042 - 2023-03-14 -> Copper Valley | E1042 2023-03-14",
      "Copper Valley 2023.03.14 Episode 42 -> Copper Valley | E42 2023-03-14",
      "Harrow Fields 2 Ep 19 (13 Mar 2023) HDTV x264-GRP -> Harrow Fields 2 | E19 2023-03-13",
      "Harrow Fields 20230314 Ep1042 [720p WebRip (x264)] [SUBS] -> Harrow Fields | E1042 2023-03-14",
      "Copper Valley - 2014.07.22 - Part 2 -> Copper Valley | 2014-07-22 | title: Part 2",
      "Harrow.Fields.2014.07.22.Part2.720p.WEBRip.AAC2.0.H.264-GRP -> Harrow Fields | 2014-07-22 | title: Part2",
      "Harrow.Fields.2014.07.22.Pt2.720p.WEBRip -> Harrow Fields | 2014-07-22 | title: Pt2")
def air_date(text, in_season_folder):
    found = first_air_date(text)
    if found is None:
        return None
    match, year, date = found
    before = text[:match.start()]
    if not before.strip(" ._-[]()"):
        # "2011.01.10 - Show Title": the show follows the date.
        return EpisodeName(text[match.end():], year, [], None, date, "date_first")
    return _numbered_beside_date(text, match, date) or named(before, year, [], text[match.end():], date, "date")


# An episode's word and number, which may stand beside an air date.
def _worded_number(text):
    return first_reading(WORDED_NUMBERS, text)[0]


def _numbered_beside_date(text, match, date):
    """"Show 42. Bölüm (14.03.2023)", "Show Episode 42 (2023-03-14)", "Show -
    1042 - 2023-03-14", "Show 2023.03.14 Episode 42": an episode's word and
    number, or a number set apart by dashes, next to the date name the
    episode, and the date says when it aired. A part ("Show Part 2
    2014.07.22", "Show.2014.07.22.Part2") is a dated show's."""
    before = text[:match.start()]
    found = _worded_number(before)
    if found is not None and found.show_text.strip(" ._-[]()") and \
            not _PART_START_RE.match(before, len(found.show_text)):
        return found._replace(released_at=date)
    dashed = NUMBER_AFTER_DASH_RE.match(before)
    if dashed and not dashed.group("last") and not before[dashed.end():].strip(" ._-[]()"):
        return named(dashed.group("show"), None, [int(dashed.group("episode"))], text[match.end():], date,
                     "absolute")
    after = text[match.end():]
    found = _worded_number(after)
    if found is not None and found.episodes and not found.show_text.strip(" ._-[]()") and \
            not _PART_START_RE.match(after, len(found.show_text)):
        return EpisodeName(before, found.season, found.episodes, found.title, date, found.kind)
    return None


@rule("Cap. and its number",
      "Show Title [HDTV][Cap.104] -> Show Title | S01E04",
      "Copper Field [HDTV][Cap. 1203][Spanish] -> Copper Field | S12E03",
      "Show Title [HDTV][Cap.101_102] -> Show Title | S01E01E02")
def cap_number(text, in_season_folder):
    match = _CAP_RE.search(text)
    if match is None:
        return None
    season = int(match.group("season"))
    episodes = [int(match.group("episode"))]
    more = match.group("more")
    if more and int(more[-4:].lstrip("_&-.capCAP ")) // 100 == season:
        episodes = run_to(episodes[0], int(more[-2:]))
    return named_around(text, match, season, episodes, "se")


def _with_season_after(show_text, episodes, rest):
    """An episode named by its word, and the season when it follows the
    episode with nothing but tags after it ("Capitulo 5 Temporada 2", "5
    серия 2 сезон", "E05 S02")."""
    match = _SEASON_AFTER_RE.match(rest)
    if match and only_junk_after(rest, match.end()):
        season = int(match.group("a") or match.group("b") or match.group("c"))
        return named(show_text, season, episodes, rest[match.end():], None, "se")
    return named(show_text, None, episodes, rest, None, "episode")


_SEASON_AFTER_RE = ZarnText.LazyPattern(
    r"[\s._,()\[\]-]*(?:(?P<a>\d{1,2})\.?[\s._-]*(?:" + SEASON_WORDS + r")|(?:" + SEASON_WORDS +
    r")[\s._-]*(?P<b>\d{1,2})|s(?P<c>\d{1,2}))(?![^\W_])", re.IGNORECASE)


@rule("an episode in Chinese, Japanese or Korean",
      "進撃の巨人 第05話 -> 進撃の巨人 | E05",
      "Harbor Wanderers 第01-26集 -> Harbor Wanderers | E01-26",
      "星之旅人 第十二集 -> 星之旅人 | E12",
      "바다의 노래 5회 -> 바다의 노래 | E05")
def cjk_episode(text, in_season_folder):
    match = _CJK_EPISODE_RE.search(text)
    if match is None:
        return None
    first = number_of(match.group("numeral") or match.group("episode"))
    episodes = run(first, int(match.group("last"))) if match.group("last") else [first]
    return _with_season_after(text[:match.start()], episodes, text[match.end():])


@rule("a number, then its episode's word",
      "Copper Lantern 07 serija -> Copper Lantern | E07",
      "Harbor Wanderers 1-26 серии -> Harbor Wanderers | E01-26",
      "Copper Field 5. Bölüm 2. Sezon -> Copper Field | S02E05")
def number_then_word(text, in_season_folder):
    match = _NUMBER_THEN_WORD_RE.search(text)
    if match is None or not text[:match.start()].strip(" ._-"):
        return None
    first = int(match.group("episode"))
    episodes = run(first, int(match.group("last"))) if match.group("last") else [first]
    return _with_season_after(text[:match.start()], episodes, text[match.end():])


def _word_and_number(text, match):
    episodes, used = episode_list(int(match.group("episode")), match.group("more"))
    return _with_season_after(text[:match.start()], episodes, text[match.start("more") + used:])


@rule("an episode's word, then its number",
      "Show.Title.Folge.12 -> Show Title | E12",
      "Silver Harbor - Episodes 5-6 -> Silver Harbor | E05-06",
      "Silver Harbor Odc. 5 -> Silver Harbor | E05",
      "Copper Field Capitulo 5 Temporada 2 -> Copper Field | S02E05",
      "Harbor.Wanderers.E1071.1080p -> Harbor Wanderers | E1071")
def word_then_number(text, in_season_folder):
    match = _EPISODE_WORD_RE.search(text)
    return _word_and_number(text, match) if match else None


@rule("a part's word or a sign, then a number",
      "Silver Harbor Teil 5 -> Silver Harbor | E05",
      "Silver Harbor No. 5 -> Silver Harbor | E05",
      "[Group] Show Title #05 [720p] -> Show Title | E05")
def numbered_part(text, in_season_folder):
    match = _NUMBERED_PART_RE.search(text)
    return _word_and_number(text, match) if match else None


# The rules that read an episode's number by the word beside it.
WORDED_NUMBERS = (cjk_episode, number_then_word, word_then_number, numbered_part)

# What names an episode for certain, surest first: the rules a name reader
# tries before any other, in this order.
MARKERS = (season_and_episode, season_x_episode, numbers_before_words, cjk_season_and_episode,
           season_then_episode, air_date, cap_number)

# What the filter counts as a mark: the markers, and an episode's word. A
# part's word or a bare number is none ("Interview 1", "Making Of Part 2").
MARKS = MARKERS + (cjk_episode, number_then_word, word_then_number)

# What every name with a mark holds, whichever rule of MARKS reads it: a
# number and, right after it, eight digits, another number past a
# separator or a word (a marker's "x" or episode word, a season's word, a
# month, an episode's word after its number, a Chinese one); a word right
# before a number that is an episode's ("Episode 5", "Cap.104"); or the
# "第" or "제" of Chinese and Korean numbering. A name without any of these
# (most names of films: "Heat (1995)", "Quiet Harbor 12 (1962)") has no
# mark, found with two searches instead of one for each rule. The words
# are found as runs of letters and looked up, which costs less than a
# search for each word, and the words before numbers as the words after
# them in the name read backwards, so that both searches start only at
# digits.
_AFTER_A_NUMBER_RE = ZarnText.LazyPattern(
    r"\d(?:\d{7}|[.\u00aa\u00ba\u00b0\s._,:-]++\d|[.\u00aa\u00ba\u00b0\s._,:-]*+([^\W\d_]++))")
_WORD_BEFORE_A_NUMBER_RE = ZarnText.LazyPattern(r"\d[\s._#(\u2116-]*+([^\W\d_]++)")
_WORDS_AFTER_NUMBERS = frozenset(
    _V.EPISODE_WORDS + _V.EPISODE_LETTERS + _V.SEASON_WORDS + _V.SEASON_WORDS_AFTER_NUMBER +
    _V.EPISODE_WORDS_AFTER_NUMBER + _V.EPISODE_WORDS_AFTER_A_SEASON + tuple(_MONTH_NUMBERS) +
    ("x", "st", "nd", "rd", "th"))
_WORDS_BEFORE_NUMBERS = frozenset(word[::-1] for word in _V.EPISODE_WORDS + _V.EPISODE_LETTERS + ("odc",))


def _could_hold_mark(text):
    if "\u7b2c" in text or "\uc81c" in text:
        return True
    # A word in other letters than ASCII may fold its case otherwise than
    # lower() does ("\u0130"), as the rules' searches fold it: its rule decides.
    for word in _AFTER_A_NUMBER_RE.findall(text):
        if not word or not word.isascii():
            return True
        word = word.lower()
        if word in _WORDS_AFTER_NUMBERS or (word[0] == "x" and word[1:] in _WORDS_AFTER_NUMBERS):
            return True
    for word in _WORD_BEFORE_A_NUMBER_RE.findall(text[::-1]):
        if not word.isascii() or word.lower() in _WORDS_BEFORE_NUMBERS:
            return True
    return False


MARK_TABLE = RuleTable(MARKS, _could_hold_mark)


def mark_text(stem):
    """A file's name as the readers take it."""
    return ZarnText.strip_site_prefix(ZarnText.hyphens_as_dots(ZarnText.display_text(stem)))


def read_marker(text):
    """The reading of a name's marker, air date or "Cap." (MARKERS), or None:
    a release folder named like its episode ("Show.S02E05.1080p-GRP")."""
    return first_reading(MARKERS, text)[0]


def read_mark(stem):
    """The EpisodeName of a file's name (without its extension) that has an
    episode's mark, or None: a bare number names no episode for certain
    ("Interview 1", "Deleted Scene 2")."""
    text = ZarnText.display_text(stem)
    # The quick test holds for the name as the rules read it as well: those
    # steps only drop a site's name before it and turn hyphens into dots.
    if not MARK_TABLE.could_read(text):
        return None
    return first_reading(MARKS, ZarnText.strip_site_prefix(ZarnText.hyphens_as_dots(text)))[0]
