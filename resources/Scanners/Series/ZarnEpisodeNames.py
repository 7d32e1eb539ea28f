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

parse_file() tries the markers from the most to the least specific and takes
the first that matches; ZarnShowFolders adds what the folders say. Each
marker is one precompiled search, so a name costs a few of them.
"""

import collections
import datetime
import functools
import re

import ZarnText

# What one file name says. episodes is a list (several for a file that holds
# more than one episode); released_at is "YYYY-MM-DD" for shows named by
# air date. show_text is the raw text before the episode marker.
EpisodeName = collections.namedtuple("EpisodeName", "show_text season episodes title released_at kind")

_NUM_END = r"(?![a-z0-9])"
# Season and episode words of the languages people name their files in.
SEASON_WORDS = (r"season|series|s[e\u00e9]rie|saison|staffel|temporada|stagione|seizoen|s\u00e6son|s\u00e4song|"
                 r"sasong|sezona|"
                 r"sezonul|sezon|sez\u00f3na|kausi|sesong|\u00e9vad|\u0441\u0435\u0437\u043e\u043d[\u0430\u044b]?|"
                 r"\uc2dc\uc98c")
_LONG_EPISODE_WORDS = (r"episodes?|episodio|epis\u00f3dio|\u00e9pisode|episodul|episod|folge|cap[i\u00ed]tulo|odcinek|"
                       r"aflevering|afl|avsnitt|afsnit|jakso|epizoda|epizod|r\u00e9sz|b\u00f6l\u00fcm|bolum|"
                       r"serij[ai]|seriy[ai]|"
                       r"\u0441\u0435\u0440\u0438[\u044f\u0438]|\u044d\u043f\u0438\u0437\u043e\u0434|"
                       r"\u0432\u044b\u043f\u0443\u0441\u043a")
_EPISODE_WORDS = _LONG_EPISODE_WORDS + r"|ep|e|cap"
# Episode words that languages write after the number ("5 серия", "5. Bölüm",
# "1-2 серии", and "5 serija" in Latin letters); English "2 Episodes" counts them.
_WORDS_AFTER_NUMBER = (r"r\u00e9sz|b\u00f6l\u00fcm|bolum|serij[ai]|seriy[ai]|\u0441\u0435\u0440\u0438[\u044f\u0438]|"
                       r"\u044d\u043f\u0438\u0437\u043e\u0434|\u0432\u044b\u043f\u0443\u0441\u043a")
# The rest of a marker that names several episodes: "E02", "-E03", "-03",
# "-S01E03", "x03", "-1x03", "&E03". Each number must end there.
# A bare number continues the marker only when the dash, "&" or "+" touches
# it ("-03", "&04"), or after "and" or a spaced "&" ("E07 & 08");
# "1x01 - 12 00 AM" goes on with the title.
_JOINER = r"(?:[-&+,][\s._]*|and[\s._]+)"
_MORE = r"(?:[\s._]*" + _JOINER + r"?(?:(?:s\d{1,4}[\s._-]*)?ep?|\d{1,2}x|x)\d{1,4}(?![0-9])|[._]*[-&+][._]*\d{1,4}" + \
    _NUM_END + r"|[\s._]+(?:&|and)[\s._]+\d{1,4}" + _NUM_END + r")"
# S01E02, s1e2, S01.E02, S01 E02, Se.1.Ep.1, Season 1 Episode 2, Temporada 2 Capitulo 5,
# Staffel 2 Folge 5, T02E05 (temporada), with more episodes after. "S01E02"
# may touch a title in a script without blanks; a word needs a boundary.
_SE_RE = ZarnText.LazyPattern(
    r"(?:(?<![0-9a-z])(?:se|[st])|(?<![^\W_])(?:" + SEASON_WORDS + r"))[\s._-]?(?P<season>\d{1,4})[\s._,-]*x?"
    r"(?:" + _EPISODE_WORDS + r")[\s._-]?(?P<episode>\d{1,4})(?![0-9])(?P<more>" + _MORE + r"*)", re.IGNORECASE)
# Chinese, Japanese and Korean episode words follow the number: 05話, 5회.
_EPISODE_SUFFIXES = "\u8a71\u8bdd\u96c6\u56de\ud68c\ud654"
# "2 сезон 5 серия", "2. Sezon 5. Bölüm", "2ª Temporada Capítulo 5", "2期 05話",
# "시즌2 5화", "1 сезон: 1-16 серии": the number before the word, as many
# languages write it, for the season, the episode or both.
_NUMBER_FIRST_RE = ZarnText.LazyPattern(
    r"(?<![0-9a-z])(?:(?P<season>\d{1,3})[.\u00aa\u00ba\u00b0]?[\s._-]*(?:" + SEASON_WORDS + r"|\u671f)|"
    r"(?<![^\W_])(?:" + SEASON_WORDS + r")[\s._-]?(?P<season2>\d{1,3}))(?![0-9])[\s._,:-]*"
    r"(?:(?P<episode>\d{1,4})(?:-(?P<last>\d{1,4}))?\.?[\s._-]*(?:(?:" + _LONG_EPISODE_WORDS + r"|seria)(?![^\W_])|"
    r"[" + _EPISODE_SUFFIXES + r"])|"
    r"(?:" + _EPISODE_WORDS + r")[\s._-]?(?P<episode2>\d{1,4})(?![0-9]))(?P<more>)", re.IGNORECASE)
# 1x02, 01x02, 1x02-03, 1x02x03, 1x02-1x03, and a year's season, 2010x01
# (a frame's size, 1920x1080, is none).
_X_RE = ZarnText.LazyPattern(
    r"(?<![a-z0-9])(?!\d{3,4}x\d{3,4}(?![0-9]))(?P<season>\d{1,2}|(?:19|20)\d\d)x(?P<episode>\d{1,4})(?![0-9])"
    r"(?P<more>" + _MORE + r"*)",
    re.IGNORECASE)
# A season's number in Chinese and Japanese names: digits or numerals (第二季).
_CJK_NUMERALS = "\u3007\u4e00\u4e8c\u4e09\u56db\u4e94\u516d\u4e03\u516b\u4e5d"
CJK_NUMBER = r"(?:\d{1,3}|[" + _CJK_NUMERALS + "\u5341]{1,3})"
# 第2季 第05集, 第二季 第05集, 第1期第3話: season and episode in Chinese and Japanese names.
_CJK_SE_RE = ZarnText.LazyPattern(r"\u7b2c\s*(?P<season>" + CJK_NUMBER + r")\s*[\u5b63\u671f\u90e8]\s*\u7b2c?\s*"
                                  r"(?P<episode>\d{1,4})\s*[\u8a71\u8bdd\u96c6\u56de](?P<more>)")
# "Show.S02.05.2018.1080p", "Show S02 05", "Show.S02.05-06": the season's
# marker, then the episode's zero-padded number on its own (a decimal, "S01
# 10.5", or a frame's height without its "p", "S02 720", is none).
_SPLIT_SE_RE = ZarnText.LazyPattern(
    r"(?<![0-9a-z])s(?P<season>\d{1,2})[\s._]+(?!(?:480|576|720)(?![0-9]))(?P<episode>\d{2,3})(?P<more>(?:[._-]\d{2,3}(?![0-9a-z]))*)"
    r"(?![0-9a-z])(?!\.\d(?![0-9]))",
    re.IGNORECASE)
_SE_PATTERNS = ((_SE_RE, "se"), (_X_RE, "x"), (_NUMBER_FIRST_RE, "se"), (_CJK_SE_RE, "se"), (_SPLIT_SE_RE, "se"))
_YEAR_AFTER_RE = ZarnText.LazyPattern(r"[\s._-]*[(\[]?(?P<year>(?:19|20)\d\d)[)\]]?(?![^\W_])")
_ANY_YEAR_RE = ZarnText.LazyPattern(r"(?<![0-9])(?:19|20)\d\d(?![0-9])")
# A number and a separator that end the text before a season's word.
_NUMBER_BEFORE_RE = ZarnText.LazyPattern(r"\d[.\u00aa\u00ba\u00b0]?[\s._-]*$")
_MORE_TOKEN_RE = ZarnText.LazyPattern(
    r"(?P<sep>[\s._]*" + _JOINER + r"?)(?:(?:s\d{1,4}[\s._-]*)?ep?|\d{1,2}x|x)?(?P<number>\d{1,4})",
    re.IGNORECASE)
# Air dates: 2010.01.15, 2010-01-15, 2010 01 15, and 15.01.2010 or 01.15.2010.
_DATE_YMD_RE = ZarnText.LazyPattern(r"(?<![0-9])(?P<y>(?:19|20)\d\d)[\s._-](?P<m>\d\d)[\s._-](?P<d>\d\d)(?![0-9])")
_DATE_COMPACT_RE = ZarnText.LazyPattern(r"(?<![0-9])(?P<y>(?:19|20)\d\d)(?P<m>[01]\d)(?P<d>[0-3]\d)(?![0-9])")
_DATE_DMY_RE = ZarnText.LazyPattern(r"(?<![0-9])(?P<a>\d\d)[\s._-](?P<b>\d\d)[\s._-](?P<y>(?:19|20)\d\d)(?![0-9])")
# "5th Mar 2025", "22 July 2014", "March 5, 2025", "Mar.5.2025".
_MONTHS = r"jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|sept?(?:ember)?|" \
          r"oct(?:ober)?|nov(?:ember)?|dec(?:ember)?"
_MONTH_NUMBERS = {"jan": 1, "feb": 2, "mar": 3, "apr": 4, "may": 5, "jun": 6, "jul": 7, "aug": 8, "sep": 9,
                  "oct": 10, "nov": 11, "dec": 12}
_DATE_WORDS_RE = ZarnText.LazyPattern(
    r"(?<![^\W_])(?:(?P<d1>\d{1,2})(?:st|nd|rd|th)?[\s._-]+(?P<m1>" + _MONTHS + r")|(?P<m2>" + _MONTHS +
    r")[\s._-]*(?P<d2>\d{1,2})(?:st|nd|rd|th)?)[\s._,-]+(?P<y>(?:19|20)\d\d)(?![0-9])", re.IGNORECASE)
# Spanish releases: "Cap.104" and "Cap. 104" are season 1, episode 04; "Cap.1104" season 11;
# "[Cap.101_102]" holds two.
_CAP_RE = ZarnText.LazyPattern(
    r"(?<![^\W_])cap\.?[\s._]?(?P<season>\d{1,2})(?P<episode>\d\d)(?![0-9])"
    r"(?P<more>(?:[_&-](?:cap[\s._]?)?\d{3,4}(?![0-9]))?)", re.IGNORECASE)
# Fansub seasons before a dash: "Show S2 - 05", "Show 2nd Season - 05",
# "Show Season 1 - 05", "Show Series 2 - Ep 05".
_SEASON_DASH_RE = ZarnText.LazyPattern(
    r"(?<![^\W_])(?:s(?P<s1>\d{1,2})|(?P<s2>\d{1,2})(?:st|nd|rd|th)[\s._]+season|(?:season|series)[\s._-]*"
    r"(?P<s3>\d{1,4}))[\s._]*-[\s._]*(?:e|ep|episode)?[\s._]*(?P<episode>\d{1,4})(?:v\d)?(?![0-9])(?P<more>)",
    re.IGNORECASE)
# Absolute numbering of fansubs: "[Group] Show - 012 [1080p]", "Show - 12v2",
# and the run of a batch, "Show - 05-06", "Show - 01~12".
_ABSOLUTE_RE = ZarnText.LazyPattern(
    r"^(?P<show>.+?)[\s_]+-[\s_]+(?:(?:ep|episode)[\s._]?)?(?P<episode>\d{1,4})(?:v\d)?"
    r"(?:(?:(?P<to>-|\s*~\s*)|\s*[&+]\s*|\s+and\s+)(?P<last>\d{1,4})(?:v\d)?)?(?=$|[\s._\[(\u3010])",
    re.IGNORECASE)
# "[Group] Show Title [05][1080p]": the episode's number alone in brackets.
_BRACKETED_NUMBER_RE = ZarnText.LazyPattern(r"\[(?P<episode>\d{1,4})(?:v\d)?\]")
# "第05話", "第12集", "05話", "5회", "제1회", "第十二集", and runs, "第01-12集": an
# episode in Chinese, Japanese and Korean names.
_CJK_EPISODE_RE = ZarnText.LazyPattern(
    r"(?:[\u7b2c\uc81c]\s*(?P<numeral>[" + _CJK_NUMERALS + r"\u5341]{1,3})|(?:[\u7b2c\uc81c]\s*|(?<![0-9]))"
    r"(?P<episode>\d{1,4})(?:\s*[-~]\s*(?P<last>\d{1,4}))?)\s*[" + _EPISODE_SUFFIXES + r"]")
# "Show 5 серия", "Show 1-2 серии", "Show 5. Bölüm": the number before the word.
_NUMBER_THEN_WORD_RE = ZarnText.LazyPattern(
    r"(?<![0-9])(?P<episode>\d{1,4})(?:-(?P<last>\d{1,4}))?\.?[\s._-]*(?:" + _WORDS_AFTER_NUMBER + r")(?![^\W_])",
    re.IGNORECASE)
# "Episode 5", "Ep. 05", "Ep.05", "E05", "Folge 12", "Episodio 8", "Part 3"
# without a season, and the rest of a run: "Episodes 5-6", "E05-E06".
_EPISODE_WORD_RE = ZarnText.LazyPattern(
    r"(?:(?<![^\W_])(?:" + _EPISODE_WORDS + r"|part|pt|chapter|teil|deel|partie|parte|odc|no(?=\.))(?:\.\s?|[\s_-])?"
    r"(?:#\s?)?|#\s?)(?P<episode>\d{1,4})(?![^\W_])"
    r"(?P<more>" + _MORE + r"*)", re.IGNORECASE)
# The words of a part, which a dated show may be cut in ("Show Part 2 2014.07.22").
_PART_START_RE = ZarnText.LazyPattern(r"(?:part|pt|chapter|teil|deel|partie|parte)(?![^\W_])", re.IGNORECASE)
# "Show (1 of 6)", "Show.1of6", "Show.Part.1.of.6": the parts of a mini-series.
_ONE_OF_RE = ZarnText.LazyPattern(
    r"(?<![^\W_])(?:(?:part|pt|episode|ep)[\s._-]*)?(?P<episode>\d{1,2})[\s._]*of[\s._]*(?P<count>\d{1,2})(?![^\W_])",
    re.IGNORECASE)
# "Show.S02.720p", "Show Season 2 Complete", "Show.S01-S03.COMPLETE", "Show
# (Season 1-3)": a whole season, or a run of them, in one file; the first
# names it.
_SEASON_PACK_RE = ZarnText.LazyPattern(
    r"(?<![^\W_])(?<!\d(?:st|nd|rd|th)[\s._])(?:s(?P<s1>\d{1,2})(?:-s?\d{1,2})?|"
    r"(?:" + SEASON_WORDS + r")[\s._]*(?P<s2>\d{1,2})"
    r"(?:[-~]\d{1,2})?)(?![^\W_])", re.IGNORECASE)
# "Show (01-12)", "[Group] Show 01-12 [1080p]", "Show [01~12 Fin]": a run of
# episodes in one file, with nothing but release words after it.
_EPISODE_RUN_RE = ZarnText.LazyPattern(
    r"(?<![^\W_])(?<![0-9]-)[\[(]?(?P<first>\d{1,4})[-~](?P<last>\d{1,4})(?:[\s._]+(?:fin|end))?[\])]?(?![^\W_])",
    re.IGNORECASE)
# What a batch says of itself beside its release words.
_BATCH_WORDS_RE = ZarnText.LazyPattern(
    r"(?<![^\W_])(?:complete|complet[ao]|komplett|compl[e\u00e8]te|full|pack|batch|box[\s._-]?set|int[e\u00e9]grale)"
    r"(?![^\W_])", re.IGNORECASE)
# "Show Second Season - 07", "Show Season Two - 07": a season in words.
_ORDINALS = ["first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth", "tenth"]
# "Show Part One", "Show Part II", "Show.Pt.III", "Show Episode Five": a
# part named in words or Roman numerals.
_PART_NAMES = ["one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"]
_PART_NUMERALS = ["i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix", "x"]
_PART_WORD_RE = ZarnText.LazyPattern(
    r"(?<![^\W_])(?:part|pt|episode|chapter)[\s._-]*(?P<part>" + "|".join(_PART_NAMES + _PART_NUMERALS[::-1]) +
    r")(?![^\W_])",
    re.IGNORECASE)
# "Show - 2.09 - Title", "Show - [2.09]": season and episode joined by a dot,
# set apart by dashes or brackets.
_DOTTED_PAIR_RE = ZarnText.LazyPattern(
    r"(?:[\s_]-[\s_]*\[?|\[)(?P<season>\d{1,2})\.(?P<episode>\d\d)(?=\]|[\s_]*-[\s_]|$)")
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
_ANY_NUMBER_RE = ZarnText.LazyPattern(r"(?<![a-z0-9])(?P<episode>\d{1,3})(?:v\d)?" + _NUM_END, re.IGNORECASE)
# "[Group] Show - SP01", "Show - OVA 2", "Show - NCOP", "Show Vol.01": a
# special (season 0) or a volume after the show, with only tags after it.
_SPECIAL_RE = ZarnText.LazyPattern(
    r"(?<![^\W_])(?:(?P<special>sp|specials?|ova|oad|ona|ncop\d?|nced\d?|pv)(?:[\s._-]*(?P<episode>\d{1,3}))?|"
    r"vol[\s._-]*(?P<volume>\d{1,3}))(?![^\W_])", re.IGNORECASE)
# "[Group] Show - 07 (S02E07)", "- 12.5 (S00E01)": the absolute number (or a
# recap's half number) before a marker is none of the show's name.
_TRAILING_NUMBER_RE = ZarnText.LazyPattern(r"[\s_]+-[\s_]+\d{1,4}(?:\.\d|v\d)?[\s._(\[]*$")
# The dash that parts a show from an episode's title: "Show - Title".
_SPACED_DASH_RE = ZarnText.LazyPattern(r"[\s_]+-[\s_]+")

# What cuts a show's name: a season named on its own ("Show - Temporada 3",
# "Show (Season 2)", "Show S2", "Show 2nd Season", "Show 第二季", "Show 2期").
_SEASON_PHRASE_RE = ZarnText.LazyPattern(
    r"(?<![^\W_])(?:(?:" + SEASON_WORDS + r")[\s._-]*(?P<s1>\d{1,4})|(?P<s2>\d{1,2})(?:st|nd|rd|th)[\s._]+season|"
    r"s(?P<s3>\d{1,2})(?![^\W_]))(?![0-9])|"
    r"(?:\u7b2c\s*(?P<s4>" + CJK_NUMBER + r")\s*[\u5b63\u671f\u90e8]|(?<![0-9])(?P<s5>\d{1,2})\u671f)|"
    r"(?<![^\W_])(?:(?P<s6>" + "|".join(_ORDINALS) + r")[\s._]+season|season[\s._]+(?P<s7>" + "|".join(_PART_NAMES) +
    r"))(?![^\W_])",
    re.IGNORECASE)
# What ends the name of a folder that gathers a show's episodes: "Show
# 921-928 [Dub]", "Show (Batch 001-100)", "Show Complete Series", "Show
# (Episodes 1017-1088)", "Show (TV)". The show is what stands before it.
_BATCH_TAIL_RE = ZarnText.LazyPattern(
    r"(?<![0-9])(?:[\s_(\[-]+(?:(?:the[\s_]+)?complete(?:[\s_-]+(?:series|seasons?|collection|box[\s_-]?set))?|batch|"
    r"(?:episodes?|eps?)?[\s_]*\d{1,4}[\s_]*[-~][\s_]*\d{1,4}|(?<=\()tv(?=\)))[)\]]?)+\s*$",
    re.IGNORECASE)
_RANGE_RE = ZarnText.LazyPattern(r"(\d{1,4})[\s_]*[-~][\s_]*(\d{1,4})")
_SHOW_YEAR_RE = ZarnText.LazyPattern(r"^(?P<show>.*?)(?:[\s_-]|(?<=[^\W\d_]{2})\.)*[\(\[]?(?P<year>(?:19|20)\d\d)[\)\]]?$")
# "铜灯记 Copper Lamp Chronicle", "铜灯记／Copper Lamp Chronicle": a title in
# Chinese or Japanese, then the same in Latin letters (accented ones too).
_TWO_SCRIPTS_RE = ZarnText.LazyPattern(
    r"^[\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff]+(?:[\s.]+|\s*\uff0f\s*)"
    r"(?P<latin>[A-Za-z][\x20-\x7e\u00c0-\u024f]*[A-Za-z0-9!?)\u00c0-\u024f])$")
_BRACKETED_YEAR_RE = ZarnText.LazyPattern(r"^\[(?:19|20)\d\d\]$")
# "(Group) Show Title - 07": a group's name in parentheses before the show's.
_LEADING_GROUP_RE = ZarnText.LazyPattern(r"^\s*\((?!(?:19|20)\d\d\))[^()]*[^\W\d_][^()]*\)(?=\s*[^\W_])")
# "S01E02v2": the second release of a file; "Part 1 of 6": the count of a
# mini-series. Neither is a title.
_VERSION_RE = ZarnText.LazyPattern(r"^(?:v\d|[\s._]*of[\s._]*\d{1,3})(?![0-9a-z])", re.IGNORECASE)
# What follows an episode's number without being its title: "- 12 END",
# "- 05 серия" (the episode word after the number).
_NOT_A_TITLE_RE = ZarnText.LazyPattern(r"^(?:end|fin|" + _LONG_EPISODE_WORDS + r")$", re.IGNORECASE)
# The span of "S01E01-E04" and of a listing, "103.104": a longer one is a
# number of another kind.
MAX_EPISODES_PER_FILE = 20
# The span of a batch's run, "(01-26)", "- 01~52", "第01-26集", whatever its
# length up to here. A file's episodes are told apart by where each starts,
# in whole percent of the file, so no file can hold more; a longer run is
# read as its first episode.
MAX_EPISODES_PER_RUN = 100
# The last episode of a season that compact numbering ("Show.1013") can name;
# seasons run longer only in names that say "S10E71".
MAX_COMPACT_EPISODE = 49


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


def number_of(text):
    """The value of digits or of Chinese numerals up to 99 ("\u4e8c" 2,
    "\u5341\u4e8c" 12, "\u4e8c\u5341" 20)."""
    if text.isdigit():
        return int(text)
    tens, ten, ones = text.rpartition("\u5341")
    if not ten:
        return _CJK_NUMERALS.find(ones)
    return (_CJK_NUMERALS.find(tens) if tens else 1) * 10 + (_CJK_NUMERALS.find(ones) if ones else 0)


def _run_to(first, last, span=MAX_EPISODES_PER_FILE):
    """"103.104" and "Cap.101_102": the episodes from the first to the last."""
    if first < last < first + span:
        return list(range(first, last + 1))
    return [first]


def _run(first, last):
    """"01-26", "01~52": a batch's run of episodes."""
    return _run_to(first, last, MAX_EPISODES_PER_RUN)


def _valid_date(year, month, day):
    try:
        return datetime.date(year, month, day).isoformat()
    except ValueError:
        return None


def title_after(text):
    text = _VERSION_RE.sub("", ZarnText.drop_bracketed(text))
    text = ZarnText.drop_release_parentheses(text)
    text = ZarnText.unscene(text.lstrip(" ._-"))
    text = ZarnText.cut_at_junk(text, allow_first=True)
    text = ZarnText.tidy(ZarnText.drop_group_suffix(text))
    if _NOT_A_TITLE_RE.match(text):
        return None
    return ZarnText.titlecase_if_lower(text) or None


def _named(show_text, season, episodes, rest, released_at, kind):
    return EpisodeName(show_text, season, episodes, title_after(rest), released_at, kind)


def only_junk_after(text, end):
    rest = text[end:]
    return not rest.strip(" ._-[]()") or ZarnText.is_junk(ZarnText.unscene(rest))


def marked(text):
    """Season and episode markers, dates and the Spanish "Cap.": what names
    the episode for certain, wherever it stands."""
    for pattern, kind in _SE_PATTERNS:
        match = pattern.search(text)
        if match and pattern is _SE_RE and ZarnText.plausible_year(int(match.group("episode"))) and \
                _NUMBER_BEFORE_RE.search(text, 0, match.start()):
            # "3.sezon.07.serija.2015": the season's number stands before its
            # word, the episode's before its own, and a year follows.
            first = _NUMBER_FIRST_RE.search(text)
            if first and first.start() < match.start() < first.end():
                match = first
        if match:
            found = match.groupdict()
            episodes, used = _episode_list(int(found["episode"] or found.get("episode2")), found["more"])
            if found.get("last"):
                episodes = _run(episodes[0], int(found["last"]))
            rest = text[match.start("more") + used:]
            season = number_of(found["season"] or found.get("season2"))
            show_text = text[:match.start()]
            year = _YEAR_AFTER_RE.match(rest)
            if year and ZarnText.plausible_year(int(year.group("year"))) and only_junk_after(rest, year.end()) and \
                    show_text.strip(" ._-[]()") and not _ANY_YEAR_RE.search(show_text):
                # "Show.S02.05.2018.1080p": the show's year after the marker,
                # with nothing but release tags after it.
                show_text = show_text.rstrip(" ._-") + (" " if " " in show_text.strip() else ".") + year.group("year")
                rest = rest[year.end():]
            return _named(show_text, season, episodes, rest, None, kind)
    date = _dated(text)
    if date:
        return date
    match = _CAP_RE.search(text)
    if match:
        season = int(match.group("season"))
        episodes = [int(match.group("episode"))]
        more = match.group("more")
        if more and int(more[-4:].lstrip("_&-.capCAP ")) // 100 == season:
            episodes = _run_to(episodes[0], int(more[-2:]))
        return _named(text[:match.start()], season, episodes, text[match.end():], None, "se")
    return None


def _on_date(text, match, year, date):
    before = text[:match.start()]
    if not before.strip(" ._-[]()"):
        # "2011.01.10 - Show Title": the show follows the date.
        return EpisodeName(text[match.end():], year, [], None, date, "date_first")
    return _numbered_beside_date(text, match) or _named(before, year, [], text[match.end():], date, "date")


def _numbered_beside_date(text, match):
    """"Show 42. Bölüm (14.03.2023)", "Show Episode 42 (2023-03-14)", "Show -
    1042 - 2023-03-14", "Show 2023.03.14 Episode 42": an episode's word and
    number, or a number set apart by dashes, next to the date name the
    episode; the date says when it aired. A part ("Show Part 2 2014.07.22")
    is a dated show's."""
    before = text[:match.start()]
    found = _worded(before)
    if found is not None and found.show_text.strip(" ._-[]()") and \
            not _PART_START_RE.match(before, len(found.show_text)):
        return found
    absolute = _ABSOLUTE_RE.match(before)
    if absolute and not absolute.group("last") and not before[absolute.end():].strip(" ._-[]()"):
        return _named(absolute.group("show"), None, [int(absolute.group("episode"))], text[match.end():], None,
                      "absolute")
    after = text[match.end():]
    found = _worded(after)
    if found is not None and found.episodes and not found.show_text.strip(" ._-[]()") and \
            not _PART_START_RE.match(after, len(found.show_text)):
        return EpisodeName(before, found.season, found.episodes, found.title, None, found.kind)
    return None


def _dated(text):
    for pattern in (_DATE_YMD_RE, _DATE_COMPACT_RE):
        for match in pattern.finditer(text):
            year = int(match.group("y"))
            date = _valid_date(year, int(match.group("m")), int(match.group("d")))
            if date:
                return _on_date(text, match, year, date)
    for match in _DATE_DMY_RE.finditer(text):
        a, b, y = int(match.group("a")), int(match.group("b")), int(match.group("y"))
        # Day first, as these names mostly are, unless only month first makes a date.
        date = _valid_date(y, a, b) if b > 12 else _valid_date(y, b, a)
        if date:
            return _on_date(text, match, y, date)
    for match in _DATE_WORDS_RE.finditer(text):
        month = _MONTH_NUMBERS[(match.group("m1") or match.group("m2"))[:3].lower()]
        year = int(match.group("y"))
        date = _valid_date(year, month, int(match.group("d1") or match.group("d2")))
        if date:
            return _on_date(text, match, year, date)
    return None


def _numbered(text, in_season_folder):
    """Episodes named by numbers alone, from the surest reading down."""
    found = _season_pack(text) or _special(text)
    if found:
        return found
    match = _SEASON_DASH_RE.search(text)
    if match is None:
        pair = _DOTTED_PAIR_RE.search(text)
        if pair:
            return _named(text[:pair.start()], int(pair.group("season")), [int(pair.group("episode"))],
                          text[pair.end():].lstrip("]"), None, "se")
    if match:
        season = int(match.group("s1") or match.group("s2") or match.group("s3"))
        return _named(text[:match.start()], season, [int(match.group("episode"))], text[match.end():], None, "se")
    match = _ONE_OF_RE.search(text)
    if match and 0 < int(match.group("episode")) <= int(match.group("count")):
        return _named(text[:match.start()], None, [int(match.group("episode"))], text[match.end():], None, "episode")
    match = _ABSOLUTE_RE.search(text)
    if match:
        digits = match.group("episode")
        number = int(digits)
        # "Show - 0998" and "Show - 0305" count from the first episode, zero
        # padded to four digits as long-running shows are: after a dash a
        # number is absolute, in dotted names ("Show.0207.hdtv") it is not.
        if not (len(digits) == 4 and ZarnText.plausible_year(number)):
            last = match.group("last")
            if not last:
                episodes = [number]
            elif match.group("to"):
                episodes = _run(number, int(last))
            else:
                episodes = _run_to(number, int(last))
            return _named(match.group("show"), None, episodes, text[match.end():], None, "absolute")
    match = _BRACKETED_NUMBER_RE.search(text)
    if match and ZarnText.drop_bracketed(text[:match.start()]).strip(" ._-") and \
            not ZarnText.plausible_year(int(match.group("episode"))):
        return _named(text[:match.start()], None, [int(match.group("episode"))], text[match.end():], None, "absolute")
    found = _worded(text) or _episode_run(text)
    if found:
        return found
    for match in _PAIR_RE.finditer(text):
        if match.start() > 1 and only_junk_after(text, match.end()) and \
                text[match.start() - 1] == match.group("sep"):
            return _named(text[:match.start()], int(match.group("season")), [int(match.group("episode"))],
                          text[match.end():], None, "se")
    found = _four_digits(text)
    if found:
        return found
    if not in_season_folder and not text.lstrip().startswith("["):
        found = _compact(text)
        if found:
            return found
    text = text.strip()
    if in_season_folder and " " not in text and _LEADING_NUMBER_RE.match(text):
        # "Season 9/47.910.hdtv": a show named by a number, then its marker.
        found = _compact(text)
        if found and found.show_text.strip(" ._-"):
            return found
    match = _LEADING_NUMBER_RE.match(text)
    if match and not in_season_folder and match.group(0).endswith(" ") and "-" not in match.group(0) and \
            text[0] != "0":
        # "12 Rounds Kitchen 05": a show whose name begins with a number,
        # and its episode's number at the end.
        last = list(_ANY_NUMBER_RE.finditer(text, match.end()))
        if last and only_junk_after(text, last[-1].end()) and \
                _WORDS_BEFORE_RE.search(text, match.end(), last[-1].start()):
            match = None
    if match:
        split = None if in_season_folder else _compact_split(match.group("episode"))
        if split and _titled(text[match.end("episode"):]):
            # "1011 - Title" in a show's folder: season 10, episode 11.
            return _named("", split[0], [split[1]], text[match.end():], None, "leading_compact")
        return _named("", None, [int(match.group("episode"))], text[match.end():], None, "leading")
    if in_season_folder:
        found = _compact(text)
        if found:
            return found
    # The number that ends the name (before release tags) is the episode's:
    # "[Group] Sector 9 Patrol 32 [720p]"; failing that, the first. A number
    # in the tags' brackets ("[AAC 2.0]", "(1080p AAC 2.0)") is theirs while one
    # stands outside.
    numbers = list(_ANY_NUMBER_RE.finditer(text))
    if numbers:
        outside = [m for m in numbers if not _in_tags(text, m.start())] or numbers
        match = next((m for m in reversed(outside) if only_junk_after(text, m.end())), outside[0])
        return _named(text[:match.start()], None, [int(match.group("episode"))], text[match.end():], None, "number")
    return None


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
    if _LETTERS_RE.search(inside) is None:
        return ZarnText.is_junk(inside)  # "[5.1]"
    return len(ZarnText.cut_at_junk(inside, allow_first=True)) < len(inside)


def _only_batch_after(text, end):
    return only_junk_after(_BATCH_WORDS_RE.sub(" ", text[end:]), 0)


def _season_pack(text):
    """A season, or a run of them, that one file holds whole."""
    match = _SEASON_PACK_RE.search(text)
    if match is None or match.start() == 0:
        return None
    show_text = _BATCH_WORDS_RE.sub(" ", text[:match.start()])
    after = _BATCH_WORDS_RE.sub(" ", text[match.end():])
    year = _YEAR_AFTER_RE.match(after)
    if year and ZarnText.plausible_year(int(year.group("year"))) and only_junk_after(after, year.end()):
        if not _ANY_YEAR_RE.search(show_text):
            # "Show.S02.2018.1080p", "Show Season 2 (2018)": the show's year after the season.
            show_text = show_text.rstrip(" ._-") + (" " if " " in show_text.strip() else ".") + year.group("year")
    elif not only_junk_after(after, 0):
        return None
    if not _ABSOLUTE_RE.match(text[:match.start()]) and not _BRACKETED_NUMBER_RE.search(text, match.end()) and \
            show_text.strip(" ._-[]()") and not _EPISODE_BEFORE_RE.search(show_text):
        season = int(match.group("s1") or match.group("s2"))
        return EpisodeName(show_text, season, [], None, None, "season")
    return None


def _special(text):
    for match in _SPECIAL_RE.finditer(text):
        before = ZarnText.drop_bracketed(text[:match.start()]).strip(" ._-[](){}")
        # "The Special" is a title: an article alone is no show.
        if before and before.lower() not in ("the", "a", "an") and only_junk_after(text, match.end()):
            number = match.group("episode") or match.group("volume")
            if not number and (match.group("special") or "").lower().startswith("special"):
                titled = _titled_special(text, match)
                if titled is not None:
                    return titled
            return _named(text[:match.start()], 0 if match.group("special") else None, [int(number)] if number else [],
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
    return _named(text[:dash.start()], 0, [], text[dash.end():], None, "special")


def _episode_run(text):
    """A run of episodes that one file holds, with no episode word before it."""
    for match in _EPISODE_RUN_RE.finditer(text):
        first, last = int(match.group("first")), int(match.group("last"))
        if _season_and_episode(text, match):
            # "Show 04-17": with no group, brackets, batch word or long number
            # to say it is a batch, season 4, episode 17.
            return _named(text[:match.start()], first, [last], text[match.end():], None, "se")
        # "Show (2010-2015)": the years a show ran are no run of episodes.
        years = ZarnText.plausible_year(first) and ZarnText.plausible_year(last)
        if first < last and not years and match.start() > 0 and \
                text[:match.start()].strip(" ._-[]()") and _only_batch_after(text, match.end()):
            return _named(text[:match.start()], None, _run(first, last), "", None, "absolute")
    return None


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


def _worded(text):
    """An episode word and its number without a season: "第05話", "Episode 5",
    "Episodes 5-6", "Part Two"."""
    match = _CJK_EPISODE_RE.search(text)
    if match:
        first = number_of(match.group("numeral") or match.group("episode"))
        episodes = _run(first, int(match.group("last"))) if match.group("last") else [first]
        return _episode_then_season(text[:match.start()], episodes, text[match.end():])
    match = _NUMBER_THEN_WORD_RE.search(text)
    if match and text[:match.start()].strip(" ._-"):
        first = int(match.group("episode"))
        episodes = _run(first, int(match.group("last"))) if match.group("last") else [first]
        return _episode_then_season(text[:match.start()], episodes, text[match.end():])
    match = _EPISODE_WORD_RE.search(text)
    if match:
        episodes, used = _episode_list(int(match.group("episode")), match.group("more"))
        return _episode_then_season(text[:match.start()], episodes, text[match.start("more") + used:])
    match = _PART_WORD_RE.search(text)
    if match and text[:match.start()].strip(" ._-"):
        part = match.group("part").lower()
        number = _PART_NAMES.index(part) + 1 if part in _PART_NAMES else _PART_NUMERALS.index(part) + 1
        return _named(text[:match.start()], None, [number], text[match.end():], None, "episode")
    return None


def _episode_then_season(show_text, episodes, rest):
    """An episode named by its word, and the season when it follows the
    episode with nothing but tags after it ("Capitulo 5 Temporada 2", "5
    серия 2 сезон", "E05 S02")."""
    match = _SEASON_AFTER_RE.match(rest)
    if match and only_junk_after(rest, match.end()):
        season = int(match.group("a") or match.group("b") or match.group("c"))
        return _named(show_text, season, episodes, rest[match.end():], None, "se")
    return _named(show_text, None, episodes, rest, None, "episode")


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


def _four_digits(text):
    """A four-digit number after a title: in a scene name season and episode
    ("Show.Title.1013.720p"), unless the episode could not be one of a season
    ("Show.Title.1071.1080p" is numbered absolutely); in other names an
    absolute number ("Show Title 1043")."""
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
                return _named(text[:match.start()], int(match.group("season")), [int(match.group("episode"))],
                              text[match.end():], None, "four_compact")
            return _named(text[:match.start()], None, [number], text[match.end():], None, "absolute")
        if not ZarnText.plausible_year(number):
            return _named(text[:match.start()], None, [number], text[match.end():], None, "absolute")
    return None


def _compact(text):
    match = _COMPACT_RE.search(text)
    if match is None or match.start() == 0 or not _compact_episode(int(match.group("episode"))):
        return None
    episodes = [int(match.group("episode"))]
    if match.group("more"):
        episodes = _run_to(episodes[0], int(match.group("more")[-2:]))
    return _named(text[:match.start()], int(match.group("season")), episodes, text[match.end():], None, "compact")


_ALL_BRACKETED_RE = ZarnText.LazyPattern(r"^(?:\s*[\[\u3010][^\]\u3011]*[\]\u3011])+\s*$")
_BRACKET_PART_RE = ZarnText.LazyPattern(r"[\[\u3010]([^\]\u3011]*)[\]\u3011]")
_BARE_NUMBER_RE = ZarnText.LazyPattern(r"^\d{1,4}(?:v\d)?$")
_LATIN_RE = ZarnText.LazyPattern(r"[A-Za-z]{2}")
# A bracketed part that names a season alone: "[Season 2]", "[S2]", "[第二季]".
_SEASON_PART_RE = ZarnText.LazyPattern(
    r"^(?:(?:" + SEASON_WORDS + r")[\s._-]*\d{1,4}|s\d{1,2}|\d{1,2}(?:st|nd|rd|th)[\s._]+season|"
    r"\u7b2c\s*" + CJK_NUMBER + r"\s*[\u5b63\u671f\u90e8])$", re.IGNORECASE)
_SEASON_AFTER_RE = ZarnText.LazyPattern(
    r"[\s._,()\[\]-]*(?:(?P<a>\d{1,2})\.?[\s._-]*(?:" + SEASON_WORDS + r")|(?:" + SEASON_WORDS +
    r")[\s._-]*(?P<b>\d{1,2})|s(?P<c>\d{1,2}))(?![^\W_])", re.IGNORECASE)
# An episode's word and number that end a text ("Show Capitulo 5 "): what
# stands before a season's then names one episode of it.
_EPISODE_BEFORE_RE = ZarnText.LazyPattern(
    r"(?<![^\W_])(?:" + _LONG_EPISODE_WORDS + r"|ep|e)[\s._-]?\d{1,4}[\s._,(\[-]*$", re.IGNORECASE)
_DIGIT_AFTER_DASH_RE = ZarnText.LazyPattern(r"-\d")
_BRACKETS_RE = ZarnText.LazyPattern(r"[\[\](){}\u3010\u3011]")
# The subtitles' script and language that Chinese releases tag in brackets
# ("[GB]", "[BIG5]", "[CHS]", "[简繁]"), and their file's kind.
_SUBTITLE_TAG_RE = ZarnText.LazyPattern(
    r"^(?:gb|big5|ch[st]|gb_cn|big5_tc|(?:jp|chs|cht)_(?:sc|tc|jp)|mp4|mkv|web|tv|"
    r"[\u7b80\u7e41](?:[\u4f53\u9ad4\u7e41\u7b80\u65e5\u4e2d]|\u4f53\u4e2d\u6587)?)$", re.IGNORECASE)


def _episode_part(part):
    """Whether a bracketed part is an episode's number alone ("05", "126",
    "07v2"): a year ("2020") is the show's."""
    return _BARE_NUMBER_RE.match(part) is not None and not ZarnText.plausible_year(int(part.partition("v")[0]))


def _unbracket(text):
    """"[Group][Show Title][05][1080p]": a name made of bracketed parts only
    reads as "Show Title - 05 [1080p]" (the first of three or more parts is
    the group's, unless the episode's number follows it: "[Show][05][GB]").
    Of several parts before the number ("[Group][Category][Show][Other Title]
    [2020][126]") the show is the first in Latin letters, else the last that
    is no year or tag (a category comes first), and the year stays the show's."""
    parts = [p.strip() for p in _BRACKET_PART_RE.findall(text)]
    if len(parts) >= 3 and not _episode_part(parts[1]) and marked(parts[1]) is None:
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
            rest = " ".join(p if _BARE_NUMBER_RE.match(p) else "[%s]" % p for p in parts[number:])
            return "%s%s - %s" % (show, others, rest)
    rest = " ".join(p if _BARE_NUMBER_RE.match(p) else "[%s]" % p for p in parts[1:])
    return "%s - %s" % (parts[0], rest)


def parse_file(stem, in_season_folder=False):
    """What one file name says, or None when it names no episode."""
    text = ZarnText.strip_site_prefix(ZarnText.hyphens_as_dots(ZarnText.display_text(stem)))
    if text[:1] in "[\u3010" and _ALL_BRACKETED_RE.match(text):
        text = _unbracket(text)
    found = marked(text)
    if found is None:
        found = _numbered(text, in_season_folder)
        if found is not None and found.season is None:
            found = _with_season_phrase(found)
    return found


def _with_season_phrase(name):
    """"[Group] Show (Season 2) - 07", "[Group][Show 第二季][05]": an episode
    numbered within the season that the show's text names."""
    match = _SEASON_PHRASE_RE.search(name.show_text)
    if match is None:
        return name
    return name._replace(season=_phrase_season(match), kind="se")


def _phrase_season(match):
    ordinal, word = match.group("s6", "s7")
    if ordinal:
        return _ORDINALS.index(ordinal.lower()) + 1
    if word:
        return _PART_NAMES.index(word.lower()) + 1
    return number_of(next(g for g in match.group("s1", "s2", "s3", "s4", "s5") if g))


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
    return ZarnText.titlecase_if_lower(text), year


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
        for part in reversed(_BRACKET_PART_RE.findall(text)):
            if _WORDS_RE.search(part) and _LETTERS_RE.search(part):
                return clean_show(part)
    return show, year


_ONLY_BRACKETS_RE = ZarnText.LazyPattern(r"^(?:\s*[\[\u3010][^\]\u3011]+[\]\u3011])+[\s._-]*$")
_WORDS_RE = ZarnText.LazyPattern(r"[^\W_][\s._]+[^\W_]")
_LETTERS_RE = ZarnText.LazyPattern(r"[^\W\d_]{2}")
_CLOSING_RE = ZarnText.LazyPattern(r"[\])\u3011]")
