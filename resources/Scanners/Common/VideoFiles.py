"""Filter module of movie and TV sections: keeps the video files that the
movie and series scanners turn into parts, and the subfolders they enter.
The program names the section's type ("movie", "show"): an extra beside its
movie is left out of a movie section only; in a TV section, and for a caller
that names no type, every video is kept."""

import ZarnFileKinds


def Scan(path, files, mediaList, subdirs, section_type=None, left_out=None):
    ZarnFileKinds.filter_lists(path, files, subdirs, ZarnFileKinds.video_file_verdict, video=True,
                               extras=section_type == "movie", left_out=left_out)
