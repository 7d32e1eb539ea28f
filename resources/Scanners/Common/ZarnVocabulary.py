"""The words the scanner modules read names and folders by, each list written
once and read by every module that needs it: the folders never scanned, the
reasons for leaving a file out, the marks of one file of several, the words
of extras and of releases, and what a year looks like.

Everything here is data. The program reads the folders never scanned and the
reasons too: the build writes them into a C++ header
(tools/write-scanner-vocabulary.py), so that the native photo scanner passes
by the same folders and the run's summary tells each reason in these words.
"""

import time

# A year of a title or of a release. Years outside this range are numbers in
# a title ("Blade Runner 2049"; "Space: 1999" aside, which is taken as a year
# like any name ending in one).
FIRST_YEAR = 1880
LAST_YEAR = time.localtime().tm_year + 1
YEAR = r"(?:18|19|20)\d\d"
# The year of an air date or of a season's folder: television began in the
# twentieth century, so "1887-03-05" is no air date.
AIR_YEAR = r"(?:19|20)\d\d"


def plausible_year(value):
    return FIRST_YEAR <= value <= LAST_YEAR


# Why a file named like media, or a folder, is left out: the reason a module
# appends to its left_out list beside the path, and how the program tells it.
# Each row: the reason, what follows the path in the log ("Leaving out PATH:
# a sample."), and the note on standard error for one case and for several
# ("Note: a sample was left out (PATH).", "Note: 3 samples were left out (the
# first: PATH)."). A reason no row names is still counted, under its own words.
LEFT_OUT_SAMPLE = "sample"
LEFT_OUT_EXTRA = "extra"
LEFT_OUT_EXTRAS_FOLDER = "extras folder"
LEFT_OUT_FOLDER = "folder never scanned"
# The program's own: a link to a file it files under the file's own path.
LEFT_OUT_LINK = "link"
LEFT_OUT_REASONS = (
    (LEFT_OUT_EXTRA, "an extra beside its movie",
     "an extra beside its movie was left out", "extras beside their movies were left out"),
    (LEFT_OUT_EXTRAS_FOLDER, "in a folder of extras",
     "a file in a folder of extras was left out", "files in folders of extras were left out"),
    (LEFT_OUT_SAMPLE, "a sample",
     "a sample was left out", "samples were left out"),
    (LEFT_OUT_LINK, "a link to a file filed under another path",
     "a link was left out, as the file it leads to is filed under another path",
     "links were left out, as the files they lead to are filed under other paths"),
    (LEFT_OUT_FOLDER, "a folder never scanned (litter of the system or of a tool)",
     "a folder that is never scanned was left out", "folders that are never scanned were left out"),
)

# Folders that never hold a library's media, in a section of any kind: the
# litter of systems, file servers and download tools. A recycle bin holds
# what its owner deleted, and a downloader's unfinished folder ("_UNPACK_Film",
# "_FAILED_Film") half a file. Names are compared without case.
LITTER_FOLDER_NAMES = frozenset([
    "@eadir", "@recycle", "#recycle", "#snapshot", "$recycle.bin", "lost+found", "recycler",
    "system volume information", "temporary items", "network trash folder",
])
# A hidden folder (".Trashes", ".AppleDouble", ".@__thumb", ".git") is litter too.
LITTER_FOLDER_PREFIXES = (".",)
LITTER_FOLDER_INFIXES = ("_unpack_", "_failed_")
# A music library's and a photo library's own databases.
LITTER_FOLDER_SUFFIXES = (".itlp", ".photoslibrary")
# Folders that are litter beside video only: where people keep a release's
# sample, subtitles and artwork. A photo section's "Scans" holds photos.
VIDEO_LITTER_FOLDER_NAMES = frozenset([
    "sample", "samples", "subs", "subtitles", "proof", "screens", "screenshots", "covers", "artwork", "scans",
])

# "cd1", "part2", "disc1", "dvd2": the words that mark one file of several
# (a movie, or an episode, cut into files).
STACK_WORDS = ("cd", "dvd", "part", "pt", "disc", "disk")
STACK_WORD = r"(?:%s)" % "|".join(STACK_WORDS)

# Folders of bonus material inside a movie's or a show's folder. At the top
# of a section such names are titles of their own ("Shorts", "Trailers").
EXTRAS_FOLDERS = frozenset([
    "extras", "extra", "featurettes", "featurette", "behind the scenes", "behindthescenes", "deleted scenes",
    "deletedscenes", "interviews", "interview", "scenes", "shorts", "trailers", "trailer", "bonus",
    "bonus features", "other", "others", "making of",
])
# Names of extras. Right after a hyphen every word of EXTRA_ANY marks one
# ("Movie (2009)-trailer.mkv", "Movie-deleted.mkv"). Words that end titles
# too ("The Interview", "The.Big.Short", "The Other") count after a spaced
# hyphen, a dot, an underscore or in brackets only when they say nothing
# else: those of EXTRA_CLEAR.
EXTRA_ANY = r"(?:trailer|teaser|behindthescenes|deleted|deletedscene|featurette|interview|scene|short|other|extra|" \
            r"making-?of)s?"
EXTRA_CLEAR = r"(?:trailer|teaser|featurette|behind[\s._-]?the[\s._-]?scenes|deleted[\s._-]?scene|" \
              r"making[\s._-]?of)s?"
# The last word of every name the two above take, its plural aside.
EXTRA_LAST_WORDS = ("trailer", "teaser", "behindthescenes", "scene", "deleted", "deletedscene", "featurette",
                    "interview", "short", "other", "extra", "of")

# Words that follow the title in release names: resolution, source, codecs,
# audio and release tags, as alternatives of a verbose pattern. A title is
# cut at the first of them. Words of ordinary English ("web", "real",
# "complete", "french") are left out on purpose: "Charlotte's Web" and "The
# French Connection" are titles.
RELEASE_WORDS = r"""
    \d{3,4}[pi] | 4k | 8k | uhd | fhd | hdr | hdr10 | hdr10plus | dovi | sdr | hsbs | h-?sbs | h-?ou
  | blu-?ray | bdrip | brrip | bd-?remux | bd25 | bd50 | remux | dvd-?rip | dvd-?scr | dvd[59r]? | r5 | r6
  | web-?dl | web-?rip | webdl | webrip | hdtv | pdtv | sdtv | dsr | dsrip | hdrip | hdcam | hd-?ts
  | cam-?rip | camrip | telesync | telecine | screener | scr | vhs-?rip | tv-?rip | sat-?rip | ppv
  | amzn | nf | hulu | dsnp | hmax | atvp | itunes | pcok | crav
  | [xh][\ .]?26[45] | hevc | avc | xvid | divx | mpeg-?2 | vc-?1 | av1 | vp9 | 10-?bit | 8-?bit | hi10p?
  | ac-?3 | e-?ac-?3 | dts(?:-?hd|-?x|-?ma)? | truehd | atmos | aac(?:[257][.\ ][01])? | ddp?(?:[257][.\ ][01])?
  | dd\+(?:[257][.\ ][01])? | flac | lpcm | [257]\.[01]
  | repack | rerip | multisubs? | dual[-\ ]?audio | truefrench | vff | vfq | vostfr | swesub | nlsub | hardsub
  | readnfo | nfofix | workprint | lektor | full[\ .]movie
"""
