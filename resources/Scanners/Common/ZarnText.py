"""Text helpers shared by the scanner modules: turning file and folder names
into the words people meant.

Everything here is pure (no file access) and runs once per file of a scan, so
the regular expressions are compiled once at import.
"""

import datetime
import re

# Years outside this range are numbers in a title ("Blade Runner 2049",
# "Space: 1999" aside, which is taken as a year like any name ending in one).
FIRST_YEAR = 1880
LAST_YEAR = datetime.date.today().year + 1

# NAME_MAX of the file systems media live on.
MAX_NAME_LENGTH = 255

# Tokens that follow the title in release names: resolution, source, codecs,
# audio, editions and release tags. A title is cut at the first of them.
_JUNK_WORDS = r"""
    \d{3,4}[pi] | 4k | 8k | uhd | fhd | hdr | hdr10 | hdr10plus | dovi | sdr | hsbs | h-?sbs | h-?ou
  | blu-?ray | bdrip | brrip | bd-?remux | bd25 | bd50 | remux | dvd-?rip | dvd-?scr | dvd[59r]? | r5 | r6
  | web-?dl | web-?rip | webdl | webrip | hdtv | pdtv | sdtv | dsr | dsrip | hdrip | hdcam | hd-?ts
  | cam-?rip | camrip | telesync | telecine | screener | scr | vhs-?rip | tv-?rip | sat-?rip | ppv
  | amzn | nf | hulu | dsnp | hmax | atvp | itunes | pcok | crav
  | [xh][\ .]?26[45] | hevc | avc | xvid | divx | mpeg-?2 | vc-?1 | av1 | vp9 | 10-?bit | 8-?bit | hi10p?
  | ac-?3 | e-?ac-?3 | dts(?:-?hd|-?x|-?ma)? | truehd | atmos | aac(?:[257][.\ ][01])? | ddp?(?:[257][.\ ][01])?
  | dd\+(?:[257][.\ ][01])? | flac | lpcm | [257]\.[01]
  | proper | repack | rerip | internal | limited | extended | unrated | uncensored
  | remastered | theatrical | imax | directors?'?s?[-\ ]?cut
  | multi | multisubs? | subbed | dubbed | dual(?:-?audio)? | truefrench | vff | vfq | vostfr
  | ita | castellano | swesub | nlsub | hardsub | hc
  | retail | custom | readnfo | nfofix | ws | fs | widescreen | fullscreen | pal | ntsc
"""
# Words of ordinary English ("web", "real", "complete", "french", "opus") are
# left out on purpose: "Charlotte's Web" and "The French Connection" are titles.
_JUNK_RE = re.compile(r"(?<![^\s\[\(\-.])(?:%s)(?=$|[\s\]\)\-.])" % _JUNK_WORDS, re.IGNORECASE | re.VERBOSE)

# "S.W.A.T." and "The A.B.C. Murders": letters joined by dots stay one word.
_ACRONYM_RE = re.compile(r"(?:(?<=^)|(?<=[._\s]))((?:[A-Za-z]\.){2,})(?![A-Za-z](?:[._\s]|$))")
_SPACES_RE = re.compile(r"\s+")
_CHANNELS_RE = re.compile(r"(?<![\d.])([257])\.([01])(?![\d])")
_BRACKETED_RE = re.compile(r"\[[^\]]*\]|\{[^}]*\}")
_SITE_PREFIX_RE = re.compile(
    r"^(?:\[\s*)?(?:www\.)?[a-z0-9-]+\.(?:com|org|net|to|mx|ag|tv|me|se|info|cc|ws|lol)(?:\s*\])?\s*(?:-\s*)?",
    re.IGNORECASE)
_TRIM_CHARS = " -_.,;:~+[](){}"
_TRIM_NO_DOT = " -_,;:~+[](){}"
_EDGE_OPENERS = "([{"
_DOTTED_ACRONYM_RE = re.compile(r"^(?:[a-z]\.){2,}$")
_SMALL_WORDS = frozenset("a an and as at but by for in nor of on or the to vs von van de la le der".split())
_SEPARATOR_RUN_RE = re.compile(r"(?:\s*-\s*){2,}")


def display_text(text):
    """A name as it can be shown and stored: file names whose bytes are not
    UTF-8 arrive with surrogate escapes, which are not text; such bytes are
    read as the legacy Windows code page most of them were written in. No
    file or folder name is longer than MAX_NAME_LENGTH; a longer text is cut
    there, which bounds the work of every pattern run over it."""
    text = text[:MAX_NAME_LENGTH]
    try:
        text.encode("utf-8")
        return text
    except UnicodeEncodeError:
        raw = text.encode("utf-8", "surrogateescape")
        return raw.decode("cp1252", "replace")


def split_extension(name):
    """(stem, lower-case extension without the dot); a leading dot is no extension."""
    dot = name.rfind(".")
    if dot <= 0:
        return name, ""
    return name[:dot], name[dot + 1:].lower()


def basename(path):
    slash = path.rstrip("/").rfind("/")
    return path[slash + 1:] if slash >= 0 else path


def path_components(relative_path):
    """The folder names of a path relative to the section's root, top first.

    Only "/" separates them: a backslash is a character of a name here
    ("Back\\slash (1995)" is one folder)."""
    return [c for c in relative_path.split("/") if c and c != "."]


def unscene(text):
    """Blanks for the dots and underscores of release names. A name that
    already has blanks keeps its dots ("Mr. Smith Goes to Washington")."""
    text = text.replace("_", " ")
    if " " not in text.strip() and text.count(".") >= 1:
        acronyms = []

        def keep(match):
            acronyms.append(match.group(1))
            return "\x00%d\x00" % (len(acronyms) - 1)

        text = _ACRONYM_RE.sub(keep, text)
        # Audio channels ("DD5.1") keep their dot so they stay one token.
        text = _CHANNELS_RE.sub("\\1\x01\\2", text)
        text = text.replace(".", " ").replace("\x01", ".")
        for i, acronym in enumerate(acronyms):
            text = text.replace("\x00%d\x00" % i, " " + acronym + " ")
    return _SPACES_RE.sub(" ", text).strip()


def strip_site_prefix(text):
    return _SITE_PREFIX_RE.sub("", text, count=1)


def drop_bracketed(text, keep=None):
    """Removes [group] and {tag} parts; a bracketed part that keep() accepts stays."""
    def repl(match):
        if keep is not None and keep(match.group(0)):
            return match.group(0)
        return " "
    return _BRACKETED_RE.sub(repl, text)


def cut_at_junk(text, allow_first=False):
    """The text before the first release token. A title's first word is never
    taken for one ("Extended Family") unless allow_first says the text is
    what follows a title, where a leading token means there is none."""
    for match in _JUNK_RE.finditer(text):
        if allow_first or (match.start() > 0 and text[:match.start()].strip(_TRIM_CHARS)):
            return text[:match.start()]
    return text


def is_junk(text):
    """True when the text holds nothing but release tokens and separators."""
    rest = _JUNK_RE.sub(" ", drop_bracketed(text))
    return not rest.strip(_TRIM_CHARS)


def tidy(text):
    """Blanks collapsed, separators and unbalanced brackets trimmed at both
    ends. A dot that ends a word stays ("Monsters, Inc.", "S.W.A.T.")."""
    text = _SEPARATOR_RUN_RE.sub(" - ", text)
    text = _SPACES_RE.sub(" ", text).strip()
    while True:
        trimmed = text.strip(_TRIM_NO_DOT).lstrip(".")
        if trimmed.endswith(".") and (len(trimmed) < 2 or not trimmed[-2].isalnum()):
            trimmed = trimmed[:-1]
        # A trailing "(" or a leading ")" is what is left of a cut; a bracket
        # that encloses a word ("(US)") is kept.
        while trimmed and trimmed[-1] in _EDGE_OPENERS:
            trimmed = trimmed[:-1]
        if trimmed == text:
            break
        text = trimmed
    if text.startswith(")") and text.count("(") < text.count(")"):
        text = text[1:].strip()
    if text.count("(") > text.count(")"):
        text = text + ")"
    return text


_TRAILING_ARTICLE_RE = re.compile(r"^(?P<rest>.+), (?P<article>the|a|an)$", re.IGNORECASE)


def move_trailing_article(text):
    """"Movie Name, The" as libraries sort it becomes "The Movie Name"."""
    match = _TRAILING_ARTICLE_RE.match(text)
    if match is None:
        return text
    return match.group("article") + " " + match.group("rest")


def titlecase_if_lower(text):
    """Release names are often all lower case: give them capitals. A name
    that has any capital letter is the author's spelling and stays as it is."""
    if not text or text != text.lower() or not any(c.isalpha() for c in text):
        return text
    words = text.split(" ")
    out = []
    for i, word in enumerate(words):
        if i > 0 and word in _SMALL_WORDS:
            out.append(word)
        elif _DOTTED_ACRONYM_RE.match(word):
            out.append(word.upper())
        else:
            out.append(word[:1].upper() + word[1:])
    return " ".join(out)


_COMPARE_RE = re.compile(r"[\W_]+", re.UNICODE)
_LEADING_ARTICLE_RE = re.compile(r"^(?:the|a|an)\s+", re.IGNORECASE)


def comparison_key(text):
    """A key under which two spellings of one name compare equal: no case,
    no punctuation, no leading article."""
    text = _LEADING_ARTICLE_RE.sub("", text.strip())
    return _COMPARE_RE.sub("", text.lower())


def plausible_year(value):
    return FIRST_YEAR <= value <= LAST_YEAR
