"""Music tracks through the music scanners: tags first, names where tags
are missing. The tagged files are made here with Debian's ffmpeg."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scanner_test_support import ScannerTestCase, hints, load, names_of, scan  # noqa: E402

MUSIC_SCANNER = "Zarn Music Scanner"
PREMIUM_SCANNER = "Zarn Premium Music Scanner"

# (folder, file, expected hints) for files without tags: the paths do not
# exist, so everything comes from the names.
NAMES = [
    # Only the folders name the artist and album, and the track says so.
    ("Artist/Album (2001)", "01 - Title.mp3",
     {"artist": "Artist", "album": "Album", "year": 2001, "name": "Title", "index": 1, "disc": None,
      "named_by_folders": True}),
    ("Artist/2001 - Album", "03 Title.flac", {"artist": "Artist", "album": "Album", "year": 2001, "index": 3}),
    ("Artist/[2001] Album", "03. Title.flac", {"album": "Album", "year": 2001, "name": "Title", "index": 3}),
    ("Artist/Artist - 2001 - Album", "07_Title.ogg", {"album": "Album", "year": 2001, "name": "Title", "index": 7}),
    ("Artist - Album (1999)", "1-03 - Title.m4a",
     {"artist": "Artist", "album": "Album", "year": 1999, "disc": 1, "index": 3, "name": "Title"}),
    ("Artist/Album/CD2", "03 Title.flac", {"artist": "Artist", "album": "Album", "disc": 2, "index": 3}),
    ("Artist/Album/Disc 1", "12 - Title.mp3", {"album": "Album", "disc": 1, "index": 12}),
    ("Artist/Album (Disc 2)", "03 Title.mp3", {"album": "Album", "disc": 2}),
    ("Various Artists/Hits", "01 - Singer - Song.mp3",
     {"album_artist": "Various Artists", "artist": "Singer", "name": "Song", "album": "Hits", "index": 1,
      "named_by_folders": None}),
    ("VA/Hits", "02 - Singer - Song.mp3", {"album_artist": "Various Artists", "artist": "Singer"}),
    ("Artist/Album", "01 - Artist - Title.mp3",
     {"artist": "Artist", "name": "Title", "album_artist": None, "named_by_folders": None}),
    ("Artist/Album", "Title.mp3", {"artist": "Artist", "album": "Album", "name": "Title", "index": None}),
    ("", "Artist - Title.mp3",
     {"artist": "Artist", "name": "Title", "album": "Unknown Album", "named_by_folders": None}),
    # Nothing names an artist or an album: never an empty one, which would
    # file the track under a name nobody sees or can match.
    ("", "Title.wav",
     {"artist": "Unknown Artist", "album": "Unknown Album", "name": "Title", "named_by_folders": True}),
    ("", "track05.mp3", {"artist": "Unknown Artist", "album": "Unknown Album", "name": "track05", "index": 5}),
    # The only folder is the album of its untagged files, whose artist is
    # unknown; a ripper's placeholder folder names no album.
    ("The Wall", "03 - Hey You.mp3",
     {"artist": "Unknown Artist", "album": "The Wall", "name": "Hey You", "index": 3, "album_artist": None,
      "named_by_folders": True}),
    ("Unknown Artist", "track05.mp3",
     {"artist": "Unknown Artist", "album": "Unknown Album", "name": "track05", "index": 5, "album_artist": None}),
    ("Untitled/CD2", "track_03.ogg", {"artist": "Unknown Artist", "album": "Unknown Album", "disc": 2, "index": 3}),
    ("Some Album", "Track 12.flac", {"artist": "Unknown Artist", "album": "Some Album", "index": 12}),
    ("Some Album/CD2", "track_03.ogg", {"artist": "Unknown Artist", "album": "Some Album", "disc": 2, "index": 3}),
    ("Some Album", "Audio Track 07 - Night Drive.m4a",
     {"artist": "Unknown Artist", "album": "Some Album", "name": "Night Drive", "index": 7}),
    ("Various Artists", "04 - Song.mp3", {"album_artist": "Various Artists", "artist": None, "index": 4}),
    ("Artist/Album", "track 2.mp3", {"artist": "Artist", "album": "Album", "index": 2, "name": "track 2"}),
    ("Artist/Album", "03) Title (Live).mp3", {"index": 3, "name": "Title (Live)"}),
    ("Beyonc\u00e9/4", "01 - 1+1.mp3", {"artist": "Beyonc\u00e9", "album": "4", "index": 1, "name": "1+1"}),
]


def ffmpeg_available():
    return shutil.which("ffmpeg") is not None


class MusicNamesTest(ScannerTestCase):
    def test_names_and_folders_without_tags(self):
        scanner = load(MUSIC_SCANNER)
        for folder, name, expected in NAMES:
            media, _, _ = scan(scanner, folder, [name])
            self.assertEqual(len(media), 1, name)
            self.assertHintsInclude(media[0], dict(expected, type="Track"), "%s/%s" % (folder, name))

    def test_only_audio_files_are_tracks(self):
        media, files, subdirs = scan(load(MUSIC_SCANNER), "Artist/Album",
                                     ["01 - A.mp3", "02 - B.flac", "cover.jpg", "album.cue", "rip.log", "._01 - A.mp3",
                                      "03 - C.M4A", "video.mkv"],
                                     ["Scans", "Artwork", "CD2", ".hidden"])
        self.assertEqual(names_of(files), ["01 - A.mp3", "02 - B.flac", "03 - C.M4A"])
        self.assertEqual([p for m in media for p in m.parts], files)
        # A folder of scanned booklets is no litter beside music; a hidden one is.
        self.assertEqual(names_of(subdirs), ["Scans", "Artwork", "CD2"])


@unittest.skipUnless(ffmpeg_available(), "ffmpeg makes the tagged files")
class MusicTagsTest(ScannerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.root = cls.tmp.name

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def make(self, relative, options=(), **tags):
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        command = ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   "anullsrc=r=8000:cl=mono", "-t", "0.1"] + list(options)
        for key, value in tags.items():
            command += ["-metadata", "%s=%s" % (key, value)]
        subprocess.run(command + [path], check=True)
        return path

    def scan_real(self, relative, scanner=MUSIC_SCANNER, *args):
        folder = os.path.join(self.root, relative)
        files = sorted(os.path.join(folder, n) for n in os.listdir(folder))
        media = []
        load(scanner).Scan(relative, files, media, [], *args)
        return media

    def test_tags_of_every_format_win_over_names(self):
        for ext in ("mp3", "flac", "m4a", "ogg", "wma"):
            self.make("Folder Artist/Folder Album/09 - name title.%s" % ext, artist="Tag Artist", album="Tag Album",
                      title="Tag Title", track="3/12", disc="2/2", date="1999-05-01")
        for media in self.scan_real("Folder Artist/Folder Album"):
            self.assertHintsInclude(media, {"artist": "Tag Artist", "album": "Tag Album", "name": "Tag Title",
                                            "index": 3, "year": 1999, "album_artist": None}, media.parts[0])
            if not media.parts[0].endswith(".wma"):  # ffmpeg writes no disc number to ASF
                self.assertEqual(hints(media)["disc"], 2, media.parts[0])

    def test_compilations_are_filed_under_their_album_artist(self):
        self.make("Comp/01.mp3", artist="Ann", album="Hits", title="One", compilation="1")
        self.make("Comp/02.mp3", artist="Bob", album="Hits", title="Two", album_artist="DJ Mix")
        self.make("Comp/03.flac", artist="Cid", album="Hits", title="Three", album_artist="Various")
        got = [(hints(m).get("artist"), hints(m).get("album_artist")) for m in self.scan_real("Comp")]
        self.assertEqual(got, [("Ann", "Various Artists"), ("Bob", "DJ Mix"), ("Cid", "Various Artists")])

    def test_an_album_of_many_artists_without_album_artist_stays_one_album(self):
        for i, artist in enumerate(["Ann", "Bob", "Cid"]):
            self.make("Mixed/0%d.mp3" % i, artist=artist, album="Party", title="T%d" % i)
        for i, artist in enumerate(["Dan", "Dan feat. Eve", "Dan"]):
            self.make("Guests/0%d.mp3" % i, artist=artist, album="Duets", title="T%d" % i)
        self.assertEqual({hints(m)["album_artist"] for m in self.scan_real("Mixed")}, {"Various Artists"})
        self.assertEqual([(hints(m).get("album_artist"), hints(m).get("artist")) for m in self.scan_real("Guests")],
                         [("Dan", None), ("Dan", "Dan feat. Eve"), ("Dan", None)])

    def test_premium_scanner_takes_tags_exactly_as_written_with_respect_tags(self):
        self.make("Loose/Folder Artist/Album/01 - x.mp3", artist="Unknown Artist", album="Album", title="01 - Song",
                  album_artist="Various")
        self.make("Loose/Folder Artist/Album/02 - y.mp3", artist="Bob", album="Album", title="Song Two",
                  album_artist="Various")
        tidy = self.scan_real("Loose/Folder Artist/Album", PREMIUM_SCANNER, False)
        exact = self.scan_real("Loose/Folder Artist/Album", PREMIUM_SCANNER, True)
        plain = self.scan_real("Loose/Folder Artist/Album")
        first = lambda media: {k: hints(media[0]).get(k) for k in ("artist", "name", "album_artist")}
        self.assertEqual(first(tidy), {"artist": "Folder Artist", "name": "Song", "album_artist": "Various Artists"})
        self.assertEqual(first(plain), first(tidy))
        self.assertEqual(first(exact), {"artist": "Unknown Artist", "name": "01 - Song", "album_artist": "Various"})

    def test_only_a_track_that_its_folders_alone_name_says_so(self):
        # (folder, tags, scanner's arguments, whether it says so): a title
        # tag leaves the artist and album to the folders; an album, an
        # artist kept as written or a compilation mark names them.
        cases = [
            ("Bare/Tin Roof", {}, (), True),
            ("Titled/Tin Roof", {"title": "Song"}, (), True),
            ("Album tag/Tin Roof", {"album": "Tin Roof"}, (), None),
            ("Artist tag/Tin Roof", {"artist": "Unknown Artist"}, (PREMIUM_SCANNER, True), None),
            ("Compilation/Tin Roof", {"compilation": "1"}, (), None),
        ]
        for folder, tags, args, expected in cases:
            self.make(folder + "/01 - Song.mp3", **tags)
            media = self.scan_real(folder, *args)
            self.assertEqual(len(media), 1, folder)
            self.assertHintsInclude(media[0], {"named_by_folders": expected}, folder)

    def test_a_track_of_an_album_that_its_folder_settles_names_no_album_by_folders(self):
        # The album artist of the untagged track comes from the others'.
        for i, artist in enumerate(["Ann", "Bob"]):
            self.make("Settled/0%d - x.mp3" % i, artist=artist, title="T%d" % i)
        self.make("Settled/03 - Bare.mp3")
        media = self.scan_real("Settled")
        self.assertEqual([hints(m).get("album_artist") for m in media], ["Various Artists"] * 3)
        self.assertEqual([hints(m).get("named_by_folders") for m in media], [None] * 3)

    def test_mp3_tags_are_read_as_mutagen_file_reads_them(self):
        # MP3 files are read as ID3 directly, every other file through
        # mutagen.File's guess of its format: both give the same tags.
        info = load("ZarnMusicInfo")
        files = [
            self.make("Direct/v24.mp3", artist="Ann", album="Aé", title="One", track="3/9", disc="1/2",
                      date="2001", album_artist="Various", compilation="1"),
            self.make("Direct/v23.mp3", ["-id3v2_version", "3"], artist="Bob", title="Two", date="1999-05-01"),
            self.make("Direct/v1.mp3", ["-id3v2_version", "0"]),
            self.make("Direct/none.mp3", ["-id3v2_version", "0"]),
        ]
        with open(files[2], "ab") as f:  # an ID3v1 tag alone, at the end
            f.write(b"TAG" + b"Three".ljust(30, b"\0") + b"Cid".ljust(30, b"\0") + bytes(30) + b"2003" + bytes(31))
        direct = [info.read_tags(f) for f in files]
        general = info._id3_tags
        info._id3_tags = lambda path: None
        try:
            through_file = [info.read_tags(f) for f in files]
        finally:
            info._id3_tags = general
        self.assertEqual(direct, through_file)
        self.assertEqual(direct[0]["albumartist"], "Various")
        self.assertEqual(direct[2]["artist"], "Cid")
        self.assertEqual(direct[3], {})

    def test_mp3_tags_among_covers_and_other_frames_are_read_as_mutagen_file_reads_them(self):
        # Tags written byte by byte: every ID3 version, a cover and the
        # frames no field comes from between the text frames, and a v2.4 tag
        # whose frame sizes are plain integers (a known tagger fault that
        # mutagen detects by the frames it finds either way).
        info = load("ZarnMusicInfo")
        audio = self.make("Raw/audio.mp3", ["-id3v2_version", "0", "-write_id3v1", "0"])
        with open(audio, "rb") as f:
            body = f.read()

        def syncsafe(n):
            return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])

        def frame(name, payload, plain=False):  # v2.3 sizes are plain integers
            if len(name) == 3:
                return name.encode() + len(payload).to_bytes(3, "big") + payload
            return name.encode() + (len(payload).to_bytes(4, "big") if plain else syncsafe(len(payload))) + \
                b"\0\0" + payload

        def text(value):
            return b"\x03" + value.encode("utf-8")

        def tagged(name, version, frames, v1=b""):
            data = b"".join(frames)
            path = os.path.join(self.root, "Raw", name)
            with open(path, "wb") as out:
                out.write(b"ID3" + bytes([version, 0, 0]) + syncsafe(len(data)) + data + body + v1)
            return path

        def v1(title, artist, album, year, comment, genre):
            return b"TAG" + b"".join(t.encode().ljust(30, b"\0") for t in (title, artist, album)) + year.encode() + \
                comment.encode().ljust(30, b"\0") + bytes([genre])

        cover = b"\0image/jpeg\0\x03\0" + bytes(range(256)) * 2
        cover22 = b"\0JPG\x03\0" + bytes(range(256)) * 2
        cases = [
            (tagged("v24.mp3", 4, [frame("APIC", cover), frame("TIT2", text("One")), frame("COMM", b"\x03eng\0Note"),
                                   frame("PRIV", b"owner\0" + bytes(200)), frame("TPE1", text("Ann")),
                                   frame("USLT", b"\x03eng\0" + b"la " * 100),
                                   frame("TXXX", b"\x03ALBUMARTIST\0Various"), frame("TDRC", text("2001-02-03"))]),
             {"title": "One", "artist": "Ann", "albumartist": "Various", "date": "2001-02-03"}),
            (tagged("plain-sizes.mp3", 4, [frame(n, p, plain=True) for n, p in [
                ("APIC", cover), ("TIT2", text("Two")), ("TPE1", text("Bob")), ("TALB", text("Plain"))]]),
             {"title": "Two", "artist": "Bob", "album": "Plain"}),
            (tagged("v23.mp3", 3, [frame(n, p, plain=True) for n, p in [
                ("TIT2", text("Three")), ("APIC", cover), ("TYER", text("1999")), ("TDAT", text("0105")),
                ("TPE2", text("Cid")), ("TCMP", text("1")), ("TRCK", text("4/9"))]]),
             {"title": "Three", "albumartist": "Cid", "compilation": "1", "track": "4/9"}),
            (tagged("v22.mp3", 2, [frame("PIC", cover22), frame("TT2", text("Four")), frame("TP1", text("Dan")),
                                   frame("COM", b"\x03eng\0Note"), frame("TAL", text("Old")), frame("TYE", text("1988")),
                                   frame("TRK", text("2"))]),
             {"title": "Four", "artist": "Dan", "album": "Old", "date": "1988", "track": "2"}),
            # Fields the ID3v2 tag lacks come from an ID3v1 tag at the end.
            (tagged("v23-and-v1.mp3", 3, [frame("TIT2", text("Five"), plain=True), frame("APIC", cover, plain=True)],
                    v1("Other", "Eve", "Both", "2005", "a comment", 17)),
             {"title": "Five", "artist": "Eve", "album": "Both", "date": "2005"}),
        ]
        direct = [info.read_tags(path) for path, _ in cases]
        general = info._id3_tags
        info._id3_tags = lambda path: None
        try:
            through_file = [info.read_tags(path) for path, _ in cases]
        finally:
            info._id3_tags = general
        self.assertEqual(direct, through_file)
        for got, (path, expected) in zip(direct, cases):
            self.assertEqual({k: got.get(k) for k in expected}, expected, path)

    def test_an_mp3_whose_audio_cannot_be_read_keeps_its_tags(self):
        path = self.make("Cut/01 - x.mp3", artist="Tagged", album="Kept", title="Whole")
        with open(path, "r+b") as f:
            head = f.read(10)
            size = ((head[6] << 21) | (head[7] << 14) | (head[8] << 7) | head[9]) + 10
            f.truncate(size)
            f.seek(size)
            f.write(bytes(64))  # no MPEG frame: mutagen.File cannot read the file
        got = hints(self.scan_real("Cut")[0])
        self.assertEqual((got["artist"], got["album"], got["name"]), ("Tagged", "Kept", "Whole"))

    def test_damaged_and_untagged_files_are_tracks_from_their_names(self):
        os.makedirs(os.path.join(self.root, "Artist/Broken (2004)"), exist_ok=True)
        with open(os.path.join(self.root, "Artist/Broken (2004)/01 - Noise.mp3"), "wb") as out:
            out.write(b"ID3\x04\x00\x00\xff\xff\xff\xff" + os.urandom(200))
        self.make("Artist/Broken (2004)/02 - Plain.wav")
        got = [(hints(m).get("artist"), hints(m).get("album"), hints(m).get("name"), hints(m).get("index"))
               for m in self.scan_real("Artist/Broken (2004)")]
        self.assertEqual(got, [("Artist", "Broken", "Noise", 1), ("Artist", "Broken", "Plain", 2)])


if __name__ == "__main__":
    unittest.main()
