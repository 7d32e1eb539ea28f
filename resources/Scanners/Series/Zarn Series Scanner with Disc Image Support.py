"""Scanner of TV sections that also holds discs: a DVD's VIDEO_TS or a
Blu-ray's BDMV in a folder named like an episode, and disc image files
(.iso, .img) named like one. It is also the section's filter: it keeps
exactly the disc files that become parts."""

import ZarnSeriesScanning


def Scan(path, files, mediaList, subdirs, root=None, left_out=None):
    ZarnSeriesScanning.Scan(path, files, mediaList, subdirs, root=root, disc_images=True, left_out=left_out)
