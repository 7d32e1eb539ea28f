"""Scanner of music sections: tracks from their tags, and from file and
folder names where tags are missing."""

import ZarnMusicScanning


def Scan(path, files, mediaList, subdirs):
    ZarnMusicScanning.Scan(path, files, mediaList, subdirs)
