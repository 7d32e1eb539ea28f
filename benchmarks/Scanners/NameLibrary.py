"""How well the built program files NameBench's names, laid out as people lay
out their media: every name that stands alone in the corpus goes into a TV or
movie section three times (episodes at the section's root, in their show's
folder, and in a season folder below it; movies at the root and in a folder
named like the file), and what the library holds after a scan is read back
per file and scored field by field as NameBench scores the modules.

    python3 NameLibrary.py lay MEDIA [--names N] [--seed S]    the files, and MEDIA/truth.json
    python3 NameLibrary.py score MEDIA DATABASE [--misses]     the shares right, per layout and field

scripts/bench-names-library.sh runs both around the program's --scan --refresh.
"""

import argparse
import json
import os
import re
import sqlite3
import sys

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, _HERE)
import NameBench  # noqa: E402
from NameCorpus import Corpus  # noqa: E402

# The show's folder of a name that gives no show of its own.
UNNAMED_SHOW = "Unnamed Show"
EPISODE_LAYOUTS = ["TV at the root", "TV in show folders", "TV in season folders"]
MOVIE_LAYOUTS = ["Movies at the root", "Movies in their folders"]
_UNSAFE_RE = re.compile(r"[/\x00]")


def _show_folder(truth):
    title = truth["title"] or UNNAMED_SHOW
    return "%s (%d)" % (title, truth["year"]) if truth["year"] else title


def _season_folder(truth):
    if truth["date"]:
        return truth["date"][:4]
    return "Season %d" % (truth["season"] if truth["season"] is not None else 1)


def placements(truth):
    """[(layout, path below the layout's section root, truth as filed there)]."""
    name = truth["name"]
    if truth["section"] == "movie":
        stem = os.path.splitext(name)[0]
        return [(MOVIE_LAYOUTS[0], name, truth), (MOVIE_LAYOUTS[1], stem + "/" + name, truth)]
    in_folder = dict(truth, title=truth["title"] or UNNAMED_SHOW)
    show = _show_folder(truth)
    return [(EPISODE_LAYOUTS[0], name, truth), (EPISODE_LAYOUTS[1], show + "/" + name, in_folder),
            (EPISODE_LAYOUTS[2], show + "/" + _season_folder(truth) + "/" + name, in_folder)]


def lay(media, names, seed):
    entries = {}
    for truth in Corpus(seed, names).build(NameBench.KINDS):
        if truth["folder"] or _UNSAFE_RE.search(truth["name"]):
            continue
        for layout, relative, filed in placements(truth):
            path = os.path.join(media, layout, relative)
            if path in entries:
                continue
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                # Bytes of its own, so that no file is taken for a copy of another.
                f.write((relative.encode("utf-8", "surrogateescape") + b"\n") * 64)
            entries[path] = dict(filed, layout=layout)
    with open(os.path.join(media, "truth.json"), "w") as f:
        json.dump(entries, f, ensure_ascii=True)
    print("%d files in %s" % (len(entries), ", ".join(EPISODE_LAYOUTS + MOVIE_LAYOUTS)))


def _filed(database):
    """{file: what the library says of it, as NameBench's readers give it}."""
    db = sqlite3.connect(database)
    found = {}
    episodes = db.execute(
        "select part.file, show.title, show.year, season.\"index\", episode.\"index\", "
        "date(episode.originally_available_at) from media_parts part "
        "join media_items item on item.id = part.media_item_id "
        "join metadata_items episode on episode.id = item.metadata_item_id and episode.metadata_type = 4 "
        "join metadata_items season on season.id = episode.parent_id "
        "join metadata_items show on show.id = season.parent_id order by episode.\"index\"")
    for path, show, year, season, index, date in episodes:
        got = found.setdefault(path, dict(title=show, year=year, season=season, episodes=[], date=None))
        if index is not None and index >= 0:
            got["episodes"].append(index)
        if date and (index is None or index < 0):
            got["date"], got["season"] = date, None
    for got in found.values():
        got["episodes"] = sorted(got["episodes"]) or None
    movies = db.execute(
        "select part.file, movie.title, movie.year from media_parts part "
        "join media_items item on item.id = part.media_item_id "
        "join metadata_items movie on movie.id = item.metadata_item_id and movie.metadata_type = 1")
    for path, title, year in movies:
        found[path] = dict(title=title, year=year)
    return found


def score(media, database, misses):
    with open(os.path.join(media, "truth.json")) as f:
        entries = json.load(f)
    filed = _filed(database)
    header = "%-26s %6s %8s" % ("layout", "files", "all right")
    for field in NameBench.FIELDS:
        header += " %8s" % field
    print(header)
    print("-" * len(header))
    worst = 100.0
    for layout in EPISODE_LAYOUTS + MOVIE_LAYOUTS:
        paths = [p for p, t in entries.items() if t["layout"] == layout]
        counts = dict((field, [0, 0]) for field in NameBench.FIELDS)
        right = 0
        for path in paths:
            truth = entries[path]
            got = filed.get(path, {})
            fields = NameBench.fields_right(truth, got)
            if all(v is not False for v in fields.values()):
                right += 1
            elif misses:
                print("MISS %s | %s -> %r" % (layout, path[len(media) + 1:], got))
            for field, value in fields.items():
                if value is not None:
                    counts[field][0] += value
                    counts[field][1] += 1
        share = 100.0 * right / max(1, len(paths))
        worst = min(worst, share)
        row = "%-26s %6d %7.1f%%" % (layout, len(paths), share)
        for field in NameBench.FIELDS:
            got_right, total = counts[field]
            row += " %7.1f%%" % (100.0 * got_right / total) if total else " %8s" % "-"
        print(row)
    print("\nlowest share of files with every field right: %.1f%%" % worst)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="action", required=True)
    lay_args = sub.add_parser("lay")
    lay_args.add_argument("media")
    lay_args.add_argument("--names", type=int, default=40, help="names per kind of NameBench (default 40)")
    lay_args.add_argument("--seed", type=int, default=36)
    score_args = sub.add_parser("score")
    score_args.add_argument("media")
    score_args.add_argument("database")
    score_args.add_argument("--misses", action="store_true", help="list the files filed wrong")
    args = parser.parse_args()
    if args.action == "lay":
        lay(args.media, args.names, args.seed)
    else:
        score(args.media, args.database, args.misses)


if __name__ == "__main__":
    main()
