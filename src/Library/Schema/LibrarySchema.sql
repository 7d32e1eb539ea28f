-- The library database: every table, index and trigger of the template that
-- the program installs when the library database is missing. The program never
-- creates or alters tables, so this file is the only place they are declared.
--
-- Declared types are chosen for the SQLite backend of SOCI, which types every
-- result column by its declared type: integer -> int, bigint -> long long,
-- float -> double, datetime -> std::tm, varchar/text -> std::string.
-- Row ids, counts and flags are integer; sizes and change stamps are bigint.
-- Times are local-time text "YYYY-MM-DD HH:MM:SS". Every column except the row
-- id is nullable: the row loaders give NULL a meaning of its own per column.
--
-- Row ids are AUTOINCREMENT so that the id of a deleted row is never given to a
-- new one: rows of other tables (and the title search tables, keyed by the
-- item's id) may still name it.

PRAGMA user_version = 1;

-- Metadata items ------------------------------------------------------------

CREATE TABLE metadata_items (
  id integer PRIMARY KEY AUTOINCREMENT,
  library_section_id integer,
  parent_id integer,
  metadata_type integer,
  guid varchar(255),
  hash varchar(255),
  media_item_count integer,
  title varchar(255),
  -- Sort titles order listings; letter case must not split "apple" from "Apple".
  title_sort varchar(255) COLLATE NOCASE,
  original_title varchar(255),
  studio varchar(255),
  rating float,
  audience_rating float,
  rating_count integer,
  tagline varchar(255),
  summary text,
  content_rating varchar(255),
  content_rating_age integer,
  "index" integer,
  absolute_index integer,
  duration integer,
  user_thumb_url varchar(255),
  user_art_url varchar(255),
  user_banner_url varchar(255),
  user_music_url varchar(255),
  user_fields text,
  originally_available_at datetime,
  available_at datetime,
  expires_at datetime,
  refreshed_at datetime,
  year integer,
  added_at datetime,
  created_at datetime,
  updated_at datetime,
  changed_at bigint,
  resources_changed_at bigint,
  tags_genre text,
  tags_collection text,
  tags_director text,
  tags_writer text,
  tags_star text,
  deleted_at datetime,
  tags_country text,
  extra_data text
);
CREATE INDEX index_metadata_items_on_library_section_id_and_metadata_type
  ON metadata_items (library_section_id, metadata_type);
CREATE INDEX index_metadata_items_on_metadata_type ON metadata_items (metadata_type);
CREATE INDEX index_metadata_items_on_parent_id_and_index ON metadata_items (parent_id, "index");
CREATE INDEX index_metadata_items_on_guid ON metadata_items (guid);
CREATE INDEX index_metadata_items_on_title ON metadata_items (title);
CREATE INDEX index_metadata_items_on_title_sort ON metadata_items (title_sort);
CREATE INDEX index_metadata_items_on_added_at ON metadata_items (added_at);
CREATE INDEX index_metadata_items_on_available_at ON metadata_items (available_at);

-- Title search. Two kinds of index follow every item, keyed by the item's id
-- (their rowid): a full-text index over its three titles, and one spellfix1
-- vocabulary per title for spelling-tolerant lookups. Triggers keep them in
-- step with every insert, update and delete, so no code has to remember them;
-- a session that writes metadata_items therefore needs the spellfix1 module,
-- which the database layer registers on every session.
--
-- The update triggers compare the old and new titles byte for byte (the sort
-- title's own collation ignores case) and skip saves that leave them alone,
-- which is nearly every save of an item.
CREATE VIRTUAL TABLE fts4_metadata_titles USING fts4 (
  title, title_sort, original_title, tokenize=unicode61
);
CREATE VIRTUAL TABLE spellfix_metadata_titles USING spellfix1;
CREATE VIRTUAL TABLE spellfix_metadata_sort_titles USING spellfix1;
CREATE VIRTUAL TABLE spellfix_metadata_original_titles USING spellfix1;

CREATE TRIGGER metadata_items_titles_after_insert AFTER INSERT ON metadata_items
BEGIN
  INSERT INTO fts4_metadata_titles (docid, title, title_sort, original_title)
    VALUES (new.id, new.title, new.title_sort, new.original_title);
  -- A vocabulary word cannot be NULL; an item without the title has no row.
  INSERT INTO spellfix_metadata_titles (rowid, word)
    SELECT new.id, new.title WHERE new.title <> '';
  INSERT INTO spellfix_metadata_sort_titles (rowid, word)
    SELECT new.id, new.title_sort WHERE new.title_sort <> '';
  INSERT INTO spellfix_metadata_original_titles (rowid, word)
    SELECT new.id, new.original_title WHERE new.original_title <> '';
END;

CREATE TRIGGER fts4_metadata_titles_after_update
  AFTER UPDATE OF id, title, title_sort, original_title ON metadata_items
  WHEN old.id IS NOT new.id
    OR old.title IS NOT new.title COLLATE BINARY
    OR old.title_sort IS NOT new.title_sort COLLATE BINARY
    OR old.original_title IS NOT new.original_title COLLATE BINARY
BEGIN
  DELETE FROM fts4_metadata_titles WHERE docid = old.id;
  INSERT INTO fts4_metadata_titles (docid, title, title_sort, original_title)
    VALUES (new.id, new.title, new.title_sort, new.original_title);
END;
CREATE TRIGGER spellfix_metadata_titles_after_update AFTER UPDATE OF id, title ON metadata_items
  WHEN old.id IS NOT new.id OR old.title IS NOT new.title COLLATE BINARY
BEGIN
  DELETE FROM spellfix_metadata_titles WHERE rowid = old.id;
  INSERT INTO spellfix_metadata_titles (rowid, word)
    SELECT new.id, new.title WHERE new.title <> '';
END;
CREATE TRIGGER spellfix_metadata_sort_titles_after_update AFTER UPDATE OF id, title_sort ON metadata_items
  WHEN old.id IS NOT new.id OR old.title_sort IS NOT new.title_sort COLLATE BINARY
BEGIN
  DELETE FROM spellfix_metadata_sort_titles WHERE rowid = old.id;
  INSERT INTO spellfix_metadata_sort_titles (rowid, word)
    SELECT new.id, new.title_sort WHERE new.title_sort <> '';
END;
CREATE TRIGGER spellfix_metadata_original_titles_after_update
  AFTER UPDATE OF id, original_title ON metadata_items
  WHEN old.id IS NOT new.id OR old.original_title IS NOT new.original_title COLLATE BINARY
BEGIN
  DELETE FROM spellfix_metadata_original_titles WHERE rowid = old.id;
  INSERT INTO spellfix_metadata_original_titles (rowid, word)
    SELECT new.id, new.original_title WHERE new.original_title <> '';
END;

CREATE TRIGGER metadata_items_titles_after_delete AFTER DELETE ON metadata_items
BEGIN
  DELETE FROM fts4_metadata_titles WHERE docid = old.id;
  DELETE FROM spellfix_metadata_titles WHERE rowid = old.id;
  DELETE FROM spellfix_metadata_sort_titles WHERE rowid = old.id;
  DELETE FROM spellfix_metadata_original_titles WHERE rowid = old.id;
END;

-- Tags and taggings ----------------------------------------------------------

CREATE TABLE tags (
  id integer PRIMARY KEY AUTOINCREMENT,
  metadata_item_id integer,
  -- One row per tag type and name: a genre written "Drama" and "drama" is one
  -- tag, whose stored spelling the tag writer may overwrite.
  tag varchar(255) COLLATE NOCASE,
  tag_type integer,
  tag_value integer,
  user_thumb_url varchar(255),
  user_art_url varchar(255),
  user_music_url varchar(255),
  created_at datetime,
  updated_at datetime,
  extra_data text,
  "key" varchar(255)
);
CREATE INDEX index_tags_on_tag_type_and_tag ON tags (tag_type, tag);
CREATE INDEX index_tags_on_tag ON tags (tag);

CREATE TABLE taggings (
  id integer PRIMARY KEY AUTOINCREMENT,
  metadata_item_id integer,
  tag_id integer,
  "index" integer,
  text text,
  time_offset integer,
  end_time_offset integer,
  thumb_url varchar(255),
  created_at datetime,
  extra_data text
);
CREATE INDEX index_taggings_on_metadata_item_id ON taggings (metadata_item_id);
CREATE INDEX index_taggings_on_tag_id ON taggings (tag_id);

CREATE TABLE metadata_relations (
  id integer PRIMARY KEY AUTOINCREMENT,
  metadata_item_id integer,
  related_metadata_item_id integer,
  relation_type integer,
  created_at datetime,
  updated_at datetime
);
CREATE INDEX index_metadata_relations_on_metadata_item_id ON metadata_relations (metadata_item_id);
CREATE INDEX index_metadata_relations_on_related_metadata_item_id
  ON metadata_relations (related_metadata_item_id);

-- Accounts and per-account state ---------------------------------------------

CREATE TABLE accounts (
  id integer PRIMARY KEY AUTOINCREMENT,
  name varchar(255),
  hashed_password varchar(255),
  salt varchar(255),
  created_at datetime,
  updated_at datetime,
  default_audio_language varchar(255),
  default_subtitle_language varchar(255),
  auto_select_subtitle integer,
  auto_select_audio integer
);

-- Keyed by the item's GUID, not its id: the state follows the GUID.
CREATE TABLE metadata_item_settings (
  id integer PRIMARY KEY AUTOINCREMENT,
  account_id integer,
  guid varchar(255),
  rating float,
  view_offset integer,
  view_count integer,
  last_viewed_at datetime,
  created_at datetime,
  updated_at datetime,
  skip_count integer,
  last_skipped_at datetime,
  extra_data text,
  changed_at bigint
);
CREATE INDEX index_metadata_item_settings_on_guid_and_account_id
  ON metadata_item_settings (guid, account_id);
CREATE INDEX index_metadata_item_settings_on_account_id_and_updated_at
  ON metadata_item_settings (account_id, updated_at);

CREATE TABLE media_item_settings (
  id integer PRIMARY KEY AUTOINCREMENT,
  account_id integer,
  media_item_id integer,
  settings varchar(255),
  created_at datetime,
  updated_at datetime
);
CREATE INDEX index_media_item_settings_on_media_item_id_and_account_id
  ON media_item_settings (media_item_id, account_id);
CREATE INDEX index_media_item_settings_on_account_id ON media_item_settings (account_id);

CREATE TABLE media_part_settings (
  id integer PRIMARY KEY AUTOINCREMENT,
  account_id integer,
  media_part_id integer,
  selected_audio_stream_id integer,
  selected_subtitle_stream_id integer,
  settings varchar(255),
  created_at datetime,
  updated_at datetime,
  changed_at bigint
);
CREATE INDEX index_media_part_settings_on_media_part_id_and_account_id
  ON media_part_settings (media_part_id, account_id);
CREATE INDEX index_media_part_settings_on_account_id ON media_part_settings (account_id);

CREATE TABLE metadata_item_views (
  id integer PRIMARY KEY AUTOINCREMENT,
  account_id integer,
  guid varchar(255),
  metadata_type integer,
  library_section_id integer,
  grandparent_title varchar(255),
  parent_index integer,
  parent_title varchar(255),
  "index" integer,
  title varchar(255),
  thumb_url varchar(255),
  viewed_at datetime,
  grandparent_guid varchar(255),
  originally_available_at datetime
);
CREATE INDEX index_metadata_item_views_on_guid ON metadata_item_views (guid);
CREATE INDEX index_metadata_item_views_on_account_id_and_guid ON metadata_item_views (account_id, guid);
CREATE INDEX index_metadata_item_views_on_viewed_at ON metadata_item_views (viewed_at);
CREATE INDEX index_metadata_item_views_on_library_section_id ON metadata_item_views (library_section_id);
CREATE INDEX index_metadata_item_views_on_grandparent_guid ON metadata_item_views (grandparent_guid);

CREATE TABLE library_section_permissions (
  id integer PRIMARY KEY AUTOINCREMENT,
  library_section_id integer,
  account_id integer,
  permission integer
);
CREATE INDEX index_library_section_permissions_on_library_section_id
  ON library_section_permissions (library_section_id);
CREATE INDEX index_library_section_permissions_on_account_id ON library_section_permissions (account_id);

CREATE TABLE versioned_metadata_items (
  id integer PRIMARY KEY AUTOINCREMENT,
  metadata_item_id integer,
  generator_id integer,
  target_tag_id integer,
  state integer,
  state_context integer,
  selected_media_id integer,
  version_media_id integer,
  media_decision integer,
  file_size bigint
);
CREATE INDEX index_versioned_metadata_items_on_metadata_item_id ON versioned_metadata_items (metadata_item_id);
CREATE INDEX index_versioned_metadata_items_on_generator_id_and_state
  ON versioned_metadata_items (generator_id, state);
CREATE INDEX index_versioned_metadata_items_on_selected_media_id ON versioned_metadata_items (selected_media_id);
CREATE INDEX index_versioned_metadata_items_on_version_media_id ON versioned_metadata_items (version_media_id);

-- Media ---------------------------------------------------------------------

CREATE TABLE media_items (
  id integer PRIMARY KEY AUTOINCREMENT,
  library_section_id integer,
  section_location_id integer,
  metadata_item_id integer,
  type_id integer,
  width integer,
  height integer,
  size bigint,
  duration integer,
  bitrate integer,
  container varchar(255),
  video_codec varchar(255),
  audio_codec varchar(255),
  display_aspect_ratio float,
  frames_per_second float,
  audio_channels integer,
  interlaced integer,
  source varchar(255),
  hints text,
  display_offset integer,
  settings varchar(255),
  created_at datetime,
  updated_at datetime,
  optimized_for_streaming integer,
  deleted_at datetime,
  media_analysis_version integer,
  sample_aspect_ratio float,
  proxy_type integer,
  extra_data text,
  channel_id integer,
  begins_at datetime,
  ends_at datetime
);
CREATE INDEX index_media_items_on_metadata_item_id ON media_items (metadata_item_id);
CREATE INDEX index_media_items_on_library_section_id ON media_items (library_section_id);
CREATE INDEX index_media_items_on_section_location_id ON media_items (section_location_id);

CREATE TABLE media_parts (
  id integer PRIMARY KEY AUTOINCREMENT,
  media_item_id integer,
  directory_id integer,
  hash varchar(255),
  open_subtitle_hash varchar(255),
  file text,
  "index" integer,
  size bigint,
  duration integer,
  created_at datetime,
  updated_at datetime,
  deleted_at datetime,
  extra_data text
);
CREATE INDEX index_media_parts_on_media_item_id ON media_parts (media_item_id);
CREATE INDEX index_media_parts_on_directory_id ON media_parts (directory_id);
CREATE INDEX index_media_parts_on_hash ON media_parts (hash);
CREATE INDEX index_media_parts_on_size ON media_parts (size);
CREATE INDEX index_media_parts_on_file ON media_parts (file);

CREATE TABLE media_streams (
  id integer PRIMARY KEY AUTOINCREMENT,
  stream_type_id integer,
  media_item_id integer,
  media_part_id integer,
  url text,
  "index" integer,
  codec varchar(255),
  language varchar(255),
  created_at datetime,
  updated_at datetime,
  channels integer,
  bitrate integer,
  url_index integer,
  "default" integer,
  forced integer,
  extra_data text
);
CREATE INDEX index_media_streams_on_media_part_id ON media_streams (media_part_id);
CREATE INDEX index_media_streams_on_media_item_id ON media_streams (media_item_id);

-- The kinds of media_streams.stream_type_id. Reference data: kept when tests
-- empty the other tables.
CREATE TABLE stream_types (
  id integer PRIMARY KEY,
  name varchar(255)
);
INSERT INTO stream_types (id, name) VALUES (1, 'video'), (2, 'audio'), (3, 'subtitle'), (4, 'lyric');

-- Sections, their folders and the scanned directories ------------------------

CREATE TABLE library_sections (
  id integer PRIMARY KEY AUTOINCREMENT,
  library_id integer,
  name varchar(255),
  name_sort varchar(255),
  section_type integer,
  language varchar(255),
  agent varchar(255),
  scanner varchar(255),
  user_thumb_url varchar(255),
  user_art_url varchar(255),
  user_theme_music_url varchar(255),
  public integer,
  created_at datetime,
  updated_at datetime,
  scanned_at datetime,
  display_secondary_level integer,
  user_fields text,
  query_xml text,
  query_type integer,
  uuid varchar(255),
  changed_at bigint
);
CREATE INDEX index_library_sections_on_uuid ON library_sections (uuid);

CREATE TABLE section_locations (
  id integer PRIMARY KEY AUTOINCREMENT,
  library_section_id integer,
  root_path text,
  available integer,
  scanned_at datetime,
  created_at datetime,
  updated_at datetime
);
CREATE INDEX index_section_locations_on_library_section_id ON section_locations (library_section_id);

CREATE TABLE directories (
  id integer PRIMARY KEY AUTOINCREMENT,
  library_section_id integer,
  parent_directory_id integer,
  path text,
  created_at datetime,
  updated_at datetime,
  deleted_at datetime
);
CREATE INDEX index_directories_on_library_section_id_and_path ON directories (library_section_id, path);
CREATE INDEX index_directories_on_parent_directory_id ON directories (parent_directory_id);

CREATE TABLE library_timeline_entries (
  id integer PRIMARY KEY AUTOINCREMENT,
  library_section_id integer
);
CREATE INDEX index_library_timeline_entries_on_library_section_id
  ON library_timeline_entries (library_section_id);

-- Play queues, playlists and synced items: rows that name a metadata item and
-- go or move with it.

CREATE TABLE play_queue_generators (
  id integer PRIMARY KEY AUTOINCREMENT,
  playlist_id integer,
  metadata_item_id integer,
  "order" integer
);
CREATE INDEX index_play_queue_generators_on_metadata_item_id ON play_queue_generators (metadata_item_id);
CREATE INDEX index_play_queue_generators_on_playlist_id ON play_queue_generators (playlist_id);

CREATE TABLE play_queue_items (
  id integer PRIMARY KEY AUTOINCREMENT,
  metadata_item_id integer
);
CREATE INDEX index_play_queue_items_on_metadata_item_id ON play_queue_items (metadata_item_id);

CREATE TABLE metadata_item_accounts (
  id integer PRIMARY KEY AUTOINCREMENT,
  account_id integer,
  metadata_item_id integer
);
CREATE INDEX index_metadata_item_accounts_on_metadata_item_id ON metadata_item_accounts (metadata_item_id);
CREATE INDEX index_metadata_item_accounts_on_account_id ON metadata_item_accounts (account_id);

CREATE TABLE synced_metadata_items (
  id integer PRIMARY KEY AUTOINCREMENT,
  metadata_item_id integer
);
CREATE INDEX index_synced_metadata_items_on_metadata_item_id ON synced_metadata_items (metadata_item_id);

-- Schema version --------------------------------------------------------------

CREATE TABLE schema_migrations (
  version varchar(255) PRIMARY KEY
);
INSERT INTO schema_migrations (version) VALUES ('1');

-- Planner statistics ----------------------------------------------------------
-- The template is empty, but the library it grows into holds hundreds of
-- thousands of items. These figures describe such a library (rows per table
-- and index, then the average number of rows per distinct key prefix), so that
-- SQLite picks the selective index from the first scan on, e.g. an item's
-- title rather than its whole section. A later ANALYZE replaces them with the
-- real figures.
ANALYZE;
INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES
  ('metadata_items', 'index_metadata_items_on_library_section_id_and_metadata_type', '200000 40000 10000'),
  ('metadata_items', 'index_metadata_items_on_metadata_type', '200000 20000'),
  ('metadata_items', 'index_metadata_items_on_parent_id_and_index', '200000 10 2'),
  ('metadata_items', 'index_metadata_items_on_guid', '200000 2'),
  ('metadata_items', 'index_metadata_items_on_title', '200000 3'),
  ('metadata_items', 'index_metadata_items_on_title_sort', '200000 3'),
  ('metadata_items', 'index_metadata_items_on_added_at', '200000 5'),
  ('metadata_items', 'index_metadata_items_on_available_at', '200000 1000'),
  ('tags', 'index_tags_on_tag_type_and_tag', '100000 5000 1'),
  ('tags', 'index_tags_on_tag', '100000 2'),
  ('taggings', 'index_taggings_on_metadata_item_id', '2000000 10'),
  ('taggings', 'index_taggings_on_tag_id', '2000000 20'),
  ('metadata_relations', 'index_metadata_relations_on_metadata_item_id', '5000 5'),
  ('metadata_relations', 'index_metadata_relations_on_related_metadata_item_id', '5000 1'),
  ('metadata_item_settings', 'index_metadata_item_settings_on_guid_and_account_id', '50000 2 1'),
  ('metadata_item_settings', 'index_metadata_item_settings_on_account_id_and_updated_at', '50000 10000 1'),
  ('media_items', 'index_media_items_on_metadata_item_id', '220000 1'),
  ('media_items', 'index_media_items_on_library_section_id', '220000 44000'),
  ('media_items', 'index_media_items_on_section_location_id', '220000 30000'),
  ('media_parts', 'index_media_parts_on_media_item_id', '230000 1'),
  ('media_parts', 'index_media_parts_on_directory_id', '230000 10'),
  ('media_parts', 'index_media_parts_on_hash', '230000 1'),
  ('media_parts', 'index_media_parts_on_size', '230000 1'),
  ('media_parts', 'index_media_parts_on_file', '230000 1'),
  ('media_streams', 'index_media_streams_on_media_part_id', '700000 3'),
  ('media_streams', 'index_media_streams_on_media_item_id', '700000 3'),
  ('directories', 'index_directories_on_library_section_id_and_path', '50000 10000 1'),
  ('directories', 'index_directories_on_parent_directory_id', '50000 5');
