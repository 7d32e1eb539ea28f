"""What a music file says about itself: its tags (read with mutagen) and,
where they are missing, its name and the folders above it.

    Artist/Album (2001)/01 - Title.mp3     Artist/2001 - Album/CD2/03 Title.flac
    Artist - Album/1-03 - Title.m4a        Various Artists/Album/01 - Artist - Title.mp3
"""

import collections
import re

import ZarnText
import ZarnVocabulary

# mutagen takes several milliseconds to load, which a run that reads no tags
# (an unchanged re-scan) need not pay: it is imported for the first file
# whose tags are read. False until then; None when it is not installed, and
# tags are then never read; names still are.
_mutagen = False


def _tag_library():
    global _mutagen
    if _mutagen is False:
        try:
            import mutagen
            _mutagen = mutagen
        except ImportError:
            _mutagen = None
    return _mutagen

# by_folders: the artist and album are what the folders guess (or the
# unknown ones), as nothing in the file or its name names either.
TrackInfo = collections.namedtuple("TrackInfo",
                                   "title artist album album_artist index disc year compilation by_folders")

VARIOUS_ARTISTS = "Various Artists"
# What a track is filed under when neither its tags, its name nor a folder
# names its artist or album: an empty name would file it under an artist
# nobody can see or match.
UNKNOWN_ARTIST = "Unknown Artist"
UNKNOWN_ALBUM = "Unknown Album"
MAX_TAG_LENGTH = 1024

# Tag keys of every format, lower-cased: ID3 frames, MP4 atoms, Vorbis
# comments, APEv2 and ASF attributes.
_TAG_KEYS = {
    "tpe1": "artist", "\xa9art": "artist", "artist": "artist", "author": "artist",
    "tpe2": "albumartist", "aart": "albumartist", "albumartist": "albumartist", "album artist": "albumartist",
    "album_artist": "albumartist", "wm/albumartist": "albumartist",
    "talb": "album", "\xa9alb": "album", "album": "album", "wm/albumtitle": "album",
    "tit2": "title", "\xa9nam": "title", "title": "title",
    "trck": "track", "trkn": "track", "tracknumber": "track", "track": "track", "wm/tracknumber": "track",
    "tpos": "disc", "disk": "disc", "discnumber": "disc", "disc": "disc", "wm/partofset": "disc",
    "tdrc": "date", "tyer": "date", "\xa9day": "date", "date": "date", "year": "date", "wm/year": "date",
    "tcmp": "compilation", "cpil": "compilation", "compilation": "compilation", "itunescompilation": "compilation",
    "wm/iscompilation": "compilation", "tcp": "compilation",
}

_NUMBER_RE = ZarnText.LazyPattern(r"^\s*(\d{1,4})")
_YEAR_IN_DATE_RE = ZarnText.LazyPattern(r"(%s)" % ZarnVocabulary.YEAR)
# "1-03 Title", "01 - Title", "01. Title", "03) Title", "03_Title".
_TRACK_NAME_RE = ZarnText.LazyPattern(
    r"^(?:(?P<disc>\d{1,2})[-.](?P<track>\d{1,3})|(?P<only>\d{1,3}))(?=[\s._)\-]|$)[\s._)\-]*(?P<rest>.*)$")
# "track05", "Track 5", "Audio Track 05 - Title": a ripper's placeholder name
# that still numbers the track.
_TRACK_WORD_RE = ZarnText.LazyPattern(
    r"^(?:audio[\s._-]*)?track[\s._-]*(?P<track>\d{1,3})(?:[\s._)\-]+(?P<rest>.*))?$", re.IGNORECASE)
_DISC_FOLDER_RE = ZarnText.LazyPattern(r"^(?:cd|disc|disk)[\s._-]*(?P<disc>\d{1,2})(?:\D.*)?$", re.IGNORECASE)
_DISC_SUFFIX_RE = ZarnText.LazyPattern(
    r"[\s._-]*[\(\[]?(?:cd|disc|disk)[\s._-]*(?P<disc>\d{1,2})[\)\]]?$", re.IGNORECASE)
_ALBUM_YEAR_SUFFIX_RE = ZarnText.LazyPattern(r"^(?P<album>.+?)[\s._-]*[\(\[](?P<year>%s)[\)\]]$" % ZarnVocabulary.YEAR)
_ALBUM_YEAR_PREFIX_RE = ZarnText.LazyPattern(
    r"^[\(\[]?(?P<year>%s)[\)\]]?[\s._]*-?[\s._]*(?P<album>.+)$" % ZarnVocabulary.YEAR)
_YEAR_ONLY_RE = ZarnText.LazyPattern(r"^[\(\[]?%s[\)\]]?$" % ZarnVocabulary.YEAR)
_VARIOUS_RE = ZarnText.LazyPattern(
    r"^(?:various(?:\s+artists?)?|va|v\.a\.?|compilations?|soundtracks?)$", re.IGNORECASE)
_PLACEHOLDER_RE = ZarnText.LazyPattern(
    r"^(?:unknown(?:\s+(?:artist|album|title))?|<unknown>|\[unknown\]|untitled|no\s+name|(?:audio\s+)?track\s*\d*)$",
    re.IGNORECASE)
_LEADING_NUMBER_IN_TITLE_RE = ZarnText.LazyPattern(r"^\d{1,3}[\s._]*[-.)][\s._]*(?=\S)")


def _field_of(key):
    """The field a tag key stands for: user-defined ID3 frames ("TXXX:TCMP")
    and MP4 freeform atoms ("----:com.apple.iTunes:ALBUMARTIST") by their name."""
    key = key.lower()
    if key.startswith("txxx:"):
        key = key[5:]
    elif key.startswith("----:"):
        key = key.rsplit(":", 1)[-1]
    else:
        key = key.split(":")[0]
    return _TAG_KEYS.get(key)


def _text(value):
    """The first value of a tag as text, whatever object mutagen returns."""
    if isinstance(value, str):
        return value.split("\x00")[0][:MAX_TAG_LENGTH]
    if isinstance(value, (list, tuple)) and value:
        if isinstance(value, tuple) and all(isinstance(v, int) for v in value):
            return str(value[0])  # MP4 track and disc pairs: (number, total)
        return _text(value[0])
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(getattr(value, "text", None), list):  # ID3 frame
        return _text(value.text) if value.text else ""
    if hasattr(value, "value") and not isinstance(value, (str, bytes)):  # ASF attribute
        return _text(value.value)
    if isinstance(value, bytes):
        return value.decode("utf-8", "replace")
    text = str(value)
    return text.split("\x00")[0][:MAX_TAG_LENGTH]


# The frames mutagen parses when it reads an .mp3 file's ID3 tag: None until
# the first such file.
_id3_frames = None


def _frames_to_parse():
    """mutagen's table of ID3 frames, in which only the frames that can hold
    a field (see _TAG_KEYS; TDAT and TIME complete a v2.3 TYER, from which
    mutagen makes the TDRC read here) are parsed, under the names of every
    version. Every other frame (a cover, comments, lyrics: most of a tag's
    bytes and of mutagen's time) is kept as raw bytes, as mutagen keeps the
    frames it does not know. Those frames are still in the table, so
    mutagen's guess at the sizes of a broken v2.4 tag counts them as before;
    ID3v1 fields are made from the table's classes, which are mutagen's own
    or take after them."""
    global _id3_frames
    if _id3_frames is None:
        from mutagen.id3 import Frames, Frames_2_2

        def not_parsed(cls, header, tflags, data):
            raise NotImplementedError

        wanted = {key.upper() for key in _TAG_KEYS if key.upper() in Frames} | {"TXXX", "TDAT", "TIME"}
        table = {}
        for name, frame in Frames.items():
            table[name] = frame if name in wanted else type(name, (frame,), {"_fromData": classmethod(not_parsed)})
        for name, frame in Frames_2_2.items():
            if frame.__base__.__name__ in wanted:
                table[name] = frame
        _id3_frames = table
    return _id3_frames


def _id3_tags(path):
    """The ID3 tags of an .mp3 file that starts with them, as mutagen.File
    reads them, without its tests of every format on the file and without
    its reading of the MPEG frames (more than half of its time; so the tags
    of a file whose audio is damaged are read too). None for any other
    file, which mutagen.File reads."""
    from mutagen.id3 import ID3
    with open(path, "rb") as f:
        if f.read(3) != b"ID3":
            return None
        f.seek(0)
        try:
            return ID3(f, known_frames=_frames_to_parse())
        except Exception:
            return None


def read_tags(path):
    """{artist, albumartist, album, title, track, disc, date, compilation}:
    what the file's tags hold; empty for a file without readable tags."""
    mutagen = _tag_library()
    if mutagen is None:
        return {}
    try:
        tags = _id3_tags(path) if path[-4:].lower() == ".mp3" else None
        if tags is None:
            audio = mutagen.File(path)
            tags = audio.tags if audio is not None else None
        if tags is None:
            return {}
        found = {}
        for key in tags.keys():
            field = _field_of(key)
            if field is None or field in found:
                continue
            text = _text(tags[key]).strip()
            if text:
                found[field] = text
        return found
    except Exception:  # A damaged file is still a track: its name tells the rest.
        return {}


def number(text):
    match = _NUMBER_RE.match(text or "")
    return int(match.group(1)) if match else None


def year_of(text):
    match = _YEAR_IN_DATE_RE.search(text or "")
    if match and ZarnVocabulary.plausible_year(int(match.group(1))):
        return int(match.group(1))
    return None


def is_various(name):
    return bool(name) and _VARIOUS_RE.match(name.strip()) is not None


def folder_info(components):
    """(artist, album, year, disc) that the folders above a file give."""
    names = [ZarnText.display_text(c) for c in components]
    disc = None
    if names:
        match = _DISC_FOLDER_RE.match(names[-1])
        if match:
            disc = int(match.group("disc"))
            names = names[:-1]
    if not names:
        return None, None, None, disc
    album_text = names[-1]
    artist = names[-2] if len(names) >= 2 else None
    if " - " in album_text:
        head, tail = [p.strip() for p in album_text.split(" - ", 1)]
        if artist is None and not _YEAR_ONLY_RE.match(head):
            # "Artist - Album" holding the tracks right below the root.
            artist, album_text = head, tail
        elif artist is not None and ZarnText.comparison_key(head) == ZarnText.comparison_key(artist):
            # "Artist/Artist - 2001 - Album".
            album_text = tail
    match = _DISC_SUFFIX_RE.search(album_text)
    if match and match.start() > 0:
        disc = disc or int(match.group("disc"))
        album_text = album_text[:match.start()]
    year = None
    match = _ALBUM_YEAR_SUFFIX_RE.match(album_text)
    if match:
        album_text, year = match.group("album"), int(match.group("year"))
    else:
        match = _ALBUM_YEAR_PREFIX_RE.match(album_text)
        if match and match.group("album").strip(" -_."):
            album_text, year = match.group("album"), int(match.group("year"))
    if year is not None and not ZarnVocabulary.plausible_year(year):
        year = None
    album = ZarnText.tidy(album_text) or None
    if album and _PLACEHOLDER_RE.match(album):
        # A ripper's "Unknown Artist" or "Untitled" album folder names no album.
        album = None
    return (ZarnText.tidy(artist) if artist else None, album, year, disc)


def name_info(stem):
    """(disc, index, artist, title) that a file name gives."""
    text = ZarnText.display_text(stem).replace("_", " ").strip()
    disc = index = None
    match = _TRACK_NAME_RE.match(text)
    if match:
        if match.group("track"):
            disc, index = int(match.group("disc")), int(match.group("track"))
        else:
            index = int(match.group("only"))
        text = match.group("rest")
    else:
        match = _TRACK_WORD_RE.match(text)
        if match:
            index = int(match.group("track"))
            text = match.group("rest") or ""
    artist = None
    if " - " in text:
        head, tail = [p.strip() for p in text.split(" - ", 1)]
        if head and tail:
            artist, text = head, tail
    return disc, index, artist, ZarnText.tidy(text) or None


def _artist_of_folder(components):
    """(artist, album artist) of a track nothing else names an artist for:
    UNKNOWN_ARTIST, or "Various Artists" as the album artist when its folder
    gathers a compilation. A lone folder ("Music/The Wall/03 - Hey You.mp3")
    is the album, as a rip's folder is named after its album: taking it for
    the artist too would list "The Wall" among the artists."""
    names = [ZarnText.display_text(c) for c in components]
    if names and _DISC_FOLDER_RE.match(names[-1]):
        names = names[:-1]
    folder = ZarnText.tidy(names[-1]) if names else ""
    if folder and is_various(folder):
        return None, VARIOUS_ARTISTS
    return UNKNOWN_ARTIST, None


def _clean(value, respect_tags):
    """A tag value as stored; without respect_tags, placeholders that
    taggers write for "unknown" count as missing."""
    if value is None:
        return None
    value = value.strip()
    if not value:
        return None
    if not respect_tags:
        value = ZarnText.tidy(value) if value.strip(" -_.") else value
        if _PLACEHOLDER_RE.match(value):
            return None
    return value


def track_info(path, components, respect_tags=False, tags=None):
    """Tags first, then the file's name, then its folders."""
    if tags is None:
        tags = read_tags(path)
    stem = ZarnText.split_extension(ZarnText.basename(path))[0]
    folder_artist, folder_album, folder_year, folder_disc = folder_info(components)
    name_disc, name_index, name_artist, name_title = name_info(stem)

    title = _clean(tags.get("title"), respect_tags)
    if title and not respect_tags:
        title = _LEADING_NUMBER_IN_TITLE_RE.sub("", title)
    artist = _clean(tags.get("artist"), respect_tags)
    album_artist = _clean(tags.get("albumartist"), respect_tags)
    album = _clean(tags.get("album"), respect_tags)
    compilation = tags.get("compilation", "").strip().lower() in ("1", "true", "yes")
    by_folders = artist is None and album_artist is None and album is None and not compilation and not name_artist

    if title is None:
        title = name_title if name_title else ZarnText.display_text(stem)
        if name_artist and not artist:
            # "01 - Artist - Title": the name's artist unless it is the album's own.
            if folder_artist and ZarnText.comparison_key(name_artist) == ZarnText.comparison_key(folder_artist):
                pass
            else:
                artist = name_artist
        elif name_artist and artist and ZarnText.comparison_key(name_artist) != ZarnText.comparison_key(artist):
            title = ZarnText.tidy(name_artist + " - " + name_title)
    if album is None:
        album = folder_album
    if artist is None:
        artist = folder_artist if folder_artist and not is_various(folder_artist) else None
    if album_artist is None and folder_artist and is_various(folder_artist):
        album_artist = VARIOUS_ARTISTS
    if album_artist is None and compilation:
        album_artist = VARIOUS_ARTISTS
    if album_artist and not respect_tags and is_various(album_artist):
        album_artist = VARIOUS_ARTISTS
    if artist is None and album_artist and not is_various(album_artist):
        artist = album_artist
    if artist is None and album_artist is None:
        artist, album_artist = _artist_of_folder(components)
    if album is None:
        album = UNKNOWN_ALBUM

    index = number(tags.get("track"))
    if index is None:
        index = name_index
    disc = number(tags.get("disc"))
    if disc is None:
        disc = folder_disc if folder_disc is not None else name_disc
    year = year_of(tags.get("date")) or folder_year
    return TrackInfo(title, artist, album, album_artist, index, disc, year, compilation, by_folders)


_FEATURING_RE = ZarnText.LazyPattern(r"\s+(?:feat\.?|ft\.?|featuring|with|&|and|x|vs\.?)\s+.*$", re.IGNORECASE)


def main_artist(artist):
    return ZarnText.comparison_key(_FEATURING_RE.sub("", artist or ""))


def settle_albums(infos):
    """Albums of one folder whose tracks name several artists but no album
    artist: filed under the artist of most of them, or under "Various
    Artists" when none holds the majority, so that one album stays one."""
    by_album = collections.OrderedDict()
    for i, info in enumerate(infos):
        if info.album and not info.album_artist:
            by_album.setdefault(ZarnText.comparison_key(info.album), []).append(i)
    result = list(infos)
    for members in by_album.values():
        artists = collections.Counter(main_artist(infos[i].artist) for i in members)
        spellings = set(ZarnText.comparison_key(infos[i].artist or "") for i in members)
        if len(members) < 2 or len(spellings) < 2:
            continue
        key, count = artists.most_common(1)[0]
        if key and count * 2 > len(members):
            owner = next(infos[i].artist for i in members if main_artist(infos[i].artist) == key)
            owner = _FEATURING_RE.sub("", owner)
        else:
            owner = VARIOUS_ARTISTS
        for i in members:
            # The album artist now comes from the folder's other tracks.
            result[i] = result[i]._replace(album_artist=owner, by_folders=False)
    return result
