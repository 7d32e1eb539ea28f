"""The media server's local-media agent, as the stand-in server plays it.

During an update of a video item ("/system/agents/update?...&id=N") the agent
looks beside every file of item N, and of the seasons and episodes below it,
for subtitle files named after the video:

    Movie (2020).mkv
    Movie (2020).srt                 no language
    Movie (2020).en.srt              a two-letter code
    Movie (2020).eng.forced.ass      a three-letter code, a forced track
    Movie (2020).English.sdh.vtt     an English name; "sdh", "cc" and "hi",
                                     a region ("pt-BR") or a number after the
                                     language are read and dropped

A file whose name adds anything else to the video's ("Movie (2020) Part 2.srt")
belongs to another video. The agent lists what it found in the part's media
bundle, "Media/localhost/<h>/<rest>.bundle/Contents/Subtitles.xml" below the
application-support folder (h: the first character of the part's hash, rest
the others), one element per language with the two-letter "code" and one
element per file with its "file" path, "codec", "format" and, when the name
says so, "forced" or "default" set to "1". A part without subtitles keeps no
list.

The server then applies the list to the library, as it applies every bundle
its agents write: the part's sidecar subtitle streams (media_streams rows with
no "index") become exactly the listed files, with the three-letter code of
their language, the codec, "file://" and the path as URL and the format as
"ma:format" extra data. A stream that is still listed keeps its row and id,
and a listed file that was not there gets a new row; a stream no longer listed
is deleted, and the main account's choice of it is cleared with a new change
stamp.

The stand-in never waits for the library: a scanner may hold its write lock
while it asks the stand-in for a change stamp, and the stand-in answers from
one thread. The lists are written at once; what is to be applied waits in
order while the library is busy and is tried again RETRY_SECONDS later (and
at every flush of the request log), all of it in one transaction.
"""

import os
import sqlite3
import sys
import time
from urllib.parse import quote, unquote
from xml.sax.saxutils import quoteattr

SUBTITLE_EXTENSIONS = frozenset(["srt", "ass", "ssa", "smi", "vtt"])
VIDEO_TYPES = frozenset([1, 2, 3, 4])
LIBRARY_FILE = os.path.join("Plug-in Support", "Databases", "com.rizoriv.plugins.library.db")
RETRY_SECONDS = 0.1
# Readers of the library do not wait for its writers; this bounds the rare
# wait (a recovery of its log) when the item's parts are read.
READ_WAIT_SECONDS = 1.0
# Work for the library that waits longer than this is dropped (and logged).
GIVE_UP_SECONDS = 600.0
# Bounds the work one update can cause: parts of an item (a long show) and
# subtitle files listed per part.
MAX_PARTS = 20000
MAX_SUBTITLES_PER_PART = 64
STREAM_SUBTITLE = 3
MAIN_ACCOUNT = 1

# (ISO 639-1, ISO 639-2 bibliographic, ISO 639-2 terminology when it differs,
# English names): the languages subtitle files are commonly named in.
LANGUAGES = [
    ("ar", "ara", None, "arabic"), ("bg", "bul", None, "bulgarian"), ("bn", "ben", None, "bengali"),
    ("bs", "bos", None, "bosnian"), ("ca", "cat", None, "catalan"), ("cs", "cze", "ces", "czech"),
    ("cy", "wel", "cym", "welsh"), ("da", "dan", None, "danish"), ("de", "ger", "deu", "german"),
    ("el", "gre", "ell", "greek"), ("en", "eng", None, "english"), ("es", "spa", None, "spanish"),
    ("et", "est", None, "estonian"), ("eu", "baq", "eus", "basque"), ("fa", "per", "fas", "persian"),
    ("fi", "fin", None, "finnish"), ("fr", "fre", "fra", "french"), ("ga", "gle", None, "irish"),
    ("gl", "glg", None, "galician"), ("he", "heb", None, "hebrew"), ("hi", "hin", None, "hindi"),
    ("hr", "hrv", None, "croatian"), ("hu", "hun", None, "hungarian"), ("id", "ind", None, "indonesian"),
    ("is", "ice", "isl", "icelandic"), ("it", "ita", None, "italian"), ("ja", "jpn", None, "japanese"),
    ("ko", "kor", None, "korean"), ("lt", "lit", None, "lithuanian"), ("lv", "lav", None, "latvian"),
    ("mk", "mac", "mkd", "macedonian"), ("ms", "may", "msa", "malay"), ("nl", "dut", "nld", "dutch"),
    ("no", "nor", None, "norwegian"), ("pl", "pol", None, "polish"), ("pt", "por", None, "portuguese"),
    ("ro", "rum", "ron", "romanian"), ("ru", "rus", None, "russian"), ("sk", "slo", "slk", "slovak"),
    ("sl", "slv", None, "slovenian"), ("sq", "alb", "sqi", "albanian"), ("sr", "srp", None, "serbian"),
    ("sv", "swe", None, "swedish"), ("ta", "tam", None, "tamil"), ("th", "tha", None, "thai"),
    ("tr", "tur", None, "turkish"), ("uk", "ukr", None, "ukrainian"), ("ur", "urd", None, "urdu"),
    ("vi", "vie", None, "vietnamese"), ("zh", "chi", "zho", "chinese"),
]
_TWO_OF = {}
_THREE_OF = {}
for _two, _bib, _term, _name in LANGUAGES:
    _THREE_OF[_two] = _bib
    for _word in (_two, _bib, _term, _name):
        if _word:
            _TWO_OF[_word] = _two
FLAGS = {"forced": "forced", "default": "default"}
# Hearing-impaired marks: read so that the file still counts, but the
# library's streams have no place for them.
IGNORED_WORDS = frozenset(["sdh", "cc", "hi"])
_SEPARATORS = ".-_ "


def log(message):
    print("stand-in server: local media: %s" % message, file=sys.stderr)


def read_subtitle_name(video_stem, name):
    """(two-letter code or "", {"forced", "default"}) when name is a subtitle
    file of the video whose name without extension is video_stem, else None."""
    dot = name.rfind(".")
    if dot <= 0 or name[dot + 1:].lower() not in SUBTITLE_EXTENSIONS:
        return None
    stem = name[:dot]
    if stem.casefold()[:len(video_stem)] != video_stem.casefold():
        return None
    rest = stem[len(video_stem):]
    if rest and rest[0] not in _SEPARATORS:
        return None
    words = [w for w in "".join(" " if c in _SEPARATORS else c for c in rest.lower()).split() if w]
    code, flags = "", set()
    for word in words:
        if word in FLAGS:
            flags.add(FLAGS[word])
        elif not code and word in _TWO_OF:
            code = _TWO_OF[word]
        elif code and (word in IGNORED_WORDS or word in _TWO_OF or (len(word) == 2 and word.isalpha())
                       or word.isdigit()):
            continue  # "en.hi": English for the hearing impaired; "pt-BR": Portuguese; "en.2": a second one
        else:
            return None
    return code, flags


def subtitles_beside(path, listing):
    """[(file path, code, flags, extension)] of the subtitle files beside the
    video at path, in name order; listing gives a folder's file names."""
    folder, name = os.path.split(path)
    dot = name.rfind(".")
    stem = name[:dot] if dot > 0 else name
    found = []
    for entry in listing(folder):
        read = read_subtitle_name(stem, entry)
        if read is None:
            continue
        full = os.path.join(folder, entry)
        try:
            full.encode("utf-8")
        except UnicodeEncodeError:
            log("%r is no UTF-8 name: not listed" % full)
            continue
        if any(ord(c) < 0x20 for c in full):
            log("%r holds a control character, which no XML document can: not listed" % full)
            continue
        found.append((full, read[0], read[1], entry[entry.rfind(".") + 1:].lower()))
        if len(found) == MAX_SUBTITLES_PER_PART:
            break
    return found


def subtitle_list(subtitles):
    """The document of Subtitles.xml: languages in the order they first
    appear, files in name order within each."""
    languages = []
    by_code = {}
    for entry in subtitles:
        if entry[1] not in by_code:
            languages.append(entry[1])
            by_code[entry[1]] = []
        by_code[entry[1]].append(entry)
    text = '<?xml version="1.0" encoding="utf-8"?>\n<MediaContainer>\n'
    for code in languages:
        text += "  <Language%s>\n" % (" code=%s" % quoteattr(code) if code else "")
        for path, _, flags, ext in by_code[code]:
            attrs = " file=%s codec=%s format=%s" % (quoteattr(path), quoteattr(ext), quoteattr(ext))
            attrs += "".join(' %s="1"' % flag for flag in sorted(flags))
            text += "    <Subtitle%s/>\n" % attrs
        text += "  </Language>\n"
    return text + "</MediaContainer>\n"


# -- extra data (URL-encoded key=value pairs joined by "&", in key order) --

_KEEP = "".join(chr(c) for c in range(0x20, 0x7f) if chr(c) not in '%/\\ ,.?+&=#:><')


def encode_extra_data(entries):
    return "&".join("%s=%s" % (quote(k, safe=_KEEP), quote(v, safe=_KEEP)) for k, v in sorted(entries.items()))


def decode_extra_data(text):
    entries = {}
    for piece in (text or "").split("&"):
        pair = piece.split("=")
        if len(pair) == 2:
            entries[unquote(pair[0].replace("+", " "))] = unquote(pair[1].replace("+", " "))
    return entries


class LocalMediaAgent:
    def __init__(self, support_dir):
        self.support_dir = support_dir
        # [(part row, subtitles)] for the library, oldest first, and when to
        # try them again (time.monotonic(); None when nothing waits).
        self.pending = []
        self.due = None
        self._waiting_since = None

    def update(self, query, next_changestamp):
        """What the agent does for one update request: lists the subtitles of
        the item's parts and has the lists applied. Never raises and never
        waits: the update is answered whatever happens here."""
        args = dict(query)
        try:
            item_id, media_type = int(args.get("id", "")), int(args.get("mediaType", ""))
        except ValueError:
            return
        if self.support_dir is None or media_type not in VIDEO_TYPES or not os.path.isfile(self._library()):
            return
        try:
            connection = self._connect(READ_WAIT_SECONDS)
            try:
                parts = self._parts(connection, item_id)
            finally:
                connection.close()
            found = self._find(parts)
            for part, subtitles in found:
                self._write_list(part[3], subtitles)
        except (sqlite3.Error, OSError) as e:
            log("item %d: %s" % (item_id, e))
            return
        self.pending.extend(found)
        self.apply_pending(next_changestamp)

    def apply_pending(self, next_changestamp):
        """Applies the waiting lists when the library is free; else tries again later."""
        if not self.pending:
            self.due = self._waiting_since = None
            return
        try:
            connection = self._connect(0)
        except sqlite3.Error as e:
            log("cannot open the library: %s" % e)
            self.pending, self.due = [], None
            return
        try:
            connection.execute("begin immediate")
            try:
                for part, subtitles in self.pending:
                    self._apply(connection, part, subtitles, next_changestamp)
                connection.execute("commit")
            except BaseException:
                connection.execute("rollback")
                raise
            self.pending, self.due, self._waiting_since = [], None, None
        except sqlite3.OperationalError as e:
            now = time.monotonic()
            self._waiting_since = self._waiting_since or now
            if "locked" not in str(e) and "busy" not in str(e) or now - self._waiting_since > GIVE_UP_SECONDS:
                log("%d lists not applied: %s" % (len(self.pending), e))
                self.pending, self.due, self._waiting_since = [], None, None
            else:
                self.due = now + RETRY_SECONDS
        except sqlite3.Error as e:
            log("%d lists not applied: %s" % (len(self.pending), e))
            self.pending, self.due, self._waiting_since = [], None, None
        finally:
            connection.close()

    def _library(self):
        return os.path.join(self.support_dir, LIBRARY_FILE)

    def _connect(self, wait):
        return sqlite3.connect("file:%s?mode=rw" % quote(self._library()), uri=True, timeout=wait,
                               isolation_level=None)

    @staticmethod
    def _parts(connection, item_id):
        return connection.execute(
            "with recursive tree(id) as (select ? union select metadata_items.id from metadata_items "
            "join tree on metadata_items.parent_id = tree.id) "
            "select media_parts.id, media_parts.media_item_id, media_parts.file, media_parts.hash from media_parts "
            "join media_items on media_items.id = media_parts.media_item_id "
            "where media_items.metadata_item_id in (select id from tree) and media_parts.deleted_at is null "
            "and media_parts.hash is not null and media_parts.hash <> '' order by media_parts.id limit ?",
            (item_id, MAX_PARTS)).fetchall()

    @staticmethod
    def _find(parts):
        listings = {}

        def listing(folder):
            if folder not in listings:
                try:
                    listings[folder] = sorted(e.name for e in os.scandir(folder) if e.is_file())
                except OSError:
                    listings[folder] = []
            return listings[folder]

        return [(part, subtitles_beside(part[2], listing)) for part in parts if part[2]]

    def _write_list(self, part_hash, subtitles):
        contents = os.path.join(self.support_dir, "Media", "localhost", part_hash[0], part_hash[1:] + ".bundle",
                                "Contents")
        target = os.path.join(contents, "Subtitles.xml")
        if not subtitles:
            if os.path.exists(target):
                os.remove(target)
            return
        os.makedirs(contents, exist_ok=True)
        with open(target + ".tmp", "w", encoding="utf-8") as f:
            f.write(subtitle_list(subtitles))
        os.replace(target + ".tmp", target)

    @staticmethod
    def _apply(connection, part, subtitles, next_changestamp):
        part_id, media_item_id = part[0], part[1]
        now = time.strftime("%Y-%m-%d %H:%M:%S")
        stored = {}
        for row in connection.execute(
                'select id, stream_type_id, url, url_index, codec, language, "default", forced, channels, bitrate, '
                'extra_data from media_streams where media_part_id = ? and ("index" is null or "index" < 0) '
                "order by id", (part_id,)):
            stored.setdefault((row[1], row[2], -1 if row[3] is None else row[3]), row)
        kept = set()
        for path, code, flags, ext in subtitles:
            url = "file://" + path
            wanted = (ext, _THREE_OF.get(code, ""), 1 if "default" in flags else 0, 1 if "forced" in flags else 0)
            extra = {"ma:format": ext}
            row = stored.get((STREAM_SUBTITLE, url, -1))
            if row is None:
                connection.execute(
                    'insert into media_streams (stream_type_id, media_item_id, media_part_id, url, codec, language, '
                    'created_at, updated_at, "default", forced, extra_data) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
                    (STREAM_SUBTITLE, media_item_id, part_id, url) + wanted[:2] + (now, now) + wanted[2:] +
                    (encode_extra_data(extra),))
                continue
            kept.add(row[0])
            if (row[4] or "", row[5] or "", row[6] or 0, row[7] or 0) == wanted and row[8] is None \
                    and row[9] is None and (row[10] or "") == encode_extra_data(extra):
                continue
            # What others noted on the stream stays with it; only the analysis's own entries are replaced.
            old = decode_extra_data(row[10])
            merged = {k: v for k, v in old.items() if not k.startswith("ma:") or k == "ma:requiredBandwidths"}
            merged.update(extra)
            connection.execute(
                'update media_streams set codec = ?, language = ?, "default" = ?, forced = ?, channels = null, '
                "bitrate = null, extra_data = ?, updated_at = ? where id = ?",
                wanted[:2] + wanted[2:] + (encode_extra_data(merged), now, row[0]))
        gone = [row[0] for row in stored.values() if row[0] not in kept]
        for stream_id in gone:
            connection.execute("delete from media_streams where id = ?", (stream_id,))
            for setting in connection.execute(
                    "select id from media_part_settings where account_id = ? and media_part_id = ? "
                    "and selected_subtitle_stream_id = ?", (MAIN_ACCOUNT, part_id, stream_id)).fetchall():
                connection.execute("update media_part_settings set selected_subtitle_stream_id = null, "
                                   "updated_at = ?, changed_at = ? where id = ?", (now, next_changestamp(), setting[0]))
