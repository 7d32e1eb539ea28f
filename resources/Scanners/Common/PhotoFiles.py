"""Filter module of photo sections: keeps pictures and the short videos that
live among them."""

import ZarnFileKinds


def Scan(path, files, mediaList, subdirs):
    ZarnFileKinds.filter_lists(path, files, subdirs, ZarnFileKinds.keep_photo_file)
