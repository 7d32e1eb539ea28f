"""The media objects the scanner modules hand back.

The scanner reads an object's `type`, its `parts` (full paths, in order) and
every other public attribute that holds a text or an integer as a hint.
Attributes left at None give no hint, so each kind only sets what it knows.
"""


class MediaObject(object):
    def __init__(self, kind):
        self.type = kind
        self.parts = []

    def add_part(self, path):
        self.parts.append(path)
        return self


class Movie(MediaObject):
    def __init__(self, name, year=None):
        MediaObject.__init__(self, "Movie")
        self.name = name
        self.year = year


class Episode(MediaObject):
    """One episode. A file holding several episodes gives one object per
    episode, all with the same parts; display_offset (the percent of the
    file at which this episode begins) tells them apart."""

    def __init__(self, show, season, episode, name=None, year=None, released_at=None, display_offset=None):
        MediaObject.__init__(self, "Episode")
        self.show = show
        self.season = season
        self.episode = episode
        self.name = name
        self.year = year
        self.released_at = released_at
        self.display_offset = display_offset


class Track(MediaObject):
    def __init__(self, name, artist=None, album=None, album_artist=None, index=None, disc=None, year=None):
        MediaObject.__init__(self, "Track")
        self.name = name
        self.artist = artist
        self.album = album
        self.album_artist = album_artist
        self.index = index
        self.disc = disc
        self.year = year
