"""A show's name, its year and the season it names, from the text that
stands before an episode's mark or from a show's folder:

    Show (2010)            Show.Name.2010          [Group] Show -
    Show Title - Temporada 3 [HDTV]                Show.Title.REPACK
    [Group] Show (Season 2) - 07                   铜灯记 Copper Lamp Chronicle
"""

import functools
import re

import ZarnEpisodeMarks
import ZarnText
import ZarnVocabulary

_V = ZarnVocabulary
_YEAR = _V.AIR_YEAR

# What cuts a show's name: a season named on its own ("Show - Temporada 3",
# "Show (Season 2)", "Show S2", "Show 2nd Season", "Show 第二季", "Show 2期").
_SEASON_PHRASE_RE = ZarnText.LazyPattern(
    r"(?<![^\W_])(?:(?:" + ZarnEpisodeMarks.SEASON_WORDS + r")[\s._-]*(?P<s1>\d{1,4})|(?P<s2>\d{1,2})(?:st|nd|rd|th)"
    r"[\s._]+season|s(?P<s3>\d{1,2})(?![^\W_]))(?![0-9])|"
    r"(?:\u7b2c\s*(?P<s4>" + ZarnEpisodeMarks.CJK_NUMBER + r")\s*[" + _V.CJK_SEASON_SUFFIXES + r"]|(?<![0-9])"
    r"(?P<s5>\d{1,2})\u671f)|"
    r"(?<![^\W_])(?:(?P<s6>" + "|".join(_V.ORDINAL_NAMES) + r")[\s._]+season|season[\s._]+(?P<s7>" +
    "|".join(_V.NUMBER_NAMES) + r"))(?![^\W_])",
    re.IGNORECASE)
# What ends the name of a folder that gathers a show's episodes: "Show
# 921-928 [Dub]", "Show (Batch 001-100)", "Show Complete Series", "Show
# (Episodes 1017-1088)", "Show (TV)". The show is what stands before it.
_BATCH_TAIL_RE = ZarnText.LazyPattern(
    r"(?<![0-9])(?:[\s_(\[-]+(?:(?:the[\s_]+)?complete(?:[\s_-]+(?:series|seasons?|collection|box[\s_-]?set))?|batch|"
    r"(?:episodes?|eps?)?[\s_]*\d{1,4}[\s_]*[-~][\s_]*\d{1,4}|(?<=\()tv(?=\)))[)\]]?)+\s*$",
    re.IGNORECASE)
_RANGE_RE = ZarnText.LazyPattern(r"(\d{1,4})[\s_]*[-~][\s_]*(\d{1,4})")
_SHOW_YEAR_RE = ZarnText.LazyPattern(
    r"^(?P<show>.*?)(?:[\s_-]|(?<=[^\W\d_]{2})\.)*[\(\[]?(?P<year>" + _YEAR + r")[\)\]]?$")
# "铜灯记 Copper Lamp Chronicle", "铜灯记／Copper Lamp Chronicle", "铁港夜话·Iron
# Harbor Nights": a title in Chinese or Japanese, then the same in Latin
# letters (accented ones too).
_TWO_SCRIPTS_RE = ZarnText.LazyPattern(
    r"^[\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff]+(?:[\s.]+|\s*[" + "".join(_V.SCRIPT_JOINERS) + r"][\s_]*)"
    r"(?P<latin>[A-Za-z][\x20-\x7e\u00c0-\u024f]*[A-Za-z0-9!?)\u00c0-\u024f])$")
_BRACKETED_YEAR_RE = ZarnText.LazyPattern(r"^\[" + _YEAR + r"\]$")
# "(Group) Show Title - 07": a group's name in parentheses before the show's.
_LEADING_GROUP_RE = ZarnText.LazyPattern(
    r"^\s*\((?!" + _YEAR + r"\))[^()]*[^\W\d_][^()]*\)(?=\s*[^\W_])")
# "[Group] Show - 07 (S02E07)", "- 12.5 (S00E01)": the absolute number (or a
# recap's half number) before a marker is none of the show's name.
_TRAILING_NUMBER_RE = ZarnText.LazyPattern(r"[\s_]+-[\s_]+\d{1,4}(?:\.\d|v\d)?[\s._(\[]*$")
_ONLY_BRACKETS_RE = ZarnText.LazyPattern(r"^(?:\s*[\[\u3010][^\]\u3011]+[\]\u3011])+[\s._-]*$")
BRACKET_PART_RE = ZarnText.LazyPattern(r"[\[\u3010]([^\]\u3011]*)[\]\u3011]")
_WORDS_RE = ZarnText.LazyPattern(r"[^\W_][\s._]+[^\W_]")
LETTERS_RE = ZarnText.LazyPattern(r"[^\W\d_]{2}")


def season_phrase(text):
    """(where it starts, the season) of a season named on its own in a
    show's text, or None."""
    match = _SEASON_PHRASE_RE.search(text)
    if match is None:
        return None
    ordinal, word = match.group("s6", "s7")
    if ordinal:
        season = _V.ORDINAL_NAMES.index(ordinal.lower()) + 1
    elif word:
        season = _V.NUMBER_NAMES.index(word.lower()) + 1
    else:
        season = ZarnEpisodeMarks.number_of(next(g for g in match.group("s1", "s2", "s3", "s4", "s5") if g))
    return match.start(), season


# Every episode of a show names it the same way; the answer depends on the
# text alone.
@functools.lru_cache(maxsize=4096)
def clean_show(text):
    """(show, year) from the text that stands before an episode marker or from
    a show's folder name: "Show (2010)", "Show.Name.2010", "[Group] Show -",
    "Show Title - Temporada 3 [HDTV]", "Show.Title.REPACK"."""
    text = ZarnText.drop_bracketed(text, keep=lambda part: _BRACKETED_YEAR_RE.match(part) is not None)
    text = ZarnText.drop_release_parentheses(_LEADING_GROUP_RE.sub("", text, count=1))
    phrase = _SEASON_PHRASE_RE.search(text)
    if phrase and text[:phrase.start()].strip(" ._-([{"):
        text = text[:phrase.start()]
    text = ZarnText.drop_other_title(ZarnText.unscene(text))
    text = _drop_batch(ZarnText.tidy(ZarnText.cut_release_words(text)))
    year = None
    match = _SHOW_YEAR_RE.match(text)
    if match and match.group("show").strip(" -_.([") and ZarnText.plausible_year(int(match.group("year"))):
        year = int(match.group("year"))
        text = ZarnText.tidy(match.group("show"))
    match = _TWO_SCRIPTS_RE.match(text)
    if match:
        # "铜灯记 Copper Lamp Chronicle": a Chinese or Japanese title and the
        # show's title in Latin letters; the latter, as the bracketed names
        # of the same show give it alone.
        text = match.group("latin")
    return ZarnText.titlecase_if_lower(text.strip(_V.TITLE_ORNAMENTS)), year


def _drop_batch(text):
    match = _BATCH_TAIL_RE.search(text)
    if match is None or not text[:match.start()].strip(" ._-([{"):
        return text
    # "9-1-1" and "24-7" are names; a batch runs upwards.
    if any(int(a) >= int(b) for a, b in _RANGE_RE.findall(match.group(0))):
        return text
    return ZarnText.tidy(text[:match.start()])


def file_show(name):
    """(show, year) that a parsed file name gives itself, ("", None) for none."""
    if not name.show_text.strip(" ._-"):
        return "", None
    text = _TRAILING_NUMBER_RE.sub("", ZarnText.drop_joining_dot(name.show_text.rstrip()))
    show, year = clean_show(text)
    if not show and _ONLY_BRACKETS_RE.match(text):
        # "[Show Title] S02E07", "[Group] [Show Title] - 01": a name in
        # brackets before the marker is the show's when it has words; one
        # word is a group's.
        for part in reversed(BRACKET_PART_RE.findall(text)):
            if _WORDS_RE.search(part) and LETTERS_RE.search(part):
                return clean_show(part)
    return show, year
