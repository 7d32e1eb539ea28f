"""Which files of a folder are media, and which subfolders a scan enters.

The filter modules (VideoFiles, AudioFiles, PhotoFiles) and the scanners share
these rules, so that a filter keeps exactly the files a scanner turns into
parts: the folder walk skips an unchanged folder only when the filtered files
match its stored parts one for one.
"""

import re

import ZarnText

VIDEO_EXTENSIONS = frozenset("""
    3g2 3gp asf avi divx dv dvr-ms f4v flv m1v m2t m2ts m2v m4v mk3d mkv mov mp4 mpe mpeg mpg mpv
    mts mxf nsv nuv ogm ogv qt rm rmvb strm tp trp ts vob webm wmv wtv xvid y4m
""".split())

# Disc images: whole discs in one file. Only the scanners "with Disc Image
# Support" take them; the plain scanners leave them alone.
DISC_IMAGE_EXTENSIONS = frozenset(["iso", "img"])

AUDIO_EXTENSIONS = frozenset("""
    aac ac3 aif aifc aiff alac ape dff dsf flac m4a m4b m4p mka mp2 mp3 mpc oga ogg opus ra ram
    tta wav wma wv
""".split())

PHOTO_EXTENSIONS = frozenset("""
    arw bmp cr2 cr3 crw dng gif heic heif jpe jpeg jpg nef nrw orf pef png raf rw2 sr2 srw tga tif tiff
    webp
""".split())

# Folders of disc structures: a DVD's VIDEO_TS and a Blu-ray's BDMV. The plain
# video scanners never enter them (their files are not separate videos).
DISC_FOLDERS = frozenset(["video_ts", "audio_ts", "bdmv", "certificate", "hvdvd_ts", "adv_obj"])

# Folders that never hold the library's media: system and tool litter, and
# places people keep samples, subtitles and artwork beside their media.
_IGNORED_FOLDERS = frozenset([
    "@eadir", "#recycle", "#snapshot", "$recycle.bin", ".@__thumb", ".appledouble", ".appledb", ".appledesktop",
    ".trash", ".trashes", ".spotlight-v100", ".fseventsd", "lost+found", "recycler", "system volume information",
    "sample", "samples", "subs", "subtitles", "proof", "screens", "screenshots", "covers", "artwork", "scans",
])

# Bonus material inside a movie's or a show's folder. At the top of a
# section such names are titles of their own ("Shorts", "Trailers").
EXTRAS_FOLDERS = frozenset([
    "extras", "extra", "featurettes", "featurette", "behind the scenes", "behindthescenes", "deleted scenes",
    "deletedscenes", "interviews", "interview", "scenes", "shorts", "trailers", "trailer", "bonus",
    "bonus features", "other", "others", "making of",
])

# "movie-sample.mkv", "movie.sample.mkv", "sample-movie.mkv", "sample.mkv":
# the word set apart by scene separators. "Sample People (2000)" is a title.
_SAMPLE_RE = ZarnText.LazyPattern(r"(?:^|[.\-_\[(])sample(?:$|[.\-_\])\d])|\ssample$",
                                  re.IGNORECASE)
# Extras named beside the movie. Right after a hyphen every word below marks
# one ("Movie (2009)-trailer.mkv", "Movie-deleted.mkv"). Words that end titles
# too ("The Interview", "The.Big.Short", "The Other") count after a spaced
# hyphen, a dot, an underscore or in brackets only when they say nothing
# else: "Movie (2009) - Trailer 2.mkv", "Movie.2009.teaser.mkv", "Movie (2009)
# [Featurette].mkv".
_EXTRA_ANY = r"(?:trailer|teaser|behindthescenes|deleted|deletedscene|featurette|interview|scene|short|other|extra|" \
             r"making-?of)s?"
_EXTRA_CLEAR = r"(?:trailer|teaser|featurette|behind[\s._-]?the[\s._-]?scenes|deleted[\s._-]?scene|" \
               r"making[\s._-]?of)s?"
_EXTRA_SUFFIX_RE = ZarnText.LazyPattern(
    r"-%s\d*$|(?:\s*-\s*|[._])%s[\s._-]?\d*$|[\[(]%s[\s._-]?\d*[\])]$" % (_EXTRA_ANY, _EXTRA_CLEAR, _EXTRA_CLEAR),
    re.IGNORECASE)
_EXTRA_TAIL = 80
# The last word of every name the pattern above takes, its digits and closing
# bracket aside: a name ending otherwise needs no search.
_EXTRA_ENDINGS = tuple(w + s for w in ("trailer", "teaser", "behindthescenes", "scene", "deleted", "deletedscene",
                                       "featurette", "interview", "short", "other", "extra", "of")
                       for s in ("", "s"))

# A DVD's own files ("VTS_01_1.VOB", "VIDEO_TS.VOB") copied out of their folder.
_DVD_FILE_RE = ZarnText.LazyPattern(r"^(?:vts_\d\d_\d|video_ts)\.(?:vob|ifo|bup)$", re.IGNORECASE)


def extension(path):
    return ZarnText.split_extension(ZarnText.basename(path))[1]


def is_hidden(name):
    return name.startswith(".")


def is_sample(stem):
    # Every form holds the word: an ASCII name without it needs no search (a
    # name with other letters is searched, as the pattern ignores case beyond
    # ASCII too).
    if stem.isascii() and "sample" not in stem.lower():
        return False
    return _SAMPLE_RE.search(stem) is not None


def is_extra(stem):
    if not stem.lower().rstrip("0123456789 ._-)]").endswith(_EXTRA_ENDINGS):
        return False
    # The mark is a few words at the end: searching only there keeps a long
    # run of separators from costing a search from each of its characters.
    return _EXTRA_SUFFIX_RE.search(stem[-_EXTRA_TAIL:]) is not None


# The three filters below run for every file of every folder a scan walks:
# they take the file's name and extension as ZarnText.basename and
# split_extension give them, but inline, as those calls were a third of the
# filters' time.
def keep_video_file(path, disc_images=False):
    # Cheap tests first: every folder of a scan passes through here. A name
    # without an extension, or a hidden one, is no video; a DVD's own file
    # ends in ".vob", ".ifo" or ".bup", and only the first is a video
    # extension.
    name = path[path.rstrip("/").rfind("/") + 1:]
    dot = name.rfind(".")
    if dot <= 0 or name[0] == ".":
        return False
    ext = name[dot + 1:].lower()
    if ext not in VIDEO_EXTENSIONS and not (disc_images and ext in DISC_IMAGE_EXTENSIONS):
        return False
    if ext == "vob" and _DVD_FILE_RE.match(name):
        return False
    stem = name[:dot]
    return not is_sample(stem) and not is_extra(stem)


def keep_audio_file(path):
    name = path[path.rstrip("/").rfind("/") + 1:]
    dot = name.rfind(".")
    return dot > 0 and name[0] != "." and name[dot + 1:].lower() in AUDIO_EXTENSIONS


def keep_photo_file(path):
    name = path[path.rstrip("/").rfind("/") + 1:]
    dot = name.rfind(".")
    if dot <= 0 or name[0] == ".":
        return False
    ext = name[dot + 1:].lower()
    return ext in PHOTO_EXTENSIONS or (ext in VIDEO_EXTENSIONS and not is_sample(name))


def keep_subfolder(relative_dir, subdir, video=False, disc_folders=False):
    """Whether the walk enters subdir, a subfolder of the folder relative_dir."""
    name = ZarnText.basename(subdir).lower()
    if name.startswith(".") or name in _IGNORED_FOLDERS:
        return False
    if video:
        if name in DISC_FOLDERS and not (disc_folders and name in ("video_ts", "bdmv")):
            return False
        if relative_dir and name in EXTRAS_FOLDERS:
            return False
    return True


def filter_lists(relative_dir, files, subdirs, keep_file, video=False, disc_folders=False):
    """Drops in place what the scan leaves alone; the lists are the ones the
    scanner module received, so the caller sees the result."""
    files[:] = [f for f in files if keep_file(f)]
    subdirs[:] = [d for d in subdirs if keep_subfolder(relative_dir, d, video, disc_folders)]
