"""Filter module of music sections: keeps the audio files that the music
scanners turn into tracks, and the subfolders they enter."""

import ZarnFileKinds


def Scan(path, files, mediaList, subdirs, left_out=None):
    ZarnFileKinds.filter_lists(path, files, subdirs, ZarnFileKinds.keep_audio_file, left_out=left_out)
