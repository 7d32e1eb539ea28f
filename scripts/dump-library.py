#!/usr/bin/env python3
"""dump-library.py DB SINCE: every row of a library database as sorted text, ids aside.

Two first scans of the same folders must give the same dump whatever the order
their threads filed things in, so what depends on that order or on the clock is
left out or masked:
  - row ids and the columns that hold them (`id`, `docid`, `*_id`), the
    full-text index's structures (keyed by row id), change stamps (`changed_at`,
    `resources_changed_at`), which count saves in their order, and `uuid`s;
  - times at or after SINCE (local "YYYY-MM-DD HH:MM:SS" text, or seconds since
    the epoch in a time-named column): the run's own clock, shown as NOW;
  - ids inside texts that name a row ("metadata://123", "/library/metadata/123").
Times before SINCE (the files' own modification times) are kept as they are.
Prints one line per row, "table | column=value | ...", sorted within a table, and
a line with each table's row count.
"""
import re
import sqlite3
import sys
import time

ID_IN_TEXT = re.compile(r'(metadata://|/library/metadata/|/library/parts/|/library/streams/|local://)\d+')
TIME_TEXT = re.compile(r'^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$')
STAMP_COLUMNS = {'changed_at', 'resources_changed_at'}
# Random by design.
RANDOM_COLUMNS = {'uuid'}
ID_COLUMNS = {'id', 'docid'}
# The full-text index's own structures, keyed by row id; its content table
# holds what they index.
FTS_INDEX = re.compile(r'^fts\d_.*_(segdir|segments|docsize|stat)$')


def masked(column, value, since_text, since):
    if value is None:
        return 'NULL'
    if isinstance(value, str):
        if TIME_TEXT.match(value) and value >= since_text:
            return 'NOW'
        return ID_IN_TEXT.sub(lambda m: m.group(1) + 'ID', value)
    if isinstance(value, (int, float)) and column.endswith('_at') and value >= since:
        return 'NOW'
    if isinstance(value, bytes):
        return 'x' + value.hex()
    return repr(value)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    db, since = sys.argv[1], int(sys.argv[2])
    since_text = time.strftime('%Y-%m-%d %H:%M:%S', time.localtime(since))
    con = sqlite3.connect('file:' + db + '?mode=ro', uri=True)
    tables = [r[0] for r in con.execute(
        "select name from sqlite_master where type='table' and name not like 'sqlite_%' order by name")]
    for table in tables:
        if FTS_INDEX.match(table):
            continue
        try:
            cur = con.execute('select * from "%s"' % table)
        except sqlite3.DatabaseError:
            continue  # a virtual table whose module this Python lacks
        columns = [d[0] for d in cur.description]
        keep = [i for i, c in enumerate(columns)
                if c not in ID_COLUMNS and not c.endswith('_id') and c not in STAMP_COLUMNS
                and c not in RANDOM_COLUMNS]
        lines = []
        for row in cur:
            lines.append(' | '.join('%s=%s' % (columns[i], masked(columns[i], row[i], since_text, since))
                                    for i in keep))
        lines.sort()
        print('## %s: %d rows' % (table, len(lines)))
        for line in lines:
            print('%s | %s' % (table, line))


if __name__ == '__main__':
    main()
