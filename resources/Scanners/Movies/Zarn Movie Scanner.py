"""Scanner of movie sections: movies from file and folder names."""

import ZarnMovieScanning


def Scan(path, files, mediaList, subdirs):
    ZarnMovieScanning.Scan(path, files, mediaList, subdirs)
