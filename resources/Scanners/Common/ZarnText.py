"""Text helpers shared by the scanner modules: turning file and folder names
into the words people meant.

Everything here is pure (no file access) and runs once per file of a scan, so
each regular expression is compiled once, the first time it is used.
"""

import re

import ZarnVocabulary


class LazyPattern(object):
    """A regular expression compiled the first time one of its methods is
    used. The modules hold about seventy; compiling them all at import took
    most of the time of loading a scanner, which every run paid even when it
    only filtered unchanged folders. What the pattern gives (its methods,
    bound, and attributes) is kept on the instance, so later uses cost what
    they cost on the compiled pattern."""

    def __init__(self, source, flags=0):
        self._source = source
        self._flags = flags

    def __getattr__(self, name):
        # Reached only for a name the instance does not hold yet.
        compiled = self.__dict__.get("_compiled")
        if compiled is None:
            compiled = re.compile(self._source, self._flags)
            self.__dict__["_compiled"] = compiled
        value = getattr(compiled, name)
        self.__dict__[name] = value
        return value


# NAME_MAX of the file systems media live on.
MAX_NAME_LENGTH = 255

# Release tags that are words of a title too ("The Internal Affair", "Proper
# Manners", "Extended Family"): they count only where nothing but tags
# follows them ("Movie.Title.Extended.Cut.2012", "Show.Title.PROPER").
_WORD_TAGS = r"""
    (?:extended|final|unrated|theatrical|special|collector'?s|ultimate|anniversary|criterion|directors?'?s?
     |international|alternate|alternative|uncut|rogue)
    [-\ ]?(?:cut|edition|version)
  | proper | internal | limited | extended | unrated | uncensored | remastered | theatrical | imax | open[\ .]matte | multi | subbed | dubbed | dub | dual | ita | castellano | hc | retail | custom | ws | fs
  | widescreen | fullscreen | pal | ntsc
"""
# Words of ordinary English ("web", "real", "complete", "french", "opus") are
# left out on purpose: "Charlotte's Web" and "The French Connection" are titles.
_TOKEN = r"(?<![^\s\[\(\-.])(?:%s)(?=$|[\s\]\)\-.])"
# A title is cut at the first release word.
_TECHNICAL_RE = LazyPattern(_TOKEN % ZarnVocabulary.RELEASE_WORDS, re.IGNORECASE | re.VERBOSE)
_WORD_TAG_RE = LazyPattern(_TOKEN % _WORD_TAGS, re.IGNORECASE | re.VERBOSE)
_JUNK_RE = LazyPattern(_TOKEN % (ZarnVocabulary.RELEASE_WORDS + "|" + _WORD_TAGS + "| 3d | sub"),
                       re.IGNORECASE | re.VERBOSE)
# Tags that are words too ("The French Connection", "Real Steel", "Web of
# Lies"): release names write them in capitals, a title does not. They count
# only in a name that has small letters elsewhere.
_CAPITAL_JUNK_RE = LazyPattern(
    r"(?<![^\s\[\(\-.])(?:TRUEFRENCH|SUBFRENCH|FRENCH|GERMAN|iTALiAN|ITALIAN|SPANISH|DUTCH|NORDIC|RUSSIAN|JAPANESE|"
    r"KOREAN|CHINESE|HINDI|ENGLISH|SWEDISH|DANISH|NORWEGIAN|FINNISH|POLISH|PORTUGUESE|LATINO|MULTi|"
    r"ENG|RUS|GER|FRE|SPA|DL|WEB|COMPLETE|REAL|DC|FiNAL|DOCU|HYBRID|SUBS?|DUB|TS|CAM|TC|HD|VF|VO|VOST|PL|PLDUB)"
    r"(?=$|[\s\]\)\-.])")

# "S.W.A.T." and "The A.B.C. Murders": letters joined by dots stay one word.
_ACRONYM_RE = LazyPattern(r"(?:(?<=^)|(?<=[._\s]))((?:[A-Za-z]\.){2,})(?![A-Za-z](?:[._\s]|$))")
_SPACES_RE = LazyPattern(r"\s+")
_GROUP_SUFFIX_RE = LazyPattern(r"(?<=\s)-[^\W_]+\s*$")
_CHANNELS_RE = LazyPattern(r"(?<![\d.])([257])\.([01])(?![\d])")
_BRACKETED_RE = LazyPattern(r"\[[^\]]*\]|\{[^}]*\}|\u3010[^\u3011]*\u3011")
# A download site's name before the title: "www.Site.org - ", "[www.site.net] ",
# "[Site.to] ", "Site.com - ". A bare "word.tld" counts only before a dash:
# "Ice.Age.Collision.Course" and "The.Meg" are titles, not sites. Sites move
# to new domains often; "www." followed by a blank or a dash names one
# whatever its ending ("www.Site.tc - Title").
_TLDS = r"com|org|net|to|mx|ag|tv|me|se|info|cc|ws|lol|io|co|ru|in|nu|am|is|li|si|ch|xyz|club|online|site|biz|" \
        r"tc|cx|pw|top|vip|cz|pl|uk|fr|de|es|it|nl|pt|ro|bz|ms|re|sx|su|st|ph|pro|link|one|fun|cam|rs|ec"
_SITE_PREFIX_RE = LazyPattern(
    r"^(?:[\[(\u3010]\s*(?:www\.)?[a-z0-9-]+(?:\.[a-z0-9-]+)*\.(?:%s)\s*[\])\u3011]"
    r"|www\.[a-z0-9-]+(?:\.[a-z0-9-]+)*\.[a-z]{2,6}(?=[\s_])"
    r"|www\.[a-z0-9-]+(?:\.[a-z0-9-]+)*\.(?:%s)(?![a-z0-9])"
    r"|[a-z0-9-]+\.(?:%s)(?=\s*-\s))[\s._]*(?:-[\s._]*)?" % (_TLDS, _TLDS, _TLDS),
    re.IGNORECASE)
# The corner brackets of Chinese and Japanese names trim like ASCII ones.
_TRIM_CHARS = " -_.,;:~+[](){}\u3010\u3011\u300c\u300d\u300e\u300f"
_TRIM_NO_DOT = " -_,;:~+[](){}\u3010\u3011\u300c\u300d\u300e\u300f"
_EDGE_OPENERS = "([{\u3010\u300c\u300e"
_DOTTED_ACRONYM_RE = LazyPattern(r"^(?:[a-z]\.){2,}$")
_SMALL_WORDS = frozenset("a an and as at but by for in nor of on or the to vs von van de la le der".split())
_SEPARATOR_RUN_RE = LazyPattern(r"(?:\s*-\s*){2,}")
_ARTICLES = frozenset(["", "the", "a", "an"])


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


_HYPHEN_JOINED_RE = LazyPattern(r"^[^\s._]+-[^\s._]+-[^\s._]+$")


def hyphens_as_dots(text):
    """"Show-Title-S01E05", "movie-title-2010-1080p": a name that joins all its
    words with hyphens reads like a release name with dots. One hyphen
    ("WALL-E", "Spider-Man.2002") is part of a word."""
    if _HYPHEN_JOINED_RE.match(text):
        return text.replace("-", ".")
    return text


# "ZRN-Show.Title.S01E02.720p": a release group in capitals joined to a
# dotted name. "X-Men.S01E01" and "Spider-Man.2002" are names.
_GROUP_PREFIX_RE = LazyPattern(r"^[A-Z0-9]{2,}-(?=[A-Z][a-z]+\.[^\s]*\.)")


def strip_site_prefix(text):
    """The name without the download site or capital release group that begins it."""
    return _GROUP_PREFIX_RE.sub("", _SITE_PREFIX_RE.sub("", text, count=1), count=1)


_PARENTHESES_RE = LazyPattern(r"\(([^()]*)\)")


def drop_release_parentheses(text, dropped=None):
    """"Title (BD 1080p x265)", "- 07 (VF)": the release's description in
    parentheses is no title's; "(US)" and "(Uncut Gems)" stay. What is
    dropped is added to the list dropped, when one is given."""
    if "(" not in text:
        return text

    def repl(match):
        inside = match.group(1)
        if not (is_release_name(inside) or is_junk(inside)):
            return match.group(0)
        if dropped is not None:
            dropped.append(inside)
        return " "
    return _PARENTHESES_RE.sub(repl, text)


def drop_bracketed(text, keep=None):
    """Removes [group] and {tag} parts; a bracketed part that keep() accepts stays."""
    def repl(match):
        if keep is not None and keep(match.group(0)):
            return match.group(0)
        return " "
    return _BRACKETED_RE.sub(repl, text)


def _first_junk(text, allow_first):
    def counts(match):
        # "The Final Cut" is a title: an article alone is no title before a tag.
        return allow_first or (match.start() > 0 and text[:match.start()].strip(_TRIM_CHARS).lower()
                               not in _ARTICLES)

    end = len(text)
    patterns = (_TECHNICAL_RE, _CAPITAL_JUNK_RE) if text != text.upper() else (_TECHNICAL_RE,)
    for pattern in patterns:
        for match in pattern.finditer(text, 0, end):
            if counts(match):
                end = match.start()
                break
    for match in _WORD_TAG_RE.finditer(text, 0, end):
        if counts(match) and is_junk(text[match.start():end]):
            return match.start()
    return end


def cut_at_junk(text, allow_first=False):
    """The text before the first release token. A title's first word is never
    taken for one ("Extended Family") unless allow_first says the text is
    what follows a title, where a leading token means there is none."""
    return text[:_first_junk(text, allow_first)]


def is_junk(text):
    """True when the text holds nothing but release tokens and separators,
    and the release group that ends a scene name ("720p.HDTV.x264-GRP")."""
    rest = _JUNK_RE.sub(" ", drop_bracketed(text))
    if rest.strip(_TRIM_CHARS) and text != text.upper():
        rest = _CAPITAL_JUNK_RE.sub(" ", rest)
    if rest != text:
        rest = _GROUP_SUFFIX_RE.sub("", rest)
    return not rest.strip(_TRIM_CHARS)


def drop_group_suffix(text):
    """"Pilot -GRP": the release group that ends a name whose tags were cut."""
    return _GROUP_SUFFIX_RE.sub("", text)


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


_DOTTED_END_RE = LazyPattern(r"(?:^|[\s(._])(?:[^\W\d_]\.){2,}$")


def drop_joining_dot(text):
    """"Movie Title.2010", "Show Title.S01E02": the dot that joined a title
    to what followed it is none of the title's; "S.W.A.T." keeps its own."""
    if text.endswith(".") and not _DOTTED_END_RE.search(text):
        return text[:-1]
    return text


# "Title a.k.a. Other Title", "Title (aka Other Title)": what follows is
# another name of the same film or show, never part of the first.
_ALSO_KNOWN_AS_RE = LazyPattern(r"[\s(\[]+(?:a\.k\.a\.?|aka)(?=[\s.:]|$)", re.IGNORECASE)


def drop_other_title(text):
    """The name before "a.k.a."; a text that begins with it stays whole."""
    match = _ALSO_KNOWN_AS_RE.search(text)
    if match is None or not text[:match.start()].strip(_TRIM_CHARS):
        return text
    return text[:match.start()]


# Languages a release names after the title ("Title.German.DL.2020.1080p",
# "Title.EXTENDED.French.720p"), and 3D. They end titles too ("The Quiet
# German", "Shark Tide 3D (2012)"), so they count only where release words
# surround them: tags follow them, a dubbing word goes with them, a release
# word stands before them, or, in a movie's name, another language stands
# beside them (see _language_tags_start). One that ends the title before its
# year is the title's unless what follows the year marks a release made for
# one language's market (see _marks_language_release). Own-language names
# ("Deutsch", "Italiano") count as the English ones. "English" ends too many
# titles to count at all.
_LANGUAGES = (r"german|deutsch|french|fran[c\u00e7]ais|italian|italiano|spanish|espa[n\u00f1]ol|russian|hindi|tamil|"
              r"telugu|portuguese|dutch|polish|turkish|japanese|korean|chinese|swedish|norwegian|danish|finnish")
_LANGUAGE_WORDS = _LANGUAGES + r"|3d"
_DUBBING_WORDS = r"multi|dl|dubbed|subbed|dublado|legendado|vostfr|latino|castellano"
_TRAILING_LANGUAGES_RE = LazyPattern(
    r"(?<=\S)(?P<run>(?:[\s.]+(?:%s|%s))+)\s*$" % (_LANGUAGE_WORDS, _DUBBING_WORDS), re.IGNORECASE)
_DUBBING_RE = LazyPattern(r"(?<![^\s.])(?:%s)(?![^\s.])" % _DUBBING_WORDS, re.IGNORECASE)
_LANGUAGE_RE = LazyPattern(r"(?<![^\s.])(?:%s)(?![^\s.])" % _LANGUAGES, re.IGNORECASE)
# What follows a year, read for the market a release was made for. A hyphen
# joins no word here: the "DL" of "WEB-DL" is a source, not dubbing.
_AFTER_TOKEN = r"(?<![^\s.\[(])(?:%s)(?=$|[\s.\])\-])"
# A disc of one region (PAL, NTSC, a whole DVD) or a dubbed or subbed
# release: the resolution and source that follow every year say nothing of
# the language, these do.
_LANGUAGE_RELEASE_RE = LazyPattern(
    _AFTER_TOKEN % r"pal|ntsc|secam|dvd-?r|dvd[59]|dl|ld|md|dubbed|subbed", re.IGNORECASE)
# A release that names its languages after its year leaves the word before
# the year to the title ("The.Quiet.German.2011.German.DL.1080p").
_NAMED_LANGUAGE_RE = LazyPattern(
    _AFTER_TOKEN % (_LANGUAGES + r"|english|eng|ger|fre|spa|rus|ita|multi|truefrench|subfrench|vff|vfq|vfi|vf|"
                                 r"vostfr|swesub|nlsub|pldub|dublado|legendado|latino|castellano"), re.IGNORECASE)


def is_release_name(text):
    """Whether a name carries the resolution, source or codec of a release."""
    return _TECHNICAL_RE.search(text) is not None


def _marks_language_release(after):
    """Whether the text that follows a name's year shows that a language word
    just before the year is the release's tag: "Die.Stille.Stadt.German.2012.
    PAL.DVDR" is a German disc of "Die Stille Stadt", while "The.Quiet.German.
    2009.720p.BluRay" is "The Quiet German", since a resolution and a source
    follow the year of every release, whatever its language. A title that
    does end in a language ("The Quiet German") loses the word on a dubbed
    release or on the disc of one region that names no language after its
    year; such releases are the ones that name their language in the title's
    place, far more often than titles end in one."""
    return _LANGUAGE_RELEASE_RE.search(after) is not None and _NAMED_LANGUAGE_RE.search(after) is None


_FIRST_WORD_RE = LazyPattern(r"[\s.]*[^\s.]+")


def _language_tags_start(run, after, written_as_words):
    """Where in run, a run of language words with no dubbing word in it that
    ends a title, the release's tags start; None when the run is the title's.
    Beside another language every one is a tag ("Title German French"), but a
    word said twice is the title's once ("The.Quiet.German.German.2009": a
    German release of "The Quiet German"). A lone word is a tag only in a
    release's name (see _marks_language_release): a name written as words
    with its year in brackets is one only when release words follow ("Die
    Stille Stadt German (2012) PAL DVD-R", not "The Quiet German (2006)
    [PAL]")."""
    languages = [word.lower() for word in _LANGUAGE_RE.findall(run)]
    if len(languages) >= 2:
        return _FIRST_WORD_RE.match(run).end() if languages[0] == languages[1] else 0
    if (len(languages) == 1 and len(run.replace(".", " ").split()) == 1 and _marks_language_release(after)
            and not (written_as_words and not is_release_name(after))):
        return 0
    return None


def cut_release_words(text, after=None, written_as_words=False):
    """The title that text (a name up to its year, its dots made blanks)
    begins with: cut at the first release token, without the languages and
    3D that release words surround. after is what else the name holds (what
    follows its year, its tags in brackets); without it only the words of
    text count. written_as_words: the name was written with blanks and its
    year in brackets, as people write a title ("The Quiet German (2006)
    [PAL]"), not as a release is named."""
    end = _first_junk(text, False)
    cut = text[:end]
    match = _TRAILING_LANGUAGES_RE.search(cut)
    if match is None:
        return cut
    rest = cut[:match.start()]
    run = match.group("run")
    tags_follow = end < len(text.rstrip(_TRIM_CHARS))
    if tags_follow or _DUBBING_RE.search(run):
        return cut_at_junk(rest)
    if after is not None:
        tags = _language_tags_start(run, after, written_as_words)
        if tags is not None:
            return cut_at_junk(cut[:match.start() + tags])
    before = cut_at_junk(rest)
    # "Title EXTENDED French (2010)": a release word before the language.
    return before if len(before) < len(rest) else cut


_TRAILING_ARTICLE_RE = LazyPattern(r"^(?P<rest>.+), (?P<article>the|a|an)$", re.IGNORECASE)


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


_COMPARE_RE = LazyPattern(r"[\W_]+", re.UNICODE)
_LEADING_ARTICLE_RE = LazyPattern(r"^(?:the|a|an)\s+", re.IGNORECASE)


def comparison_key(text):
    """A key under which two spellings of one name compare equal: no case,
    no punctuation, no leading article."""
    text = _LEADING_ARTICLE_RE.sub("", text.strip())
    return _COMPARE_RE.sub("", text.lower())


def names_agree(a, b):
    """Whether two spellings name the same thing: equal but for case,
    punctuation and a leading article, one inside the other ("Office" and
    "The Office US", or a name whose first letters a bad cut took), or a
    slip of a letter in every five ("Lsot" and "Lost")."""
    ka, kb = comparison_key(a), comparison_key(b)
    if not ka or not kb:
        return False
    if ka == kb:
        return True
    short, long_ = (ka, kb) if len(ka) <= len(kb) else (kb, ka)
    if len(short) >= 4 and short in long_:
        return True
    if len(long_) < 4:
        # Names of two or three letters differ in every letter that differs.
        return False
    allowed = max(1, len(long_) // 5)
    return len(long_) - len(short) <= allowed and _edit_distance(short, long_, allowed) <= allowed


def _edit_distance(a, b, bound):
    """Letters inserted, removed, changed or swapped with the next to turn a
    into b (optimal string alignment); anything above bound counts as
    bound + 1, which ends the work early."""
    previous2 = None
    previous = list(range(len(b) + 1))
    for i in range(1, len(a) + 1):
        current = [i] + [0] * len(b)
        for j in range(1, len(b) + 1):
            cost = 0 if a[i - 1] == b[j - 1] else 1
            value = min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost)
            if previous2 is not None and i > 1 and j > 1 and a[i - 1] == b[j - 2] and a[i - 2] == b[j - 1]:
                value = min(value, previous2[j - 2] + 1)
            current[j] = value
        if min(current) > bound:
            return bound + 1
        previous2, previous = previous, current
    return previous[len(b)]


# The episode readers ask here.
plausible_year = ZarnVocabulary.plausible_year
