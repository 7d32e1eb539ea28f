#!/usr/bin/env python3
"""library-checks.py: the checks scripts/scan-db-equivalence.sh makes of a library after a scan.

  library-checks.py skipped LOG_DIR DB
      Whether the scan whose log files fill LOG_DIR (only that scan's) skipped
      every unchanged folder: every folder that has a live row in the library's
      `directories` table, the sections' roots included, must have been skipped
      as unchanged ("Skipping over directory"). Lists each folder that was not,
      with the reason the log gives. Status 1 when one was not.

  library-checks.py removed BEFORE_DB AFTER_DB
      Whether a scan that turned the library BEFORE_DB into AFTER_DB removed an
      item whose file is still there: an item of BEFORE_DB that is gone from
      AFTER_DB (or marked deleted there) while a file of its media, or of the
      media of an item below it, still exists. Lists each, with the file and
      what files it now, if anything. Status 1 when there is one.

  library-checks.py changes BEFORE_DUMP AFTER_DUMP [LINES]
      How two dumps of scripts/dump-library.py differ: rows only in each, per
      table, then the first LINES (default 40) differing rows. Status 1 when
      they differ.

Both databases must be copies the program does not write meanwhile.
"""
import collections
import glob
import importlib.util
import os
import re
import sqlite3
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location('dump_library', os.path.join(HERE, 'dump-library.py'))
dump_library = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(dump_library)

LOG_NAME = 'Zarn Media Scanner'
LOG_LINE = re.compile(r'^\w{3} \d\d, \d{4} [\d:.]+ \[(0x[0-9a-f]+)\] \w+ - (.*)$')
SCANNING = re.compile(r'^    \* Scanning directory (.*) \(parent: (?:yes|no)\)$')
SKIPPED = re.compile(r"^Skipping over directory '(.*)', as nothing has changed;")
NOT_SKIPPED = re.compile(r"can't skip")


def connect(path):
    con = sqlite3.connect('file:' + path + '?mode=ro', uri=True)
    con.text_factory = lambda data: data.decode('utf-8', 'surrogateescape')
    return con


def shown(text):
    return dump_library.printable(text)


# --- skipped ----------------------------------------------------------------
def log_files(log_dir):
    """The scanner's log files, oldest first: a run starts a new file and
    rotates the older ones to ".1.log", ".2.log", ..."""
    rotated = []
    for path in glob.glob(os.path.join(glob.escape(log_dir), LOG_NAME + '.*.log')):
        number = path[len(os.path.join(log_dir, LOG_NAME)) + 1:-len('.log')]
        if number.isdigit():
            rotated.append((int(number), path))
    current = os.path.join(log_dir, LOG_NAME + '.log')
    return [path for _, path in sorted(rotated, reverse=True)] + ([current] if os.path.exists(current) else [])


def read_scan_log(log_dir):
    """(skipped folders as a Counter of relative paths, {absolute folder: the
    reason it was not skipped})."""
    skipped = collections.Counter()
    reasons = {}
    folder_of_thread = {}
    for path in log_files(log_dir):
        with open(path, 'rb') as log:
            for raw in log:
                match = LOG_LINE.match(raw.decode('utf-8', 'surrogateescape').rstrip('\n'))
                if match is None:
                    continue
                thread, message = match.groups()
                scanning = SCANNING.match(message)
                if scanning is not None:
                    folder_of_thread[thread] = scanning.group(1)
                    continue
                skip = SKIPPED.match(message)
                if skip is not None:
                    skipped[skip.group(1)] += 1
                elif NOT_SKIPPED.search(message) and thread in folder_of_thread:
                    reasons.setdefault(folder_of_thread[thread], message)
    return skipped, reasons


def check_skipped(log_dir, db):
    files = log_files(log_dir)
    if not files:
        print('no log of the scan in %s' % log_dir)
        return 1
    con = connect(db)
    roots = collections.defaultdict(list)
    for section, root in con.execute('select library_section_id, root_path from section_locations'):
        roots[section].append(root)
    names = dict(con.execute('select id, name from library_sections'))
    folders = con.execute('select library_section_id, path from directories where deleted_at is null').fetchall()
    skipped, reasons = read_scan_log(log_dir)
    # The log names a folder by its path below its location's root, as the
    # directories table does; two sections may both hold such a path, so the
    # two sides are compared as multisets.
    expected = collections.Counter(path for _, path in folders)
    missing = expected - skipped
    if not missing:
        print('the re-scan skipped all %d folders the library holds (the sections\' roots among them)' % len(folders))
        return 0
    print('the re-scan did not skip %d of the %d folders the library holds:' % (sum(missing.values()), len(folders)))
    for section, path in sorted(folders, key=lambda f: (str(names.get(f[0])), f[1])):
        if missing[path] <= 0:
            continue
        missing[path] -= 1
        reason = next((reasons[os.path.join(root, path) if path else root]
                       for root in roots[section]
                       if (os.path.join(root, path) if path else root) in reasons), 'no reason logged')
        print('   %s: %s (%s)' % (names.get(section), shown(path) or '(the root)', shown(reason)))
    if len(files) >= 5:
        print('   (the scan\'s log rotated %d times: lines may be lost)' % (len(files) - 1))
    return 1


# --- removed ----------------------------------------------------------------
def check_removed(before_db, after_db):
    before_con, after_con = connect(before_db), connect(after_db)
    before = dump_library.Library(before_con, 0)
    after = dump_library.Library(after_con, 0)
    alive_after = {row[0] for row in after_con.execute('select id from metadata_items where deleted_at is null')}
    items = before_con.execute('select id, parent_id, deleted_at from metadata_items').fetchall()
    children = collections.defaultdict(list)
    for item, parent, _ in items:
        if parent is not None:
            children[parent].append(item)
    files_of = collections.defaultdict(list)
    for item, file in before_con.execute('select media_items.metadata_item_id, media_parts.file from media_parts '
                                         'join media_items on media_items.id=media_parts.media_item_id '
                                         'where media_parts.file is not null'):
        files_of[item].append(file)
    filed_now = collections.defaultdict(list)
    for item, file in after_con.execute('select media_items.metadata_item_id, media_parts.file from media_parts '
                                        'join media_items on media_items.id=media_parts.media_item_id '
                                        'join metadata_items on metadata_items.id=media_items.metadata_item_id '
                                        'where metadata_items.deleted_at is null and media_items.deleted_at is null'):
        filed_now[file].append(item)

    def files_below(item):
        found, stack, seen = [], [item], set()
        while stack:
            current = stack.pop()
            if current in seen:
                continue
            seen.add(current)
            found.extend(files_of[current])
            stack.extend(children[current])
        return sorted(found)

    removed = []
    for item, _, deleted_at in items:
        if deleted_at is not None or item in alive_after:
            continue
        remaining = [f for f in files_below(item) if os.path.lexists(f)]
        if remaining:
            removed.append((before.key('metadata_items', item), remaining))
    if not removed:
        print('no item whose file is still there was removed')
        return 0
    print('%d items were removed while their files are still there:' % len(removed))
    for key, remaining in sorted(removed):
        print('   {%s}' % key)
        for file in remaining[:3]:
            now = ', '.join('{%s}' % after.key('metadata_items', i) for i in filed_now.get(file, []))
            print('      %s: %s' % (shown(file), 'now filed as ' + now if now else 'filed nowhere'))
        if len(remaining) > 3:
            print('      and %d files more' % (len(remaining) - 3))
    return 1


# --- changes ----------------------------------------------------------------
def rows_by_table(path):
    tables = collections.OrderedDict()
    with open(path, encoding='utf-8') as dump:
        for line in dump:
            if line.startswith('## '):
                continue
            table = line.split(' | ', 1)[0]
            tables.setdefault(table, []).append(line.rstrip('\n'))
    return tables


def check_changes(before_dump, after_dump, lines=40):
    before, after = rows_by_table(before_dump), rows_by_table(after_dump)
    summary, diff = [], []
    for table in sorted(set(before) | set(after)):
        old, new = before.get(table, []), after.get(table, [])
        if old == new:
            continue
        old_rows, new_rows = collections.Counter(old), collections.Counter(new)
        summary.append('   %s: %d rows only before, %d only after' % (
            table, sum((old_rows - new_rows).values()), sum((new_rows - old_rows).values())))
        # Sorted by the row, so that a row changed in one column shows its
        # two forms side by side.
        diff.extend(sign + row for row, sign in sorted(
            [(row, '-') for row in (old_rows - new_rows).elements()] +
            [(row, '+') for row in (new_rows - old_rows).elements()]))
    if not summary:
        return 0
    print('\n'.join(summary))
    for line in diff[:lines]:
        print('   ' + line)
    if len(diff) > lines:
        print('   ... and %d differing rows more' % (len(diff) - lines))
    return 1


def main():
    args = sys.argv[1:]
    if len(args) == 3 and args[0] == 'skipped':
        return check_skipped(args[1], args[2])
    if len(args) == 3 and args[0] == 'removed':
        return check_removed(args[1], args[2])
    if len(args) in (3, 4) and args[0] == 'changes':
        return check_changes(args[1], args[2], int(args[3]) if len(args) == 4 else 40)
    sys.exit(__doc__)


if __name__ == '__main__':
    sys.exit(main())
