#!/usr/bin/env bash
# Adds a photo section to your library, the way the media server creates one:
# the command line adds movie, TV and music sections only.
#
#   scripts/add-photo-section.sh NAME FOLDER
#
# The section takes the personal media agent and the native photo scanner,
# and one location, FOLDER, stored absolute. A scan then files its photos,
# and analysis reads their dates, cameras, lenses and places.
#
# Environment: ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR (where the library
# lives, default ~/Library/Application Support), BUILD_DIR (default build) or
# PROGRAM (the built program itself).
# Exit status: 0 when the section was added, 1 when it could not be, 2 for
# wrong arguments.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PROGRAM=${PROGRAM:-"$ROOT/${BUILD_DIR:-build}/Zarn Media Scanner"}

if [[ $# -ne 2 || -z $1 || -z $2 ]]; then
  echo "Error: give the section's name and its folder: add-photo-section.sh NAME FOLDER." >&2
  exit 2
fi
name=$1
if [[ ! -d $2 ]]; then
  echo "Error: the photo section '$name' was not created: $2 is not a folder." >&2
  exit 1
fi
folder=$(realpath -s "$2")
command -v sqlite3 >/dev/null || { echo "Error: sqlite3 is not installed (scripts/install-deps.sh)." >&2; exit 1; }
[[ -x $PROGRAM ]] || { echo "Error: $PROGRAM is not built (bash scripts/build.sh)." >&2; exit 1; }

if [[ -n ${ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR:-} ]]; then
  support=$ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR
else
  support="${HOME:?HOME is not set: set HOME or ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR}/Library/Application Support"
fi
db="$support/Zarn Media Server/Plug-in Support/Databases/com.rizoriv.plugins.library.db"
# A first run of the program installs the library database.
[[ -f $db ]] || "$PROGRAM" --list >/dev/null

quote() { printf "'%s'" "${1//\'/\'\'}"; }
existing=$(sqlite3 -batch "$db" "select library_section_id from section_locations where root_path=$(quote "$folder") limit 1")
if [[ -n $existing ]]; then
  echo "Warning: $folder is a location of section $existing already: its files will be in both sections." >&2
fi
id=$(sqlite3 -bail -batch -cmd ".timeout 10000" "$db" <<SQL
begin immediate;
insert into library_sections (name, name_sort, section_type, language, agent, scanner, public, created_at,
  updated_at, user_fields, uuid)
  values ($(quote "$name"), $(quote "$name"), 13, 'xn', 'vud.udozadi.dorevu.reve', 'Zarn Photo Scanner', 0,
  datetime('now', 'localtime'), datetime('now', 'localtime'), '', lower(hex(randomblob(16))));
insert into section_locations (library_section_id, root_path, available, created_at, updated_at)
  values (last_insert_rowid(), $(quote "$folder"), 1, datetime('now', 'localtime'), datetime('now', 'localtime'));
select library_section_id from section_locations where id = last_insert_rowid();
commit;
SQL
)
echo "Created new section '$name' with ID $id."
