"""Filter module of movie and TV sections: keeps the video files that the
movie and series scanners turn into parts, and the subfolders they enter.
The program names the section's type ("movie", "show"): an extra beside its
movie, and every video in a movie's folder of extras, is left out of a movie
section; in a TV section only a video in a show's folder of extras that
names no episode is. A caller that names no type has every video kept, and
folders of extras passed by."""

import ZarnFileKinds


def Scan(path, files, mediaList, subdirs, section_type=None, left_out=None):
    ZarnFileKinds.filter_lists(path, files, subdirs, ZarnFileKinds.video_file_verdict, video=True,
                               section_type=section_type, left_out=left_out)
