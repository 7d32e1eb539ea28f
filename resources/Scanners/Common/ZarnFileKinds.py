"""Which files of a folder are media, and which subfolders a scan enters.

The filter modules (VideoFiles, AudioFiles, PhotoFiles) and the scanners share
these rules, so that a filter keeps exactly the files a scanner turns into
parts: the folder walk skips an unchanged folder only when the filtered files
match its stored parts one for one.

What a filter leaves out that is named like media (a sample, an extra beside
its movie, a video in a folder of extras), and every folder it never enters
as litter ("@Recycle", "_UNPACK_Film", "Sample"), it appends to the caller's
left_out list as (path, reason), so that the program can tell the user; the
rest (files of other kinds, hidden files, a disc's own files) goes without a
word.
"""

import re

import ZarnEpisodeMarks
import ZarnText
import ZarnVocabulary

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

# "movie-sample.mkv", "movie.sample.mkv", "sample-movie.mkv", "sample.mkv":
# the word set apart by scene separators. "Sample People (2000)" is a title,
# and so is the word after a spaced dash ("Show - S01E03 - Sample").
_SAMPLE_RE = ZarnText.LazyPattern(r"(?:^|[.\-_\[(])sample(?:$|[.\-_\])\d])|(?<![-\u2013])\ssample$",
                                  re.IGNORECASE)
# "Lowmoor (2013) - Sample": the word after a spaced dash, a sample only
# beside a movie of that name (extras_beside_their_movies).
_DASHED_SAMPLE_RE = ZarnText.LazyPattern(r"\s[-\u2013]\s*sample$", re.IGNORECASE)
# Names of extras (ZarnVocabulary.EXTRA_ANY, EXTRA_CLEAR). Such a name alone
# makes no extra: see extras_beside_their_movies.
_EXTRA_SUFFIX_RE = ZarnText.LazyPattern(
    r"-%s\d*$|(?:\s*-\s*|[._])%s[\s._-]?\d*$|[\[(]%s[\s._-]?\d*[\])]$"
    % (ZarnVocabulary.EXTRA_ANY, ZarnVocabulary.EXTRA_CLEAR, ZarnVocabulary.EXTRA_CLEAR), re.IGNORECASE)
_EXTRA_TAIL = 80
_BARE_EXTRA_RE = ZarnText.LazyPattern(r"(?:%s|%s)[\s._-]?\d*" % (ZarnVocabulary.EXTRA_CLEAR, ZarnVocabulary.EXTRA_ANY),
                                      re.IGNORECASE)
# The last word of every name the pattern above takes, its digits and closing
# bracket aside: a name ending otherwise needs no search.
_EXTRA_ENDINGS = tuple(w + s for w in ZarnVocabulary.EXTRA_LAST_WORDS for s in ("", "s"))
_BESIDE_ENDINGS = _EXTRA_ENDINGS + ("sample",)

_WORD_SPLIT_RE = ZarnText.LazyPattern(r"[\W_]+")
# An extra's title after an episode's mark: "Show S01E05 Deleted Scene" in a
# show's folder of extras is that episode's deleted scene.
_EXTRA_TITLE_RE = ZarnText.LazyPattern(
    r"(?:%s)(?:[\s._-]*\d{1,2})?" % ZarnVocabulary.pattern_of(ZarnVocabulary.EXTRA_TITLES), re.IGNORECASE)
# "Heat.1080p.BluRay.x264" is "Heat": a release word ends a title where no year does.
_RELEASE_WORD_RE = ZarnText.LazyPattern(ZarnVocabulary.RELEASE_WORDS, re.IGNORECASE | re.VERBOSE)
_STACK_WORDS = frozenset(ZarnVocabulary.STACK_WORDS)

# A DVD's own files ("VTS_01_1.VOB", "VIDEO_TS.VOB") copied out of their folder.
_DVD_FILE_RE = ZarnText.LazyPattern(r"^(?:vts_\d\d_\d|video_ts)\.(?:vob|ifo|bup)$", re.IGNORECASE)


def extension(path):
    return ZarnText.split_extension(ZarnText.basename(path))[1]


def is_sample(stem):
    # Every form holds the word: an ASCII name without it needs no search (a
    # name with other letters is searched, as the pattern ignores case beyond
    # ASCII too).
    if stem.isascii() and "sample" not in stem.lower():
        return False
    return _SAMPLE_RE.search(stem) is not None


def _words(text):
    """The lower-case words of a name, a leading article aside."""
    words = [w for w in _WORD_SPLIT_RE.split(ZarnText.display_text(text).lower()) if w]
    if words and words[0] in ("the", "a", "an"):
        del words[0]
    return words


def _is_year(word):
    # Only ASCII digits: int() refuses "²" though str.isdigit() takes it.
    return len(word) == 4 and word.isascii() and word.isdigit() and ZarnVocabulary.plausible_year(int(word))


# A folder's names repeat their words: each is matched once, while the
# answers kept stay few.
_RELEASE_WORD_ANSWERS = {}


def _learn_release_word(word):
    if len(_RELEASE_WORD_ANSWERS) >= 4096:
        _RELEASE_WORD_ANSWERS.clear()
    answer = _RELEASE_WORD_ANSWERS[word] = _RELEASE_WORD_RE.fullmatch(word) is not None
    return answer


def _title_and_year(words):
    """(title, year) of a name's words: the words before the year that
    follows the first word ("heat 1995 1080p": ("heat",), 1995), or before
    a release word or the mark of one file of several ("heat 1080p bluray",
    "heat cd1": ("heat",), None); all of them, with no year, otherwise."""
    answers = _RELEASE_WORD_ANSWERS
    for i in range(1, len(words)):
        word = words[i]
        if _is_year(word):
            return tuple(words[:i]), int(word)
        release = answers.get(word)
        if release is None:
            release = _learn_release_word(word)
        # "cd1", "dvd2": the last letter first, as most words end in none of the digits.
        if release or (word[-1:].isdigit() and word.rstrip("0123456789") in _STACK_WORDS):
            return tuple(words[:i]), None
    return tuple(words), None


def _has_movie(movies, title, year):
    """Whether the index of a folder's movies (title: the years it is
    named with, None for none) holds one of that title and year: a title
    named without a year is any year's."""
    years = movies.get(title)
    return years is not None and (year is None or None in years or year in years)


def _folder_movie(relative_dir, movies):
    """(title, year) of the movie whose own folder this is, or None: a folder
    named with a year ("Heat (1995)") that holds a movie of that name, or
    whose movies are all one title (versions and parts of one, which the
    scanner names after the folder). A collection's folder ("Pixar", "Fjord
    Fest 2012" of several films) and the section's root name no movie."""
    if not relative_dir:
        return None
    title, year = _title_and_year(_words(ZarnText.basename(relative_dir.rstrip("/"))))
    if year is None:
        return None
    if len(movies) == 1 or _has_movie(movies, title, year):
        return title, year
    return None


def _beside_mark(stem, ending):
    """(where the mark of an extra or a sample begins, the reason such a
    file is left out for), or (-1, None), of a name whose ending (lower
    case, digits and closing brackets aside) is an extra's or a sample's:
    "Heat (1995)-trailer": 11, "Making Of": 0, "Heat (1995) - Sample": 11."""
    if not ending.endswith(_EXTRA_ENDINGS):
        match = _DASHED_SAMPLE_RE.search(stem)
        return (-1, None) if match is None else (match.start(), ZarnVocabulary.LEFT_OUT_SAMPLE)
    if len(stem) <= _EXTRA_TAIL and _BARE_EXTRA_RE.fullmatch(stem):
        return 0, ZarnVocabulary.LEFT_OUT_EXTRA
    # The mark is a few words at the end: searching only there keeps a long
    # run of separators from costing a search from each of its characters.
    tail = stem[-_EXTRA_TAIL:]
    match = _EXTRA_SUFFIX_RE.search(tail)
    return (-1, None) if match is None else (len(stem) - len(tail) + match.start(), ZarnVocabulary.LEFT_OUT_EXTRA)


def extras_beside_their_movies(files, relative_dir=""):
    """{path: reason} of the video files of one folder that are extras of a
    movie beside them, or its samples "Lowmoor (2013) - Sample.mkv" beside
    "Lowmoor (2013).mkv", reason LEFT_OUT_SAMPLE. An extra is one
    named as an extra ("Heat (1995)-trailer.mkv"), with no episode mark,
    beside another video of the same title ("Heat (1995).mkv",
    "Heat.1995.1080p.mkv"), or in a movie's own folder, named with its year
    ("Heat (1995)/heat_trailer.mkv" beside "movie.mkv", "Heat (1995)/Making
    Of.mkv" beside "Heat (1995).mkv"). The years, where both names give
    one, agree. An extra of another title ("Gull Point - Trailer" beside
    "Gull Point Returns", "Up in the Air - Trailer" beside "Up") or year
    (the remake's "Cinder Hill (2019) - Teaser" beside "Cinder Hill
    (1972)") names a film of its own.

    Only movie sections have extras beside their movies: a TV section's
    "Show - S01E02 - Teaser.mkv" is an episode, and so is any file there.

    Every folder of a movie section passes through here, and a large one
    on every re-scan: the folder's titles are indexed once, so the cost
    grows with the folder's files, not with their square."""
    marked = {}
    for path in files:
        # The name taken as video_file_verdict takes it: most folders hold no extra.
        name = path[path.rfind("/") + 1:]
        stem = name[:name.rfind(".")]
        # Most names end otherwise: one look at the ending answers for them.
        ending = stem.lower().rstrip("0123456789 ._-)]")
        if not ending.endswith(_BESIDE_ENDINGS):
            continue
        mark, reason = _beside_mark(stem, ending)
        if mark >= 0 and ZarnEpisodeMarks.read_mark(stem[:mark]) is None:
            marked[path] = (_title_and_year(_words(stem[:mark])), reason)
    if not marked:
        return {}
    movies = {}
    for path in files:
        if path not in marked:
            # The stem as ZarnText.split_extension(ZarnText.basename(path)) takes it, inline.
            name = path[path.rstrip("/").rfind("/") + 1:]
            dot = name.rfind(".")
            title, year = _title_and_year(_words(name[:dot] if dot > 0 else name))
            movies.setdefault(title, set()).add(year)
    if not movies:
        return {}
    # Most extras are named after a movie beside them ("Heat (1995)-trailer"):
    # the folder's own movie is worked out only for the others.
    beside = {path: reason for path, ((title, year), reason) in marked.items()
              if title and _has_movie(movies, title, year)}
    if len(beside) == len(marked):
        return beside
    folder = _folder_movie(relative_dir, movies)
    if folder is None:
        return beside
    movies.setdefault(folder[0], set()).add(folder[1])
    # A name that is nothing but an extra's ("Trailer") is the folder's movie's.
    return {path: reason for path, ((title, year), reason) in marked.items()
            if not title or _has_movie(movies, title, year)}


def below_extras_folder(relative_dir):
    """Whether a folder lies in a folder of extras below the section's root
    ("Heat (1995)/Featurettes", "Show/Season 1/Extras/Interviews"). At the
    root such a name is a title's own ("Trailers", "Extras")."""
    if "/" not in relative_dir:
        return False
    return any(name.lower() in ZarnVocabulary.EXTRAS_FOLDERS for name in ZarnText.path_components(relative_dir)[1:])


def episode_in_extras_folder(stem):
    """Whether a video in a show's folder of extras is an episode: its name
    has an episode's mark ("Show - S00E01 - Title", "Show Temporada 2
    Capitulo 5", "Show Cap.205", an air date). A bare number has none:
    "Interview 1" and "Deleted Scene 2" are extras, and filed they would
    stand for the show's first episodes. A regular episode titled as an
    extra ("Show S01E05 Deleted Scene") is that episode's extra, which filed
    would be a second version of the episode; a special ("S00E03 - Behind
    the Scenes") is an episode whatever its title."""
    found = ZarnEpisodeMarks.read_mark(stem)
    if found is None:
        return False
    return found.season == 0 or not found.title or _EXTRA_TITLE_RE.fullmatch(found.title) is None


def _episode_file(path):
    return episode_in_extras_folder(ZarnText.split_extension(ZarnText.basename(path))[0])


def extras_left_out(files, relative_dir, section_type):
    """(path, reason) of every video of one folder (the ones the filter
    kept) that is an extra of the section's kind: in a movie section every
    video in a folder of extras, and an extra beside its movie; in a TV
    section a video in a show's folder of extras that is no episode
    (episode_in_extras_folder: "Show/Featurettes/On set.mkv"). A movie's sample beside it is left out
    as a sample."""
    if section_type not in ("movie", "show") or not files:
        return []
    if below_extras_folder(relative_dir):
        return [(f, ZarnVocabulary.LEFT_OUT_EXTRAS_FOLDER) for f in files
                if section_type == "movie" or not _episode_file(f)]
    if section_type == "movie":
        beside = extras_beside_their_movies(files, relative_dir)
        return [(f, beside[f]) for f in files if f in beside]
    return []


# The three filters below run for every file of every folder a scan walks:
# they take the file's name and extension as ZarnText.basename and
# split_extension give them, but inline, as those calls were a third of the
# filters' time.
def video_file_verdict(path, disc_images=False):
    """What a video filter does with a file: True keeps it; ZarnVocabulary.LEFT_OUT_SAMPLE
    leaves out a video or disc image named like a sample, which the user is
    told of (even where disc images are not filed); False leaves out the
    rest without a word. disc_images: a disc image is filed too."""
    # Cheap tests first: every folder of a scan passes through here. A name
    # without an extension, or a hidden one, is no video; a DVD's own file
    # ends in ".vob", ".ifo" or ".bup", and only the first is a video
    # extension. Each file is judged once, so that the files a filter drops
    # (most of a folder: artwork, subtitles, music) are not looked at again.
    name = path[path.rstrip("/").rfind("/") + 1:]
    dot = name.rfind(".")
    if dot <= 0 or name[0] == ".":
        return False
    ext = name[dot + 1:].lower()
    if ext in VIDEO_EXTENSIONS:
        if ext == "vob" and _DVD_FILE_RE.match(name):
            return False
        kept = True
    elif ext in DISC_IMAGE_EXTENSIONS:
        kept = bool(disc_images)
    else:
        return False
    return ZarnVocabulary.LEFT_OUT_SAMPLE if is_sample(name[:dot]) else kept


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


def is_litter_folder(name, video=False):
    """Whether a folder, by its lower-case name, is never scanned: the
    litter of systems and tools in a section of any kind, and with video
    the folders of a release's samples, subtitles and artwork too."""
    # Every folder of every scan is asked about, most often by names asked
    # about before ("Season 1", "Extras").
    answers = _LITTER_ANSWERS[1 if video else 0]
    answer = answers.get(name)
    if answer is None:
        if len(answers) >= 4096:
            answers.clear()
        answer = answers[name] = (
            name in (_VIDEO_LITTER if video else ZarnVocabulary.LITTER_FOLDER_NAMES)
            or name.startswith(ZarnVocabulary.LITTER_FOLDER_PREFIXES)
            or name.endswith(ZarnVocabulary.LITTER_FOLDER_SUFFIXES)
            or any(infix in name for infix in ZarnVocabulary.LITTER_FOLDER_INFIXES))
    return answer


_VIDEO_LITTER = ZarnVocabulary.LITTER_FOLDER_NAMES | ZarnVocabulary.VIDEO_LITTER_FOLDER_NAMES
# The answers of is_litter_folder by name: beside other media, beside video.
_LITTER_ANSWERS = ({}, {})


def _subfolder_verdict(relative_dir, subdir, video, disc_folders, extras_folders):
    """True when the walk enters subdir, a subfolder of the folder
    relative_dir; for a folder never scanned, its reason; else False.
    extras_folders: a video section's folders of extras are entered (their
    videos left out and told, or an episode's filed), else passed by."""
    name = ZarnText.basename(subdir).lower()
    litter = _LITTER_ANSWERS[1 if video else 0].get(name)
    if litter is None:
        litter = is_litter_folder(name, video)
    if litter:
        return ZarnVocabulary.LEFT_OUT_FOLDER
    if video:
        if name in DISC_FOLDERS and not (disc_folders and name in ("video_ts", "bdmv")):
            return False
        if relative_dir and name in ZarnVocabulary.EXTRAS_FOLDERS and not extras_folders:
            return False
    return True


def filter_lists(relative_dir, files, subdirs, keep_file, video=False, disc_folders=False, section_type=None,
                 left_out=None):
    """Drops in place what the scan leaves alone; the lists are the ones the
    scanner module received, so the caller sees the result. keep_file(path)
    is True for a file to keep; for one left out, the reason when it is
    named like media (video_file_verdict), else False. section_type:
    "movie" or "show" for a video section's folder, where the extras of the
    section's kind are left out (extras_left_out); a video filter given no
    type keeps every video, and passes by folders of extras. What is named
    like media and left out goes to left_out, when given, and so does every
    folder never scanned (is_litter_folder)."""
    kept = []
    for f in files:
        verdict = keep_file(f)
        if verdict is True:
            kept.append(f)
        elif verdict and left_out is not None:
            left_out.append((f, verdict))

    extras = extras_left_out(kept, relative_dir, section_type) if video else []
    if extras:
        dropped = set(f for f, _ in extras)
        kept = [f for f in kept if f not in dropped]
        if left_out is not None:
            left_out.extend(extras)
    files[:] = kept
    typed = section_type in ("movie", "show")
    entered = []
    for d in subdirs:
        verdict = _subfolder_verdict(relative_dir, d, video, disc_folders, typed)
        if verdict is True:
            entered.append(d)
        elif verdict and left_out is not None:
            left_out.append((d, verdict))
    subdirs[:] = entered
