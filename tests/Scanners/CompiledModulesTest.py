"""The scanner modules are shipped compiled: the program never writes compiled
files, so without them every run compiled each module again before its first
folder. A compiled file is only used while it matches its source, so a stale
one costs time and never changes behaviour; these checks keep the shipped ones
current and of the form the interpreter accepts."""

import importlib.util
import os
import sys
import unittest

MODULE_DIR = os.environ.get("ZARN_SCANNER_MODULE_DIR", "")


def modules():
    for folder, _, names in os.walk(MODULE_DIR):
        if os.path.basename(folder) == "__pycache__":
            continue
        for name in sorted(names):
            if name.endswith(".py"):
                yield os.path.join(folder, name)


class CompiledModulesTest(unittest.TestCase):
    def test_every_module_has_a_current_compiled_form_checked_by_hash(self):
        found = list(modules())
        self.assertTrue(found, "no scanner modules under %r" % MODULE_DIR)
        for source in found:
            with self.subTest(module=os.path.relpath(source, MODULE_DIR)):
                compiled = importlib.util.cache_from_source(source)
                self.assertTrue(os.path.isfile(compiled), compiled)
                with open(compiled, "rb") as f:
                    header = f.read(16)
                with open(source, "rb") as f:
                    source_bytes = f.read()
                self.assertEqual(importlib.util.MAGIC_NUMBER, header[:4])
                # Flags 0b11: checked against the source's hash, so a copy
                # of the module with another time keeps using it.
                self.assertEqual(3, int.from_bytes(header[4:8], "little"))
                self.assertEqual(importlib.util.source_hash(source_bytes), header[8:16])

    def test_a_module_loads_from_its_compiled_form(self):
        source = next(path for path in modules() if path.endswith("VideoFiles.py"))
        sys.path.insert(0, os.path.dirname(source))
        sys.path.insert(0, os.path.join(MODULE_DIR, "Common"))
        try:
            spec = importlib.util.spec_from_file_location("VideoFilesProbe", source)
            self.assertEqual(importlib.util.cache_from_source(source), spec.cached)
            module = importlib.util.module_from_spec(spec)
            spec.loader.exec_module(module)
            files, subdirs = ["a.mkv", "a.txt"], []
            module.Scan("", files, [], subdirs)
            self.assertEqual(["a.mkv"], files)
        finally:
            del sys.path[:2]


if __name__ == "__main__":
    unittest.main()
