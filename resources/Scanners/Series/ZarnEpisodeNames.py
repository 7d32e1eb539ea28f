"""Shows, seasons and episodes from the names people give their files and
the folders above them.

    Show/Season 01/Show - S01E02 - Title.mkv    Show.S01E02.720p.HDTV.x264-GRP.mkv
    Show - 1x02 - Title.avi                     Show.S01E01-E02.mkv, Show.S01E01E02.mkv
    Show.2010.01.15.Guest.Name.mkv              Show/Specials/Show - S00E01.mkv
    Show/Season 2/05 - Title.mkv                [Group] Show - 012 [1080p].mkv
    Show (2010)/Season 1/Show (2010) - S01E01.mkv

parse_file() tries the patterns from the most to the least specific and
takes the first that matches; the folders supply what the file name lacks.
"""

import collections
import datetime
import re

import ZarnText

# What one file name says. episodes is a list (several for a file that holds
# more than one episode); released_at is "YYYY-MM-DD" for shows named by
# air date. show_text is the raw text before the episode marker.
EpisodeName = collections.namedtuple("EpisodeName", "show_text season episodes title released_at kind")
# What the folders above a file say.
FolderContext = collections.namedtuple("FolderContext", "show show_year season")
# One recognised episode file, folder and file combined.
Recognised = collections.namedtuple("Recognised", "show year season episodes title released_at")

_NUM_END = r"(?![a-z0-9])"
# The rest of a marker that names several episodes: "E02", "-E03", "-03",
# "-S01E03", "x03", "-1x03", "&E03". Each number must end there.
# A bare number continues the marker only when the dash touches it ("-03");
# "1x01 - 12 00 AM" goes on with the title.
_MORE = r"(?:[\s._]*(?:[-&+][\s._]*)?(?:(?:s\d{1,4}[\s._-]*)?e|\d{1,2}x|x)\d{1,4}(?![0-9])|[._]*-[._]*\d{1,4}" + _NUM_END + r")"
# S01E02, s1e2, S01.E02, S01 E02, Season 1 Episode 2, with more episodes after.
_SE_RE = re.compile(
    r"(?<![a-z0-9])s(?:eason)?[\s._-]?(?P<season>\d{1,4})[\s._-]*(?:e|ep|episode)[\s._-]?(?P<episode>\d{1,4})"
    r"(?![0-9])(?P<more>" + _MORE + r"*)", re.IGNORECASE)
# "Season 1 - 05", "Series 2 - Ep 05".
_SEASON_DASH_RE = re.compile(
    r"(?<![a-z0-9])(?:season|series)[\s._-]*(?P<season>\d{1,4})[\s._]*-[\s._]*(?:e|ep|episode)?[\s._]*"
    r"(?P<episode>\d{1,4})(?![0-9])(?P<more>)", re.IGNORECASE)
# 1x02, 01x02, 1x02-03, 1x02x03, 1x02-1x03.
_X_RE = re.compile(
    r"(?<![a-z0-9])(?P<season>\d{1,2})x(?P<episode>\d{1,3})(?![0-9])(?P<more>" + _MORE + r"*)", re.IGNORECASE)
_MORE_TOKEN_RE = re.compile(
    r"(?P<sep>[\s._]*(?:[-&+][\s._]*)?)(?:(?:s\d{1,4}[\s._-]*)?e|\d{1,2}x|x)?(?P<number>\d{1,4})",
    re.IGNORECASE)
_MORE_NUMBER_RE = re.compile(r"(\d{1,4})(?![0-9])")
# Air dates: 2010.01.15, 2010-01-15, 2010 01 15, and 15.01.2010 or 01.15.2010.
_DATE_YMD_RE = re.compile(r"(?<![0-9])(?P<y>(?:19|20)\d\d)[\s._-](?P<m>\d\d)[\s._-](?P<d>\d\d)(?![0-9])")
_DATE_DMY_RE = re.compile(r"(?<![0-9])(?P<a>\d\d)[\s._-](?P<b>\d\d)[\s._-](?P<y>(?:19|20)\d\d)(?![0-9])")
# Absolute numbering of fansubs: "[Group] Show - 012 [1080p]", "Show - 12v2".
_ABSOLUTE_RE = re.compile(
    r"^(?P<show>.+?)[\s_]+-[\s_]+(?:(?:ep|episode)[\s._]?)?(?P<episode>\d{1,4})(?:v\d)?(?=$|[\s._\[(])",
    re.IGNORECASE)
# "Episode 5", "Ep. 05", "E05", "Part 3" without a season.
_EPISODE_WORD_RE = re.compile(r"(?<![a-z0-9])(?:episode|ep|e|part|pt)[\s._-]?(?P<episode>\d{1,4})" + _NUM_END,
                              re.IGNORECASE)
# Compact release numbering "show.102.hdtv": season 1, episode 02.
_COMPACT_RE = re.compile(r"(?<![a-z0-9])(?P<season>[1-9])(?P<episode>\d\d)" + _NUM_END, re.IGNORECASE)
# "05 - Title", "05. Title", "05 Title", "05" at the start of the name.
_LEADING_NUMBER_RE = re.compile(r"^(?P<episode>\d{1,3})(?![0-9])(?:[\s._-]+|$)")
_ANY_NUMBER_RE = re.compile(r"(?<![a-z0-9])(?P<episode>\d{1,3})" + _NUM_END, re.IGNORECASE)

_SEASON_FOLDER_RE = re.compile(
    r"^(?:season|series|saison|staffel|temporada|stagione|seizoen|s\u00e6son|s\u00e4song|sezon|kausi|sesong)"
    r"[\s._-]*(?P<season>\d{1,4})(?![0-9])|^s(?P<short>\d{1,3})$",
    re.IGNORECASE)
_YEAR_FOLDER_RE = re.compile(r"^(?:19|20)\d\d$")
_SPECIALS_FOLDER_RE = re.compile(r"^(?:specials?|season[\s._-]*0+|s0+)$", re.IGNORECASE)
_SHOW_YEAR_RE = re.compile(r"^(?P<show>.*?)[\s_-]*[\(\[]?(?P<year>(?:19|20)\d\d)[\)\]]?$")
# "S01E02v2": the second release of a file; "Part 1 of 6": the count of a
# mini-series. Neither is a title.
_VERSION_RE = re.compile(r"^(?:v\d|[\s._]*of[\s._]*\d{1,3})(?![0-9a-z])", re.IGNORECASE)
_DISC_FOLDERS = frozenset(["video_ts", "bdmv", "stream"])

# The span of "S01E01-E04": a longer run is a number of another kind.
MAX_EPISODES_PER_FILE = 20


def _episode_list(first, more):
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


def _valid_date(year, month, day):
    try:
        return datetime.date(year, month, day).isoformat()
    except ValueError:
        return None


def _title_after(text):
    text = _VERSION_RE.sub("", ZarnText.drop_bracketed(text))
    text = ZarnText.unscene(text.lstrip(" ._-"))
    text = ZarnText.cut_at_junk(text, allow_first=True)
    text = ZarnText.tidy(text)
    return ZarnText.titlecase_if_lower(text) or None


def _with_title(show_text, season, episodes, rest, released_at, kind):
    return EpisodeName(show_text, season, episodes, _title_after(rest), released_at, kind)


def _match_marker(text, in_season_folder):
    for pattern, kind in ((_SE_RE, "se"), (_SEASON_DASH_RE, "se"), (_X_RE, "x")):
        match = pattern.search(text)
        if match:
            episodes, used = _episode_list(int(match.group("episode")), match.group("more"))
            rest = text[match.start("more") + used:]
            return _with_title(text[:match.start()], int(match.group("season")), episodes, rest, None, kind)
    for match in _DATE_YMD_RE.finditer(text):
        date = _valid_date(int(match.group("y")), int(match.group("m")), int(match.group("d")))
        if date:
            return _with_title(text[:match.start()], int(match.group("y")), [], text[match.end():], date, "date")
    for match in _DATE_DMY_RE.finditer(text):
        a, b, y = int(match.group("a")), int(match.group("b")), int(match.group("y"))
        # Day first, as these names mostly are, unless only month first makes a date.
        date = _valid_date(y, a, b) if b > 12 else _valid_date(y, b, a)
        if date:
            return _with_title(text[:match.start()], y, [], text[match.end():], date, "date")
    match = _ABSOLUTE_RE.search(text)
    if match:
        number = int(match.group("episode"))
        if not (len(match.group("episode")) == 4 and ZarnText.plausible_year(number)):
            return _with_title(match.group("show"), None, [number], text[match.end():], None, "absolute")
    match = _EPISODE_WORD_RE.search(text)
    if match:
        return _with_title(text[:match.start()], None, [int(match.group("episode"))], text[match.end():], None,
                           "episode")
    if not in_season_folder and not text.lstrip().startswith("["):
        match = _COMPACT_RE.search(text)
        if match and match.start() > 0:
            return _with_title(text[:match.start()], int(match.group("season")), [int(match.group("episode"))],
                               text[match.end():], None, "compact")
    match = _LEADING_NUMBER_RE.match(text.strip())
    if match:
        return _with_title("", None, [int(match.group("episode"))], text.strip()[match.end():], None, "leading")
    if in_season_folder:
        match = _COMPACT_RE.search(text)
        if match and match.start() > 0:
            return _with_title(text[:match.start()], int(match.group("season")), [int(match.group("episode"))],
                               text[match.end():], None, "compact")
    match = _ANY_NUMBER_RE.search(text)
    if match:
        return _with_title(text[:match.start()], None, [int(match.group("episode"))], text[match.end():], None,
                           "number")
    return None


def parse_file(stem, in_season_folder=False):
    """What one file name says, or None when it names no episode."""
    text = ZarnText.strip_site_prefix(ZarnText.display_text(stem))
    return _match_marker(text, in_season_folder)


def clean_show(text):
    """(show, year) from the text that stands before an episode marker or from
    a show's folder name: "Show (2010)", "Show.Name.2010", "[Group] Show -"."""
    text = ZarnText.drop_bracketed(text, keep=lambda part: re.match(r"^\[(?:19|20)\d\d\]$", part) is not None)
    text = ZarnText.unscene(text)
    text = ZarnText.tidy(text)
    year = None
    match = _SHOW_YEAR_RE.match(text)
    if match and match.group("show").strip(" -_.([") and ZarnText.plausible_year(int(match.group("year"))):
        year = int(match.group("year"))
        text = ZarnText.tidy(match.group("show"))
    return ZarnText.titlecase_if_lower(text), year


def season_of_folder(name):
    """The season a folder stands for ("Season 2", "S02", "Specials", and a
    year, as shows named by air date are filed), or None."""
    if _SPECIALS_FOLDER_RE.match(name):
        return 0
    if _YEAR_FOLDER_RE.match(name) and ZarnText.plausible_year(int(name)):
        return int(name)
    match = _SEASON_FOLDER_RE.match(name)
    if match is None:
        return None
    return int(match.group("season") or match.group("short"))


def folder_context(components):
    """The show and season the folders above a file name: the folder before
    the last season folder is the show's; without season folders, the
    folder holding the file is."""
    names = [c for c in components if c.lower() not in _DISC_FOLDERS]
    season = None
    season_at = None
    for i in range(len(names) - 1, -1, -1):
        number = season_of_folder(names[i])
        if number is not None:
            season, season_at = number, i
            break
    if season_at is not None:
        show_folder = names[season_at - 1] if season_at > 0 else None
    else:
        show_folder = names[-1] if names else None
    if show_folder is None:
        return FolderContext(None, None, season)
    show, year = clean_show(ZarnText.display_text(show_folder))
    return FolderContext(show or None, year, season)


def recognise(stem, context):
    """Folder and file name combined; None when neither says which episode."""
    name = parse_file(stem, in_season_folder=context.season is not None)
    if name is None:
        return None
    file_show, file_year = clean_show(name.show_text) if name.show_text.strip(" ._-") else ("", None)
    folder_show = context.show
    if folder_show and (context.season is not None or not file_show or
                        ZarnText.comparison_key(file_show) == ZarnText.comparison_key(folder_show)):
        show = folder_show
        year = context.show_year or (file_year if not file_show or ZarnText.comparison_key(file_show) ==
                                     ZarnText.comparison_key(folder_show) else None)
    else:
        show = file_show or folder_show
        year = file_year if file_show else context.show_year
    if not show:
        return None

    season = name.season
    episodes = name.episodes
    if name.kind in ("absolute", "episode", "leading", "number"):
        season = context.season if context.season is not None else 1
        number = episodes[0]
        if context.season and number >= 100 and str(number)[:-2] == str(context.season):
            # "Season 3/Show - 305 - Title": season and episode run together.
            episodes = [number % 100]
    elif name.kind == "compact" and context.season is not None and context.season != season:
        # "Season 2/Show 205" is compact; "Season 2/Show 105" is episode 105 of season 2.
        season = context.season
        episodes = [int(str(name.season) + "%02d" % name.episodes[0])]
    return Recognised(show, year, season, episodes, name.title, name.released_at)
