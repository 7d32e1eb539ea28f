"""How well and how fast the movie and series modules read file names, beside
guessit on the same names.

    python3 benchmarks/Scanners/NameBench.py [--names N] [--seed S] [--no-guessit] [--misses KIND]

The names (NameCorpus) are made from invented titles and the shapes that
release groups, download tools and people give their files (a few thousand,
every kind of KINDS below), each with the title, year, season, episodes or
air date it stands for. Every name goes through the modules as a scan hands it
over (ZarnSeriesScanning.scan_files or ZarnMovieScanning.scan_files on its
folder), and through guessit with the relative path and the section's kind
("episode" or "movie"). A name counts as read right when every field is:
the title compared without case, punctuation or blanks ("&" as "and"), the
year, the season (an absolute number may come back in season 1 or none),
the list of episodes, or the air date.

Prints, per kind of name: how many, the share each reader got right, and the
median microseconds per name of each; then, over all names, the share of
each field (title, year, season, episode) each reader got right, counted over
the names where the field applies (a movie has no season; a name that gives
no show, such as a bare "S02E07.mkv", asks for no title). scripts/bench-names.sh installs
guessit (Debian's python3-guessit) and runs this with the system's Python.
"""

import argparse
import os
import re
import statistics
import sys
import time

_HERE = os.path.dirname(os.path.abspath(__file__))
_MODULES = os.environ.get("ZARN_SCANNER_MODULE_DIR") or os.path.normpath(
    os.path.join(_HERE, "..", "..", "resources", "Scanners"))
for _kind in ("Common", "Series", "Movies"):
    sys.path.insert(0, os.path.join(_MODULES, _kind))

import ZarnMovieScanning  # noqa: E402
import ZarnSeriesScanning  # noqa: E402

import NameCorpusReleases  # noqa: E402
import NameCorpusSeries  # noqa: E402
import NameCorpusShapes  # noqa: E402
from NameCorpus import Corpus  # noqa: E402

ROOT = "/library"

# Every kind of name, in the order the corpus is drawn (a new kind goes at
# the end, so that the names of the others stay the same for a seed).
KINDS = [
    ("other everyday shapes", NameCorpusReleases.common), ("plain episodes", NameCorpusSeries.plain),
    ("plain movies and release folders", NameCorpusReleases.movies),
    ("group or site first", NameCorpusReleases.group_first), ("episodes without a season", NameCorpusSeries.no_season),
    ("several episodes", NameCorpusSeries.multi), ("daily shows and dates", NameCorpusSeries.dated),
    ("foreign words and scripts", NameCorpusSeries.foreign), ("no show before the marker", NameCorpusSeries.folder_show),
    ("release words, years and acronyms", NameCorpusReleases.release_words),
    ("words that look like web addresses", NameCorpusReleases.site_like),
    ("absolute numbering and versions", NameCorpusSeries.absolute),
    ("episode runs and batch folders", NameCorpusSeries.runs),
    ("folders that name show and season", NameCorpusSeries.folders_name_the_show),
    ("years and numbers in the title", NameCorpusSeries.numbers_in_titles),
    ("episode words of other scripts", NameCorpusSeries.scripts),
    ("daily shows in their folders", NameCorpusSeries.daily_in_folders),
    ("movies with another title", NameCorpusReleases.other_titles),
    ("movie editions and cuts", NameCorpusReleases.editions),
    ("movie language words", NameCorpusReleases.languages),
    ("movies with a site first", NameCorpusReleases.sites),
    ("movies with the year first", NameCorpusReleases.year_first),
    ("names that start with their marker", NameCorpusShapes.marker_first),
    ("season packs and runs of episodes", NameCorpusShapes.batches),
    ("episodes joined by words", NameCorpusShapes.joined), ("specials and parts", NameCorpusShapes.specials),
    ("episode words and numbers", NameCorpusShapes.episode_words),
    ("the show or a group in brackets first", NameCorpusShapes.brackets_first),
    ("more CJK and Cyrillic shapes", NameCorpusShapes.scripts_more),
    ("movie titles ending in a language word", NameCorpusShapes.movie_title_ends),
    ("release words around movie titles", NameCorpusShapes.movie_release_words),
    ("language tags before a movie's year", NameCorpusShapes.movie_language_tags),
    ("a group first, numbers in the tags", NameCorpusShapes.group_tags),
    ("words around an episode", NameCorpusShapes.words_around),
    ("absolute numbers beside air dates", NameCorpusShapes.numbers_and_dates),
    ("CJK and Cyrillic among tags", NameCorpusShapes.scripts_among_tags),
    ("season and episode apart", NameCorpusShapes.season_apart),
    ("a show's year after its marker", NameCorpusShapes.years_after_markers),
    ("shapes read by the newest rows", NameCorpusShapes.learnt_by_rows),
]
FIELDS = ["title", "year", "season", "episode"]


_KEY_RE = re.compile(r"[\W_]+", re.UNICODE)


def title_key(text):
    return _KEY_RE.sub("", (text or "").lower().replace("&", " and "))


def _as_list(value):
    if value is None:
        return None
    return sorted(value) if isinstance(value, list) else [value]


def fields_right(truth, got):
    """{field: True or False, or None where the field does not apply};
    got: dict(title, year, season, episodes, date) as a reader gave it."""
    found = dict.fromkeys(FIELDS)
    if truth["title"] is not None:
        found["title"] = title_key(truth["title"]) == title_key(got.get("title"))
    if truth["section"] == "movie":
        found["year"] = truth["year"] == got.get("year")
        return found
    if truth["date"]:
        # The year of a show named by air date is the date's; a reader may say so or not.
        found["episode"] = truth["date"] == got.get("date")
        return found
    found["year"] = truth["year"] == got.get("year")
    if truth["season"] is None:
        # An absolute number may come back in season 1 or none.
        found["season"] = got.get("season") in (None, 1)
    else:
        found["season"] = truth["season"] == got.get("season")
    found["episode"] = truth["episodes"] == _as_list(got.get("episodes"))
    return found


def is_right(truth, got):
    return all(v is not False for v in fields_right(truth, got).values())


def read_ours(truth):
    folder = truth["folder"]
    path = ROOT + "/" + (folder + "/" if folder else "") + truth["name"]
    if truth["section"] == "movie":
        media = ZarnMovieScanning.scan_files(folder, [path])
        if len(media) != 1:
            return {}
        return dict(title=media[0].name, year=media[0].year)
    media = ZarnSeriesScanning.scan_files(folder, [path])
    if not media:
        return {}
    first = media[0]
    episodes = [m.episode for m in media if m.episode is not None]
    return dict(title=first.show, year=first.year, season=first.season if not first.released_at else None,
                episodes=episodes or None, date=first.released_at)


def read_guessit(guessit, truth):
    folder = truth["folder"]
    relative = (folder + "/" if folder else "") + truth["name"]
    found = guessit.guessit(relative, {"type": truth["section"]})
    date = found.get("date")
    title = found.get("title")
    if title and found.get("country"):
        # guessit keeps "US" of "Show.US.S01E02" apart; the title holds it here.
        title += " " + found["country"].alpha2
    return dict(title=title, year=found.get("year"), season=found.get("season"),
                episodes=found.get("episode"), date=date.isoformat() if date else None)


def timed(reader, names):
    """(results, microseconds per name)."""
    results, times = [], []
    for truth in names:
        start = time.perf_counter_ns()
        got = reader(truth)
        times.append((time.perf_counter_ns() - start) / 1000.0)
        results.append(got)
    return results, times


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--names", type=int, default=300, help="names per kind (default 300)")
    parser.add_argument("--seed", type=int, default=36)
    parser.add_argument("--no-guessit", action="store_true", help="the modules alone")
    parser.add_argument("--misses", metavar="KIND", help="list the names of a kind (or 'all') that we read wrong")
    args = parser.parse_args()

    names = Corpus(args.seed, args.names).build(KINDS)
    readers = [("ours", read_ours)]
    if not args.no_guessit:
        try:
            import guessit
        except ImportError:
            sys.exit("NameBench: guessit is not installed (scripts/bench-names.sh installs python3-guessit), "
                     "or run with --no-guessit")
        readers.append(("guessit %s" % guessit.__version__, lambda truth: read_guessit(guessit, truth)))

    for truth in names[:50]:  # warm both readers' caches and imports
        for _, reader in readers:
            reader(truth)
    results = {}
    for label, reader in readers:
        results[label] = timed(reader, names)

    kinds = list(dict.fromkeys(n["kind"] for n in names))
    header = "%-36s %6s" % ("kind of name", "names")
    for label, _ in readers:
        header += " | %-16s %6s %9s" % (label[:16], "right", "median us")
    print(header)
    print("-" * len(header))
    for kind in kinds + ["all"]:
        index = [i for i, n in enumerate(names) if kind == "all" or n["kind"] == kind]
        row = "%-36s %6d" % (kind, len(index))
        for label, _ in readers:
            got, times = results[label]
            right = sum(1 for i in index if is_right(names[i], got[i]))
            row += " | %-16s %5.1f%% %9.1f" % ("", 100.0 * right / len(index), statistics.median(times[i] for i in index))
        print(row)

    print()
    header = "%-36s %6s" % ("field, over all names", "names")
    for label, _ in readers:
        header += " | %-16s %6s" % (label[:16], "right")
    print(header)
    print("-" * len(header))
    for field in FIELDS:
        scored = {label: [fields_right(names[i], results[label][0][i])[field] for i in range(len(names))]
                  for label, _ in readers}
        applies = [i for i in range(len(names)) if scored["ours"][i] is not None]
        row = "%-36s %6d" % (field, len(applies))
        for label, _ in readers:
            right = sum(1 for i in applies if scored[label][i])
            row += " | %-16s %5.1f%%" % ("", 100.0 * right / max(1, len(applies)))
        print(row)
    times = results["ours"][1]
    print("\nours: median %.1f us per name, 90th percentile %.1f us" % (
        statistics.median(times), statistics.quantiles(times, n=10)[-1]))

    if args.misses:
        got, _ = results["ours"]
        for i, truth in enumerate(names):
            if (args.misses == "all" or truth["kind"] == args.misses) and not is_right(truth, got[i]):
                print("MISS %s | %s/%s -> %r (want %s %s %s %s %s)" % (
                    truth["kind"], truth["folder"], truth["name"], got[i], truth["title"], truth["year"],
                    truth["season"], truth["episodes"], truth["date"]))


if __name__ == "__main__":
    main()
