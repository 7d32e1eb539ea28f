"""Scanner of movie sections: movies from file and folder names."""

import ZarnMovieScanning


def Scan(path, files, mediaList, subdirs, left_out=None):
    ZarnMovieScanning.Scan(path, files, mediaList, subdirs, left_out=left_out)
