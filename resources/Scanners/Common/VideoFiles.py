"""Filter module of movie and TV sections: keeps the video files that the
movie and series scanners turn into parts, and the subfolders they enter."""

import ZarnFileKinds


def Scan(path, files, mediaList, subdirs):
    ZarnFileKinds.filter_lists(path, files, subdirs, ZarnFileKinds.keep_video_file, video=True)
