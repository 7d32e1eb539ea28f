"""Filter module of photo sections: keeps pictures and the short videos that
live among them."""

import ZarnFileKinds


def Scan(path, files, mediaList, subdirs, left_out=None):
    ZarnFileKinds.filter_lists(path, files, subdirs, ZarnFileKinds.keep_photo_file, left_out=left_out)
