"""Scanner of movie sections that also holds discs: a DVD's VIDEO_TS, a
Blu-ray's BDMV and disc image files (.iso, .img) are movies too. It is also
the section's filter: it keeps exactly the disc files that become parts."""

import ZarnMovieScanning


def Scan(path, files, mediaList, subdirs, root=None, left_out=None):
    ZarnMovieScanning.Scan(path, files, mediaList, subdirs, root=root, disc_images=True, left_out=left_out)
