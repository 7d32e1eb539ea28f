#!/usr/bin/env python3
"""A stand-in for the running media server's HTTP interface on the loopback address.

The scanner cannot save a record without a change stamp from the server and
tells the server about every change it makes. This small server answers those
requests the way the scanner expects, so that tests and local runs work on a
machine without the real server:

  GET /library/changestamp  -> <MediaContainer changestamp="N"/>, N strictly
                               increasing, also across restarts and after the
                               stand-in was killed (state file, see below)
  GET /                     -> the root container with the server's attributes
  the notification paths    -> 200 with an empty container
  GET /system/agents/search -> the metadata agents' scored candidates for an
                               item's hints, from the --agent-catalogue
  GET /system/agents/update -> code="0" for a guid of the catalogue, else a
                               non-zero code and a status; an accepted update
                               writes the item's metadata bundle (BundleWriter).
                               Whatever the answer, the local-media agent lists
                               the subtitle files beside the video item's files
                               in their media bundles and the server applies
                               those lists to the library (StandInLocalMedia)
  GET /system/agents/media/get -> brings a "metadata://" file of a catalogue
                               item's bundle onto the disk
  anything else             -> 200 with an empty container

The agents (class Agents) answer from a catalogue, a JSON list of entries
{"type": 1, "guid": "...", "name": "...", "year": 2016, "thumb": "..."} (type
1 movie, 2 show, 8 artist, 9 album; an album may carry "parentName", its
artist). Other keys ("summary", "genres", "roles", ...) are kept with the
entry. Without a catalogue the agents find nothing.

Every request (method, path, decoded query, headers) is appended as one JSON
line to the request log, which tests read. Lines are written in batches: within
50 ms, or at once on "GET /__standin/flush", which a reader sends before it
reads the file. The log is bounded: past --request-log-limit bytes it
moves to "<log>.1" (replacing the older one) and the new file opens with a
"rotated" line telling how many generations were dropped so far.

Test switches, themselves not logged:
  GET /__standin/refuse?path=P&status=S     answer path P with status S
  GET /__standin/slow?path=P&seconds=T      answer path P after T seconds
  GET /__standin/malformed?path=P           answer path P with broken XML
  GET /__standin/drop?path=P                close the connection of a request
                                            to path P without any answer
  POST /__standin/body?path=P[&status=S]    answer path P with the posted body
  GET /__standin/redirect?path=P&to=U       answer path P with 302 and Location U
                                            (status S, 200 by default)
  GET /__standin/clear?path=P               remove the switches of path P
  GET /__standin/reset                      remove every switch
  GET /__standin/flush                      write the waiting request-log lines
                                            (and apply the waiting subtitle lists
                                            when the library is free)

Not logged either, "GET /__standin/status" says what this stand-in serves, one
field a line: "stand-in PID", "leases FOLDER" (--leases, empty without), "user
UID", then "state-dir", "support-dir" and "agent-catalogue" (empty without),
each a resolved path. scripts/stand-in.sh reads it to tell the stand-in of its
library from another's on the one port.

One thread serves every connection from a single event loop (HTTP/1.1 with
keep-alive): the change-stamp counter, the switches and the log are touched
by that thread alone, so nothing needs a lock, and a slow answer is a timer,
not a sleeping thread.
"""

import argparse
import errno
import hashlib
import heapq
import json
import os
import re
import select
import signal
import socket
import struct
import sys
import time
import unicodedata
import zlib
from email.utils import formatdate
from http import HTTPStatus
from urllib.parse import parse_qsl, urlsplit, unquote
from json.encoder import encode_basestring as encode_json_string
from xml.sax.saxutils import escape, quoteattr

from StandInLocalMedia import LocalMediaAgent

DEFAULT_PORT = 31900
EXIT_PORT_IN_USE = 3
CONTROL_PREFIX = "/__standin/"
MACHINE_IDENTIFIER = "0123456789abcdef0123456789abcdef01234567"
SERVER_NAME = "ZarnStandIn/1.0"
EMPTY_CONTAINER = '<MediaContainer size="0"/>'

# Stamps reserved on disk ahead of those handed out: one state-file write per
# block instead of one per stamp. A stand-in that is killed loses at most the
# unused rest of its block (a gap in the stamps, never a repeat).
CHANGESTAMP_BLOCK = 4096
# Bounds what a client can make the stand-in hold.
MAX_HEADER_BYTES = 64 * 1024
MAX_BODY_BYTES = 16 * 1024 * 1024
MAX_OUTPUT_BYTES = 1024 * 1024
DEFAULT_REQUEST_LOG_LIMIT = 32 * 1024 * 1024
RECV_BYTES = 256 * 1024
MAX_KEPT_HEADS = 4096
FLUSH_BYTES = 256 * 1024
FLUSH_DELAY = 0.05
PARENT_CHECK_SECONDS = 1.0

# Mark the wake-up socket among the watched descriptors, and one closed meanwhile.
WAKE = object()
GONE = object()
# A hang-up or an error is read as such: recv then reports it.
READ_EVENTS = select.EPOLLIN | select.EPOLLHUP | select.EPOLLERR

REASONS = {status.value: status.phrase for status in HTTPStatus}


def default_support_dir():
    """The server's application-support folder, where the scanner looks for bundles."""
    base = os.environ.get("ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR")
    if not base:
        base = os.path.join(os.environ.get("HOME", "/tmp"), "Library", "Application Support")
    return os.path.join(base, "Zarn Media Server")


def default_state_dir():
    """The stand-in keeps its state in the application-support folder the scanner uses."""
    return os.path.join(default_support_dir(), "Stand-in Server")


class StateError(Exception):
    pass


class ChangestampCounter:
    """Hands out strictly increasing stamps.

    The state file holds a number no stamp handed out so far exceeds. Stamps
    come from memory; only when they reach the reserved number is a new block
    written (atomically, by rename, and synced) before the next stamp leaves.
    A clean stop writes back the last stamp handed out, so a restart goes on
    without a gap.
    """

    def __init__(self, path, block=CHANGESTAMP_BLOCK):
        self._path = path
        self._block = block
        self._reserved = self._read(path)
        self._next = self._reserved + 1

    @staticmethod
    def _read(path):
        try:
            with open(path, "r", encoding="ascii") as f:
                text = f.read().strip()
        except FileNotFoundError:
            return 0
        except (OSError, UnicodeDecodeError) as e:
            raise StateError("cannot read the change-stamp state %s: %s" % (path, e))
        # Starting again from 0 would hand out stamps already given: refuse.
        if not text.isdigit():
            raise StateError("the change-stamp state %s holds no number: %r" % (path, text[:40]))
        return int(text)

    def _write(self, value):
        tmp = self._path + ".tmp"
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        try:
            os.write(fd, str(value).encode("ascii"))
            os.fsync(fd)
        finally:
            os.close(fd)
        os.replace(tmp, self._path)

    def next(self):
        if self._next > self._reserved:
            reserved = self._next - 1 + self._block
            self._write(reserved)
            self._reserved = reserved
        value = self._next
        self._next += 1
        return value

    def close(self):
        if self._next - 1 < self._reserved:
            self._write(self._next - 1)
            self._reserved = self._next - 1


class RequestLog:
    """JSON lines kept in memory and written in batches to a file that stays open.

    A write per request would cost a system call per change stamp, as much as
    answering it. Lines are written when a reader asks (the "flush" switch,
    which the test fixture sends before it reads), when FLUSH_BYTES are
    waiting, FLUSH_DELAY after the first waiting line, and at the end.
    """

    def __init__(self, path, limit):
        self._path = path
        self._limit = max(int(limit), 4096)
        self._pending = []
        self._pending_bytes = 0
        self.due = None  # monotonic time by which the waiting lines are written
        self._dropped = 0
        self._fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
        self._size = os.fstat(self._fd).st_size

    def append(self, line):
        """One JSON object, without its line end."""
        data = line.encode("utf-8", "surrogateescape") + b"\n"
        self._pending.append(data)
        self._pending_bytes += len(data)
        if self.due is None:
            self.due = time.monotonic() + FLUSH_DELAY
        if self._pending_bytes >= FLUSH_BYTES:
            self.flush()

    def flush(self):
        self.due = None
        if not self._pending:
            return
        lines, self._pending = self._pending, []
        self._pending_bytes = 0
        # Whole lines per file: the file moves aside before the line that
        # would take it past the limit.
        start = 0
        size = 0
        for end, line in enumerate(lines):
            if self._size + size > 0 and self._size + size + len(line) > self._limit:
                self._write(b"".join(lines[start:end]))
                self._rotate()
                start, size = end, 0
            size += len(line)
        self._write(b"".join(lines[start:]))

    def _write(self, data):
        view = memoryview(data)
        while view:
            written = os.write(self._fd, view)
            view = view[written:]
        self._size += len(data)

    def _rotate(self):
        os.close(self._fd)
        if os.path.exists(self._path + ".1"):
            self._dropped += 1
        os.replace(self._path, self._path + ".1")
        self._fd = os.open(self._path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_APPEND, 0o644)
        marker = json.dumps({"rotated": True, "previous": os.path.basename(self._path) + ".1",
                             "droppedGenerations": self._dropped, "time": time.time()}) + "\n"
        os.write(self._fd, marker.encode("ascii"))
        self._size = len(marker)

    def close(self):
        self.flush()
        os.close(self._fd)


class CatalogueError(Exception):
    pass


# Metadata types the agents know, with the name a candidate's "type" carries.
AGENT_TYPES = {1: "movie", 2: "show", 8: "artist", 9: "album"}
# Where a type's metadata bundles lie below "Metadata", and how many path
# segments of an item's guid name something inside its parent's bundle.
BUNDLE_KINDS = {1: ("Movies", 0), 2: ("TV Shows", 0), 3: ("TV Shows", 1), 4: ("TV Shows", 2),
                8: ("Artists", 0), 9: ("Albums", 0), 10: ("Albums", 0)}
LEADING_ARTICLES = ("the", "a", "an")
MAX_CANDIDATES = 10
# A candidate whose name is less alike than this is no candidate at all.
MIN_NAME_SIMILARITY = 0.5
# Points a candidate loses per year between its year and the item's.
YEAR_PENALTY = 3
MAX_YEAR_PENALTY = 30
# A word of more entries than this only finds candidates when no rarer word does.
COMMON_WORD_ENTRIES = 200


def normalize_name(text):
    """A name compared without case, accents, punctuation or a leading article."""
    decomposed = unicodedata.normalize("NFKD", text or "")
    plain = "".join(c for c in decomposed if not unicodedata.combining(c)).lower()
    words = re.sub(r"[^\w\s]|_", " ", plain).split()
    if len(words) > 1 and words[0] in LEADING_ARTICLES:
        words = words[1:]
    return " ".join(words)


def levenshtein(a, b):
    previous = list(range(len(b) + 1))
    for i, ca in enumerate(a):
        current = [i + 1]
        for j, cb in enumerate(b):
            current.append(min(previous[j + 1] + 1, current[j] + 1, previous[j] + (ca != cb)))
        previous = current
    return previous[-1]


def similarity(a, b):
    a, b = normalize_name(a), normalize_name(b)
    longest = max(len(a), len(b))
    if longest == 0:
        return 0.0
    return (longest - levenshtein(a, b)) / longest


def parse_year(text):
    try:
        year = int(str(text).strip())
    except (TypeError, ValueError):
        return None
    return year if year > 0 else None


def tiny_png():
    """A valid 1x1 grey PNG: what the agents bring local stands for an image."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    header = struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"\x00\x80"))
            + chunk(b"IEND", b""))


class Agents:
    """The server's metadata agents, answering from a catalogue.

    search() scores the catalogue's entries of the request's type against the
    item's hints the way an agent would: movies by name and year, shows by the
    show's name, artists by the artist, albums by album and artist. 100 means
    the same name (without case, punctuation or a leading article) and year;
    the score falls with the distance of the names and YEAR_PENALTY points
    per year apart. update() accepts the guids of the catalogue and hands each
    accepted update to accepted_update(), the place where an agent writes the
    item's metadata bundle.
    """

    def __init__(self, entries=(), support_dir=None):
        self.entries = list(entries)
        self.by_guid = {}
        # Words of the normalized names, per type: a search scores only the
        # entries that share a word with the item, as a search engine would,
        # so a large catalogue costs little more per search than a small one.
        self.words = {}
        for number, entry in enumerate(self.entries):
            self.by_guid.setdefault(entry["guid"], entry)
            self.by_guid.setdefault(entry["guid"].split("?", 1)[0], entry)
            for word in set(normalize_name(entry["name"]).split()):
                self.words.setdefault((entry["type"], word), []).append(number)
        self.support_dir = support_dir

    @staticmethod
    def load(path, support_dir=None):
        try:
            with open(path, "r", encoding="utf-8") as f:
                data = json.load(f)
        except (OSError, ValueError) as e:
            raise CatalogueError("cannot read the agent catalogue %s: %s" % (path, e))
        if not isinstance(data, list):
            raise CatalogueError("the agent catalogue %s is not a list of entries" % path)
        entries = []
        for number, entry in enumerate(data, 1):
            if (not isinstance(entry, dict) or not isinstance(entry.get("type"), int)
                    or not isinstance(entry.get("guid"), str) or not entry["guid"]
                    or not isinstance(entry.get("name"), str) or not entry["name"]):
                raise CatalogueError("entry %d of the agent catalogue %s needs a numeric \"type\", a \"guid\" "
                                     "and a \"name\"" % (number, path))
            entries.append(entry)
        return Agents(entries, support_dir)

    # -- search ----------------------------------------------------------

    def _score(self, entry, media_type, hints):
        if media_type == 1:
            name_similarity = similarity(hints.get("name", ""), entry["name"])
        elif media_type == 2:
            name_similarity = similarity(hints.get("show", hints.get("name", "")), entry["name"])
        elif media_type == 8:
            name_similarity = similarity(hints.get("artist", ""), entry["name"])
        else:
            name_similarity = similarity(hints.get("album", ""), entry["name"])
            artist, parent = hints.get("artist", ""), entry.get("parentName", "")
            if artist and parent:
                name_similarity = (3 * name_similarity + similarity(artist, parent)) / 4
        if name_similarity < MIN_NAME_SIMILARITY:
            return None
        score = int(round(100 * name_similarity))
        year, wanted = parse_year(entry.get("year")), parse_year(hints.get("year"))
        if year and wanted:
            score -= min(MAX_YEAR_PENALTY, YEAR_PENALTY * abs(year - wanted))
        return score if score > 0 else None

    def _candidates(self, media_type, hints):
        """Entries of the type sharing a word with the searched name; words
        common to many entries only count when no rarer word is there."""
        key = {1: "name", 2: "show", 8: "artist", 9: "album"}[media_type]
        name = hints.get(key, "") or (hints.get("name", "") if media_type == 2 else "")
        postings = sorted((self.words.get((media_type, word), []) for word in set(normalize_name(name).split())),
                          key=len)
        postings = [p for p in postings if p]
        numbers = set()
        for posting in postings:
            if numbers and len(posting) > COMMON_WORD_ENTRIES:
                break
            numbers.update(posting)
        return sorted(numbers)

    def search(self, query):
        hints = dict(query)
        try:
            media_type = int(hints.get("mediaType", ""))
        except ValueError:
            media_type = -1
        if media_type not in AGENT_TYPES:
            return Reply(200, EMPTY_CONTAINER)
        scored = []
        for number in self._candidates(media_type, hints):
            entry = self.entries[number]
            score = self._score(entry, media_type, hints)
            if score is not None:
                scored.append((score, entry))
        scored.sort(key=lambda pair: (-pair[0], pair[1]["name"]))
        results = []
        for score, entry in scored[:MAX_CANDIDATES]:
            attrs = [("id", hints.get("id", "")), ("guid", entry["guid"]), ("name", entry["name"])]
            if parse_year(entry.get("year")):
                attrs.append(("year", str(parse_year(entry["year"]))))
            attrs += [("score", str(score)), ("thumb", str(entry.get("thumb", ""))),
                      ("type", AGENT_TYPES[media_type])]
            if entry.get("parentName"):
                attrs.append(("parentName", str(entry["parentName"])))
            results.append("<SearchResult %s/>" % " ".join("%s=%s" % (k, quoteattr(v)) for k, v in attrs))
        return Reply(200, '<MediaContainer size="%d" identifier=%s>%s</MediaContainer>' % (
            len(results), quoteattr(hints.get("identifier", "")), "".join(results)))

    # -- update ----------------------------------------------------------

    def update(self, query):
        args = dict(query)
        guid = args.get("guid", "")
        if not guid:
            return Reply(200, '<MediaContainer code="1" status="No guid to update"/>')
        entry = self.by_guid.get(guid) or self.by_guid.get(guid.split("?", 1)[0])
        if entry is None:
            return Reply(200, '<MediaContainer code="2" status=%s/>' % quoteattr(
                "No agent knows the guid %s" % guid))
        self.accepted_update(entry, args)
        return Reply(200, '<MediaContainer code="0" status="queued"/>')

    def accepted_update(self, entry, args):
        """What an agent does with an accepted update: it writes the item's
        metadata bundle from the catalogue entry (BundleWriter)."""
        if self.support_dir is None:
            return
        try:
            media_type = int(args.get("mediaType", ""))
        except ValueError:
            media_type = entry["type"]
        if media_type not in AGENT_TYPES:
            return
        BundleWriter(self.bundle_dir(args.get("guid", ""), media_type)).write(entry, media_type)

    # -- remote media ----------------------------------------------------

    def bundle_dir(self, guid, media_type):
        """The combined folder of the item's metadata bundle, as the scanner computes it."""
        kind, strip = BUNDLE_KINDS.get(media_type, (None, 0))
        base = guid
        if strip and not (guid == "" or guid.startswith("local://")):
            path, sep, query = guid.partition("?")
            segments = path.split("/")
            base = "/".join(segments[:max(0, len(segments) - strip)]) + sep + query
        digest = hashlib.sha1(base.encode("utf-8")).hexdigest()
        parts = [self.support_dir, "Metadata"] + ([kind] if kind else []) + [digest[0], digest[1:] + ".bundle",
                                                                              "Contents", "_combined"]
        return os.path.join(*parts)

    def media_get(self, query):
        args = dict(query)
        guid, url = args.get("guid", ""), args.get("url", "")
        try:
            media_type = int(args.get("mediaType", ""))
        except ValueError:
            media_type = -1
        prefix = "metadata://"
        relative = url[len(prefix):] if url.startswith(prefix) else ""
        segments = relative.split("/")
        # Only a file inside the bundle, never a path that climbs out of it.
        if (not relative or self.support_dir is None or any(s in ("", ".", "..") for s in segments)
                or "\\" in relative or (self.by_guid.get(guid) or self.by_guid.get(guid.split("?", 1)[0])) is None):
            return Reply(404, EMPTY_CONTAINER)
        target = os.path.join(self.bundle_dir(guid, media_type), *segments)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target + ".tmp", "wb") as f:
            f.write(tiny_png())
        os.replace(target + ".tmp", target)
        return Reply(200, EMPTY_CONTAINER)


def small_png(width, height, rgb):
    """A valid RGB PNG of one colour: the agents' posters and art stand in as these."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    row = b"\x00" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(row * height))
            + chunk(b"IEND", b""))


def image_colour(text):
    digest = hashlib.sha1(text.encode("utf-8")).digest()
    return digest[0], digest[1], digest[2]


class BundleWriter:
    """Writes an item's metadata bundle the way the server's agents do: the
    combined "Info.xml" with the item's fields and lists, its poster and art
    as small real images beside it, and for a show the documents of its
    seasons and episodes ("seasons/<s>.xml", "seasons/<s>/episodes/<e>.xml").

    Catalogue keys taken: name, year, summary, studio, rating, content_rating,
    tagline, originally_available_at, duration, genres, countries,
    collections, directors, writers, producers and roles (a name, or an object
    with "tag"/"name", "role" and "photo"), reviews ({"author", "text",
    "source"}), chapters ({"title", "start", "end"} in milliseconds), thumb
    and art (their addresses name the images), seasons (shows: {"index",
    "episodes": [{"index", "title", "summary", "originally_available_at"}]}),
    tracks (albums: {"index", "name", "moods"}), similar and concerts
    (artists). Every file is written aside and renamed into place."""

    ROOTS = {1: "Movie", 2: "TVShow", 8: "Artist", 9: "Album"}

    def __init__(self, combined):
        self.combined = combined

    def write(self, entry, media_type):
        parts = [self._fields(entry, media_type), self._lists(entry)]
        parts.append(self._images(entry, "", entry.get("thumb") or ("poster:" + entry["guid"]), "posters"))
        parts.append(self._images(entry, "", entry.get("art") or ("art:" + entry["guid"]), "art"))
        if media_type == 2:
            parts.append(self._seasons(entry))
        if media_type == 9:
            parts.append(self._tracks(entry))
        root = self.ROOTS[media_type]
        self._put("Info.xml", "<%s>%s</%s>" % (root, "".join(parts), root))

    # -- pieces -------------------------------------------------------------

    @staticmethod
    def _element(name, value):
        return "<%s>%s</%s>" % (name, escape(str(value)), name)

    def _fields(self, entry, media_type):
        text = self._element("title", entry["name"])
        for key in ("year", "summary", "studio", "rating", "content_rating", "tagline",
                    "originally_available_at", "duration"):
            if key in entry:
                text += self._element(key, entry[key])
        return text

    def _lists(self, entry):
        text = ""
        for key in ("genres", "countries", "collections", "similar"):
            if entry.get(key):
                text += "<%s>%s</%s>" % (key, "".join(self._element("item", v) for v in entry[key]), key)
        for key in ("directors", "writers", "producers", "roles"):
            if entry.get(key):
                text += "<%s>%s</%s>" % (key, "".join(self._person(p) for p in entry[key]), key)
        if entry.get("reviews"):
            text += "<reviews>%s</reviews>" % "".join(
                "<item>%s</item>" % "".join(self._element(k, r[k]) for k in ("author", "text", "source", "link", "image")
                                            if k in r) for r in entry["reviews"])
        if entry.get("concerts"):
            text += "<concerts>%s</concerts>" % "".join(
                "<item>%s</item>" % "".join(self._element(k, c[k]) for k in ("title", "date", "venue", "city",
                                                                             "country", "url") if k in c)
                for c in entry["concerts"])
        if entry.get("chapters"):
            text += "<chapters>%s</chapters>" % "".join(
                "<item>%s%s%s</item>" % (self._element("title", c.get("title", "")),
                                         self._element("start_time_offset", int(c.get("start", 0))),
                                         self._element("end_time_offset", int(c.get("end", 0))))
                for c in entry["chapters"])
        return text

    def _person(self, person):
        if isinstance(person, str):
            person = {"name": person}
        name = person.get("name") or person.get("tag") or ""
        slug = re.sub(r"[^a-z0-9]+", "-", normalize_name(name)).strip("-")
        photo = person.get("photo", "https://images.agents.invalid/people/%s.jpg" % slug)
        text = self._element("name", name)
        if person.get("role"):
            text += self._element("role", person["role"])
        if photo:
            text += self._element("photo", photo)
        return "<item>%s</item>" % text

    def _images(self, entry, folder, address, element, size=(12, 18)):
        """One image of the element list, written into the bundle; its list."""
        name = hashlib.sha1(address.encode("utf-8")).hexdigest()
        relative = "/".join(p for p in (folder, element, name) if p)
        self._put(relative, small_png(size[0], size[1], image_colour(address)))
        return '<%s><item media=%s url=%s provider="com.zarn.agents.standin"/></%s>' % (
            element, quoteattr(name), quoteattr(address), element)

    def _seasons(self, entry):
        listing = ""
        for season in entry.get("seasons", []):
            index = int(season["index"])
            items = ""
            for episode in season.get("episodes", []):
                key = str(episode.get("index", episode.get("originally_available_at", "")))
                date = episode.get("originally_available_at")
                items += "<item key=%s%s/>" % (quoteattr(key), " originally_available_at=%s" % quoteattr(date)
                                               if date else "")
                folder = "seasons/%d/episodes/%s" % (index, key)
                body = self._element("title", episode.get("title", ""))
                for field in ("summary", "originally_available_at", "rating", "content_rating"):
                    if field in episode:
                        body += self._element(field, episode[field])
                body += self._lists(episode)
                body += self._images(episode, folder, "still:%s/%d/%s" % (entry["guid"], index, key), "thumbs")
                self._put("seasons/%d/episodes/%s.xml" % (index, key), "<Episode>%s</Episode>" % body)
            poster = self._images(season, "seasons/%d" % index, "poster:%s/%d" % (entry["guid"], index), "posters")
            self._put("seasons/%d.xml" % index,
                      "<Season>%s<episodes>%s</episodes></Season>" % (poster, items))
            listing += '<item key="%d"/>' % index
        return "<seasons>%s</seasons>" % listing

    def _tracks(self, entry):
        items = ""
        for track in entry.get("tracks", []):
            body = self._element("name", track.get("name", ""))
            if track.get("moods"):
                body += "<moods>%s</moods>" % "".join(self._element("item", m) for m in track["moods"])
            items += "<item key=%s>%s</item>" % (quoteattr(str(track["index"])), body)
        return "<tracks>%s</tracks>" % items

    def _put(self, relative, content):
        target = os.path.join(self.combined, *relative.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        data = content.encode("utf-8") if isinstance(content, str) else content
        with open(target + ".tmp", "wb") as f:
            f.write(data)
        os.replace(target + ".tmp", target)


class Switches:
    def __init__(self):
        self._by_path = {}

    def set(self, path, **values):
        self._by_path.setdefault(path, {}).update(values)

    def clear(self, path=None):
        if path is None:
            self._by_path.clear()
        else:
            self._by_path.pop(path, None)

    def get(self, path):
        return self._by_path.get(path)


class Head:
    """What the head of a request says. Clients repeat the same head (every
    change stamp request of a client is the same bytes), so heads are parsed
    once and kept, bounded, by their bytes. Where the request line changes
    from one request to the next (each notification names its item), the
    header lines still repeat: what is made of them is kept by their bytes too."""
    __slots__ = ("method", "target", "version", "headers", "lowered", "length", "path", "query", "log_fields")

    def __init__(self, data, header_blocks=None):
        line_end = data.find(b"\r\n")
        block = data[line_end:] if line_end >= 0 else b""
        kept = header_blocks.get(block) if header_blocks is not None else None
        if kept is None:
            self.method, self.target, self.version, self.headers = parse_head(data)
            self.lowered = {k.lower(): v for k, v in self.headers.items()}
            # Shared by the heads of one header block: read, never changed.
            kept = (self.headers, self.lowered,
                    json.dumps(self.headers, ensure_ascii=False, sort_keys=True))
            if header_blocks is not None:
                if len(header_blocks) >= MAX_KEPT_HEADS:
                    header_blocks.clear()
                header_blocks[block] = kept
        else:
            self.method, self.target, self.version = parse_request_line(data[:line_end])
        self.headers, self.lowered, headers_json = kept
        length_text = self.lowered.get("content-length", "0")
        if not length_text.isdigit():
            raise BadRequest(400, "bad Content-Length")
        self.length = int(length_text)
        if self.length > MAX_BODY_BYTES:
            raise BadRequest(413, "body too large")
        self.path, self.query = split_target(self.target)
        # The log line's fields that do not change from one request to the
        # next, in the sorted order of the whole line.
        self.log_fields = '"headers": %s, "method": %s, "path": %s, "query": [%s], "rawPath": %s' % (
            headers_json, encode_json_string(self.method), encode_json_string(self.path),
            ", ".join("[%s, %s]" % (encode_json_string(k), encode_json_string(v)) for k, v in self.query),
            encode_json_string(self.target))


def split_target(target):
    """The decoded path and the query arguments of a request target, or BadRequest."""
    # The common target, a path and a query without escapes, needs none of
    # the general parse; what it gives is the same.
    if target[:1] == "/" and target[:2] != "//" and "#" not in target:
        path, _, query = target.partition("?")
        if "%" not in query and "+" not in query:
            return unquote(path), [tuple(p.split("=", 1)) if "=" in p else (p, "") for p in query.split("&") if p]
    try:
        split = urlsplit(target)
    except ValueError:  # e.g. "//[x": an unclosed address in brackets
        raise BadRequest(400, "bad request target")
    return unquote(split.path), parse_qsl(split.query, keep_blank_values=True)


class Request:
    __slots__ = ("head", "body")

    def __init__(self, head, body):
        self.head = head
        self.body = body


class Reply:
    __slots__ = ("status", "body", "delay", "close", "drop", "headers")

    def __init__(self, status, body, delay=0.0, close=False, drop=False, headers=""):
        self.status = status
        self.body = body
        self.delay = delay
        self.close = close
        self.drop = drop  # hang up without any answer
        self.headers = headers  # extra header lines, each ending in CRLF


class BadRequest(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


class Connection:
    __slots__ = ("sock", "port", "events", "inbuf", "outbuf", "waiting", "closing", "continued")

    def __init__(self, sock, port):
        self.sock = sock
        self.port = port
        self.events = select.EPOLLIN  # what epoll watches for
        self.inbuf = bytearray()
        self.outbuf = bytearray()
        self.waiting = False      # a slow reply is due: later requests wait behind it
        self.closing = False      # close once outbuf is sent
        self.continued = False    # "100 Continue" sent for the request being read


def parse_request_line(line):
    """Method, target and version of a request line, or BadRequest."""
    # Latin-1 maps every byte, so an odd byte never stops the parse.
    parts = line.decode("iso-8859-1").split()
    if len(parts) != 3 or not parts[2].startswith("HTTP/"):
        raise BadRequest(400, "bad request line")
    return parts


def parse_head(head):
    """The request line and headers of one request, or BadRequest."""
    # Latin-1 maps every byte, so an odd byte in a header never stops the parse.
    text = head.decode("iso-8859-1")
    lines = text.split("\r\n")
    parts = lines[0].split()
    if len(parts) != 3 or not parts[2].startswith("HTTP/"):
        raise BadRequest(400, "bad request line")
    headers = {}
    for line in lines[1:]:
        if not line:
            continue
        name, sep, value = line.partition(":")
        if not sep or not name or name != name.strip():
            raise BadRequest(400, "bad header line")
        headers[name] = value.strip()
    return parts[0], parts[1], parts[2], headers


def status_text(leases, state_dir, support_dir, catalogue):
    """The status answer, as bytes: paths are the file system's, whatever their encoding."""
    def path(value):
        return os.fsencode(os.path.realpath(value)) if value else b""
    return b"stand-in %d\nleases %s\nuser %d\nstate-dir %s\nsupport-dir %s\nagent-catalogue %s\n" % (
        os.getpid(), path(leases), os.getuid(), path(state_dir), path(support_dir), path(catalogue))


class StandInServer:
    def __init__(self, host, port, state_dir, request_log_path, request_log_limit, agents=None, catalogue=None,
                 leases=None):
        os.makedirs(state_dir, exist_ok=True)
        self.agents = agents or Agents(support_dir=default_support_dir())
        self.status = status_text(leases, state_dir, self.agents.support_dir, catalogue)
        self.local_media = LocalMediaAgent(self.agents.support_dir)
        self.changestamps = ChangestampCounter(os.path.join(state_dir, "changestamp"))
        self.request_log = RequestLog(request_log_path, request_log_limit)
        self.switches = Switches()
        # epoll itself rather than the selectors module: its bookkeeping costs
        # several microseconds a turn, a good part of a change stamp.
        self._epoll = select.epoll()
        self._by_fd = {}  # descriptor -> the listener (None), WAKE or a Connection
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind((host, port))
        self._listener.listen(128)
        self._listener.setblocking(False)
        self._watch(self._listener.fileno(), None)
        # Signals wake the loop through this pair instead of waiting for a time-out.
        self._wake_read, self._wake_write = socket.socketpair()
        self._wake_read.setblocking(False)
        self._wake_write.setblocking(False)
        self._watch(self._wake_read.fileno(), WAKE)
        self._heads = {}
        self._header_blocks = {}
        self._recv_buffer = bytearray(RECV_BYTES)
        self._recv_view = memoryview(self._recv_buffer)
        self._timers = []  # heap of (due, sequence, connection, method, reply)
        self._timer_sequence = 0
        self._dirty = []   # connections with output queued this turn
        self._running = True
        self._date = (0, "")

    # -- life cycle ------------------------------------------------------

    def install_signal_handlers(self):
        signal.set_wakeup_fd(self._wake_write.fileno(), warn_on_full_buffer=False)
        signal.signal(signal.SIGTERM, self._stop_signal)
        signal.signal(signal.SIGINT, self._stop_signal)

    def _stop_signal(self, *_):
        self._running = False

    def serve_forever(self, parent=None):
        """Serves until a signal stops it, or, with parent, until that process is gone."""
        while self._running:
            timeout = self._next_timeout()
            if parent is not None:
                # A test killed before it could stop its stand-in must not
                # leave the port taken for every test after it.
                if os.getppid() != parent:
                    break
                timeout = PARENT_CHECK_SECONDS if timeout is None else min(timeout, PARENT_CHECK_SECONDS)
            self._turn(timeout)

    def close(self):
        for data in list(self._by_fd.values()):
            if isinstance(data, Connection):
                self._close(data)
        self._epoll.close()
        self._listener.close()
        self._wake_read.close()
        self._wake_write.close()
        self.request_log.close()
        self.changestamps.close()

    def _next_timeout(self):
        due = self.request_log.due
        if self._timers and (due is None or self._timers[0][0] < due):
            due = self._timers[0][0]
        if self.local_media.due is not None and (due is None or self.local_media.due < due):
            due = self.local_media.due
        if due is None:
            return None
        return max(0.0, due - time.monotonic())

    def _turn(self, timeout):
        try:
            ready = self._epoll.poll(-1 if timeout is None else timeout)
        except InterruptedError:
            ready = ()
        for fd, mask in ready:
            data = self._by_fd.get(fd, GONE)
            if data is GONE:
                continue  # closed earlier in this turn
            if data is None:
                self._accept()
            elif data is WAKE:
                try:
                    self._wake_read.recv(4096)
                except BlockingIOError:
                    pass
            else:
                if mask & READ_EVENTS:
                    self._read(data)
                if mask & select.EPOLLOUT and data.sock is not None:
                    self._send(data)
        self._fire_timers()
        if self.request_log.due is not None and self.request_log.due <= time.monotonic():
            self.request_log.flush()
        if self.local_media.due is not None and self.local_media.due <= time.monotonic():
            self.local_media.apply_pending(self.changestamps.next)
        # Sending may let a held-back connection go on, which queues more.
        while self._dirty:
            dirty, self._dirty = self._dirty, []
            for connection in dirty:
                if connection.sock is not None:
                    self._send(connection)

    # -- connections -----------------------------------------------------

    def _watch(self, fd, data):
        self._by_fd[fd] = data
        self._epoll.register(fd, select.EPOLLIN)

    def _accept(self):
        while True:
            try:
                sock, address = self._listener.accept()
            except (BlockingIOError, InterruptedError):
                return
            except OSError:
                return  # e.g. out of descriptors: the client sees a reset, the loop goes on
            sock.setblocking(False)
            # Headers and body leave in one write, but a client's next request
            # must not wait for a delayed acknowledgement either.
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            connection = Connection(sock, address[1])
            self._watch(sock.fileno(), connection)

    def _close(self, connection):
        if connection.sock is None:
            return
        fd = connection.sock.fileno()
        self._by_fd.pop(fd, None)
        try:
            self._epoll.unregister(fd)
        except OSError:
            pass
        connection.sock.close()
        connection.sock = None

    def _read(self, connection):
        try:
            # Into one reused buffer: a fresh bytes object this large per
            # receive would cost a map and an unmap of memory each time.
            count = connection.sock.recv_into(self._recv_buffer)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            self._close(connection)
            return
        if count == 0:
            # The client hung up; a reply still owed (a slow one) is dropped.
            self._close(connection)
            return
        connection.inbuf += self._recv_view[:count]
        self._process(connection)

    def _send(self, connection):
        if connection.outbuf:
            try:
                sent = connection.sock.send(connection.outbuf)
                del connection.outbuf[:sent]
            except (BlockingIOError, InterruptedError):
                pass
            except OSError:
                self._close(connection)
                return
        if not connection.outbuf and connection.closing:
            self._close(connection)
            return
        # A client that sends without reading its replies is not read from
        # until they have left: neither buffer grows without bound.
        backlog = len(connection.outbuf) >= MAX_OUTPUT_BYTES
        events = (0 if backlog else select.EPOLLIN) | (select.EPOLLOUT if connection.outbuf else 0)
        if connection.events != events:
            connection.events = events
            self._epoll.modify(connection.sock.fileno(), events)
        if not backlog and connection.inbuf and not connection.waiting:
            self._process(connection)

    def _queue(self, connection, data):
        if not connection.outbuf:
            self._dirty.append(connection)
        connection.outbuf += data

    def _process(self, connection):
        """Answers every complete request buffered on the connection, in order."""
        while (not connection.waiting and not connection.closing and connection.sock is not None
               and len(connection.outbuf) < MAX_OUTPUT_BYTES):
            buf = connection.inbuf
            end = buf.find(b"\r\n\r\n")
            if end < 0:
                if len(buf) > MAX_HEADER_BYTES:
                    self._fail(connection, 431, "request head too large")
                return
            head = self._heads.get(bytes(buf[:end]))
            if head is None:
                try:
                    head = Head(bytes(buf[:end]), self._header_blocks)
                except BadRequest as e:
                    self._fail(connection, e.status, str(e))
                    return
                if len(self._heads) >= MAX_KEPT_HEADS:
                    self._heads.clear()
                self._heads[bytes(buf[:end])] = head
            length = head.length
            if len(buf) < end + 4 + length:
                if head.lowered.get("expect", "").lower() == "100-continue" and not connection.continued:
                    connection.continued = True
                    self._queue(connection, b"HTTP/1.1 100 Continue\r\n\r\n")
                return
            body = bytes(buf[end + 4:end + 4 + length])
            del buf[:end + 4 + length]
            connection.continued = False
            self._answer(connection, Request(head, body))

    def _fail(self, connection, status, message):
        connection.inbuf.clear()
        self._reply(connection, "GET", Reply(status, "<Error>%s</Error>" % message, close=True))

    def _answer(self, connection, request):
        keep_alive = request.head.version == "HTTP/1.1"
        connection_header = request.head.lowered.get("connection", "").lower()
        if connection_header == "close":
            keep_alive = False
        elif connection_header == "keep-alive":
            keep_alive = True
        try:
            reply = self._handle(request, connection.port)
        except Exception as e:  # a fault of the stand-in must not end the loop
            reply = Reply(500, "<Error>%s</Error>" % type(e).__name__)
        reply.close = reply.close or not keep_alive
        if reply.drop:
            # The replies to the requests before it on the connection (a
            # client may write several before it reads) still go out; this
            # one gets none, and nothing after it is read.
            connection.inbuf.clear()
            if connection.outbuf:
                connection.closing = True
            else:
                self._close(connection)
            return
        if reply.delay > 0:
            connection.waiting = True
            self._timer_sequence += 1
            heapq.heappush(self._timers, (time.monotonic() + reply.delay, self._timer_sequence,
                                          connection, request.head.method, reply))
        else:
            self._reply(connection, request.head.method, reply)

    def _fire_timers(self):
        now = time.monotonic()
        while self._timers and self._timers[0][0] <= now:
            _, _, connection, method, reply = heapq.heappop(self._timers)
            if connection.sock is None:
                continue
            connection.waiting = False
            self._reply(connection, method, reply)
            self._process(connection)

    def _date_header(self):
        now = int(time.time())
        if self._date[0] != now:
            self._date = (now, formatdate(now, usegmt=True))
        return self._date[1]

    def _reply(self, connection, method, reply):
        data = reply.body if isinstance(reply.body, bytes) else reply.body.encode("utf-8")
        head = ("HTTP/1.1 %d %s\r\nServer: %s\r\nDate: %s\r\nContent-Type: text/xml; charset=utf-8\r\n"
                "Content-Length: %d\r\n%s%s\r\n") % (
            reply.status, REASONS.get(reply.status, ""), SERVER_NAME, self._date_header(), len(data),
            reply.headers, "Connection: close\r\n" if reply.close else "")
        self._queue(connection, head.encode("latin-1") + (b"" if method == "HEAD" else data))
        if reply.close:
            connection.closing = True

    # -- the interface ---------------------------------------------------

    def _handle(self, request, client_port):
        head = request.head
        path = head.path
        if path.startswith(CONTROL_PREFIX):
            return self._control(path[len(CONTROL_PREFIX):], dict(head.query), request.body)

        # The client's port tells which requests shared one connection.
        self.request_log.append('{"bodyLength": %d, "clientPort": %d, %s, "time": %r}' % (
            len(request.body), client_port, head.log_fields, time.time()))

        switches = self.switches.get(path) or {}
        reply = self._switched(switches)
        if reply is None:
            if path == "/library/changestamp":
                reply = Reply(200, '<MediaContainer size="0" changestamp="%d"/>' % self.changestamps.next())
            elif path == "/":
                reply = Reply(200, self._root())
            elif path == "/system/agents/search":
                reply = self.agents.search(head.query)
            elif path == "/system/agents/update":
                reply = self.agents.update(head.query)
                self.local_media.update(head.query, self.changestamps.next)
            elif path == "/system/agents/media/get":
                reply = self.agents.media_get(head.query)
            else:
                reply = Reply(200, EMPTY_CONTAINER)
        # A slow path is answered later from a timer; the loop serves others meanwhile.
        reply.delay = float(switches.get("seconds", 0.0))
        return reply

    @staticmethod
    def _switched(switches):
        if switches.get("drop"):
            return Reply(0, "", drop=True)
        if "status" in switches:
            return Reply(int(switches["status"]), EMPTY_CONTAINER)
        if "location" in switches:
            return Reply(302, EMPTY_CONTAINER, headers="Location: %s\r\n" % switches["location"])
        if switches.get("malformed"):
            return Reply(200, '<MediaContainer size="0"><Broken')
        if "body" in switches:
            return Reply(switches.get("bodyStatus", 200), switches["body"])
        return None

    @staticmethod
    def _root():
        attrs = {
            "size": "0",
            "machineIdentifier": MACHINE_IDENTIFIER,
            "friendlyName": "Zarn Stand-in Server",
            "myZarnUsername": "",
            "allowMediaDeletion": "1",
            "multiuser": "0",
            "version": "1.0.0",
        }
        text = " ".join("%s=%s" % (k, quoteattr(v)) for k, v in attrs.items())
        return "<MediaContainer %s/>" % text

    def _control(self, verb, args, body):
        path = args.get("path")
        if verb == "refuse" and path:
            self.switches.set(path, status=int(args.get("status", "500")))
        elif verb == "slow" and path:
            self.switches.set(path, seconds=float(args.get("seconds", "1")))
        elif verb == "body" and path:
            self.switches.set(path, body=body.decode("utf-8", "replace"),
                              bodyStatus=int(args.get("status", "200")))
        elif verb == "redirect" and path and "to" in args:
            # A line break in the target would split the header: refused.
            to = args["to"]
            if "\r" in to or "\n" in to:
                return Reply(400, "<Error/>")
            self.switches.set(path, location=to)
        elif verb == "malformed" and path:
            self.switches.set(path, malformed=True)
        elif verb == "drop" and path:
            self.switches.set(path, drop=True)
        elif verb == "clear" and path:
            self.switches.clear(path)
        elif verb == "reset":
            self.switches.clear()
        elif verb == "status":
            return Reply(200, self.status)
        elif verb == "flush":
            self.request_log.flush()
            # A reader of the log reads the library next: what waits for it goes in first when it can.
            self.local_media.apply_pending(self.changestamps.next)
        else:
            return Reply(400, "<Error/>")
        return Reply(200, EMPTY_CONTAINER)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=DEFAULT_PORT)
    parser.add_argument("--state-dir", default=None)
    parser.add_argument("--request-log", default=None)
    parser.add_argument("--request-log-limit", type=int, default=DEFAULT_REQUEST_LOG_LIMIT,
                        help="bytes of the request log before it moves to <log>.1")
    parser.add_argument("--ready-file", default=None,
                        help="written once the server listens (lets a caller wait for it)")
    parser.add_argument("--exit-with-parent", action="store_true",
                        help="stop when the process that started the stand-in ends")
    parser.add_argument("--agent-catalogue", default=None,
                        help="JSON list of the items the metadata agents know")
    parser.add_argument("--support-dir", default=None,
                        help="the server's application-support folder (where bundles go)")
    parser.add_argument("--leases", default=None,
                        help="the folder of the leases of the runs a keeper starts this stand-in for "
                             "(scripts/stand-in.sh); the status names it")
    args = parser.parse_args(argv)

    state_dir = args.state_dir or default_state_dir()
    request_log = args.request_log or os.path.join(state_dir, "requests.jsonl")
    support_dir = args.support_dir or default_support_dir()
    try:
        agents = (Agents.load(args.agent_catalogue, support_dir) if args.agent_catalogue
                  else Agents(support_dir=support_dir))
    except CatalogueError as e:
        print("stand-in server: %s" % e, file=sys.stderr)
        return 1
    try:
        server = StandInServer(args.host, args.port, state_dir, request_log, args.request_log_limit, agents,
                               args.agent_catalogue, args.leases)
    except OSError as e:
        print("stand-in server: %s" % e, file=sys.stderr)
        # A caller may wait for the port to come free and try again.
        return EXIT_PORT_IN_USE if e.errno == errno.EADDRINUSE else 1
    except StateError as e:
        print("stand-in server: %s" % e, file=sys.stderr)
        return 1
    server.install_signal_handlers()
    if args.ready_file:
        with open(args.ready_file, "w", encoding="ascii") as f:
            f.write(str(os.getpid()))
    parent = os.getppid() if args.exit_with_parent else None
    try:
        server.serve_forever(parent)
    finally:
        server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
