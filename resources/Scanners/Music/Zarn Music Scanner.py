"""Scanner of music sections: tracks from their tags, and from file and
folder names where tags are missing."""

import ZarnMusicScanning


def Scan(path, files, mediaList, subdirs, left_out=None):
    ZarnMusicScanning.Scan(path, files, mediaList, subdirs, left_out=left_out)
