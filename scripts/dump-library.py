#!/usr/bin/env python3
"""dump-library.py DB SINCE: every row of a library database as sorted text, each link by what it names.

Two scans of the same folders must give the same dump whatever the order their
threads filed things in, yet a dump must show how the rows hang together: an
episode moved to another season, a file moved to another movie, a tag moved to
another photo. So a row's id never shows, and every column that holds one (a
link) shows the natural key of the row it names instead:
  - a section by its name and type, a location by its root, a folder by its
    section and path, an account by its name, a stream type by its name;
  - a metadata item by its type, title and index, and its parent's key (its
    section's for an item without a parent);
  - a media item by its metadata item's key and the first file of its parts, a
    part by its file, a stream by its part, type and index;
  - a tag by its type, its text and its item; a play queue generator by its
    playlist, order and item; a row of any other table by all its columns.
When rows of a table share a key, each such key ends in a digest of its row's
own columns, so that rows that differ stay apart. A link to a row that is not
there shows as GONE. Ids inside texts ("metadata://123", "/library/parts/9",
"local://123") show the key of the row they name.

Left out or masked, as they depend on the order of the threads or on the clock:
the full-text index's structures (keyed by row id), change stamps
(`changed_at`, `resources_changed_at`), which count saves in their order,
`uuid`s, and times at or after SINCE (local "YYYY-MM-DD HH:MM:SS" text, or
seconds since the epoch in a time-named column), the run's own clock, shown as
NOW. Times before SINCE (the files' own modification times) are kept.

Prints one line per row, "table | column=value | ...", sorted within a table,
and a line with each table's row count. Control characters and bytes that are
not UTF-8 show as \\xNN. A column ending in "_id" that the dump does not know
stops it (status 1): a new link must say what it names before it is compared.
"""
import hashlib
import re
import sqlite3
import sys
import time

# (table, column) -> the table whose row the column names.
LINKS = {
    ('metadata_items', 'library_section_id'): 'library_sections',
    ('metadata_items', 'parent_id'): 'metadata_items',
    ('tags', 'metadata_item_id'): 'metadata_items',
    ('taggings', 'metadata_item_id'): 'metadata_items',
    ('taggings', 'tag_id'): 'tags',
    ('metadata_relations', 'metadata_item_id'): 'metadata_items',
    ('metadata_relations', 'related_metadata_item_id'): 'metadata_items',
    ('metadata_item_settings', 'account_id'): 'accounts',
    ('media_item_settings', 'account_id'): 'accounts',
    ('media_item_settings', 'media_item_id'): 'media_items',
    ('media_part_settings', 'account_id'): 'accounts',
    ('media_part_settings', 'media_part_id'): 'media_parts',
    ('media_part_settings', 'selected_audio_stream_id'): 'media_streams',
    ('media_part_settings', 'selected_subtitle_stream_id'): 'media_streams',
    ('metadata_item_views', 'account_id'): 'accounts',
    ('metadata_item_views', 'library_section_id'): 'library_sections',
    ('library_section_permissions', 'library_section_id'): 'library_sections',
    ('library_section_permissions', 'account_id'): 'accounts',
    ('versioned_metadata_items', 'metadata_item_id'): 'metadata_items',
    ('versioned_metadata_items', 'generator_id'): 'play_queue_generators',
    ('versioned_metadata_items', 'target_tag_id'): 'tags',
    ('versioned_metadata_items', 'selected_media_id'): 'media_items',
    ('versioned_metadata_items', 'version_media_id'): 'media_items',
    ('media_items', 'library_section_id'): 'library_sections',
    ('media_items', 'section_location_id'): 'section_locations',
    ('media_items', 'metadata_item_id'): 'metadata_items',
    ('media_parts', 'media_item_id'): 'media_items',
    ('media_parts', 'directory_id'): 'directories',
    ('media_streams', 'stream_type_id'): 'stream_types',
    ('media_streams', 'media_item_id'): 'media_items',
    ('media_streams', 'media_part_id'): 'media_parts',
    ('section_locations', 'library_section_id'): 'library_sections',
    ('directories', 'library_section_id'): 'library_sections',
    ('directories', 'parent_directory_id'): 'directories',
    ('library_timeline_entries', 'library_section_id'): 'library_sections',
    ('play_queue_generators', 'playlist_id'): 'metadata_items',
    ('play_queue_generators', 'metadata_item_id'): 'metadata_items',
    ('play_queue_items', 'metadata_item_id'): 'metadata_items',
    ('metadata_item_accounts', 'account_id'): 'accounts',
    ('metadata_item_accounts', 'metadata_item_id'): 'metadata_items',
    ('synced_metadata_items', 'metadata_item_id'): 'metadata_items',
    # The title search rows are keyed by their item's id.
    ('fts4_metadata_titles_content', 'docid'): 'metadata_items',
    ('spellfix_metadata_titles_vocab', 'id'): 'metadata_items',
    ('spellfix_metadata_sort_titles_vocab', 'id'): 'metadata_items',
    ('spellfix_metadata_original_titles_vocab', 'id'): 'metadata_items',
}
# Columns named like links that hold plain numbers: kinds and outside ids.
VALUE_COLUMNS = {('media_items', 'type_id'), ('media_items', 'channel_id'), ('library_sections', 'library_id')}

# A table's natural key: its columns, a link standing for its target's key;
# "a|b" is a, or b when a is NULL. FIRST_FILE is the first file of a media
# item's parts.
FIRST_FILE = '<first file>'
NATURAL_KEYS = {
    'library_sections': ('name', 'section_type'),
    'section_locations': ('root_path',),
    'directories': ('library_section_id', 'path'),
    'metadata_items': ('metadata_type', 'title', 'index', 'parent_id|library_section_id'),
    'media_items': ('metadata_item_id', FIRST_FILE),
    'media_parts': ('file',),
    'media_streams': ('media_part_id', 'stream_type_id', 'index'),
    'tags': ('tag_type', 'tag', 'metadata_item_id'),
    'accounts': ('name',),
    'play_queue_generators': ('playlist_id', 'order', 'metadata_item_id'),
    'stream_types': ('name',),
}

ID_IN_TEXT = re.compile(r'(metadata://|/library/metadata/|/library/parts/|/library/streams/|local://)(\d+)')
ID_IN_TEXT_TARGET = {'metadata://': 'metadata_items', '/library/metadata/': 'metadata_items',
                     'local://': 'metadata_items', '/library/parts/': 'media_parts',
                     '/library/streams/': 'media_streams'}
TIME_TEXT = re.compile(r'^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$')
STAMP_COLUMNS = {'changed_at', 'resources_changed_at'}
# Random by design.
RANDOM_COLUMNS = {'uuid'}
ROW_ID_COLUMNS = {'id', 'docid'}
# The full-text index's own structures, keyed by row id; its content table
# holds what they index.
FTS_INDEX = re.compile(r'^fts\d_.*_(segdir|segments|docsize|stat)$')
UNPRINTABLE = re.compile('[\x00-\x1f\x7f\udc80-\udcff]')
# Links are followed this deep at most: a parent chain that loops shows as LOOP.
MAX_DEPTH = 64


def printable(text):
    return UNPRINTABLE.sub(lambda m: '\\x%02x' % (ord(m.group()) & 0xff), text)


class Table:
    def __init__(self, con, name):
        cur = con.execute('select * from "%s"' % name)
        self.name = name
        self.columns = [d[0] for d in cur.description]
        self.rows = cur.fetchall()
        self.links = {}
        for i, column in enumerate(self.columns):
            target = LINKS.get((name, column))
            if target is not None:
                self.links[i] = target
            elif column.endswith('_id') and (name, column) not in VALUE_COLUMNS:
                sys.exit('dump-library: %s.%s holds an id the dump does not know how to name; '
                         'add it to LINKS or VALUE_COLUMNS' % (name, column))
        own = [i for i, c in enumerate(self.columns) if c in ROW_ID_COLUMNS and i not in self.links]
        self.id_index = own[0] if own else None
        self.by_id = {row[self.id_index]: row for row in self.rows} if own else {}
        self.shown = [i for i, c in enumerate(self.columns)
                      if i not in own and c not in STAMP_COLUMNS and c not in RANDOM_COLUMNS]


class Library:
    def __init__(self, con, since):
        self.since = since
        self.since_text = time.strftime('%Y-%m-%d %H:%M:%S', time.localtime(since))
        names = [r[0] for r in con.execute(
            "select name from sqlite_master where type='table' and name not like 'sqlite_%' order by name")]
        self.tables = {}
        for name in names:
            if FTS_INDEX.match(name):
                continue
            try:
                self.tables[name] = Table(con, name)
            except sqlite3.DatabaseError:
                continue  # a virtual table whose module this Python lacks
        self.first_file = {}
        parts = self.tables.get('media_parts')
        if parts is not None:
            item, file = parts.columns.index('media_item_id'), parts.columns.index('file')
            for row in parts.rows:
                if row[file] is not None and (row[item] not in self.first_file or row[file] < self.first_file[row[item]]):
                    self.first_file[row[item]] = row[file]
        self.keys = {}
        self.ambiguous = set()
        self.depth = 0
        # Twice: the first round finds the keys rows share, the second gives
        # those rows their digest, which the keys that name them then carry.
        for _ in range(2):
            self.keys = {}
            seen = {}
            for target in sorted(set(LINKS.values()) | set(ID_IN_TEXT_TARGET.values())):
                table = self.tables.get(target)
                if table is None or table.id_index is None:
                    continue
                for row_id in table.by_id:
                    seen.setdefault((target, self.key(target, row_id)), []).append(row_id)
            self.ambiguous = {(target, row_id) for (target, _), ids in seen.items() if len(ids) > 1 for row_id in ids}

    # --- values ----------------------------------------------------------
    def plain(self, column, value, name_ids=False):
        """A value as compared: a time of the runs as NOW, and ids in texts
        masked, or with name_ids the keys of the rows they name."""
        if value is None:
            return 'NULL'
        if isinstance(value, str):
            if TIME_TEXT.match(value):
                return 'NOW' if value >= self.since_text else value
            # Most texts hold neither an id nor a control character: the
            # searches below are most of the dump's time.
            if '://' in value or '/library/' in value:
                if name_ids:
                    value = ID_IN_TEXT.sub(
                        lambda m: m.group(1) + self.link(ID_IN_TEXT_TARGET[m.group(1)], int(m.group(2))), value)
                else:
                    value = ID_IN_TEXT.sub(lambda m: m.group(1) + 'ID', value)
            return value if value.isprintable() else printable(value)
        if isinstance(value, (int, float)) and column.endswith('_at') and value >= self.since:
            return 'NOW'
        if isinstance(value, bytes):
            return 'x' + value.hex()
        return repr(value)

    def shown(self, table, i, value):
        """A value as printed: a link by its target's key, ids in texts too."""
        target = table.links.get(i)
        if target is not None:
            return self.link(target, value)
        return self.plain(table.columns[i], value, True)

    def digest(self, table, row):
        text = '|'.join(self.plain(table.columns[i], row[i]) for i in table.shown if i not in table.links)
        return hashlib.sha1(text.encode('utf-8', 'surrogateescape')).hexdigest()[:8]

    # --- keys ------------------------------------------------------------
    def link(self, target, row_id):
        if row_id is None:
            return 'NULL'
        table = self.tables.get(target)
        if table is None or row_id not in table.by_id:
            return 'GONE'
        return '{' + self.key(target, row_id) + '}'

    def key(self, target, row_id):
        cached = self.keys.get((target, row_id))
        if cached is not None:
            return cached
        if self.depth > MAX_DEPTH:
            return 'LOOP'
        self.depth += 1
        try:
            key = self.natural_key(self.tables[target], row_id)
        finally:
            self.depth -= 1
        if (target, row_id) in self.ambiguous:
            key += ' #' + self.digest(self.tables[target], self.tables[target].by_id[row_id])
        self.keys[(target, row_id)] = key
        return key

    def natural_key(self, table, row_id):
        row = table.by_id[row_id]
        spec = NATURAL_KEYS.get(table.name)
        if spec is None:
            return ', '.join(self.shown(table, i, row[i]) for i in table.shown)
        parts = []
        for entry in spec:
            if entry == FIRST_FILE:
                parts.append(printable(self.first_file.get(row_id, 'NULL')))
                continue
            for column in entry.split('|'):
                i = table.columns.index(column)
                if row[i] is not None:
                    break
            parts.append(self.shown(table, i, row[i]))
        return ', '.join(parts)

    # --- the dump --------------------------------------------------------
    def lines(self, table):
        return sorted(' | '.join('%s=%s' % (table.columns[i], self.shown(table, i, row[i])) for i in table.shown)
                      for row in table.rows)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    db, since = sys.argv[1], int(sys.argv[2])
    con = sqlite3.connect('file:' + db + '?mode=ro', uri=True)
    # Names are the file system's bytes, not always UTF-8.
    con.text_factory = lambda data: data.decode('utf-8', 'surrogateescape')
    library = Library(con, since)
    out = []
    for name, table in library.tables.items():
        lines = library.lines(table)
        out.append('## %s: %d rows\n' % (name, len(lines)))
        out.extend('%s | %s\n' % (name, line) for line in lines)
    sys.stdout.write(''.join(out))


if __name__ == '__main__':
    main()
