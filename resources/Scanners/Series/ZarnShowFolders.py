"""What the folders above an episode's file say, and one file's name and its
folders made one episode:

    Show/Season 01/05 - Title.mkv            the show's folder above a season folder
    Show.Title.S01.1080p.WEB-DL-GRP/...      a folder that names show and season
    Show.S02E05.1080p-GRP/grp-sh.mkv         a release folder named like its episode
    Downloads/Show.S01E02.mkv                a folder that gathers shows names none

The names of one folder's files are read together here too: a show's folder
names the show of every file in it once its files say that name, and the
files of one show agree on how they are numbered.
"""

import collections
import re

import ZarnEpisodeNames
import ZarnText
import ZarnVocabulary

# What the folders above a file say. named: the folders are known to name
# the show (a season folder sits below the show's, a file of the folder says
# the same name, or the folder is a release named like its episode), so a
# file's own spelling of the show gives way. episode: the EpisodeName of such
# a release folder, for a file whose own name names none.
FolderContext = collections.namedtuple("FolderContext", "show show_year season named episode")
FolderContext.__new__.__defaults__ = (False, None)
# One recognised episode file, folder and file combined.
Recognised = collections.namedtuple("Recognised", "show year season episodes title released_at")

_SEASON_WORDS = ZarnEpisodeNames.SEASON_WORDS
_CJK_NUMBER = ZarnEpisodeNames.CJK_NUMBER
# "Season 2", "S02", "2nd Season", "2 сезон", "第三季": a folder that stands for a season.
_SEASON_FOLDER_RE = ZarnText.LazyPattern(
    r"^(?:(?:" + _SEASON_WORDS + r")[\s._-]*(?P<season>\d{1,4})(?![0-9])|s(?P<short>\d{1,3})$|"
    r"(?P<nth>\d{1,2})(?:st|nd|rd|th)[\s._]+season\b|(?P<first>\d{1,2})[\s._-]*(?:" + _SEASON_WORDS + r")$|"
    r"\u7b2c\s*(?P<cjk>" + _CJK_NUMBER + r")\s*[\u5b63\u671f\u90e8]$)",
    re.IGNORECASE)
# "Show.Title.S01.1080p.WEB-DL-GRP", "Show Title - Season 2", "Show Title
# 2nd Season": a folder that names both the show and the season.
_SHOW_SEASON_FOLDER_RE = ZarnText.LazyPattern(
    r"^(?P<show>.+?)[\s._-]+(?:s(?P<short>\d{1,2})|(?:" + _SEASON_WORDS + r")[\s._-]*(?P<season>\d{1,4})|"
    r"(?P<nth>\d{1,2})(?:st|nd|rd|th)[\s._]+season|\u7b2c\s*(?P<cjk>" + _CJK_NUMBER + r")\s*[\u5b63\u671f\u90e8])"
    r"(?![0-9a-z])(?P<rest>.*)$",
    re.IGNORECASE)
_YEAR_FOLDER_RE = ZarnText.LazyPattern(r"^%s$" % ZarnVocabulary.AIR_YEAR)
_SPECIALS_FOLDER_RE = ZarnText.LazyPattern(r"^(?:specials?|season[\s._-]*0+|s0+)$", re.IGNORECASE)
_DISC_FOLDERS = frozenset(["video_ts", "bdmv", "stream"])
# Folders that gather the files of many shows; their names never name one.
_GATHERING_FOLDERS = ["downloads", "download", "incoming", "complete", "completed", "new", "tv", "tv shows", "shows",
                      "series", "television", "videos", "video", "media", "torrents", "recordings", "recorded tv",
                      "anime", "cartoons", "kids", "documentaries", "unsorted", "misc", "other"]
# Numbers read as season and episode run together ("Show.1013" and "1011 -
# Title" might be numbered absolutely too), and the readings that say a
# folder is numbered absolutely.
_READ_AS_COMPACT = frozenset(["four_compact", "leading_compact"])
_COMPACT_KINDS = _READ_AS_COMPACT | frozenset(["compact"])
_ABSOLUTE_KINDS = frozenset(["absolute", "leading"])


def _folder_season(name):
    """(season, show text) of a folder name: the season it stands for
    ("Season 2", "S02", "Specials", and a year, as shows named by air date
    are filed), with the show when the same name gives it too
    ("Show.Title.S01.1080p-GRP"); (None, None) for any other folder."""
    if _SPECIALS_FOLDER_RE.match(name):
        return 0, None
    if _YEAR_FOLDER_RE.match(name) and ZarnVocabulary.plausible_year(int(name)):
        return int(name), None
    match = _SEASON_FOLDER_RE.match(name)
    if match:
        season = next(g for g in match.group("season", "short", "nth", "first", "cjk") if g)
        return ZarnEpisodeNames.number_of(season), None
    match = _SHOW_SEASON_FOLDER_RE.match(name)
    if match and ZarnEpisodeNames.only_junk_after(match.group("rest"), 0) and match.group("show").strip(" ._-"):
        season = next(g for g in match.group("season", "short", "nth", "cjk") if g)
        return ZarnEpisodeNames.number_of(season), match.group("show")
    return None, None


def folder_context(components):
    """The show and season the folders above a file name: the folder before
    the last season folder is the show's; without season folders, the
    folder holding the file is. A folder of extras below the section's root
    ("Show/Extras", "Show/Season 1/Featurettes") stands for the folder that
    holds it, as a disc's folder does; above a season folder such a name is
    a show's ("Comedy/Extras/Season 1")."""
    names = [c for i, c in enumerate(components) if c.lower() not in _DISC_FOLDERS and
             not (i > 0 and c.lower() in ZarnVocabulary.EXTRAS_FOLDERS and
                  (i + 1 == len(components) or _folder_season(components[i + 1])[0] is None))]
    season = None
    season_at = None
    show_text = None
    for i in range(len(names) - 1, -1, -1):
        number, text = _folder_season(names[i])
        if number is not None and _YEAR_FOLDER_RE.match(names[i]) and (i == 0 or is_gathering_folder(names[i - 1])):
            # "1923/S01E01.mkv": a year with no show's folder above it is the show.
            break
        if number is not None:
            season, season_at, show_text = number, i, text
            break
    release = None
    if show_text is not None:
        show_folder = show_text
    elif season_at is not None:
        show_folder = names[season_at - 1] if season_at > 0 else None
    else:
        show_folder = names[-1] if names else None
        if show_folder is not None:
            # A release folder named like its episode: the show before the marker.
            found = ZarnEpisodeNames.marked(ZarnText.display_text(show_folder))
            if found is not None and found.released_at is None and found.show_text.strip(" ._-"):
                show_folder, release = found.show_text, found
    if show_folder is None:
        return FolderContext(None, None, season)
    show, year = ZarnEpisodeNames.clean_show(ZarnText.display_text(show_folder))
    named = (season is not None or release is not None) and bool(show)
    return FolderContext(show or None, year, season, named, release)


def is_gathering_folder(name):
    return name is not None and ZarnText.comparison_key(name) in _GATHERING_KEYS


_GATHERING_KEYS = frozenset(ZarnText.comparison_key(n) for n in _GATHERING_FOLDERS)


def combine(name, context, own=None):
    """One file's parsed name and its folders' context made one episode; own
    is ZarnEpisodeNames.file_show(name) when the caller has it already."""
    folder_show = context.show
    if folder_show and not context.named and is_gathering_folder(folder_show):
        # "Downloads/S02E07.mkv": a folder of many shows names none of them.
        folder_show = None
    if name.kind == "date_first" and folder_show and \
            not ZarnText.names_agree(ZarnEpisodeNames.clean_show(name.show_text)[0], folder_show):
        # "Show/2023-03-15 - Guest.mkv": in a show's folder, what follows
        # the date is the episode's title, not another show.
        name = name._replace(show_text="", title=ZarnEpisodeNames.title_after(name.show_text))
        own = ("", None)
    show_of_file, file_year = own if own is not None else ZarnEpisodeNames.file_show(name)
    agrees = bool(show_of_file) and folder_show is not None and \
        ZarnText.comparison_key(show_of_file) == ZarnText.comparison_key(folder_show)
    if folder_show and (context.named or not show_of_file or agrees):
        show = folder_show
        year = context.show_year or (file_year if not show_of_file or agrees else None)
    else:
        show = show_of_file or folder_show
        year = file_year if show_of_file else context.show_year
    if not show:
        # "S02E07 - Homecoming.mkv" with no show's folder above it: the
        # title is the only name it gives.
        show = name.title
        if not show:
            return None

    season = name.season
    episodes = name.episodes
    if name.kind in ("absolute", "episode", "leading", "number"):
        season = context.season if context.season is not None else 1
        number = episodes[0]
        if context.season and number >= 100 and str(number)[:-2] == str(context.season) and \
                0 < number % 100 <= ZarnEpisodeNames.MAX_COMPACT_EPISODE and name.kind != "episode":
            # "Season 3/Show - 305 - Title": season and episode run together;
            # "Season 1/Show - 100" is the hundredth episode, and so are
            # "Season 1/[Group] Show - 157", whose season would run past
            # where compact numbers end, and an episode's word's number
            # ("Season 1/Show Episode 127").
            episodes = [number % 100]
    elif name.kind in _COMPACT_KINDS and context.season is not None and context.season != season:
        # "Season 2/Show 205" is compact; "Season 2/Show 105" is episode 105 of season 2.
        season = context.season
        episodes = [int(str(name.season) + "%02d" % e) for e in name.episodes]
    return Recognised(show, year, season, episodes, name.title, name.released_at)


def recognise(stem, context):
    """Folder and file name combined; None when neither says which episode."""
    name = ZarnEpisodeNames.parse_file(stem, in_season_folder=context.season is not None)
    if name is None:
        return None
    return combine(name, context)


def agree_on_numbering(names, shows, folder_show=None):
    """The parsed names of one folder's files, read alike: "101 - Pilot" is
    season 1, episode 1 beside "102 - Next", but episode 101 beside "001 -
    First", whose zero says the folder is numbered from its first episode;
    "Show.1013.1080p" is episode 1013 beside "Show.1071.1080p". Only names of
    one show agree (shows: file_show of each name): at a section's root
    "Other.Show.1816.720p" keeps its season beside "[Group] Show - 107". A
    name that gives no show is the show's whose folder holds it
    (folder_show), and at the root one of its own."""
    default = ZarnText.comparison_key(folder_show) if folder_show and not is_gathering_folder(folder_show) else ""
    keys = [ZarnText.comparison_key(show) or default for show, _ in shows]
    kinds = collections.defaultdict(set)
    for name, key in zip(names, keys):
        if name is not None:
            kinds[key].add(name.kind)
    agreed = []
    for name, key in zip(names, keys):
        if name is not None and name.kind in _READ_AS_COMPACT and kinds[key] & _ABSOLUTE_KINDS:
            name = name._replace(season=None, episodes=[name.season * 100 + name.episodes[0]], kind="absolute")
        agreed.append(name)
    return agreed


def folder_names_the_show(context, shows):
    """Whether the folder holding files whose names give these shows (see
    file_show) is the show's own: a season folder below it says so, and so
    does any file that names the folder's show (a misread name in the same
    folder then gives way to it). A folder that gathers many shows
    ("Downloads") never names one."""
    if context.named:
        return True
    if not context.show or is_gathering_folder(context.show):
        return False
    return any(show and ZarnText.names_agree(show, context.show) for show, _ in shows)
