"""Kinds of names for NameBench drawn as format strings: names that start with
their marker, season packs and runs of episodes, several episodes joined by
words, specials, episode words of many languages, a group or the show in
brackets first, Chinese, Japanese, Korean and Cyrillic names, and movie
titles that end in a language word or keep release words, or stand before
one that is a tag.

Each shape is (folder, name, truth): the folder and name are format strings
over the values below, and truth is a function of the values that returns
(title, year, season, episodes). A title of None means the name gives no
show (a bare "S02E07.mkv" at the root), so no reader can be asked for one.

    T, Tdot, T_ the title as written, dotted, with underscores
    s, e, e2    a season and an episode, and the episode after it
    n, a        an episode numbered from the first (1-99, 100-999)
    w, W, x     a small number (1-10), it in words, and one from 2 to 11
    y           a year            ET an episode's title
    ty          the title's own year, the same for every name of it
    G, R        a fansub group and a release group
    C, K, Y     a Chinese or Japanese, a Korean, a Cyrillic title
"""

from NameCorpus import (CJK_JA, CJK_ZH, CYRILLIC_TITLES, EPISODE_TITLES, FANSUBS, GROUPS, KOREAN_TITLES, TITLES,
                        dotted)

# Titles that end in a language or nationality word, or in "3D", which
# stays: only release words around such a word make it a tag.
LANGUAGE_END_TITLES = ["The Quiet Frenchman", "The Quiet German", "The Last Spanish Galleon", "Letters to a Young Italian",
                       "Shark Tide 3D", "The Reluctant Dutch", "Kings of the Road Swedish", "Nights in Korean"]
NUMBER_WORDS = ["One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine", "Ten"]


def _values(corpus, r, titles):
    t, (s, e) = r.choice(titles), corpus.se()
    return dict(T=t, Tdot=dotted(t), T_=dotted(t).replace(".", "_"), s=s, e=e, e2=e + 1, n=r.randint(1, 99),
                a=r.randint(100, 999), y=r.randint(1970, 2024), ET=r.choice(EPISODE_TITLES), G=r.choice(FANSUBS),
                R=r.choice(GROUPS), C=r.choice(CJK_ZH + CJK_JA), K=r.choice(KOREAN_TITLES), Y=r.choice(CYRILLIC_TITLES),
                W=NUMBER_WORDS[e % 10 - 1] if e % 10 else "Ten", w=e % 10 or 10, x=e % 10 + 2,
                ty=1960 + sum(map(ord, t)) % 60)


def _shapes(corpus, k, shapes, titles=TITLES, movie=False):
    def shape(folder, fmt, truth):
        def make(r):
            v = _values(corpus, r, titles)
            title, year, season, episodes = truth(v)
            if movie:
                corpus.movie(k, folder.format(**v), fmt.format(**v), title, year)
            else:
                corpus.episode(k, folder.format(**v), fmt.format(**v), title, season, episodes, year=year)
        return make
    return [shape(*s) for s in shapes]


def _se(v):
    return v["T"], None, v["s"], [v["e"]]


def _absolute(v):
    return v["T"], None, None, [v["n"]]


def _both(v):
    return v["T"], None, v["s"], [v["e"], v["e2"]]


def marker_first(corpus, k):
    """Names that start with their marker, alone or below the show's folders."""
    def bare(v):
        return None, None, v["s"], [v["e"]]
    return _shapes(corpus, k, [
        ("", "S{s:02}E{e:02}.mkv", bare), ("", "S{s:02}E{e:02} HDTV x264-{R}.mkv", bare),
        ("", "s{s:02}e{e:02} - {ET}.mkv", bare), ("", "{s}x{e:02} - {ET}.avi", bare),
        ("", "{n:03} - {ET} - [DVD].avi", lambda v: (None, None, None, [v["n"]])),
        ("", "S{s:02}E{e:02}-E{e2:02} - {ET}.mkv", lambda v: (None, None, v["s"], [v["e"], v["e2"]])),
        ("Downloads", "S{s:02}E{e:02}.720p.WEB.mkv", bare),
        ("{T}", "S{s:02}E{e:02} HDTV x264-{R}.mkv", _se), ("Series/{T}", "S{s:02}E{e:02}.mkv", _se),
        ("{T}/Season {s}", "S{s:02}E{e:02} - {ET}.mkv", _se), ("{T}", "{n:03} - {ET} - [DVD].avi", _absolute),
        ("TV Shows/{T}/Season {s:02}", "{s}x{e:02} - {ET}.avi", _se),
        ("{T} ({y})", "S{s:02}E{e:02}.mkv", lambda v: (v["T"], v["y"], v["s"], [v["e"]])),
    ])


def batches(corpus, k):
    """Whole seasons, and runs of episodes, in one file."""
    def season(v):
        return v["T"], None, v["s"], None

    def run(v):
        return v["T"], None, None, list(range(1, v["x"] + 1))
    return _shapes(corpus, k, [
        ("", "{Tdot}.S{s:02}.720p.HDTV.x264-{R}.mkv", season), ("", "{T} Season {s} Complete 720p.mkv", season),
        ("", "{T} - Season {s} - Complete.mkv", season), ("", "{T} S{s:02} Complete.mkv", season),
        ("", "{T} Temporada {s} Completa.mkv", season),
        ("", "[{G}] {T} (01-{x:02}) [1080p].mkv", run), ("", "[{G}] {T} [01-{x:02}][1080p].mkv", run),
        ("", "{T} (1-{x}).mkv", run), ("", "[{G}] {T} [01-{x:02} Fin][720p].mkv", run),
    ])


def joined(corpus, k):
    """Several episodes in one file, joined by words and signs."""
    return _shapes(corpus, k, [
        ("", "{T} - {s}x{e:02} and {s}x{e2:02}.avi", _both), ("", "{T} - {s}x{e:02}, {s}x{e2:02}.avi", _both),
        ("", "{T} - S{s:02}E{e:02} and S{s:02}E{e2:02}.mkv", _both), ("", "{Tdot}.S{s:02}E{e:02}&{e2:02}.720p.mkv", _both),
        ("", "{T} - S{s:02}E{e:02},E{e2:02}.mkv", _both), ("", "{Tdot}.S{s:02}E{e:02}.and.S{s:02}E{e2:02}.mkv", _both),
        ("", "{T} S{s:02} EP{e:02}-EP{e2:02}.mkv", _both),
        ("", "{T} - Episode {e} & {e2}.mkv", lambda v: (v["T"], None, None, [v["e"], v["e2"]])),
        ("", "[{G}] {T} - {e:02} & {e2:02} [1080p].mkv", lambda v: (v["T"], None, None, [v["e"], v["e2"]])),
        ("", "[{G}] {T} - {e:02}+{e2:02} [1080p].mkv", lambda v: (v["T"], None, None, [v["e"], v["e2"]])),
    ])


def specials(corpus, k):
    """Specials, OVAs and parts after a show's name."""
    def special(v):
        return v["T"], None, 0, [v["w"]]
    return _shapes(corpus, k, [
        ("", "[{G}] {T} - SP{w:02} [1080p].mkv", special), ("", "[{G}] {T} - OVA {w} [1080p].mkv", special),
        ("", "[{G}] {T} OVA - {w:02} [1080p].mkv", special), ("", "[{G}] {T} - Special {w:02} [1080p].mkv", special),
        ("", "{Tdot}.Pt.III.720p.HDTV.x264-{R}.mkv", lambda v: (v["T"], None, None, [3])),
        ("", "{T} Episode {W}.mkv", lambda v: (v["T"], None, None, [v["w"]])),
        ("", "{T} - Chapter {W}.mkv", lambda v: (v["T"], None, None, [v["w"]])),
    ])


def episode_words(corpus, k):
    """Episode words of many languages, and numbers written around them."""
    def ep(v):
        return v["T"], None, None, [v["e"]]
    return _shapes(corpus, k, [
        ("", "{T} Episode #{e}.mkv", ep), ("", "{T} No. {e}.mkv", ep), ("", "{T} Teil {e}.mkv", ep),
        ("", "{T} Deel {e}.mkv", ep), ("", "{T} Parte {e}.mkv", ep), ("", "{T} Odc. {e}.mkv", ep),
        ("", "{T} ({e}).mkv", ep), ("", "{Tdot}.Ep.{e:02}.HDTV.XviD-{R}.avi", ep),
        ("", "{T} - Folge {e:02} - {ET}.mkv", ep), ("", "{T} Capítulo {e}.mkv", ep),
        ("", "{Tdot}.0{s}{e:02}.hdtv-{R}.avi", _se), ("", "{T} {a}.mkv", lambda v: (v["T"], None, None, [v["a"]])
                                                      if v["a"] % 100 > 49 else _compact(v)),
        ("", "12 Rounds Kitchen {e:02}.mkv", lambda v: ("12 Rounds Kitchen", None, None, [v["e"]])),
    ])


def _compact(v):
    return v["T"], None, v["a"] // 100, [v["a"] % 100]


def brackets_first(corpus, k):
    """A group, or the show itself, in brackets before the rest."""
    return _shapes(corpus, k, [
        ("", "[{T}] S{s:02}E{e:02}.mkv", _se), ("", "[{T}] {s}x{e:02} - {ET}.avi", _se),
        ("", "[{T}][{s}x{e:02}][720p].mkv", _se), ("", "[{Tdot}].S{s:02}E{e:02}.720p.mkv", _se),
        ("", "{R}-{Tdot}.S{s:02}E{e:02}.720p.WEB.mkv", _se),
        ("", "[{G}] {T} (Dub) - {n:02} [720p].mkv", _absolute), ("", "[{G}] {T} {n:02}v2 [1080p].mkv", _absolute),
        ("", "[{G}] {T} - {n:02} (S{s:02}E{n:02}) [1080p].mkv",
         lambda v: (v["T"], None, v["s"], [v["n"]])),
        ("", "[{G}] {T} Vol.{w:02} [1080p].mkv", lambda v: (v["T"], None, None, [v["w"]])),
    ])


def scripts_more(corpus, k):
    """Chinese, Japanese, Korean and Cyrillic names of more shapes."""
    return _shapes(corpus, k, [
        ("", "[{C}][{e:02}][GB].mp4", lambda v: (v["C"], None, None, [v["e"]])),
        ("", "[{G}][{C}][{e:02}][BIG5][1080P].mp4", lambda v: (v["C"], None, None, [v["e"]])),
        ("", "{C}.第{e:02}集.HD1080P.mp4", lambda v: (v["C"], None, None, [v["e"]])),
        ("", "{C}S{s:02}E{e:02}.mp4", lambda v: (v["C"], None, v["s"], [v["e"]])),
        ("", "{K}.E{e:02}.210305.1080p.WEB-DL.x264-{R}.mp4", lambda v: (v["K"], None, None, [v["e"]])),
        ("", "{Y} - {s} сезон {e} серия.avi", lambda v: (v["Y"], None, v["s"], [v["e"]])),
        ("", "{Y}. {s} сезон. {e} серия.avi", lambda v: (v["Y"], None, v["s"], [v["e"]])),
        ("", "{Y} ({s} сезон, {e} серия).avi", lambda v: (v["Y"], None, v["s"], [v["e"]])),
        ("", "{Y} ({y}) {s} сезон {e} серия.avi", lambda v: (v["Y"], v["y"], v["s"], [v["e"]])),
    ])


def movie_title_ends(corpus, k):
    """Movie titles that end in a language word or "3D", which stays, beside
    release words that go."""
    def kept(v):
        return v["T"], v["y"], None, None

    def no_year(v):
        return v["T"], None, None, None
    return _shapes(corpus, k, [
        ("", "{Tdot}.{y}.720p.BluRay.x264-{R}.mkv", kept), ("", "{T} ({y}).mkv", kept), ("", "{T}.mkv", no_year),
        ("", "{Tdot}.{y}.German.DL.1080p.mkv", kept), ("", "{Tdot}.EXTENDED.French.{y}.720p.BluRay.mkv", kept),
    ], titles=LANGUAGE_END_TITLES, movie=True)


def movie_release_words(corpus, k):
    """Release words that a movie's title must not keep."""
    def title(v):
        return v["T"], v["y"], None, None

    def no_year(v):
        return v["T"], None, None, None
    return _shapes(corpus, k, [
        ("", "{Tdot}.EXTENDED.French.720p.BluRay.x264-{R}.mkv", no_year),
        ("", "[{G}] {T} [1080p] v2.mkv", no_year), ("", "{Tdot}.TS.XviD-{R}.avi", no_year),
        ("", "{Tdot}.CAM.XviD-{R}.avi", no_year), ("", "{Tdot}.Workprint.XviD-{R}.avi", no_year),
        ("", "[{G}] {T} (BD 1080p) [A1B2C3D4].mkv", no_year), ("", "{T} Full Movie HD.mp4", no_year),
        ("", "{T} VF {y}.mkv", title), ("", "{T} (VF) ({y}).mkv", title), ("", "{T} Lektor PL {y}.mkv", title),
        ("", "{Tdot}.UNRATED.German.720p.BluRay.x264-{R}.mkv", no_year),
    ], movie=True)


def movie_language_tags(corpus, k):
    """A language word before the year: the release's tag on a dubbed release,
    the disc of one region or beside another language; the title's where the
    release names its language after the year or nothing marks a tag."""
    def title(v):
        return v["T"], v["y"], None, None
    tagged = _shapes(corpus, k, [
        ("", "{Tdot}.German.{y}.PAL.DVDR-{R}.mkv", title), ("", "{T} French ({y}) [PAL] [DVDR].mkv", title),
        ("", "{Tdot}.Deutsch.{y}.DL.1080p.BluRay.x264-{R}.mkv", title), ("", "{Tdot}.Italian.{y}.Subbed.720p.mkv", title),
        ("", "{T} Swedish Danish ({y}).mkv", title),
    ], movie=True)
    kept = _shapes(corpus, k, [
        ("", "{Tdot}.{y}.German.DL.PAL.DVDR-{R}.mkv", title), ("", "{T} ({y}) 1080p WEB-DL.mkv", title),
    ], titles=LANGUAGE_END_TITLES, movie=True)
    return tagged + kept


def _ep(v):
    return v["T"], None, None, [v["e"]]


def group_tags(corpus, k):
    """A group first, and numbers in the tags after the episode's."""
    return _shapes(corpus, k, [
        ("", "[{G}] {T} - {w}.5 (S00E{w:02}) (BD 1080p FLAC) [A1B2C3D4].mkv", lambda v: (v["T"], None, 0, [v["w"]])),
        ("", "[{G}] {T}: {n} [Web][MKV][h264][720p][AAC 2.0][{G}].mkv", _absolute),
        ("", "[{G}] {T} {n:02} [1080p][AAC 2.0].mkv", _absolute),
        ("", "[{G}] {T} {n:02} (1080p AAC 2.0).mkv", _absolute),
        ("", "{T} {n:02} (WEB 1080p x265 AAC 5.1).mkv", _absolute),
        ("", "[{G}]{T_}_{n:02}_[1080p_AAC_2.0].mkv", _absolute),
        ("", "[{G}] {T} {n:02} [BD 1080p x264 10-bit FLAC 2.0].mkv", _absolute),
        ("", "[{G}] {T} - {n:02} (S{s:02}E{n:02}) (BD 1080p FLAC 2.0) [A1B2C3D4].mkv",
         lambda v: (v["T"], None, v["s"], [v["n"]])),
        ("", "[{G}] {T} [{n:02}] [AAC 2.0] [1080p].mkv", _absolute),
    ])


def words_around(corpus, k):
    """An episode without a season, or a season in words, among other words."""
    return _shapes(corpus, k, [
        ("", "{Tdot}.({s}.sezon.{e:02}.serija.iz.{x}0).XviD.DVDRip.avi", _se),
        ("", "{T} [HDTV 1080p][Cap. {s}{e:02}](example.com).mkv", _se),
        ("", "{T} [HDTV][Cap. {s}{e:02}_{s}{e2:02}].mkv", _both),
        ("", "{T} Cap. {e} - {ET}.avi", _ep), ("", "{T} (Capitulo {e}) HDTV.avi", _ep),
        ("", "{T} (серия {e} из {x}0) DVDRip.avi", _ep), ("", "{T} {e} серия из {x}0.avi", _ep),
        ("", "{T} - Серия {e}.avi", _ep), ("", "{T} - Serija {e}.avi", _ep),
        ("", "{T} Episode {e} of {x}0 720p.mkv", _ep), ("", "{Tdot}.E{e:02}.1080p.WEB.x264-{R}.mkv", _ep),
        ("", "{T} - Ep {e} - {ET}.mkv", _ep), ("", "{T} 第{e}話.mp4", _ep), ("", "{T} 第{e}集 1080p.mp4", _ep),
        ("", "{T} - {e:02} - {ET} [1080p].mkv", _ep),
        ("", "{T} Capitulo {e} Temporada {s}.mkv", _se), ("", "{T} {e} серия {s} сезон.avi", _se),
        ("", "{T} - Episodio {e} (Temporada {s}).mkv", _se), ("", "{T} E{e:02} S{s:02}.mkv", _se),
    ])


def numbers_and_dates(corpus, k):
    """An episode's number from the first beside the date it aired."""
    def ab(v):
        return v["T"], None, None, [v["a"]]
    return _shapes(corpus, k, [
        ("", "{T} {a}. Bölüm ({w:02}.03.{y}) 1080p WebDL AAC H.264 - {R}.mkv", ab),
        ("", "{T} {n}. Bolum ({y}.03.{w:02}) 720p.mkv", _absolute),
        ("", "{T} Bölüm {n} ({w:02}.03.{y}).mkv", _absolute),
        ("", "{T} Episode {a} ({y}-03-{w:02}).mkv", ab), ("", "{T} Ep {n} {y}.03.{w:02} 720p.mkv", _absolute),
        ("", "{T} Capitulo {a} ({w:02}-03-{y}).mkv", ab), ("", "{T} {n} серия ({w:02}.03.{y}).avi", _absolute),
        ("", "{T} 第{a}集 {y}.03.{w:02}.mp4", ab), ("", "{Tdot}.E{a}.{y}.03.{w:02}.1080p-{R}.mkv", ab),
        ("", "{T} - {n}. Bölüm - {w} Mart {y}.mkv", _absolute), ("", "{T} - {n} - {y}-03-{w:02}.mkv", _absolute),
        ("", "{T} {y}.03.{w:02} Episode {n}.mkv", _absolute),
    ])


def scripts_among_tags(corpus, k):
    """Chinese, Japanese and Cyrillic names among categories and tags."""
    def latin(v):
        return v["T"], None, None, [v["a"]]
    return _shapes(corpus, k, [
        ("", "[{G}][国漫][{C}][{T}][{a}][AVC][GB][1080P].mkv", latin),
        ("", "[{G}][国漫][{C}][{a}][AVC][GB][1080P].mkv", lambda v: (v["C"], None, None, [v["a"]])),
        ("", "[{G}][新番][{C}][{e:02}][1080P][GB].mp4", lambda v: (v["C"], None, None, [v["e"]])),
        ("", "[{G}][{C}][GB][{a}][1080P].mp4", lambda v: (v["C"], None, None, [v["a"]])),
        ("", "[{G}][{T}][{C}][{a}][BIG5][1080P].mp4", latin),
        ("", "[{G}] {C} {T} - {a} [1080P][GB].mp4", latin),
        ("", "{C}.{Tdot}.E{a}.1080p.WEB-DL.H264.AAC.mp4", latin),
        ("", "[{G}][{C}][第{e:02}話][1080p][JP_SC].mp4", lambda v: (v["C"], None, None, [v["e"]])),
        ("", "{Y} - Серия {e} DVDRip.avi", lambda v: (v["Y"], None, None, [v["e"]])),
        ("", "{Y}. Серия {e} из {x}0.avi", lambda v: (v["Y"], None, None, [v["e"]])),
        ("", "{Y} [S{s:02}] {e:02} серия.avi", lambda v: (v["Y"], None, v["s"], [v["e"]])),
    ])


def season_apart(corpus, k):
    """Dotted names with the season's marker and the episode's number apart,
    and a season and episode joined by a dash after a title."""
    return _shapes(corpus, k, [
        ("", "{Tdot}.S{s:02}.{e:02}.1080p.WEB-DL.mkv", _se), ("", "{Tdot}.S{s}.{e:02}.720p.HDTV.mkv", _se),
        ("", "{Tdot}.S{s:02}.{e:02}.{e2:02}.720p.mkv", _both), ("", "{T} S{s:02} {e:02} 1080p.mkv", _se),
        ("", "{Tdot}.S{s:02}.{e:02}.{ET}.1080p.mkv", _se),
        ("", "{T} {s:02}-{e:02}.mkv", _se), ("", "{T_}_{s:02}-{e:02}.mkv", _se),
        ("", "{T} {s:02}-{e:02} - {ET}.mkv", _se),
        ("", "{T} (01-{x:02}).mkv", lambda v: (v["T"], None, None, list(range(1, v["x"] + 1)))),
    ])


# Shows that the names below give a year, each always the same one: a show
# of these titles named without its year would be another show at a
# section's root, where files of one title are one show.
YEAR_TITLES = ["Night Harbor", "Glass Tower", "Copper Lamp Chronicle", "Lantern Quest", "Harbor Lights Academy",
               "Velvet Compass", "The Tin Orchard", "Morning Ferry Line"]


def years_after_markers(corpus, k):
    """A show's year after the season's marker or the episode's, with tags after it."""
    def dated(v):
        return v["T"], v["ty"], v["s"], [v["e"]]
    return _shapes(corpus, k, [
        ("", "{Tdot}.S{s:02}.{e:02}.{ty}.1080p.WEB-DL.mkv", dated),
        ("", "{Tdot}.S{s:02}.E{e:02}.{ty}.1080p.mkv", dated),
        ("", "{Tdot}.{ty}.S{s:02}.{e:02}.1080p.WEB-DL.mkv", dated), ("", "{T} S{s:02} {e:02} {ty} 1080p.mkv", dated),
        ("", "{Tdot}.S{s:02}E{e:02}.{ty}.1080p.WEB-DL.mkv", dated), ("", "{T} S{s:02}E{e:02} ({ty}) 1080p.mkv", dated),
        ("", "{Tdot}.S{s:02}.{ty}.1080p.WEB-DL.mkv", lambda v: (v["T"], v["ty"], v["s"], None)),
        ("", "[{G}][国漫][{C}][{T}][{ty}][{a}][AVC][GB][1080P].mkv", lambda v: (v["T"], v["ty"], None, [v["a"]])),
    ], titles=YEAR_TITLES)


def learnt_by_rows(corpus, k):
    """Shapes each read by a row of the episode tables: an end word beside a
    bracketed number, two scripts in one title, a season-of-airing tag, a
    run in a batch or before a bracket of words, a leading season-dash-
    episode, Russian abbreviations and ordinals, "Blm", a renamer's braces,
    runs joined by an underscore or a repeated year, a marker's run in
    parentheses, and five-digit numbers after a marker."""
    def run(last):
        return lambda v: (v["T"], None, None, list(range(1, v[last] + 1)))

    def five_digits(v):
        return v["T"], None, v["s"], [10000 + v["n"] * 100 + v["e"], 10000 + v["n"] * 100 + v["e2"]]
    return _shapes(corpus, k, [
        ("", "[{G}][国漫][{T}][{y}][{a} Fin][AVC][GB][1080P].mkv", lambda v: (v["T"], v["y"], None, [v["a"]])),
        ("", "[{G}][{T}][{a}完][GB][1080P].mp4", lambda v: (v["T"], None, None, [v["a"]])),
        ("", "[{G}]{C}·{T}[{n:02}][BIG5][1080p].mkv", _absolute),
        ("", "【{G}】★04月新番[{T}～！][{n:02}][1080P][简体][MP4].mkv", _absolute),
        ("", "[{G}] {T} Series 300 - {n:02} [1080p].mkv", lambda v: (v["T"] + " Series 300", None, None, [v["n"]])),
        ("", "[{G}] {T} 01 - {x:02} [1080p] [Batch].mkv", run("x")),
        ("", "{T} 1-{x} (English Dub) [720p].mkv", run("x")),
        ("", "{s}-{e:02} {T} (HD).m4v", _se),
        ("", "{Tdot}.({s}.sez.{e}.ser.iz.{x}0).{y}.XviD.HDTVRip.avi", _se),
        ("", "{Y}. Сезон №{s}. Серия №{e}.avi", lambda v: (v["Y"], None, v["s"], [v["e"]])),
        ("", "{Y}_ {s}-й сезон {e:02}-я серия_ {ET}.avi", lambda v: (v["Y"], None, v["s"], [v["e"]])),
        ("", "{T} {n}. Blm ({w:02}.03.{y}) 1080p WebDL #grp.mkv", _absolute),
        ("", "{T} ({ty}) {{{n:02}}} {ET} (1).hdtv-720p.mkv", lambda v: (v["T"], v["ty"], None, [v["n"]])),
        ("", "{T} - {s}x{e:02}_{e2:02} - {ET}.mkv", _both),
        ("", "{T} - 2012x{e:02} - 2012x{e2:02} - HD TV.mkv", lambda v: (v["T"], None, 2012, [v["e"], v["e2"]])),
        ("", "{Tdot}.Season.{s:02}.Ep({e:02}-{e2:02}).720p.WebRip.2Ch.x265.{R}.mkv", _both),
        ("", "www.ExampleSite.art - {T} ({ty}) S{s:02}EP({e:02}-{e2:02}) [HQ HDRip - x264 - AAC - 1.2GB - ESub].mkv",
         lambda v: (v["T"], v["ty"], v["s"], [v["e"], v["e2"]])),
        ("", "{T} - S{s:02} Ep1{n:02}{e:02} - Ep1{n:02}{e2:02}.mkv", five_digits),
    ], titles=YEAR_TITLES)
