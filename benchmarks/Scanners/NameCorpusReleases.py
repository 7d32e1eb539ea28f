"""Kinds of release names for NameBench, of movies and episodes alike: everyday
shapes, movies and their release folders, a group or site first, release
words in titles, and words that look like web addresses."""

from NameCorpus import (ACRONYM_TITLES, EPISODE_TITLES, FANSUBS, GROUPS, NEW_SITES, RESOLUTIONS, SITES,
                        SITE_LIKE_MOVIES, SITE_LIKE_TITLES, TAG_WORD_TITLES, TITLES, crc, dotted)


def common(corpus, k):
    """Everyday shapes of both sections, beside the kinds above."""
    def ep(fmt, folder="", season=True, year_=False):
        def make(r):
            t, (s, e), n, y = r.choice(TITLES), corpus.se(), r.randint(1, 99), r.randint(1990, 2024)
            values = dict(T=t, Tdot=dotted(t), T_=dotted(t).replace(".", "_"), TU=dotted(t).upper(),
                          Th=dotted(t).replace(".", "-"), s=s, e=e,
                          n=n, y=y, ET=r.choice(EPISODE_TITLES), G=r.choice(FANSUBS), R=r.choice(GROUPS),
                          a=r.randint(100, 999))
            name = fmt.format(**values)
            if season:
                corpus.episode(k, folder.format(**values), name, t, s, [e], year=y if year_ else None)
            else:
                corpus.episode(k, folder.format(**values), name, t, None, [values["a" if "{a" in fmt else "n"]])
        return make

    def mv(fmt, folder="", with_year=True):
        def make(r):
            t, y = r.choice(TITLES), corpus.year()
            article = t[4:] + ", The" if t.startswith("The ") else t
            values = dict(T=t, Tdot=dotted(t), Th=dotted(t).replace(".", "-").lower(), tl=t.lower(), y=y,
                          R=r.choice(GROUPS), A=article,
                          i=r.randint(1000000, 9999999))
            corpus.movie(k, folder.format(**values), fmt.format(**values), t, y if with_year else None)
        return make
    return [ep("{T} - {s}x{e:02} - {ET} (720p HDTV).mkv"), ep("{T} S{s:02}E{e:02} {ET} 1080p WEB-DL.mkv"),
            ep("{T} ({y}) S{s:02}E{e:02}.mkv", year_=True), ep("{T} - [{s:02}x{e:02}] - {ET}.avi"),
            ep("{T} - S{s:02} E{e:02} - {ET}.mkv"), ep("{T} Season {s} Episode {e} - {ET}.mp4"),
            ep("{T_}_S{s:02}E{e:02}.avi"), ep("{T} S{s}E{e}.mkv"), ep("{T} - {a:03} - {ET}.mkv", season=False),
            ep("[{G}] {T} - {n:02}v2 [720p].mkv", season=False), ep("[{G}] {T} {n:02} [720p].mkv", season=False),
            ep("[{G}][{T}][{n:02}][1080p][CHS].mp4", season=False),
            ep("[{G}] {T} [{n:02}][1080p].mkv", season=False), ep("[{G}] {T} #{n:02} [720p].mkv", season=False),
            ep("{Tdot}.S{s:02}E{e:02}.1080p.WEB.H264-{R}[rarbg].mkv"),
            ep("{TU}.S{s:02}E{e:02}.1080P.WEB.H264-{R}.MKV"),
            ep("{s}{e:02} - {ET}.mkv", folder="{T}/Season {s}"), ep("{Th}-S{s:02}E{e:02}.mkv"),
            ep("({G}) {T} - {n:02} (BD 1080p).mkv", season=False),
            mv("{T}.{y}.mkv"), mv("{T} {y}.mkv"), mv("{Tdot}.({y}).1080p.mkv"),
            mv("{T} ({y}) 1080p BrRip x264 - {R}.mp4"), mv("{T} [{y}] 720p.mkv"), mv("{tl} ({y}).avi"),
            mv("{T} - {y}.mkv"), mv("{T} ({y}) [imdbid-tt{i}].mkv"), mv("{T} ({y}) - Extended Edition.mkv"),
            mv("{Tdot}.{y}.German.DL.1080p.mkv"), mv("{Tdot}.{y}.Remastered.1080p.mkv"), mv("{A} ({y}).mkv"),
            mv("{Tdot}.mkv", with_year=False), mv("{Th}-{y}-1080p.mkv")]


def movies(corpus, k):
    def a(r):
        t, y = r.choice(TITLES), corpus.year()
        corpus.movie(k, "", "%s (%d).mkv" % (t, y), t, y)

    def b(r):
        t, y = r.choice(TITLES), corpus.year()
        corpus.movie(k, "", "%s.%d.%s.BluRay.x264-%s.mkv" % (dotted(t), y, r.choice(RESOLUTIONS), r.choice(GROUPS)),
                   t, y)

    def c(r):
        t, y = r.choice(TITLES), corpus.year()
        corpus.movie(k, "", "%s.%d.720p.bluray.x264-%s.mkv" % (dotted(t).lower(), y, r.choice(GROUPS).lower()),
                   t, y)

    def d(r):
        t, y = r.choice(TITLES), corpus.year()
        corpus.movie(k, "", "%s [%d].avi" % (t, y), t, y)

    def f(r):
        t, y = r.choice(TITLES), corpus.year()
        corpus.movie(k, "", "%s_%d_DVDRip_XviD.avi" % (dotted(t).replace(".", "_"), y), t, y)

    def g(r):
        t, y, grp = r.choice(TITLES), corpus.year(), r.choice(GROUPS)
        short = "".join(w[0] for w in t.split()).lower()
        corpus.movie(k, "%s.%d.1080p.BluRay.x264-%s" % (dotted(t), y, grp), "%s-%s-1080p.mkv" % (grp.lower(), short),
                   t, y)

    def h(r):
        t, y = r.choice(TITLES), corpus.year()
        corpus.movie(k, "%s (%d)" % (t, y), "%s (%d).mkv" % (t, y), t, y)

    def i(r):
        t, y = r.choice(TITLES), corpus.year()
        corpus.movie(k, "", "%s %d 1080p BluRay.mkv" % (t, y), t, y)
    def j(r):
        t, y = r.choice(TITLES), corpus.year()
        corpus.movie(k, "%s (%d)" % (t, y), "movie.mkv", t, y)

    def m(r):
        t, y = r.choice(TITLES), corpus.year()
        corpus.movie(k, "", "%s (%d) - 1080p.mkv" % (t, y), t, y)
    return [a, b, c, d, f, g, h, i, j, m]


def group_first(corpus, k):
    def a(r):
        t, n = r.choice(TITLES), r.randint(1, 99)
        corpus.episode(k, "", "[%s] %s - %02d [%s][%s].mkv" % (r.choice(FANSUBS), t, n, r.choice(RESOLUTIONS),
                                                             crc(r)), t, None, [n])

    def b(r):
        t, n = r.choice(TITLES), r.randint(1, 99)
        corpus.episode(k, "", "[%s] %s - %02d (%s) [%s].mkv" % (r.choice(FANSUBS), t, n, r.choice(RESOLUTIONS),
                                                              crc(r)), t, None, [n])

    def c(r):
        t, (s, e), site = r.choice(TITLES), corpus.se(), r.choice(SITES)
        corpus.episode(k, "", "www.%s.%s - %s.S%02dE%02d.%s.mkv" % (site[0], site[1], dotted(t), s, e,
                                                                 r.choice(RESOLUTIONS)), t, s, [e])

    def d(r):
        t, (s, e), site = r.choice(TITLES), corpus.se(), r.choice(SITES)
        corpus.episode(k, "", "[www.%s.%s] %s S%02dE%02d.mkv" % (site[0].lower(), site[1], t, s, e), t, s, [e])

    def f(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s [HDTV][Cap.%d%02d].avi" % (t, s, e), t, s, [e])

    def g(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s [HDTV %s][Cap.%d%02d][AC3 5.1 Castellano].mkv" % (t, r.choice(RESOLUTIONS),
                                                                                 s, e), t, s, [e])

    def h(r):
        t, n = r.choice(TITLES), r.randint(1, 99)
        corpus.episode(k, "", "[%s]_%s_-_%02d_[720p][%s].mkv" % (r.choice(FANSUBS), dotted(t).replace(".", "_"),
                                                               n, crc(r)), t, None, [n])

    def i(r):
        t, y, site = r.choice(TITLES), corpus.year(), r.choice(SITES)
        corpus.movie(k, "", "www.%s.%s - %s (%d).mkv" % (site[0], site[1], t, y), t, y)

    def j(r):
        t, y = r.choice(TITLES), corpus.year()
        corpus.movie(k, "", "[%s] %s (%d) [1080p].mkv" % (r.choice(GROUPS), t, y), t, y)

    def m(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "[%s] %s S%d - %02d [1080p].mkv" % (r.choice(FANSUBS), t, s, e), t, s, [e])

    def n(r):
        t, e = r.choice(TITLES), r.randint(1, 99)
        corpus.episode(k, "", "\u3010%s\u3011%s - %02d \u3010%s\u3011.mp4" % (r.choice(FANSUBS), t, e,
                                                                          r.choice(RESOLUTIONS)), t, None, [e])

    def o(r):
        t, y, site = r.choice(TITLES), corpus.year(), r.choice(SITES)
        corpus.movie(k, "", "%s.%s - %s.%d.%s.mkv" % (site[0], site[1], dotted(t), y, r.choice(RESOLUTIONS)), t, y)
    def p(r):
        t, n = r.choice(TITLES), r.randint(1, 99)
        corpus.episode(k, "", "[%s] %s - %02dv2 (BD 1080p HEVC FLAC) [%s].mkv" % (r.choice(FANSUBS), t, n, crc(r)),
                     t, None, [n])

    def q(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s.S%02dE%02d.%s.[%s.%s].mkv" % (dotted(t), s, e, corpus.tags(), r.choice(SITES)[0],
                                                             r.choice(SITES)[1]), t, s, [e])

    def u(r):
        t, y, site = r.choice(TITLES), corpus.year(), r.choice(SITES)
        corpus.movie(k, "", "%s (%d) [www.%s.%s].mkv" % (t, y, site[0], site[1]), t, y)
    return [a, b, c, d, f, g, h, i, j, m, n, o, p, q, u]


def release_words(corpus, k):
    def a(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s.S%02dE%02d.REPACK.%s.mkv" % (dotted(t), s, e, corpus.tags()), t, s, [e])

    def b(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s.S%02dE%02d.PROPER.%s.WEB.h264-%s.mkv" % (dotted(t), s, e, r.choice(RESOLUTIONS),
                                                                        r.choice(GROUPS)), t, s, [e])

    def c(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s.S%02dE%02d.FRENCH.%s.mkv" % (dotted(t), s, e, corpus.tags()), t, s, [e])

    def d(r):
        t, (s, e), y = r.choice(TITLES), corpus.se(), r.randint(1990, 2024)
        corpus.episode(k, "", "%s %d S%02dE%02d.mkv" % (t, y, s, e), t, s, [e], year=y)

    def f(r):
        t, (s, e), y = r.choice(TITLES), corpus.se(), r.randint(1990, 2024)
        corpus.episode(k, "", "%s.%d.S%02dE%02d.%s.mkv" % (dotted(t), y, s, e, r.choice(RESOLUTIONS)), t, s, [e],
                     year=y)

    def g(r):
        t, (s, e) = r.choice(ACRONYM_TITLES), corpus.se()
        corpus.episode(k, "", "%s.S%02dE%02d.mkv" % (dotted(t).rstrip("."), s, e), t, s, [e])

    def h(r):
        t, y = r.choice(TITLES), corpus.year()
        corpus.movie(k, "", "%s.%d.IMAX.%s.WEB-DL-%s.mkv" % (dotted(t), y, r.choice(RESOLUTIONS), r.choice(GROUPS)),
                   t, y)

    def i(r):
        t, y = r.choice(TITLES), corpus.year()
        corpus.movie(k, "", "%s.Extended.Cut.%d.1080p.BluRay.mkv" % (dotted(t), y), t, y)

    def j(r):
        t, y = r.choice(TITLES), corpus.year()
        corpus.movie(k, "", "%s.%d.REPACK.PROPER.1080p.mkv" % (dotted(t), y), t, y)

    def m(r):
        t, y = r.choice(TITLES), corpus.year()
        corpus.movie(k, "", "%s.FRENCH.%d.DVDRip.XviD.avi" % (dotted(t), y), t, y)

    def n(r):
        t, y = r.choice(TITLES), corpus.year()
        corpus.movie(k, "", "%s.%d.iTALiAN.720p.mkv" % (dotted(t), y), t, y)

    def o(r):
        t, y, n = r.choice(TITLES), r.randint(2000, 2024), r.randint(1950, 1999)
        corpus.movie(k, "", "%s %d (%d).mkv" % (t, n, y), "%s %d" % (t, n), y)

    def p(r):
        t, y = r.choice(TITLES), corpus.year()
        corpus.movie(k, "", "%s.Directors.Cut.%d.mkv" % (dotted(t), y), t, y)

    def q(r):
        t = r.choice(TITLES)
        corpus.movie(k, "", "%s Imax.mkv" % t, t, None)

    def s_(r):
        t, y = r.choice(ACRONYM_TITLES), corpus.year()
        corpus.movie(k, "", "%s.%d.1080p.mkv" % (dotted(t).rstrip("."), y), t, y)
    def t_(r):
        t, (s, e) = r.choice(TITLES), corpus.se()
        corpus.episode(k, "", "%s.US.S%02dE%02d.%s.mkv" % (dotted(t), s, e, corpus.tags()), t + " US", s, [e])

    def u(r):
        t, y = r.choice(TITLES), corpus.year()
        corpus.movie(k, "", "%s.%d.UNRATED.DC.1080p.BluRay.mkv" % (dotted(t), y), t, y)

    def v(r):
        t, y = r.choice(TITLES), corpus.year()
        corpus.movie(k, "", "%s.%d.LIMITED.MULTi.1080p.mkv" % (dotted(t), y), t, y)

    def w(r):
        t, y = r.choice(TITLES), corpus.year()
        corpus.movie(k, "", "%s (Director's Cut) (%d).mkv" % (t, y), t, y)
    def x(r):
        t, (s, e) = r.choice(TAG_WORD_TITLES), corpus.se()
        corpus.episode(k, "", "%s.S%02dE%02d.%s.mkv" % (dotted(t), s, e, corpus.tags()), t, s, [e])

    def y_(r):
        t, y = r.choice(TAG_WORD_TITLES), corpus.year()
        corpus.movie(k, "", "%s.%d.%s.mkv" % (dotted(t), y, corpus.tags()), t, y)

    def z(r):
        t, y = r.choice(TAG_WORD_TITLES), corpus.year()
        corpus.movie(k, "", "%s (%d).mkv" % (t, y), t, y)
    return [a, b, c, d, f, g, h, i, j, m, n, o, p, q, s_, t_, u, v, w, x, y_, z]


def site_like(corpus, k):
    def a(r):
        t, (s, e) = r.choice(SITE_LIKE_TITLES), corpus.se()
        corpus.episode(k, "", "%s.S%02dE%02d.%s.mkv" % (dotted(t), s, e, r.choice(RESOLUTIONS)), t, s, [e])

    def b(r):
        t, y = r.choice(SITE_LIKE_MOVIES), corpus.year()
        corpus.movie(k, "", "%s.%d.mkv" % (dotted(t), y), t, y)

    def c(r):
        t, y = r.choice(SITE_LIKE_MOVIES), corpus.year()
        corpus.movie(k, "", "%s.%d.%s.mkv" % (dotted(t), y, corpus.tags()), t, y)

    def d(r):
        t = r.choice(SITE_LIKE_MOVIES)
        corpus.movie(k, "", "%s.mkv" % dotted(t), t, None)
    def f(r):
        t = r.choice(SITE_LIKE_TITLES)
        s, e = corpus.se()
        corpus.episode(k, t, "%s - %dx%02d.mkv" % (t, s, e), t, s, [e])
    return [a, b, c, d, f]


def _movie_shapes(corpus, k, shapes, titles=TITLES):
    """Makers of movies named by format strings: {T} the title, {Tdot} it
    dotted, {O} and {Odot} another title of the film, {y} the year, {R} a
    release group, {S} a site and {tld} its ending."""
    def shape(fmt, folder=""):
        def make(r):
            t, o, y, site = r.choice(titles), r.choice(titles), corpus.year(), r.choice(NEW_SITES)
            values = dict(T=t, Tdot=dotted(t), O=o, Odot=dotted(o), y=y, R=r.choice(GROUPS), S=site[0], tld=site[1])
            corpus.movie(k, folder.format(**values), fmt.format(**values), t, y)
        return make
    return [shape(*s) if isinstance(s, tuple) else shape(s) for s in shapes]


def other_titles(corpus, k):
    return _movie_shapes(corpus, k, ["{T} a.k.a. {O} {y}.mkv", "{Tdot}.a.k.a.{Odot}.{y}.1080p.BluRay.x264-{R}.mkv",
                                     "{T} AKA {O} ({y}) [1080p].mkv", "{T} (aka {O}) ({y}).mkv",
                                     "{T} (a.k.a. {O}) {y}.mkv", "{Tdot}.AKA.{Odot}.{y}.720p.WEB.mkv"])


def editions(corpus, k):
    return _movie_shapes(corpus, k, ["{T} ({y}) Extended.mkv", "{T} ({y}) - Extended Edition.mkv",
                                     "{T} Director's Cut ({y}).mkv", "{T} International Cut ({y}).mkv",
                                     "{Tdot}.International.Cut.{y}.1080p.BluRay.x264-{R}.mkv",
                                     "{T} {y} International Cut 1080p.mkv", "{Tdot}.Alternate.Cut.{y}.mkv",
                                     "{Tdot}.{y}.3D.HSBS.1080p.mkv", "{Tdot}.{y}.Unrated.Directors.Cut.1080p.mkv",
                                     "{T} ({y}) {{edition-Theatrical Cut}}.mkv", "{T} Extended ({y}).mkv"])


def languages(corpus, k):
    return _movie_shapes(corpus, k, ["{Tdot}.{y}.German.1080p.BluRay.x264-{R}.mkv", "{Tdot}.GERMAN.{y}.1080p.BluRay.mkv",
                                     "{Tdot}.German.DL.{y}.1080p.mkv", "{Tdot}.MULTi.{y}.1080p.WEB.mkv",
                                     "{T} ({y}) Dual Audio 1080p.mkv", "{T} Dual Audio ({y}).mkv",
                                     "{Tdot}.{y}.Italian.720p.WEB.mkv", "{T} {y} Hindi Dubbed 720p.mkv",
                                     "{Tdot}.{y}.FRENCH.720p.mkv", "{T} ({y}) [Hindi + English].mkv",
                                     "{Tdot}.{y}.MULTi.VFF.2160p.mkv"])


def sites(corpus, k):
    return _movie_shapes(corpus, k, ["www.{S}.{tld} - {T} ({y}) 1080p.mkv", "www.{S}.{tld} - {Tdot}.{y}.720p.mkv",
                                     "www.{S}.{tld}_{Tdot}.{y}.mkv", "[{S}.{tld}] {T} ({y}).mkv",
                                     "{S}.{tld} - {T} {y}.mkv", "[www.{S}.{tld}] {T} {y} DVDRip.avi"])


def year_first(corpus, k):
    return _movie_shapes(corpus, k, ["({y}) {T}.mkv", "({y}) {T} [1080p].mkv", "[{y}] {T}.mkv", "{y} - {T}.mkv",
                                     ("movie.mkv", "({y}) {T}"), "({y}) - {T}.avi"])
