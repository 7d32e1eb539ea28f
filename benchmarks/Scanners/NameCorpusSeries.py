"""Kinds of episode names for NameBench: plain markers, names without a season,
several episodes in a file, air dates, foreign words and scripts, and files
that leave the show to their folders."""

import datetime

from NameCorpus import (CJK_JA, CJK_TITLES, CJK_ZH, CYRILLIC_TITLES, EPISODE_TITLES, FANSUBS, GROUPS, GUESTS,
                        KOREAN_TITLES, MONTHS, NUMBER_TITLES, RESOLUTIONS, TITLES, crc, dotted, initials,
                        underscored)


def plain(corpus, k):
    def a(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s - S%02dE%02d - %s.mkv" % (t, s, e, r.choice(EPISODE_TITLES)), t, s, [e])

    def b(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s.S%02dE%02d.%s.mkv" % (dotted(t), s, e, corpus.tags()), t, s, [e])

    def c(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s %dx%02d.avi" % (t, s, e), t, s, [e])

    def d(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s.s%02de%02d.%s.mkv" % (dotted(t).lower(), s, e, r.choice(RESOLUTIONS)),
                     t, s, [e])

    def f(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "%s/Season %d" % (t, s), "%s - S%02dE%02d.mkv" % (t, s, e), t, s, [e])

    def g(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "%s/Season %02d" % (t, s), "%02d - %s.mkv" % (e, r.choice(EPISODE_TITLES)), t, s, [e])

    def h(r):
        t, (s, e), y = r.choice(TITLES), corpus.se(), r.randint(1990, 2024)
        corpus.episode(k, "%s (%d)/Season %d" % (t, y, s), "%s (%d) - S%02dE%02d.mkv" % (t, y, s, e),
                     t, s, [e], year=y)

    def i(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s.S%02dE%02d.%s.%s.mkv" % (dotted(t), s, e, dotted(r.choice(EPISODE_TITLES)),
                                                         corpus.tags()), t, s, [e])
    def j(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s.S%02dE%02d.INTERNAL.%s.[eztv].mkv" % (dotted(t), s, e, corpus.tags()), t, s, [e])

    def m(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "%s/Season %d" % (t, s), "%dx%02d - %s.mkv" % (s, e, r.choice(EPISODE_TITLES)), t, s, [e])

    def n(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "%s/S%02d" % (t, s), "E%02d.mkv" % e, t, s, [e])

    def o(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s - s%02de%02d - %s.mp4" % (t.lower(), s, e, r.choice(EPISODE_TITLES).lower()),
                     t, s, [e])
    return [a, b, c, d, f, g, h, i, j, m, n, o]


def no_season(corpus, k):
    def a(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s_%02d_%02d.avi" % (underscored(t), s, e), t, s, [e])

    def b(r):
        t, n = r.choice(TITLES), r.randint(1000, 1199)
        corpus.episode(k, "", "%s %d.mkv" % (t, n), t, None, [n])

    def c(r):
        t, n = r.choice(TITLES), r.randint(1000, 1199)
        corpus.episode(k, "", "%s - %d (%s).mkv" % (t, n, r.choice(RESOLUTIONS)), t, None, [n])

    def d(r):
        t, s, e = r.choice(TITLES), r.randint(10, 19), r.randint(1, 24)
        corpus.episode(k, "", "%s.%d%02d.%s.HDTV.x264-%s.mkv" % (dotted(t), s, e, r.choice(RESOLUTIONS),
                                                              r.choice(GROUPS)), t, s, [e])

    def f(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s.%d%02d.HDTV.XviD-%s.avi" % (dotted(t), s, e, r.choice(GROUPS)), t, s, [e])

    def g(r):
        t, n = r.choice(TITLES), r.randint(100, 999)
        corpus.episode(k, "", "[%s] %s - %d [720p].mkv" % (r.choice(FANSUBS), t, n), t, None, [n])

    def h(r):
        t, n = r.choice(TITLES), r.randint(1, 40)
        corpus.episode(k, "", "%s Episode %d.mkv" % (t, n), t, None, [n])

    def i(r):
        t, n = r.choice(TITLES), r.randint(1, 40)
        corpus.episode(k, "", "%s - %02d.mkv" % (t, n), t, None, [n])

    def j(r):
        t, n = r.choice(TITLES), r.randint(1, 40)
        corpus.episode(k, "", "%s.E%02d.mkv" % (dotted(t), n), t, None, [n])

    def m(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "%s/Season %d" % (t, s), "%s.%d%02d.mkv" % (dotted(t), s, e), t, s, [e])
    def n(r):
        t, e = r.choice(TITLES), r.randint(1, 40)
        corpus.episode(k, "", "%s Ep %02d.mkv" % (t, e), t, None, [e])

    def o(r):
        t, e = r.choice(TITLES), r.randint(1, 40)
        corpus.episode(k, "", "%s - E%02d - %s.mkv" % (t, e, r.choice(EPISODE_TITLES)), t, None, [e])

    def p(r):
        t, e = r.choice(TITLES), r.randint(1, 8)
        corpus.episode(k, "", "%s.Part.%d.%s.mkv" % (dotted(t), e, corpus.tags()), t, None, [e])
    return [a, b, c, d, f, g, h, i, j, m, n, o, p]


def multi(corpus, k):
    def a(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s.S%02dE%02dE%02d.%s.mkv" % (dotted(t), s, e, e + 1, r.choice(RESOLUTIONS)),
                     t, s, [e, e + 1])

    def b(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s.S%02dE%02d-E%02d.mkv" % (dotted(t), s, e, e + 2), t, s, [e, e + 1, e + 2])

    def c(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s %dx%02dx%02d.avi" % (t, s, e, e + 1), t, s, [e, e + 1])

    def d(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s.%d%02d.%d%02d.%s.HDTV.mkv" % (dotted(t), s, e, s, e + 1, r.choice(RESOLUTIONS)),
                     t, s, [e, e + 1])

    def f(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s - S%02dE%02d-%02d - %s.mkv" % (t, s, e, e + 1, r.choice(EPISODE_TITLES)),
                     t, s, [e, e + 1])

    def g(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s - %dx%02d-%dx%02d.avi" % (t, s, e, s, e + 1), t, s, [e, e + 1])

    def h(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s S%02dE%02d E%02d.mkv" % (t, s, e, e + 1), t, s, [e, e + 1])

    def i(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s [HDTV][Cap.%d%02d_%d%02d].avi" % (t, s, e, s, e + 1), t, s, [e, e + 1])
    def j(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s.S%02dE%02d+E%02d.%s.mkv" % (dotted(t), s, e, e + 1, r.choice(RESOLUTIONS)),
                     t, s, [e, e + 1])

    def m(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s - S%02dE%02d & S%02dE%02d.mkv" % (t, s, e, s, e + 1), t, s, [e, e + 1])

    def n(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s.s%02de%02de%02de%02d.mkv" % (dotted(t).lower(), s, e, e + 1, e + 2), t, s,
                     [e, e + 1, e + 2])
    return [a, b, c, d, f, g, h, i, j, m, n]


def dated(corpus, k):
    def day():
        return datetime.date(2000, 1, 1) + datetime.timedelta(days=corpus.rng.randint(0, 9000))

    def add(r, folder, fmt, title, **values):
        d = day()
        corpus.episode(k, folder, fmt(d), title, d.year, [], date=d.isoformat())

    def a(r):
        t, g = r.choice(TITLES), r.choice(GUESTS)
        add(r, "", lambda d: "%s.%d.%02d.%02d.%s.%s.WEB.h264-%s.mkv" % (
            dotted(t), d.year, d.month, d.day, dotted(g), r.choice(RESOLUTIONS), r.choice(GROUPS)), t)

    def b(r):
        t = r.choice(TITLES)
        add(r, "", lambda d: "%d.%02d.%02d - %s.mkv" % (d.year, d.month, d.day, t), t)

    def c(r):
        t = r.choice(TITLES)
        suffix = lambda n: "th" if 10 <= n % 100 <= 20 else {1: "st", 2: "nd", 3: "rd"}.get(n % 10, "th")
        add(r, "", lambda d: "%s %d%s %s %d.mkv" % (t, d.day, suffix(d.day), MONTHS[d.month - 1][:3], d.year), t)

    def e(r):
        t = r.choice(TITLES)
        add(r, "", lambda d: "%s - %d %s %d.mkv" % (t, d.day, MONTHS[d.month - 1], d.year), t)

    def f(r):
        t, g = r.choice(TITLES), r.choice(GUESTS)
        add(r, "", lambda d: "%s - %s %d, %d - %s.mkv" % (t, MONTHS[d.month - 1], d.day, d.year, g), t)

    def g(r):
        t = r.choice(TITLES)
        add(r, "", lambda d: "%s.%d-%02d-%02d.720p.WEB.mkv" % (dotted(t), d.year, d.month, d.day), t)

    def h(r):
        t = r.choice(TITLES)
        add(r, "", lambda d: "%s %02d.%02d.%d.mkv" % (t, d.day, d.month, d.year), t)

    def i(r):
        t = r.choice(TITLES)
        add(r, t, lambda d: "%d-%02d-%02d.mkv" % (d.year, d.month, d.day), t)

    def j(r):
        t, g, d = r.choice(TITLES), r.choice(GUESTS), day()
        corpus.episode(k, "%s/%d" % (t, d.year), "%s - %s - %s.mkv" % (t, d.isoformat(), g), t, d.year, [],
                     date=d.isoformat())
    def m(r):
        t = r.choice(TITLES)
        add(r, "", lambda d: "%s %d %02d %02d.mkv" % (t, d.year, d.month, d.day), t)

    def n(r):
        t = r.choice(TITLES)
        add(r, "", lambda d: "%s (%s).mkv" % (t, d.isoformat()), t)

    def o(r):
        t = r.choice(TITLES)
        add(r, "", lambda d: "%s.%s.%d.%d.HDTV.mkv" % (dotted(t), MONTHS[d.month - 1][:3], d.day, d.year), t)

    def p(r):
        t = r.choice(TITLES)
        add(r, "", lambda d: "%s.%d%02d%02d.mkv" % (dotted(t), d.year, d.month, d.day), t)
    return [a, b, c, e, f, g, h, i, j, m, n, o, p]


def foreign(corpus, k):
    def words(season_word, episode_word, dash=False):
        def make(r):
            t, (s, e) = r.choice(TITLES), corpus.se()
            corpus.episode(k, "", "%s%s%s %d %s %d.mkv" % (t, " - " if dash else " ", season_word, s,
                                                         episode_word, e), t, s, [e])
        return make

    def f(r):
        t, e = r.choice(TITLES), r.randint(1, 40)
        corpus.episode(k, "", "%s.Folge.%d.mkv" % (dotted(t), e), t, None, [e])

    def g(r):
        t, (s, e) = r.choice(CJK_TITLES), corpus.se()
        corpus.episode(k, "", "%s S%02dE%02d.mkv" % (t, s, e), t, s, [e])

    def h(r):
        t, e = r.choice(CJK_JA), r.randint(1, 26)
        corpus.episode(k, "", "%s \u7b2c%02d\u8a71.mkv" % (t, e), t, None, [e])

    def i(r):
        t, (s, e) = r.choice(CJK_ZH), corpus.se()
        corpus.episode(k, "", "%s \u7b2c%d\u5b63 \u7b2c%02d\u96c6.mp4" % (t, s, e), t, s, [e])

    def j(r):
        t, (s, e) = r.choice(CYRILLIC_TITLES), corpus.se()
        corpus.episode(k, "", "%s.S%02dE%02d.mkv" % (dotted(t), s, e), t, s, [e])

    def m(r):
        t, (s, e) = r.choice(CYRILLIC_TITLES), corpus.se()
        corpus.episode(k, "", "%s - %d \u0441\u0435\u0437\u043e\u043d %d \u0441\u0435\u0440\u0438\u044f.avi"
                     % (t, s, e), t, s, [e])

    def n(r):
        t, (s, e) = r.choice(CYRILLIC_TITLES), corpus.se()
        corpus.episode(k, "", "%s \u0421\u0435\u0437\u043e\u043d %d \u0421\u0435\u0440\u0438\u044f %d.mkv"
                     % (t, s, e), t, s, [e])

    def o(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s - Temporada %d [HDTV][Cap.%d%02d].avi" % (t, s, s, e), t, s, [e])

    def p(r):
        t, e = r.choice(TITLES), r.randint(1, 40)
        corpus.episode(k, "", "%s - Episodio %d.mkv" % (t, e), t, None, [e])

    def q(r):
        # The season in Chinese numerals: "第二季", "第十二季".
        t, (s, e) = r.choice(CJK_ZH), corpus.se()
        numeral = "\u4e00\u4e8c\u4e09\u56db\u4e94\u516d\u4e03\u516b\u4e5d"[s - 1]
        corpus.episode(k, "", "%s \u7b2c%s\u5b63 \u7b2c%02d\u96c6.mp4" % (t, numeral, e), t, s, [e])
    return [words("Temporada", "Capitulo"), words("Staffel", "Folge", True), words("Saison", "\u00c9pisode"),
            words("Stagione", "Episodio"), words("Sezon", "Odcinek"), words("Seizoen", "Aflevering"),
            words("S\u00e6son", "Afsnit"), words("S\u00e4song", "Avsnitt"), words("Kausi", "Jakso"),
            words("Series", "Episode"), f, g, h, i, j, m, n, o, p, q]


def folder_show(corpus, k):
    def a(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, t, "S%02dE%02d.mkv" % (s, e), t, s, [e])

    def b(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, t, "%dx%02d.mkv" % (s, e), t, s, [e])

    def c(r):
        t, (s, e), y = r.choice(TITLES), corpus.se(), r.randint(1990, 2024)
        corpus.episode(k, "%s (%d)" % (t, y), "S%02dE%02d - %s.mkv" % (s, e, r.choice(EPISODE_TITLES)), t, s, [e],
                     year=y)

    def d(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "%s/Season %d" % (t, s), "E%02d.mkv" % e, t, s, [e])

    def f(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "TV/" + t, "s%02de%02d.mkv" % (s, e), t, s, [e])

    def g(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "%s.S%02d.%s" % (dotted(t), s, corpus.tags()), "S%02dE%02d.mkv" % (s, e), t, s, [e])

    def h(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "%s - Season %d" % (t, s), "Episode %d.mkv" % e, t, s, [e])

    def i(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "%s/Staffel %d" % (t, s), "Folge %d.mkv" % e, t, s, [e])

    def j(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "%s/Season %d" % (t, s), "%02d.mkv" % e, t, s, [e])
    def m(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "%s/Season %d" % (t, s), "%dx%02d - %s.mkv" % (s, e, r.choice(EPISODE_TITLES)), t, s, [e])

    def n(r):
        t, (s, e), y = r.choice(TITLES), corpus.se(), r.randint(1990, 2024)
        corpus.episode(k, "%s [%d]" % (t, y), "S%02dE%02d.mkv" % (s, e), t, s, [e], year=y)

    def o(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "%s/Season %d" % (t, s), "Episode %02d.mkv" % e, t, s, [e])
    return [a, b, c, d, f, g, h, i, j, m, n, o]


def absolute(corpus, k):
    """Long-running shows numbered from their first episode, with versions."""
    def long_number(r):
        return r.randint(1000, 1199)

    def a(r):
        t, n = r.choice(TITLES), long_number(r)
        corpus.episode(k, "", "[%s] %s - %d [%s].mkv" % (r.choice(FANSUBS), t, n, r.choice(RESOLUTIONS)), t, None, [n])

    def b(r):
        t, n = r.choice(TITLES), r.randint(100, 999)
        corpus.episode(k, "", "[%s] %s - %d (%s) [%s].mkv" % (r.choice(FANSUBS), t, n, r.choice(RESOLUTIONS), crc(r)),
                       t, None, [n])

    def c(r):
        t, n = r.choice(TITLES), long_number(r)
        corpus.episode(k, "", "[%s]%s - %d[1080p].mkv" % (r.choice(FANSUBS), t, n), t, None, [n])

    def d(r):
        t, n = r.choice(TITLES), long_number(r)
        corpus.episode(k, "", "%s.E%d.1080p.WEB.x264-%s.mkv" % (dotted(t), n, r.choice(GROUPS)), t, None, [n])

    def e(r):
        # Past the episodes a season holds: no season and episode run together.
        t, n = r.choice(TITLES), r.randint(10, 11) * 100 + r.randint(50, 99)
        corpus.episode(k, "", "%s.%d.1080p.WEB.x264-%s.mkv" % (dotted(t), n, r.choice(GROUPS)), t, None, [n])

    def f(r):
        t, n = r.choice(TITLES), r.randint(1, 99)
        corpus.episode(k, "", "[%s] %s - %02dv%d [720p].mkv" % (r.choice(FANSUBS), t, n, r.randint(2, 3)), t, None, [n])

    def g(r):
        t, n = r.choice(TITLES), r.randint(1, 99)
        corpus.episode(k, "", "[%s] %s - %02d [v2][1080p].mkv" % (r.choice(FANSUBS), t, n), t, None, [n])

    def h(r):
        t, first = r.choice(TITLES), r.randint(1, 90) * 10 + 1
        n = first + r.randint(0, 7)
        corpus.episode(k, "%s %d-%d [Dub]" % (t, first, first + 7), "%d.mkv" % n, t, None, [n])

    def i(r):
        t, n = r.choice(TITLES), r.randint(1, 100)
        corpus.episode(k, "%s (Batch 001-100)" % t, "%s - %03d.mkv" % (t, n), t, None, [n])

    def j(r):
        t, n = r.choice(TITLES), long_number(r)
        corpus.episode(k, "%s/%s %d-%d" % (t, t, n - n % 100 + 1, n - n % 100 + 100), "%s - %d.mkv" % (t, n),
                       t, None, [n])

    def m(r):
        t, n = r.choice(TITLES), long_number(r)
        corpus.episode(k, "", "%s_-_%d_[720p].mkv" % (dotted(t).replace(".", "_"), n), t, None, [n])

    def o(r):
        t, n = r.choice(TITLES), long_number(r)
        corpus.episode(k, t, "E%d - %s.mkv" % (n, r.choice(EPISODE_TITLES)), t, None, [n])
    return [a, b, c, d, e, f, g, h, i, j, m, o]


def runs(corpus, k):
    """Several episodes in one file, and folders that hold a batch of them."""
    def a(r):
        t, e = r.choice(TITLES), corpus.se()[1]
        corpus.episode(k, "", "%s - Episodes %d-%d.mkv" % (t, e, e + 1), t, None, [e, e + 1])

    def b(r):
        t, e = r.choice(TITLES), corpus.se()[1]
        corpus.episode(k, "", "%s Ep %d-%d.mkv" % (t, e, e + 1), t, None, [e, e + 1])

    def c(r):
        t, e = r.choice(TITLES), corpus.se()[1]
        corpus.episode(k, "", "%s E%02d-E%02d.mkv" % (t, e, e + 1), t, None, [e, e + 1])

    def d(r):
        t, e = r.choice(TITLES), corpus.se()[1]
        corpus.episode(k, "", "[%s] %s - %02d-%02d [720p].mkv" % (r.choice(FANSUBS), t, e, e + 1), t, None, [e, e + 1])

    def f(r):
        t, n = r.choice(TITLES), r.randint(2, 12)
        corpus.episode(k, "", "[%s] %s - 01~%02d [720p].mkv" % (r.choice(FANSUBS), t, n), t, None,
                       list(range(1, n + 1)))

    def g(r):
        t, first = r.choice(TITLES), r.randint(1000, 1100)
        n = first + r.randint(0, 70)
        corpus.episode(k, "%s (%d-%d) (WEB)" % (t, first, first + 71), "%s - %d.mkv" % (t, n), t, None, [n])

    def h(r):
        t, first = r.choice(TITLES), r.randint(1000, 1100)
        n = first + r.randint(0, 70)
        corpus.episode(k, "%s (Episodes %d-%d)" % (t, first, first + 71), "%d.mkv" % n, t, None, [n])

    def i(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "%s Complete Series" % t, "%s S%02dE%02d.mkv" % (t, s, e), t, s, [e])

    def j(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "%s.Complete.S01-S%02d.1080p" % (dotted(t), s + 1), "S%02dE%02d.mkv" % (s, e), t, s, [e])

    def m(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s - %dx%02d-%dx%02d - %s.avi" % (t, s, e, s, e + 1, r.choice(EPISODE_TITLES)),
                       t, s, [e, e + 1])
    return [a, b, c, d, f, g, h, i, j, m]


def folders_name_the_show(corpus, k):
    """Files that leave the show, and often the season, to their folders."""
    def a(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, t, "%d%02d - %s.avi" % (s, e, r.choice(EPISODE_TITLES)), t, s, [e])

    def b(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "%s/Season %d" % (t, s), "E%02d - %s.mkv" % (e, r.choice(EPISODE_TITLES)), t, s, [e])

    def c(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "%s/Season %d" % (t, s), "Ep%02d.mkv" % e, t, s, [e])

    def d(r):
        t, (s, e), y = r.choice(TITLES), corpus.se(), r.randint(1990, 2024)
        corpus.episode(k, "%s (%d)/Season %d" % (t, y, s), "E%d.mkv" % e, t, s, [e], year=y)

    def f(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "%s - S%02d" % (t, s), "%02d.mkv" % e, t, s, [e])

    def g(r):
        t, (s, e), grp = r.choice(TITLES), corpus.se(), r.choice(GROUPS)
        corpus.episode(k, "%s.S%02dE%02d.1080p.WEB-DL-%s" % (dotted(t), s, e, grp),
                       "%s-%s-s%02de%02d.mkv" % (grp.lower(), initials(t), s, e), t, s, [e])

    def h(r):
        t, (s, e), grp = r.choice(TITLES), corpus.se(), r.choice(GROUPS)
        corpus.episode(k, "%s.S%02dE%02d.720p.HDTV.x264-%s" % (dotted(t), s, e, grp),
                       "%s-%s-720p.mkv" % (grp.lower(), dotted(t).replace(".", "").lower()), t, s, [e])

    def i(r):
        t, (s, e) = r.choice(NUMBER_TITLES), corpus.se()
        corpus.episode(k, t, "S%02dE%02d.mkv" % (s, e), t, s, [e])

    def j(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "%s/Staffel %d" % (t, s), "Folge %02d - %s.mkv" % (e, r.choice(EPISODE_TITLES)), t, s, [e])
    return [a, b, c, d, f, g, h, i, j]


def numbers_in_titles(corpus, k):
    """A show's year, or numbers of its title, beside the numbers of its episode."""
    def a(r):
        t, (s, e), y = r.choice(TITLES), corpus.se(), r.randint(1990, 2024)
        corpus.episode(k, "", "%s.%d.%d%02d.hdtv.mkv" % (dotted(t), y, s, e), t, s, [e], year=y)

    def b(r):
        t, (s, e), y = r.choice(TITLES), corpus.se(), r.randint(1990, 2024)
        corpus.episode(k, "", "%s.%d.%d%02d.720p.HDTV.x264-%s.mkv" % (dotted(t), y, s, e, r.choice(GROUPS).lower()),
                       t, s, [e], year=y)

    def c(r):
        t, s, e, y = r.choice(TITLES), r.randint(10, 19), r.randint(1, 24), r.randint(1990, 2024)
        corpus.episode(k, "", "%s.%d.%d%02d.720p.mkv" % (dotted(t), y, s, e), t, s, [e], year=y)

    def d(r):
        t, (s, e) = r.choice(NUMBER_TITLES), corpus.se()
        corpus.episode(k, "", "%s.S%02dE%02d.720p.mkv" % (dotted(t), s, e), t, s, [e])

    def f(r):
        t, (s, e) = r.choice(NUMBER_TITLES), corpus.se()
        corpus.episode(k, "", "%s.%d%02d.hdtv.mkv" % (dotted(t), s, e), t, s, [e])

    def g(r):
        t, (s, e) = r.choice(NUMBER_TITLES), corpus.se()
        corpus.episode(k, "", "%s - %dx%02d - %s.mkv" % (t, s, e, r.choice(EPISODE_TITLES)), t, s, [e])

    def h(r):
        t, (s, e) = r.choice(NUMBER_TITLES), corpus.se()
        corpus.episode(k, "%s/Season %d" % (t, s), "%d%02d.avi" % (s, e), t, s, [e])

    def i(r):
        t, (s, e), y = r.choice(NUMBER_TITLES), corpus.se(), r.randint(1990, 2024)
        corpus.episode(k, "%s (%d)/Season %d" % (t, y, s), "%s (%d) - S%02dE%02d.mkv" % (t, y, s, e), t, s, [e],
                       year=y)
    return [a, b, c, d, f, g, h, i]


def scripts(corpus, k):
    """Episode words of Chinese, Japanese, Korean, Cyrillic and other names."""
    def a(r):
        t, (s, e) = r.choice(KOREAN_TITLES), corpus.se()
        corpus.episode(k, "", "%s \uc2dc\uc98c%d %d\ud654.mp4" % (t, s, e), t, s, [e])

    def b(r):
        t, e = r.choice(KOREAN_TITLES), r.randint(1, 40)
        corpus.episode(k, "", "%s %d\ud68c.mp4" % (t, e), t, None, [e])

    def c(r):
        t, (s, e) = r.choice(CJK_JA), corpus.se()
        corpus.episode(k, "", "%s %d\u671f %02d\u8a71.mkv" % (t, s, e), t, s, [e])

    def d(r):
        t, (s, e) = r.choice(CYRILLIC_TITLES), corpus.se()
        corpus.episode(k, "", "%s. \u0421\u0435\u0437\u043e\u043d %d. \u0421\u0435\u0440\u0438\u044f %d.mkv" % (t, s, e),
                       t, s, [e])

    def f(r):
        t, (s, e) = r.choice(CYRILLIC_TITLES), corpus.se()
        corpus.episode(k, "%s/\u0421\u0435\u0437\u043e\u043d %d" % (t, s), "%02d \u0441\u0435\u0440\u0438\u044f.mkv" % e,
                       t, s, [e])

    def g(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s Sezonul %d Episodul %d.mkv" % (t, s, e), t, s, [e])

    def h(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s %d\u00aa Temporada Cap\u00edtulo %d.mkv" % (t, s, e), t, s, [e])

    def i(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s %d. \u00e9vad %d. r\u00e9sz.mkv" % (t, s, e), t, s, [e])

    def j(r):
        t, (s, e) = r.choice(CJK_ZH), corpus.se()
        numeral = "\u4e00\u4e8c\u4e09\u56db\u4e94\u516d\u4e03\u516b\u4e5d"[s - 1]
        corpus.episode(k, "", "[%s][%s \u7b2c%s\u5b63][%02d][1080p].mp4" % (r.choice(FANSUBS), t, numeral, e), t, s, [e])

    def m(r):
        t, e = r.choice(TITLES), r.randint(1, 40)
        corpus.episode(k, "", "\u3010%s\u3011%s\u3010\u7b2c%02d\u96c6\u3011\u3010%s\u3011.mp4" % (
            r.choice(FANSUBS), t, e, r.choice(RESOLUTIONS)), t, None, [e])

    def o(r):
        t, e = r.choice(TITLES), r.randint(1, 40)
        corpus.episode(k, "", "\u3010%s\u3011[%s][%02d][%s].mp4" % (r.choice(FANSUBS), t, e, r.choice(RESOLUTIONS)),
                       t, None, [e])

    def p(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "[%s] %s (Season %d) - %02d [720p].mkv" % (r.choice(FANSUBS), t, s, e), t, s, [e])
    return [a, b, c, d, f, g, h, i, j, m, o, p]


def daily_in_folders(corpus, k):
    """Shows named by air date, in their folders and out of them."""
    def day(r):
        return datetime.date(2000, 1, 1) + datetime.timedelta(days=r.randint(0, 9000))

    def a(r):
        t, d = r.choice(TITLES), day(r)
        corpus.episode(k, t, "%s - %s.mkv" % (d.isoformat(), r.choice(GUESTS)), t, d.year, [], date=d.isoformat())

    def b(r):
        t, d = r.choice(TITLES), day(r)
        corpus.episode(k, t, "%s - %s.mkv" % (d.isoformat(), t), t, d.year, [], date=d.isoformat())

    def c(r):
        t, d = r.choice(TITLES), day(r)
        corpus.episode(k, "Downloads", "%s - %s.mkv" % (d.isoformat(), t), t, d.year, [], date=d.isoformat())

    def e(r):
        t, d, y = r.choice(TITLES), day(r), r.randint(1980, 1999)
        corpus.episode(k, "%s (%d)" % (t, y), "%s %s.mkv" % (t, d.isoformat()), t, d.year, [], year=y,
                       date=d.isoformat())

    def f(r):
        t, d = r.choice(TITLES), day(r)
        corpus.episode(k, "", "%s - %s %d, %d.mkv" % (t, MONTHS[d.month - 1][:3], d.day, d.year), t, d.year, [],
                       date=d.isoformat())

    def g(r):
        t, d = r.choice(TITLES), day(r)
        corpus.episode(k, "", "%s [%s].mkv" % (t, d.isoformat()), t, d.year, [], date=d.isoformat())
    return [a, b, c, e, f, g]
