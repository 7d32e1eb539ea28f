"""Movie titles and years from the names people give their files and folders.

    Title (Year).mkv                       Title [Year].avi
    Title.Year.1080p.BluRay.x264-GRP.mkv   [Group] Title (Year) [1080p].mkv
    Title (Year) cd1.avi, ... cd2.avi      Title.Year.DVDRip.part1.avi
    2001 A Space Odyssey (1968).mkv        Blade Runner 2049 (2017).mkv

parse() costs a handful of precompiled regular expression searches.
"""

import collections
import functools
import re

import ZarnText
import ZarnVocabulary

MovieName = collections.namedtuple("MovieName", "title year stack_base stack_index")

# "cd1", "CD 2", "disc1", "dvd2", "part 1", "pt.2", "pt2": the number of one
# file of a movie cut into several. It must end the name (release tokens may
# follow): "Part 1 (2010)" is a title, not the first file of one.
_STACK_RE = ZarnText.LazyPattern(
    r"(?:^|[\s._\-\[(]+)%s[\s._\-]*(\d{1,2})(?=$|[\s._\-\])])" % ZarnVocabulary.STACK_WORD, re.IGNORECASE)
# A folder named only for the disc it holds ("CD1", "Disc 2").
_STACK_FOLDER_RE = ZarnText.LazyPattern(r"^%s[\s._\-]*\d{1,2}$" % ZarnVocabulary.STACK_WORD, re.IGNORECASE)
_YEAR_RE = ZarnText.LazyPattern(r"(?<![\w])([\(\[]?)(%s)([\)\]]?)(?![\w])" % ZarnVocabulary.YEAR)
_BRACKETED_YEAR_RE = ZarnText.LazyPattern(r"^\[%s\]$" % ZarnVocabulary.YEAR)
# "[Group] Title [1080p] v2": the second release of a file, after its tags.
_VERSION_TAIL_RE = ZarnText.LazyPattern(r"(?<=[\])])[\s._]*v\d{1,2}$", re.IGNORECASE)
# "(1995) Title", "[1995] Title", "1995 - Title": the year first, set apart
# from the title. "2001 A Space Odyssey" has no such mark and keeps its number.
_YEAR_FIRST_RE = ZarnText.LazyPattern(
    r"^(?:[(\[](?P<y1>%s)[)\]][\s._-]*|(?P<y2>%s)[\s._]+-[\s._]+)(?=\S)" % (ZarnVocabulary.YEAR, ZarnVocabulary.YEAR))


def _find_stack(text):
    marker = None
    for match in _STACK_RE.finditer(text):
        marker = match
    if marker is None:
        return None
    tail = text[marker.end():]
    if tail.strip(" ._-[]()") and not ZarnText.is_junk(ZarnText.unscene(tail)):
        return None
    return marker


def _split_year(text):
    """(title, year, what follows the year, whether the year is in brackets)
    where the year is the last plausible one that has a title before it; a
    year in brackets wins over a bare one."""
    bare = None
    bracketed = None
    for match in _YEAR_RE.finditer(text):
        year = int(match.group(2))
        if not ZarnVocabulary.plausible_year(year):
            continue
        if not text[:match.start()].strip(" -_.,[]()"):
            continue
        if match.group(1) and match.group(3):
            bracketed = match
        bare = match
    chosen = bracketed or bare
    if chosen is None:
        return text, None, "", False
    return text[:chosen.start()], int(chosen.group(2)), text[chosen.end():], chosen is bracketed


def _title_and_year(text):
    match = _YEAR_FIRST_RE.match(text)
    if match is not None:
        year = int(match.group("y1") or match.group("y2"))
        if ZarnVocabulary.plausible_year(year):
            found = _split_year(text[match.end():])
            return found if found[1] is not None else (text[match.end():], year, "", True)
    return _split_year(text)


def is_stack_folder(name):
    return _STACK_FOLDER_RE.match(name.strip()) is not None


# A movie alone in its folder is parsed twice, as a file and as the folder
# that bears its name; the answer depends on the name alone.
@functools.lru_cache(maxsize=4096)
def parse(name):
    """The title, year and stack marker of one file stem or folder name."""
    text = ZarnText.display_text(name)
    stack_base = None
    stack_index = None
    marker = _find_stack(text)
    if marker is not None:
        stack_index = int(marker.group(1))
        stack_base = ZarnText.comparison_key(text[:marker.start()] + "\x00" + text[marker.end():])
        text = text[:marker.start()]

    text = ZarnText.strip_site_prefix(ZarnText.hyphens_as_dots(_VERSION_TAIL_RE.sub("", text)))
    # The tags in brackets are read with what follows the year: "[PAL]" says
    # what ".PAL." does.
    tags = []

    def keep_year(part):
        if _BRACKETED_YEAR_RE.match(part) is not None:
            return True
        tags.append(part)
        return False
    text = ZarnText.drop_release_parentheses(ZarnText.drop_bracketed(text, keep=keep_year), tags)
    # "The Patient German (2006) [PAL]" is written as words, as people write
    # a title; "The.Patient.German.2006.PAL.DVDR-GRP" and "Die Stille Stadt
    # German (2012) PAL DVD-R" are releases' names.
    dotted = " " not in text.strip()
    text = ZarnText.unscene(text)
    title, year, after, bracketed = _title_and_year(text)
    if tags:
        after = " ".join([after] + tags)
    title = ZarnText.cut_release_words(ZarnText.drop_other_title(ZarnText.drop_joining_dot(title)), after,
                                       written_as_words=bracketed and not dotted)
    title = ZarnText.titlecase_if_lower(ZarnText.move_trailing_article(ZarnText.tidy(title)))
    if not title:
        # A name that is nothing but a year or release tokens is its own title.
        title = ZarnText.tidy(ZarnText.unscene(ZarnText.display_text(name))) or ZarnText.display_text(name)
        year = None
    return MovieName(title, year, stack_base, stack_index)
