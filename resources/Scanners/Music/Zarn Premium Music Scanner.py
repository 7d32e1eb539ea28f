"""Scanner of music sections that honours the section's "Use embedded tags"
setting: with it, tags are taken exactly as written (placeholders and all,
and no album is regrouped); without it, as the plain music scanner does."""

import ZarnMusicScanning


def Scan(path, files, mediaList, subdirs, respect_tags=False, left_out=None):
    ZarnMusicScanning.Scan(path, files, mediaList, subdirs, respect_tags, left_out)
