"""The series scanners' work on one folder: every video the filter keeps
becomes one episode (or several, for a file holding more than one)."""

import os
import re

import VideoFiles
import ZarnDiscs
import ZarnEpisodeNames
import ZarnFileKinds
import ZarnMedia
import ZarnShowFolders
import ZarnText
import ZarnVocabulary

# "Show - S01E01 - pt1.avi" and "... pt2.avi": one episode cut in two files.
_STACK_RE = ZarnText.LazyPattern(r"[\s._\-\[(]+%s[\s._\-]*(\d{1,2})[\])]?$" % ZarnVocabulary.STACK_WORD,
                                 re.IGNORECASE)


def _split_stack(stem):
    stem = stem[:ZarnText.MAX_NAME_LENGTH]
    # The mark's number ends the name: most names end otherwise, and need no search.
    last = stem[-1:]
    if not last.isdigit() and last not in ")]":
        return stem, None
    match = _STACK_RE.search(stem)
    if match is None:
        return stem, None
    return stem[:match.start()], int(match.group(1))


def _parse(file_path, in_season_folder):
    """(EpisodeName or None, stem, stack index or None) of one file."""
    stem = ZarnText.split_extension(os.path.basename(file_path))[0]
    base, stack = _split_stack(stem)
    name = ZarnEpisodeNames.parse_file(base, in_season_folder)
    if name is None and stack is not None:
        return ZarnEpisodeNames.parse_file(stem, in_season_folder), stem, None
    return name, stem, stack


def _stem_title(stem):
    text = ZarnText.drop_bracketed(ZarnText.strip_site_prefix(ZarnText.display_text(stem)))
    return ZarnText.titlecase_if_lower(ZarnText.tidy(ZarnText.cut_at_junk(ZarnText.unscene(text))))


def _recognise(name, stem, context, own):
    """The episode one file is filed as."""
    if name is not None:
        found = ZarnShowFolders.combine(name, context, own)
        if found is None:
            # "S02E07.mkv" alone at the root: the episode is known, and the
            # name is all there is to file it under.
            found = ZarnShowFolders.combine(name, context._replace(show=_stem_title(stem)), own)
        if found is not None:
            return found
    return _fallback(stem, context)


def _fallback(stem, context):
    """A video that names no episode still becomes one, filed under the show
    and season its folders give, so that the filter, which keeps it, and the
    scanner agree on the folder's parts. In a release folder named like its
    episode ("Show.S02E05.1080p-GRP/grp-sh-1080p.mkv") it is that episode."""
    if context.episode is not None:
        found = ZarnShowFolders.combine(context.episode, context)
        if found is not None:
            return found
    title = _stem_title(stem)
    show = context.show or title
    season = context.season if context.season is not None else 1
    return ZarnShowFolders.Recognised(show, context.show_year, season, [], title or None, None)


def episodes_for(recognised, parts):
    """The media objects of one recognised file (or stack of files)."""
    episodes = recognised.episodes or [None]
    count = len(episodes)
    objects = []
    for i, number in enumerate(episodes):
        offset = (i * 100) // count if count > 1 else None
        episode = ZarnMedia.Episode(recognised.show, recognised.season, number, name=recognised.title,
                                    year=recognised.year, released_at=recognised.released_at,
                                    display_offset=offset)
        for part in parts:
            episode.add_part(part)
        objects.append(episode)
    return objects


def scan_files(path, files, context=None):
    """Episodes of the given (already filtered) files of the folder path."""
    # A show's folder above its seasons, and every folder an unchanged re-scan
    # skips, comes with no files: reading the folder names would only compile
    # the name patterns, a good part of such a re-scan.
    if not files:
        return []
    if context is None:
        context = ZarnShowFolders.folder_context(ZarnText.path_components(path))
    in_season_folder = context.season is not None
    parsed = [_parse(file_path, in_season_folder) for file_path in files]
    owns = [ZarnEpisodeNames.file_show(name) if name is not None else ("", None) for name, _, _ in parsed]
    names = ZarnShowFolders.agree_on_numbering([name for name, _, _ in parsed], owns, context.show)
    # A show's folder names the show of every file in it: a file whose name
    # reads otherwise (a misread or abbreviated title) must not start a show
    # of its own beside the folder's.
    if ZarnShowFolders.folder_names_the_show(context, owns):
        context = context._replace(named=True)
    recognised = []
    for (_, stem, stack), name, own, file_path in zip(parsed, names, owns, files):
        found = _recognise(name, stem, context, own)
        recognised.append((found, stack, file_path))

    # Files of one stack are one episode when they name the same episodes.
    stacks = {}
    order = []
    for found, stack, file_path in recognised:
        key = (ZarnText.comparison_key(found.show), found.season, tuple(found.episodes), found.released_at) \
            if stack is not None and found.episodes else ("file", file_path)
        if key not in stacks:
            stacks[key] = (found, [])
            order.append(key)
        stacks[key][1].append((stack or 0, file_path))
    media = []
    for key in order:
        found, members = stacks[key]
        media.extend(episodes_for(found, [p for _, p in sorted(members)]))
    return media


def scan_disc(path, disc, files, mediaList, subdirs, root, left_out=None):
    """A disc folder named like an episode ("Show - S01E01/VIDEO_TS") is that
    episode; a disc that names none is left alone, by the filter too, and
    told when it lies in a show's folder of extras ("Show/Extras/Bonus
    Disc/VIDEO_TS")."""
    parts = ZarnDiscs.main_title_parts(disc, files)
    ZarnDiscs.keep_disc_subfolders(disc, subdirs)
    folder = ZarnDiscs.title_folder(disc, root)
    found = None
    if parts and folder is not None:
        context = ZarnShowFolders.folder_context(disc.title_components[:-1])
        found = ZarnShowFolders.recognise(ZarnText.display_text(folder), context)
    if found is None:
        if parts and left_out is not None and ZarnFileKinds.below_extras_folder(path):
            left_out.extend((part, ZarnVocabulary.LEFT_OUT_EXTRAS_FOLDER) for part in parts)
        files[:] = []
        return
    mediaList.extend(episodes_for(found, parts))
    files[:] = parts


def Scan(path, files, mediaList, subdirs, root=None, disc_images=False, left_out=None):
    if disc_images:
        disc = ZarnDiscs.disc_of(ZarnText.path_components(path))
        if disc is not None:
            scan_disc(path, disc, files, mediaList, subdirs, root, left_out)
            return
        ZarnFileKinds.filter_lists(path, files, subdirs,
                                   lambda f: ZarnFileKinds.video_file_verdict(f, disc_images=True),
                                   video=True, disc_folders=True, section_type="show", left_out=left_out)
    else:
        VideoFiles.Scan(path, files, mediaList, subdirs, section_type="show", left_out=left_out)
    mediaList.extend(scan_files(path, files))
