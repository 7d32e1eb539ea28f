"""The movie scanners' work on one folder: every video the filter keeps
becomes a part of one movie; files of one movie cut into several ("cd1",
"cd2") are the parts of one. Files of one folder that name the same movie
("Avatar (2009) - 1080p.mkv", "Avatar (2009) - 2160p.mkv") are versions of
it: each is a movie object of its own, all with the same name and year, which
the program files as the media of one movie."""

import os

import ZarnDiscs
import ZarnFileKinds
import ZarnMedia
import ZarnMovieNames
import ZarnText
import ZarnVocabulary


def _stem(path):
    return ZarnText.split_extension(os.path.basename(path))[0]


def _folder_name(components):
    """The name of the folder that stands for a movie: a "CD1" or "Disc 2"
    folder stands for the one above it."""
    names = list(components)
    while names and ZarnMovieNames.is_stack_folder(names[-1]):
        names.pop()
    return names[-1] if names else None


def _prefer_folder(folder, single):
    """Whether a movie alone in its folder takes the folder's name: a folder
    named with a year is a deliberate name; without years, the folder wins
    when it names the same film."""
    if folder.year is not None:
        return True
    if single.year is not None:
        return False
    a = ZarnText.comparison_key(folder.title)
    b = ZarnText.comparison_key(single.title)
    return bool(a) and (a in b or b in a)


def group_movies(files):
    """[(MovieName, [paths in playing order])], one entry per movie, in the
    order of each movie's first file."""
    groups = {}
    order = []
    for path in files:
        name = ZarnMovieNames.parse(_stem(path))
        key = ("stack", name.stack_base) if name.stack_base is not None else ("file", path)
        if key not in groups:
            groups[key] = (name, [])
            order.append(key)
        groups[key][1].append((name.stack_index or 0, path))
    movies = []
    for key in order:
        name, members = groups[key]
        if key[0] == "stack" and len(members) == 1:
            # A lone "part 1" is no stack: it keeps its own name without the marker.
            name = name._replace(stack_base=None, stack_index=None)
        movies.append((name, [p for _, p in sorted(members)]))
    return movies


def _one_movie(movies):
    """Whether every movie found names the same film: versions of one."""
    first = movies[0][0]
    key = ZarnText.comparison_key(first.title)
    return all(name.year == first.year and ZarnText.comparison_key(name.title) == key for name, _ in movies[1:])


def scan_files(path, files):
    """Movies of the given (already filtered) files of the folder path."""
    movies = group_movies(files)
    components = ZarnText.path_components(path)
    folder = _folder_name(components)
    # The versions of a folder's one movie take its name together, so that
    # each keeps the same name when another version comes or goes.
    if folder is not None and movies and _one_movie(movies):
        folder_name = ZarnMovieNames.parse(folder)
        if _prefer_folder(folder_name, movies[0][0]):
            movies = [(folder_name, parts) for _, parts in movies]
    media = []
    for name, parts in movies:
        movie = ZarnMedia.Movie(name.title, name.year)
        for part in parts:
            movie.add_part(part)
        media.append(movie)
    return media


def scan_disc(path, disc, files, mediaList, subdirs, root, left_out=None):
    parts = ZarnDiscs.main_title_parts(disc, files)
    ZarnDiscs.keep_disc_subfolders(disc, subdirs)
    if parts and ZarnFileKinds.below_extras_folder(path):
        # A bonus disc in a movie's folder of extras is no movie of its own.
        if left_out is not None:
            left_out.extend((part, ZarnVocabulary.LEFT_OUT_EXTRAS_FOLDER) for part in parts)
        files[:] = []
        return
    folder = ZarnDiscs.title_folder(disc, root)
    if folder is not None and ZarnMovieNames.is_stack_folder(folder) and len(disc.title_components) > 1:
        folder = _folder_name(disc.title_components)
    if not parts or folder is None:
        files[:] = []
        return
    name = ZarnMovieNames.parse(folder)
    movie = ZarnMedia.Movie(name.title, name.year)
    for part in parts:
        movie.add_part(part)
    mediaList.append(movie)
    files[:] = parts


def Scan(path, files, mediaList, subdirs, root=None, disc_images=False, left_out=None):
    if disc_images:
        disc = ZarnDiscs.disc_of(ZarnText.path_components(path))
        if disc is not None:
            scan_disc(path, disc, files, mediaList, subdirs, root, left_out)
            return
    # A movie section's own rule: an extra beside its movie is no second movie.
    ZarnFileKinds.filter_lists(path, files, subdirs,
                               lambda f: ZarnFileKinds.video_file_verdict(f, disc_images=disc_images),
                               video=True, disc_folders=disc_images, section_type="movie", left_out=left_out)
    mediaList.extend(scan_files(path, files))
