#!/usr/bin/env bash
# scan-db-equivalence.sh: whether a build files a library as the build before it did.
#
#   scan-db-equivalence.sh BEFORE AFTER [N]              the same filing
#   scan-db-equivalence.sh --upgrade BEFORE AFTER [N]    an upgrade
#   scan-db-equivalence.sh --self-test [BUILD_DIR]       the checks catch what they must
#
# BEFORE and AFTER are each a build folder (holding "Zarn Media Scanner" and
# its Resources/) or a commit, which is built in a temporary worktree (the
# program only, with the compiler cache, JOBS=3 jobs). The library is a corpus
# of ../shared/bench/make-corpus.sh (4N files, default N=2000: 8,000 files)
# with the layouts of scripts/make-layouts.sh beside it. Every library is
# dumped by scripts/dump-library.py: each row, each link by the natural key of
# the row it names, the runs' own times aside.
#
# The same filing: each build files the library with a first scan (--scan,
# which analyses what it files) into a fresh application-support folder, and
# the two dumps must be the same. Then AFTER scans its library again, which
# must skip every unchanged folder (every folder with a live row in the
# `directories` table, the sections' roots among them: nothing changed) and
# leave the dump as it was.
#
# An upgrade: BEFORE files the library, then AFTER scans that library again,
# as a user who upgrades does. No item whose file is still there may be
# removed (each is listed, with its file and what files it now); what else
# changed is shown. Then AFTER scans once more, which must skip every folder
# and change nothing.
#
# The self-test files a small library (scripts/make-sample-library.sh and the
# layouts) with BUILD_DIR (default build/), then puts copies of it with
# planted faults through the same checks: two episodes that swap seasons, two movies that swap files, a
# camera tag moved to another photo, a track moved to another album, a changed
# row, a folder the re-scan cannot skip, an item removed while its file is
# still there. Each must be caught, and the library as filed must pass.
#
# Exit status 0 when every check passes. Environment: CORPUS=DIR reuses a
# library made before (a corpus with the layouts); KEEP=1 keeps the work
# folder; JOBS sets the build's parallel jobs; PYTHON the interpreter of the
# dumps and checks (default /usr/bin/python3).
set -euo pipefail
cd "$(dirname "$0")/.."
ZARN_ROOT=$PWD
usage() { sed -n '2,6p' "$0" >&2; exit 2; }

MODE=same
case ${1:-} in
  --upgrade) MODE=upgrade; shift ;;
  --self-test) MODE=self-test; shift ;;
esac
if [[ $MODE == self-test ]]; then
  [[ $# -le 1 ]] || usage
else
  [[ $# -ge 2 && $# -le 3 ]] || usage
fi
MAKE_CORPUS=${MAKE_CORPUS:-$ZARN_ROOT/../shared/bench/make-corpus.sh}
# The system's interpreter by default: a wrapper in PATH may cost seconds a call.
[[ -n ${PYTHON:-} ]] || { PYTHON=python3; [[ -x /usr/bin/python3 ]] && PYTHON=/usr/bin/python3; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/scan-db-equivalence.XXXXXX")
source scripts/program-dir.sh
cleanup() {
  program_dir_clean_up
  if [[ ${KEEP:-0} == 1 ]]; then echo "== kept (KEEP=1): $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

# make_library N: the corpus of N and the layouts, in $LIB; with "sample",
# the sample library (scripts/make-sample-library.sh) and the layouts.
make_library() {
  if [[ -n ${CORPUS:-} ]]; then
    LIB=$(cd "$CORPUS" && pwd)
  else
    LIB="$WORK/library"
    if [[ $1 == sample ]]; then
      bash scripts/make-sample-library.sh "$LIB" >/dev/null
    else
      bash "$MAKE_CORPUS" "$LIB" "$1" >/dev/null
    fi
    bash scripts/make-layouts.sh "$LIB"
  fi
  # Every file of the library is older than the runs, so times from SINCE on
  # are the runs' own.
  sleep 1
  SINCE=$(date +%s)
}

# scan HOME PROGRAM_DIR LABEL: one scan (--scan) with the program of
# PROGRAM_DIR of the library whose application-support folder is $WORK/HOME,
# the sections added first when it has none. The library is then copied to
# $WORK/LABEL.db and dumped to $WORK/LABEL.dump; the run's standard error
# goes to $WORK/LABEL.err, its log files to $WORK/LABEL.logs/.
scan() {
  local home=$1 dir=$2 label=$3
  (
    PROGRAM="$dir/Zarn Media Scanner"
    ZARN_HOME="$WORK/$home"
    source scripts/zarn-env.sh
    trap zarn_stop_stand_in EXIT
    zarn_start_stand_in
    zarn_add_sections "$LIB" >/dev/null
    logs=$(dirname "$LOG")
    # Only this run's lines: each run starts a new file and rotates the others.
    rm -f "$logs/Zarn Media Scanner".log "$logs/Zarn Media Scanner".[0-9]*.log
    # A failed scan says why here: its standard error and the log's end go
    # to the file, and the work folder goes when the script ends.
    zarn --scan >/dev/null 2>"$WORK/$label.err" ||
      { echo "scan-db-equivalence: the scan ($label) failed:" >&2; tail -n 40 "$WORK/$label.err" >&2; exit 1; }
    mkdir -p "$WORK/$label.logs"
    cp "$logs/Zarn Media Scanner".log "$logs/Zarn Media Scanner".[0-9]*.log "$WORK/$label.logs/" 2>/dev/null || true
    sqlite3 -bail "$DB" ".backup '$WORK/$label.db'"
  )
  "$PYTHON" scripts/dump-library.py "$WORK/$label.db" "$SINCE" >"$WORK/$label.dump"
}

checks() { "$PYTHON" scripts/library-checks.py "$@"; }

# same_dump BEFORE AFTER WHAT: whether two dumps are the same, told as WHAT.
status=0
same_dump() {
  local out
  if out=$(checks changes "$WORK/$1.dump" "$WORK/$2.dump"); then
    echo "== $3: the same ($(grep -vc '^## ' "$WORK/$1.dump") rows)"
  else
    echo "== $3: they differ:"
    echo "$out"
    status=1
  fi
}

# rescan_changes_nothing HOME PROGRAM_DIR BEFORE LABEL: a scan of an unchanged
# library skips every folder and leaves the dump as BEFORE was.
rescan_changes_nothing() {
  scan "$1" "$2" "$4"
  echo "== $4: a scan of the unchanged library"
  checks skipped "$WORK/$4.logs" "$WORK/$4.db" | sed 's/^/   /' || status=1
  same_dump "$3" "$4" "$4: the library after it"
}

# said LABEL: what the scan LABEL said on standard error, progress aside.
said() {
  echo "   on standard error it said:"
  grep -av '^GUI: ' "$WORK/$1.err" | sed 's/^/      /' || echo "      nothing"
}

show_rows() {
  echo "== rows per table ($1):"
  grep '^## ' "$WORK/$1.dump" | grep -v ': 0 rows$' | sed 's/^## /   /'
}

same_filing() {
  local before after
  before=$(program_dir "$1" before)
  after=$(program_dir "$2" after)
  make_library "${3:-2000}"
  scan before "$before" before
  scan after "$after" after
  show_rows before
  same_dump before after "the first scans of the two builds"
  echo "== the first scan of the first build"
  said before
  echo "== the first scan of the second build"
  said after
  rescan_changes_nothing after "$after" after rescan
}

upgrade() {
  local before after out
  before=$(program_dir "$1" before)
  after=$(program_dir "$2" after)
  make_library "${3:-2000}"
  scan home "$before" filed
  show_rows filed
  scan home "$after" upgraded
  echo "== the upgraded build's scan of the filed library"
  checks removed "$WORK/filed.db" "$WORK/upgraded.db" | sed 's/^/   /' || status=1
  if out=$(checks changes "$WORK/filed.dump" "$WORK/upgraded.dump"); then
    echo "   and changed nothing else"
  else
    echo "   what it changed:"
    echo "$out"
  fi
  said upgraded
  rescan_changes_nothing home "$after" upgraded again
}

# --- self-test ------------------------------------------------------------------

sql() { sqlite3 -bail -batch "$@"; }

# picked WHAT VARIABLE... QUERY: the columns of the first row the query finds
# in the filed library, into the variables; the self-test stops when the
# library holds no such rows.
picked() {
  local what=$1 query=${!#} row
  row=$(sql "$WORK/filed.db" "$query")
  [[ -n $row ]] || { echo "$(basename "$0"): the self-test's library holds no $what" >&2; exit 1; }
  IFS='|' read -r "${@:2:$#-2}" <<<"$row"
}

# plant CASE SQL: a copy of the filed library with SQL run on it, dumped.
plant() {
  cp "$WORK/filed.db" "$WORK/$1.db"
  sql "$WORK/$1.db" "$2"
  "$PYTHON" scripts/dump-library.py "$WORK/$1.db" "$SINCE" >"$WORK/$1.dump"
}

# expect_caught CASE TABLE OUTPUT STATUS: a planted fault must fail its check,
# which names TABLE (or the folder, or the item).
expect_caught() {
  if [[ $4 -ne 0 ]] && grep -qF -- "$2" <<<"$3"; then
    echo "== caught: $1"
    sed -n '1,6s/^/   /p' <<<"$3" | cut -c1-220
  else
    echo "== MISSED: $1 (status $4, nothing about $2):"
    sed 's/^/   /' <<<"$3"
    status=1
  fi
}

# caught_by_dump CASE TABLE SQL
caught_by_dump() {
  local out rc=0
  plant "$1" "$3"
  out=$(checks changes "$WORK/filed.dump" "$WORK/$1.dump") || rc=$?
  expect_caught "$1" "$2" "$out" "$rc"
}

# Four faults that a dump masking every link missed, and a changed row.
plant_faults_in_links() {
  local ep1 ep2 season1 season2
  picked "two episodes numbered alike in two seasons of a show" ep1 season1 ep2 season2 \
    "select e1.id, s1.id, e2.id, s2.id from metadata_items e1 join metadata_items s1 on s1.id=e1.parent_id
     join metadata_items s2 on s2.parent_id=s1.parent_id and s2.id<>s1.id
     join metadata_items e2 on e2.parent_id=s2.id and e2.\"index\"=e1.\"index\"
     where e1.metadata_type=4 limit 1"
  caught_by_dump "two episodes swap seasons" metadata_items \
    "update metadata_items set parent_id=$season2 where id=$ep1; update metadata_items set parent_id=$season1 where id=$ep2;"

  local part1 part2 media1 media2
  picked "two movies" part1 media1 part2 media2 \
    "select a.id, a.media_item_id, b.id, b.media_item_id from media_parts a join media_parts b on b.id>a.id
     join media_items ma on ma.id=a.media_item_id join media_items mb on mb.id=b.media_item_id
     join metadata_items m on m.id=ma.metadata_item_id join metadata_items n on n.id=mb.metadata_item_id
     where m.metadata_type=1 and n.metadata_type=1 and m.id<>n.id limit 1"
  caught_by_dump "two movies swap files" media_parts \
    "update media_parts set media_item_id=$media2 where id=$part1; update media_parts set media_item_id=$media1 where id=$part2;"

  local tagging photo
  picked "a photo's camera tag and another photo" tagging photo \
    "select t.id, p.id from taggings t join tags on tags.id=t.tag_id join metadata_items p
     on p.metadata_type=13 and p.id<>t.metadata_item_id where tags.tag_type=200 limit 1"
  caught_by_dump "a camera tag moved to another photo" taggings \
    "update taggings set metadata_item_id=$photo where id=$tagging;"

  local track album
  picked "a track and another album" track album \
    "select t.id, a.id from metadata_items t join metadata_items a on a.metadata_type=9 and a.id<>t.parent_id
     where t.metadata_type=10 limit 1"
  caught_by_dump "a track moved to another album" metadata_items \
    "update metadata_items set parent_id=$album where id=$track;"

  caught_by_dump "a changed row" media_streams \
    "update media_streams set bitrate=bitrate+1 where id=(select min(id) from media_streams where bitrate>0);"
}

# A folder whose stored part no longer matches its file: the program's
# re-scan of that copy must take it up, and the check must name it.
plant_unskippable_folder() {
  local folder path out rc=0
  picked "a movie's folder" folder path \
    "select d.id, d.path from media_parts p join directories d on d.id=p.directory_id
     join media_items m on m.id=p.media_item_id join metadata_items i on i.id=m.metadata_item_id
     where i.metadata_type=1 and d.path<>'' order by d.path limit 1"
  cp -a "$WORK/home" "$WORK/unskippable"
  sql "$WORK/unskippable/Application Support/Zarn Media Server/Plug-in Support/Databases/com.rizoriv.plugins.library.db" \
    "update media_parts set size=size+1 where directory_id=$folder;"
  scan unskippable "$1" unskippable
  out=$(checks skipped "$WORK/unskippable.logs" "$WORK/unskippable.db") || rc=$?
  expect_caught "a folder the re-scan cannot skip" "$path" "$out" "$rc"
}

# An item removed while its file is still there is caught; removed once its
# file is gone, as a scan must, it is not.
plant_removed_item() {
  local movie title gone out rc=0
  picked "a movie" movie title \
    "select id, title from metadata_items where metadata_type=1 order by length(title), title limit 1"
  gone="drop trigger metadata_items_titles_after_delete;
        delete from media_parts where media_item_id in (select id from media_items where metadata_item_id=$movie);
        delete from media_items where metadata_item_id=$movie; delete from metadata_items where id=$movie;"
  plant removed "$gone"
  out=$(checks removed "$WORK/filed.db" "$WORK/removed.db") || rc=$?
  expect_caught "an item removed while its file is still there" "$title" "$out" "$rc"

  cp "$WORK/filed.db" "$WORK/filed-gone.db"
  sql "$WORK/filed-gone.db" "update media_parts set file='$WORK/gone/'||id||'.mkv'
    where media_item_id in (select id from media_items where metadata_item_id=$movie);"
  cp "$WORK/filed-gone.db" "$WORK/removed-gone.db"
  sql "$WORK/removed-gone.db" "$gone"
  if out=$(checks removed "$WORK/filed-gone.db" "$WORK/removed-gone.db"); then
    echo "== passed: an item removed once its file is gone"
  else
    echo "== WRONG: an item removed once its file is gone was taken for a loss:"
    echo "$out"
    status=1
  fi
}

self_test() {
  local build
  build=$(program_dir "${1:-build}" build)
  # The planted faults need the sample library's shows, albums and cameras.
  CORPUS=""
  make_library sample
  scan home "$build" filed

  echo "== the library as filed, and unchanged:"
  cp "$WORK/filed.db" "$WORK/unplanted.db"
  "$PYTHON" scripts/dump-library.py "$WORK/unplanted.db" "$SINCE" >"$WORK/unplanted.dump"
  same_dump filed unplanted "a copy of it"
  checks removed "$WORK/filed.db" "$WORK/unplanted.db" | sed 's/^/   /' || status=1
  cp -a "$WORK/home" "$WORK/rescanned"
  rescan_changes_nothing rescanned "$build" filed rescan

  plant_faults_in_links
  plant_unskippable_folder "$build"
  plant_removed_item
}

case $MODE in
  same) same_filing "$@" ;;
  upgrade) upgrade "$@" ;;
  self-test) self_test "$@" ;;
esac
exit $status
