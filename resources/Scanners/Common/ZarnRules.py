"""Ordered tables of named rules, the form the name readers are written in.

A reader is a list of rules tried in the order the list states, surest
first; the first rule that reads a name gives the reading, so a rule only
sees the names every rule above it declined. A rule is a small function
that returns its reading or None, and carries the examples it reads, which
the tests run through the whole table: an example that a rule above takes
first shows at once. A new shape of name is a new rule with its examples,
placed in the list, not a condition inside another rule.

Examples are written "NAME -> SHOW | MARK | title: TITLE" (see
tests/Scanners/EpisodeRulesTest.py for how they are read). A NAME that
starts with "Season 2/" lies in a season's folder.
"""


class Rule(object):
    """One named rule: read(text, in_season_folder) is its reading of a
    name, or None; in_season_folder tells whether the name's file lies in a
    season's folder, which most rules pass by."""

    __slots__ = ("name", "read", "examples")

    def __init__(self, name, read, examples):
        self.name = name
        self.read = read
        self.examples = examples

    def __repr__(self):
        return "<rule %s>" % self.name


def rule(name, *examples):
    """Makes the function below a rule named name that reads the examples."""
    def make(read):
        return Rule(name, read, examples)
    return make


class RuleTable(object):
    """An ordered list of rules read as one, and a quick test that spares
    their searches on the many names none of them can read: could_read(text)
    is False only where every rule would return None. The test is the
    table's, not any rule's: it costs one or two searches where the rules
    cost one each, and the tests check it against every rule's reading."""

    __slots__ = ("rules", "could_read")

    def __init__(self, rules, could_read):
        self.rules = tuple(rules)
        self.could_read = could_read

    def read(self, text, in_season_folder=False):
        """(reading, rule) as first_reading gives them."""
        if not self.could_read(text):
            return None, None
        return first_reading(self.rules, text, in_season_folder)


def first_reading(rules, text, in_season_folder=False):
    """(reading, rule) of the first rule of the list that reads text, or
    (None, None)."""
    for each in rules:
        found = each.read(text, in_season_folder)
        if found is not None:
            return found, each
    return None, None
