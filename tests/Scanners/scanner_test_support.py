"""Runs the scanner modules the way the scanner's Python bridge does: from
the module folders in the bridge's search order, with full paths in and the
media objects' public text and integer attributes read back as hints."""

import importlib
import os
import sys
import unittest

_SOURCE_ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "Scanners")
MODULE_ROOT = os.environ.get("ZARN_SCANNER_MODULE_DIR") or os.path.normpath(_SOURCE_ROOT)
for _kind in ("Common", "Series", "Movies", "Music", "Photos"):
    sys.path.insert(0, os.path.join(MODULE_ROOT, _kind))

LIBRARY_ROOT = "/library"


def load(name):
    return importlib.import_module(name)


def hints(media):
    """What the bridge turns into hints: every public attribute holding a
    text or an integer (a truth value included), "parts" aside."""
    found = {}
    for key in dir(media):
        if key.startswith("_"):
            continue
        value = getattr(media, key)
        if isinstance(value, (str, int)):
            found[key] = value
    return found


def folder_paths(path, names):
    base = LIBRARY_ROOT + ("/" + path if path else "")
    return [base + "/" + name for name in names]


def scan(module, path, names, subdirs=(), *args):
    """(media, files, subdirs) after one call of module.Scan, the lists as
    the module left them."""
    files = folder_paths(path, names)
    subfolders = folder_paths(path, subdirs)
    media = []
    module.Scan(path, files, media, subfolders, *args)
    return media, files, subfolders


def names_of(paths):
    return [p.rsplit("/", 1)[-1] for p in paths]


def parts_of(media):
    return [path for m in media for path in m.parts]


class ScannerTestCase(unittest.TestCase):
    maxDiff = None

    def assertHintsInclude(self, media, expected, label):
        actual = hints(media)
        for key, value in expected.items():
            if value is None:
                self.assertNotIn(key, actual, "%s: hint %s" % (label, key))
            else:
                self.assertEqual(actual.get(key), value, "%s: hint %s of %r" % (label, key, actual))
