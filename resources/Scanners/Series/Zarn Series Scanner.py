"""Scanner of TV sections: episodes from file and folder names."""

import ZarnSeriesScanning


def Scan(path, files, mediaList, subdirs):
    ZarnSeriesScanning.Scan(path, files, mediaList, subdirs)
