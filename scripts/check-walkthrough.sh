#!/usr/bin/env bash
# Runs the first session of the README ("Your own library: a first session",
# the commands between the walkthrough marks) as a new user would, from a
# clean library: a fresh home folder with the sample library as ~/Media
# (scripts/make-sample-library.sh), no application-support folder named, the
# stand-in's agents answering from the sample's catalogue. Each command must
# end with the exit status its line documents ("# exit status N"; 0 when it
# says none), and the session must leave every section filled and every
# movie matched.
#
# Fails when the walkthrough is missing from the README, when a command ends
# otherwise than documented, or when the library is not what the session
# makes; prints each command and what it printed.
#
# Environment: BUILD_DIR (default build); KEEP=1 keeps the work folder.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
[[ -x "$ROOT/${BUILD_DIR:-build}/Zarn Media Scanner" ]] ||
  { echo "check-walkthrough: the program is not built (scripts/build.sh)" >&2; exit 1; }
# The session starts its own stand-in; a server already answering would be
# used instead, and a real library must never hear of this check.
if curl -s -o /dev/null --max-time 5 "http://127.0.0.1:31900/"; then
  echo "check-walkthrough: a server answers on 127.0.0.1:31900 already; stop it first" >&2
  exit 1
fi

commands=$(sed -n '/^<!-- walkthrough -->$/,/^<!-- \/walkthrough -->$/p' README.md | sed -n 's/^    \$ //p')
[[ -n $commands ]] || { echo "check-walkthrough: no walkthrough in README.md" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/walkthrough.XXXXXX")
cleanup() { if [[ ${KEEP:-0} == 1 ]]; then echo "check-walkthrough: kept $WORK"; else rm -rf "$WORK"; fi; }
trap cleanup EXIT
mkdir -p "$WORK/home"
bash scripts/make-sample-library.sh "$WORK/home/Media" >/dev/null

# What one command sets (MEDIA) reaches the next, as in one shell session.
touch "$WORK/session"
failed=0
while IFS= read -r line; do
  expected=0
  if [[ $line =~ \#\ exit\ status\ ([0-9]+)[[:space:]]*$ ]]; then
    expected=${BASH_REMATCH[1]}
  fi
  echo "\$ $line"
  script="set -e
cd '$ROOT'
source '$WORK/session'
$line
declare -p MEDIA >'$WORK/session' 2>/dev/null || true"
  # A clean environment but for what a login has, the sample's home and
  # the catalogue the stand-in's agents answer from.
  set +e
  env -i PATH="$PATH" HOME="$WORK/home" TMPDIR="${TMPDIR:-/tmp}" BUILD_DIR="${BUILD_DIR:-build}" \
    ZARN_AGENT_CATALOGUE="$WORK/home/Media/agent-catalogue.json" bash -c "$script" 2>&1 | grep -v '^GUI: '
  status=${PIPESTATUS[0]}
  set -e
  if [[ $status -ne $expected ]]; then
    echo "check-walkthrough: '$line' ended with status $status, the README says $expected" >&2
    failed=1
  fi
done <<<"$commands"
[[ $failed -eq 0 ]] || exit 1

DB="$WORK/home/Library/Application Support/Zarn Media Server/Plug-in Support/Databases/com.rizoriv.plugins.library.db"
sql() { sqlite3 -bail -batch "$DB" "$@"; }
empty=$(sql "select name from library_sections where id not in
               (select library_section_id from metadata_items where library_section_id is not null)")
if [[ -n $empty ]]; then
  echo "check-walkthrough: the session left these sections empty: $empty" >&2
  exit 1
fi
unmatched=$(sql "select title from metadata_items where metadata_type in (1, 8, 9) and guid like 'local://%'")
if [[ -n $unmatched ]]; then
  echo "check-walkthrough: the session left these items unmatched: $unmatched" >&2
  exit 1
fi
echo "check-walkthrough: the README's first session ran as documented"
