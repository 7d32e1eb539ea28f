"""Loading the scanner modules is paid by every run, an unchanged re-scan
included, so loading does no work that a scan may never need: the regular
expressions are compiled when first used and the tag library is imported for
the first file whose tags are read."""

import json
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scanner_test_support import MODULE_ROOT  # noqa: E402

# Run in a fresh interpreter, as the program's is: imports every module the
# scanners use, filters one folder of each kind the way a re-scan does, and
# reports what that cost.
_PROBE = r"""
import json, re, sys
for kind in ("Common", "Series", "Movies", "Music", "Photos"):
    sys.path.insert(0, sys.argv[1] + "/" + kind)
import importlib, ZarnText
names = ["VideoFiles", "AudioFiles", "PhotoFiles", "ZarnMovieScanning", "ZarnSeriesScanning", "ZarnMusicScanning",
         "ZarnMovieNames", "ZarnEpisodeNames", "ZarnEpisodeMarks", "ZarnShowNames", "ZarnMusicInfo", "ZarnDiscs",
         "ZarnFileKinds"]
modules = [importlib.import_module(name) for name in names]
for name, files in (("VideoFiles", ["/m/A (2001)/A (2001).mkv", "/m/A (2001)/A (2001)-sample.mkv"]),
                    ("AudioFiles", ["/a/Artist/Album/01 - Song.mp3", "/a/Artist/Album/cover.txt"]),
                    ("PhotoFiles", ["/p/2010/IMG_0001.jpg"])):
    importlib.import_module(name).Scan("", list(files), [], [])
patterns = [(module.__name__ + "." + key, value) for module in modules + [ZarnText]
            for key, value in vars(module).items()]
print(json.dumps({
    "lazy": sum(isinstance(v, ZarnText.LazyPattern) for _, v in patterns),
    "compiled": sorted(n for n, v in patterns if isinstance(v, ZarnText.LazyPattern) and "_compiled" in vars(v)),
    "eager": sorted(n for n, v in patterns if isinstance(v, re.Pattern)),
    "mutagen": "mutagen" in sys.modules,
}))
"""


class ModuleLoadingTest(unittest.TestCase):
    def test_loading_and_filtering_compile_few_patterns_and_leave_the_tag_library_alone(self):
        out = subprocess.run([sys.executable, "-I", "-c", _PROBE, MODULE_ROOT], check=True,
                             capture_output=True, text=True).stdout
        report = json.loads(out)
        self.assertGreater(report["lazy"], 50)
        self.assertEqual([], report["eager"])
        # The filters use the sample and extra patterns; a module-level table
        # of comparison keys uses two more.
        self.assertLessEqual(len(report["compiled"]), 6, report["compiled"])
        self.assertFalse(report["mutagen"])

    def test_a_lazy_pattern_answers_as_the_compiled_one(self):
        import ZarnText
        cases = [
            (r"(?P<season>\d+)x(?P<episode>\d+)", re.IGNORECASE, "search", ("Show 1X02 Title",)),
            (r"(?P<season>\d+)x(?P<episode>\d+)", 0, "match", ("1x02",)),
            (r"\s+", 0, "sub", (" ", "a  b\t c")),
            (r"[\W_]+", re.UNICODE, "split", ("a_b-c",)),
            (r"\d\d", 0, "findall", ("1 22 333",)),
            (r"^(?:the|a)\s+", re.IGNORECASE, "fullmatch", ("The ",)),
        ]
        for source, flags, method, args in cases:
            with self.subTest(source=source, method=method):
                lazy = ZarnText.LazyPattern(source, flags)
                self.assertNotIn("_compiled", vars(lazy))
                compiled = re.compile(source, flags)
                expected = getattr(compiled, method)(*args)
                got = getattr(lazy, method)(*args)
                if isinstance(expected, re.Match):
                    self.assertEqual(expected.groupdict(), got.groupdict())
                    self.assertEqual(expected.span(), got.span())
                else:
                    self.assertEqual(expected, got)
                self.assertEqual((compiled.pattern, compiled.flags, compiled.groupindex),
                                 (lazy.pattern, lazy.flags, lazy.groupindex))

    def test_a_faulty_pattern_fails_where_it_is_used(self):
        import ZarnText
        lazy = ZarnText.LazyPattern(r"(unclosed")
        with self.assertRaises(re.error):
            lazy.search("text")


if __name__ == "__main__":
    unittest.main()
