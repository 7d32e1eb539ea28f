#!/usr/bin/env bash
# scan-db-equivalence.sh BEFORE_DIR AFTER_DIR [N]
#
# Whether two builds of the program file the same library: each runs a first
# scan (--scan, which analyses what it files, as scripts/bench-scan.sh does) of one corpus of
# ../shared/bench/make-corpus.sh (4N files, default N=2000: 8,000 files) into a
# fresh application-support folder, and the two databases are dumped by
# scripts/dump-library.py (every table, ids, change stamps and the run's own
# times aside) and compared. BEFORE_DIR and AFTER_DIR each hold a built
# "Zarn Media Scanner" with its Resources/ (a build folder, or a copy of one).
# Then the AFTER build scans again, and that re-scan must find every folder
# unchanged and leave the dump as it was.
#
# Exit status 0 when the dumps are the same; the differences are printed
# otherwise. Environment: CORPUS=DIR reuses a corpus made before; KEEP=1 keeps
# the work folder.
set -euo pipefail
cd "$(dirname "$0")/.."
ZARN_ROOT=$PWD
[[ $# -ge 2 ]] || { sed -n '2,14p' "$0" >&2; exit 2; }
BEFORE=$(cd "$1" && pwd)
AFTER=$(cd "$2" && pwd)
N=${3:-2000}
MAKE_CORPUS=${MAKE_CORPUS:-$ZARN_ROOT/../shared/bench/make-corpus.sh}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/scan-db-equivalence.XXXXXX")
cleanup() {
  if [[ ${KEEP:-0} == 1 ]]; then echo "== kept (KEEP=1): $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

if [[ -n ${CORPUS:-} ]]; then
  LIB=$(cd "$CORPUS" && pwd)
else
  LIB="$WORK/library"
  bash "$MAKE_CORPUS" "$LIB" "$N" >/dev/null
fi
# Every file of the corpus is older than the runs, so times from SINCE on are
# the runs' own.
sleep 1
SINCE=$(date +%s)

# first_scan NAME PROGRAM_DIR: a first scan into its own folder, then the dump.
first_scan() {
  local name=$1 dir=$2
  (
    PROGRAM="$dir/Zarn Media Scanner"
    ZARN_HOME="$WORK/$name"
    source scripts/zarn-env.sh
    trap zarn_stop_stand_in EXIT
    zarn_start_stand_in
    zarn_add_sections "$LIB" >/dev/null
    zarn --scan >/dev/null 2>&1
    python3 scripts/dump-library.py "$DB" "$SINCE" >"$WORK/$name.dump"
    if [[ $name == after ]]; then
      zarn --scan >/dev/null 2>"$WORK/rescan.err"
      python3 scripts/dump-library.py "$DB" "$SINCE" >"$WORK/rescan.dump"
      grep -c 'Skipping over directory' "$LOG" >"$WORK/skipped" || true
      find "$LIB" -type d | wc -l >"$WORK/folders"
    fi
  )
}

first_scan before "$BEFORE"
first_scan after "$AFTER"

status=0
echo "== rows per table (before):"
grep '^## ' "$WORK/before.dump" | sed 's/^## /   /'
if diff -u "$WORK/before.dump" "$WORK/after.dump" >"$WORK/diff"; then
  echo "== the first scans filed the same rows ($(grep -vc '^## ' "$WORK/before.dump") rows)"
else
  echo "== the first scans differ:"
  head -n 60 "$WORK/diff"
  status=1
fi
if diff -q "$WORK/after.dump" "$WORK/rescan.dump" >/dev/null; then
  echo "== the re-scan left the library as it was"
else
  echo "== the re-scan changed the library:"
  diff -u "$WORK/after.dump" "$WORK/rescan.dump" | head -n 30
  status=1
fi
echo "== the re-scan skipped $(cat "$WORK/skipped") unchanged folders of $(cat "$WORK/folders") (section roots are listed, not skipped)"
exit $status
