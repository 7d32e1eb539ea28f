"""Discs copied folder for folder: a DVD's VIDEO_TS and a Blu-ray's
BDMV/STREAM. The scanners "with Disc Image Support" make the disc's main
title the parts of one item, found in the folder that holds those files."""

import collections
import os
import re

import ZarnText

Disc = collections.namedtuple("Disc", "kind title_components")

_VOB_RE = ZarnText.LazyPattern(r"^vts_(\d\d)_([1-9])\.vob$", re.IGNORECASE)


def disc_of(components):
    """The disc whose files the folder holds, or None: ("dvd", names above
    VIDEO_TS), ("bluray", names above BDMV) for BDMV/STREAM, ("bdmv", ...)
    for BDMV itself, which holds no part but leads to STREAM."""
    lowered = [c.lower() for c in components]
    if lowered and lowered[-1] == "video_ts":
        return Disc("dvd", components[:-1])
    if len(lowered) >= 2 and lowered[-2:] == ["bdmv", "stream"]:
        return Disc("bluray", components[:-2])
    if lowered and lowered[-1] == "bdmv":
        return Disc("bdmv", components[:-1])
    return None


def _size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def main_title_parts(disc, files):
    """The files of the disc's main title, in playing order: the VOBs of the
    largest title set of a DVD (its menu VOB left out), the largest stream
    file of a Blu-ray."""
    if disc.kind == "dvd":
        sets = {}
        for path in files:
            match = _VOB_RE.match(ZarnText.basename(path))
            if match:
                sets.setdefault(match.group(1), []).append((int(match.group(2)), path))
        if not sets:
            return []
        best = max(sorted(sets), key=lambda key: sum(_size(p) for _, p in sets[key]))
        return [p for _, p in sorted(sets[best])]
    if disc.kind == "bluray":
        streams = sorted(p for p in files if ZarnText.split_extension(ZarnText.basename(p))[1] in ("m2ts", "mts"))
        if not streams:
            return []
        return [max(streams, key=_size)]
    return []


def keep_disc_subfolders(disc, subdirs):
    """Inside a disc only BDMV's STREAM folder is entered."""
    if disc.kind == "bdmv":
        subdirs[:] = [d for d in subdirs if ZarnText.basename(d).lower() == "stream"]
    else:
        subdirs[:] = []


def title_folder(disc, root):
    """The name of the folder the disc stands for: the one above VIDEO_TS or
    BDMV, or the section's root folder when the disc lies right in it."""
    if disc.title_components:
        return disc.title_components[-1]
    if root:
        return ZarnText.basename(root.rstrip("/"))
    return None
