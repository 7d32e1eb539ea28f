"""The music scanners' work on one folder: every audio file the filter keeps
becomes one track."""

import AudioFiles
import ZarnMedia
import ZarnMusicInfo
import ZarnText


def scan_files(path, files, respect_tags=False):
    components = ZarnText.path_components(path)
    infos = [ZarnMusicInfo.track_info(f, components, respect_tags) for f in files]
    if not respect_tags:
        infos = ZarnMusicInfo.settle_albums(infos)
    media = []
    for file_path, info in zip(files, infos):
        artist = info.artist
        if artist and info.album_artist and ZarnText.comparison_key(artist) == ZarnText.comparison_key(
                info.album_artist):
            artist = None  # the track's own artist is noted only when it differs
        track = ZarnMedia.Track(info.title, artist=artist, album=info.album, album_artist=info.album_artist,
                                index=info.index, disc=info.disc, year=info.year)
        if info.by_folders:
            # Nothing but the folders names the artist and album: a new track
            # joins the album its folder's tracks are filed under, which an
            # earlier build may have named otherwise.
            track.named_by_folders = True
        track.add_part(file_path)
        media.append(track)
    return media


def Scan(path, files, mediaList, subdirs, respect_tags=False, left_out=None):
    AudioFiles.Scan(path, files, mediaList, subdirs, left_out)
    mediaList.extend(scan_files(path, files, bool(respect_tags)))
