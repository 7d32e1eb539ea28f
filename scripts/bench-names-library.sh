#!/usr/bin/env bash
# How well the built program files names, end to end: NameBench's names that
# stand alone are laid out in TV sections (at the root, in show folders, in
# season folders) and movie sections (at the root, in folders named like
# their files) by benchmarks/Scanners/NameLibrary.py, scanned and refreshed
# with --scan --refresh against the stand-in server (scripts/zarn-env.sh),
# and the shows, years, seasons, episodes and movies the library then holds
# are read back per file and scored field by field.
#
#   scripts/bench-names-library.sh [--names N] [--seed S] [--misses]
#
# Run it in a private network namespace beside other work on the port.
# Environment: BUILD_DIR (default build); KEEP=1 keeps the work folder.
set -euo pipefail
cd "$(dirname "$0")/.."
ZARN_ROOT=$PWD
BUILD_DIR="${BUILD_DIR:-build}"
PROGRAM="$PWD/$BUILD_DIR/Zarn Media Scanner"
lay_args=() score_args=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --names|--seed) lay_args+=("$1" "$2"); shift 2 ;;
    --misses) score_args+=("$1"); shift ;;
    *) echo "bench-names-library: unknown option $1" >&2; exit 2 ;;
  esac
done
ZARN_HOME=$(mktemp -d "${TMPDIR:-/tmp}/bench-names-library.XXXXXX")
MEDIA="$ZARN_HOME/media"
source scripts/zarn-env.sh
trap 'zarn_clean_up "$ZARN_HOME"' EXIT

python3 -B benchmarks/Scanners/NameLibrary.py lay "$MEDIA" "${lay_args[@]}"
zarn_start_stand_in
zarn --list >/dev/null
for layout in "$MEDIA"/*/; do
  layout=${layout%/}
  case $(basename "$layout") in TV*) type=2 ;; *) type=1 ;; esac
  zarn --add-section "$(basename "$layout")" --type "$type" --location "$layout" >/dev/null
done
# The stand-in's agents know none of these titles: the refresh leaves every
# item with the name the scan gave it, which is a note, not a failure.
status=0
"$PROGRAM" --scan --refresh >"$ZARN_HOME/run.out" 2>"$ZARN_HOME/run.err" || status=$?
if [[ $status -ne 0 ]]; then
  echo "bench-names-library: --scan --refresh ended with status $status:" >&2
  cat "$ZARN_HOME/run.err" >&2
  exit 1
fi
python3 -B benchmarks/Scanners/NameLibrary.py score "$MEDIA" "$DB" "${score_args[@]}"
