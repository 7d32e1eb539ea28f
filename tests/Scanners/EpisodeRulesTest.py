"""The episode readers' tables of rules: every example beside a rule is read
through the whole table, by that rule, as its example says; the tables list
every rule once; and the filter's marks are read by the same rules.

An example is "NAME -> SHOW | MARK", with " | title: TITLE" when the title
matters. NAME may start with "Season 2/" (it lies in a season's folder).
SHOW is the show's name as the file gives it, with "(YEAR)" for its year,
empty for none. MARK is "S02E05", "S02E04-06" (a run), "S01E04E05" (a
list), "E1071" (no season), "S02" (a whole season or a special without a
number), "2014-07-22" (an air date alone) or "E42 2023-03-14" (both)."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scanner_test_support import ScannerTestCase, load  # noqa: E402

_EXAMPLE_RE = re.compile(r"^(?P<name>.+?) -> (?P<show>[^|]*?) ?\| (?P<mark>[^|]+?)(?: \| title: (?P<title>.+))?$")
_SHOW_RE = re.compile(r"^(?P<show>.*?)(?: \((?P<year>\d{4})\))?$")
_MARK_RE = re.compile(r"^(?:S(?P<season>\d+))?(?:E(?P<first>\d+)(?P<more>(?:[-E]\d+)*))? ?(?P<date>\d{4}-\d\d-\d\d)?$")


def expected_reading(example):
    """(name, in a season's folder, show, year, season, episodes, date, title
    or None where the example names none)."""
    match = _EXAMPLE_RE.match(example)
    if match is None:
        raise ValueError("not an example: %r" % example)
    name = match.group("name")
    in_season = name.startswith("Season ") and "/" in name
    if in_season:
        name = name.split("/", 1)[1]
    show = _SHOW_RE.match(match.group("show"))
    mark = _MARK_RE.match(match.group("mark"))
    if mark is None:
        raise ValueError("not a mark: %r" % example)
    episodes = []
    if mark.group("first"):
        episodes = [int(mark.group("first"))]
        for sign, number in re.findall(r"([-E])(\d+)", mark.group("more")):
            episodes.extend(range(episodes[-1] + 1, int(number) + 1) if sign == "-" else [int(number)])
    season = int(mark.group("season")) if mark.group("season") else None
    date = mark.group("date")
    if date and not episodes and season is None:
        season = int(date[:4])
    return (name, in_season, show.group("show"), int(show.group("year")) if show.group("year") else None, season,
            episodes, date, match.group("title"))


class EpisodeRulesTest(ScannerTestCase):
    def setUp(self):
        self.names = load("ZarnEpisodeNames")
        self.marks = load("ZarnEpisodeMarks")
        self.shows = load("ZarnShowNames")
        self.rules = load("ZarnRules")

    def reading(self, found):
        show, year = self.shows.file_show(found)
        return show, year, found.season, found.episodes, found.released_at

    def test_every_example_is_read_by_its_rule(self):
        wrong = []
        for each in self.names.RULES:
            self.assertTrue(each.examples, "%s has no example" % each.name)
            for example in each.examples:
                name, in_season, show, year, season, episodes, date, title = expected_reading(example)
                found, by = self.names.read_name(name, in_season)
                if found is None:
                    wrong.append("%s: %r is read by no rule" % (each.name, example))
                    continue
                got = self.reading(found)
                if by is not each or got != (show, year, season, episodes, date) or \
                        (title is not None and found.title != title):
                    wrong.append("%s: %r read by %s as %r, title %r" % (each.name, example, by.name, got, found.title))
        self.assertEqual(wrong, [])

    def test_the_filters_marks_are_read_by_the_same_rules(self):
        for each in self.marks.MARKS:
            for example in each.examples:
                name = expected_reading(example)[0]
                found, by = self.rules.first_reading(self.marks.MARKS, self.marks.mark_text(name))
                self.assertIs(by, each, example)
                self.assertEqual(found, self.marks.read_mark(name), example)

    def test_the_quick_test_of_marks_refuses_no_name_with_a_mark(self):
        # Every example of every rule and every episode of the name tables,
        # each also in other cases, and names that hold numbers but no mark.
        import NameKindsTest
        import ZarnText
        names = [expected_reading(e)[0] for r in self.names.RULES for e in r.examples]
        names += [row[1].rsplit(".", 1)[0] for rows in NameKindsTest.EPISODE_KINDS.values() for row in rows]
        unmarked = ["Heat (1995)", "Quiet Harbor 12 (1962)", "Dune Road (2014) - Behind the Scenes Part 2",
                    "Interview 1", "Movie Title 1984 (2020)"]
        read = 0
        for name in names + unmarked:
            for variant in (name, name.upper(), name.lower(), name.swapcase()):
                found = self.rules.first_reading(self.marks.MARKS, self.marks.mark_text(variant))[0]
                could = self.marks.MARK_TABLE.could_read(ZarnText.display_text(variant))
                self.assertTrue(found is None or could, variant)
                self.assertEqual(self.marks.read_mark(variant), found, variant)
                read += found is not None
        self.assertGreater(read, len(names))
        for name in unmarked:
            self.assertFalse(self.marks.MARK_TABLE.could_read(name), name)

    def test_every_rule_is_listed_once(self):
        names = [r.name for r in self.names.RULES]
        self.assertEqual(len(set(self.names.RULES)), len(self.names.RULES))
        self.assertEqual(len(set(names)), len(names))
        self.assertEqual(set(self.marks.MARKERS) | set(self.marks.WORDED_NUMBERS),
                         set(r for r in self.names.RULES if r.read.__module__ == "ZarnEpisodeMarks"))
        self.assertTrue(set(self.marks.MARKS) <= set(self.names.RULES))

    def test_the_example_notation(self):
        # The reader of the examples, checked on each form it takes.
        cases = [
            ("Show.S02E04-E06 -> Show | S02E04-06", ("Show.S02E04-E06", False, "Show", None, 2, [4, 5, 6], None, None)),
            ("Show 1x04x05 -> Show | S01E04E05", ("Show 1x04x05", False, "Show", None, 1, [4, 5], None, None)),
            ("Season 9/47.910 -> 47 (2001) | S09E10 | title: A B",
             ("47.910", True, "47", 2001, 9, [10], None, "A B")),
            ("Show 2014.07.22 -> Show | 2014-07-22", ("Show 2014.07.22", False, "Show", None, 2014, [], "2014-07-22",
                                                       None)),
            ("Show Ep 4 2014.07.22 -> Show | E04 2014-07-22",
             ("Show Ep 4 2014.07.22", False, "Show", None, None, [4], "2014-07-22", None)),
            ("012 - Night -> | E12", ("012 - Night", False, "", None, None, [12], None, None)),
            ("Show - OVA -> Show | S00", ("Show - OVA", False, "Show", None, 0, [], None, None)),
        ]
        for example, expected in cases:
            self.assertEqual(expected_reading(example), expected, example)
        for broken in ("Show S01E02", "Show -> Show | Episode 2"):
            with self.assertRaises(ValueError, msg=broken):
                expected_reading(broken)


if __name__ == "__main__":
    unittest.main()
