"""Scanner of TV sections: episodes from file and folder names."""

import ZarnSeriesScanning


def Scan(path, files, mediaList, subdirs, left_out=None):
    ZarnSeriesScanning.Scan(path, files, mediaList, subdirs, left_out=left_out)
