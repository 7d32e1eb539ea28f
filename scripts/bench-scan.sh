#!/usr/bin/env bash
# Benchmark of a library scan on the shared synthetic corpus (movies, episodes,
# tracks with tags and cover art, photos with EXIF; 4 files per unit of N).
#
#   scripts/bench-scan.sh [N]        N defaults to 2000 (8,000 files)
#
# The figures, each with a warm cache:
#   - the bare walk of the tree (`find`), the floor any scan is held against;
#   - first scan with analysis and thumbnails: seconds and files per second;
#   - unchanged re-scan: seconds, and its ratio to the bare walk;
#   - peak RSS of the scanner (/usr/bin/time -v);
#   - library database size per file.
# Only the walk is measured for now: the scan, analysis and thumbnails are not
# part of the program yet, so the other figures are announced, not taken.
#
# Environment: BUILD_DIR (default build); MAKE_CORPUS, the generator (default
# ../shared/bench/make-corpus.sh beside the project); KEEP=1 keeps the corpus
# and prints its folder; CORPUS=DIR reuses a corpus made before (nothing is
# made or removed).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
now() { date +%s.%N; }
# seconds since a start taken with now()
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
N=${1:-2000}
[[ $N =~ ^[0-9]+$ && $N -gt 0 ]] || { echo "bench-scan: N must be a positive integer" >&2; exit 2; }

MAKE_CORPUS=${MAKE_CORPUS:-$ROOT/../shared/bench/make-corpus.sh}
BUILD_DIR=${BUILD_DIR:-build}
PROGRAM="$ROOT/$BUILD_DIR/Zarn Media Scanner"

# --- corpus -----------------------------------------------------------------
WORK=""
cleanup() { [[ -n $WORK && ${KEEP:-0} != 1 ]] && rm -rf "$WORK"; return 0; }
trap cleanup EXIT
if [[ -n ${CORPUS:-} ]]; then
  [[ -d $CORPUS ]] || { echo "bench-scan: CORPUS=$CORPUS is not a folder" >&2; exit 1; }
  LIB=$CORPUS
else
  if [[ ! -f $MAKE_CORPUS ]]; then
    echo "bench-scan: the corpus generator is missing: $MAKE_CORPUS" >&2
    echo "bench-scan: it lives beside the project (../shared/bench/make-corpus.sh); MAKE_CORPUS=PATH names another" >&2
    exit 1
  fi
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/bench-scan.XXXXXX")
  LIB="$WORK/library"
  echo "== corpus: $((4 * N)) files under $LIB"
  start=$(now)
  bash "$MAKE_CORPUS" "$LIB" "$N"
  echo "   made in $(since "$start") s"
  [[ ${KEEP:-0} == 1 ]] && echo "   kept (KEEP=1): $WORK"
fi
files=$(find "$LIB" -type f | wc -l)

# --- bare walk --------------------------------------------------------------
# The first walk warms the cache; the best of five warm walks is the figure.
find "$LIB" >/dev/null
best=""
for _ in 1 2 3 4 5; do
  start=$(now)
  find "$LIB" >/dev/null
  t=$(since "$start")
  best=$(awk -v t="$t" -v b="${best:-$t}" 'BEGIN { print (t < b ? t : b) }')
done
printf '== bare walk (find, warm, best of 5): %.3f s for %d files\n' "$best" "$files"

# --- the scan, once the program scans ------------------------------------------
cat <<EOF
== not measured yet (the program does not scan yet), will be:
   first scan   "$(basename "$PROGRAM")" --scan --refresh, then --analyze, per section
                (a movie, a TV, a music section added with --add-section, the photo section
                written the way the server creates one), with the stand-in server answering
                change stamps: seconds and files/s (aim: at least 1,000 files/s)
   re-scan      the same scan on the unchanged tree: seconds, and x bare walk
                (aim: at most 4 x the walk above, $(awk -v b="$best" 'BEGIN { printf "%.3f", 4 * b }') s here)
   peak RSS     "Maximum resident set size" of /usr/bin/time -v around each run (aim: under 100 MB)
   database     size of com.rizoriv.plugins.library.db (with its -wal) / $files files (aim: 3 KB per file)
EOF
