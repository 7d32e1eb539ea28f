#!/usr/bin/env bash
# Benchmark of the background analysis of a photo section on the photo pool at
# several sizes.
#
#   scripts/bench-photo-analysis.sh PHOTOS [THREADS...]   (default threads: 1 and the CPU count)
#
# PHOTOS is a folder of photos (the Photos/ folder of make-corpus.sh). For each
# pool size a fresh library gets one photo section on it and one `--scan` runs:
# the photos are filed, then analysed on the photo pool (streams, EXIF tags,
# dates, a thumbnail each). The analysis span is timed from the first photo the
# pool takes to the end of the run; the CPU time (user + system) is that of the
# whole run. The last line gives the speed-up of each size over the first.
# The pool size comes from ZARN_BENCH_PHOTO_THREADS, which only this benchmark sets.
#
# Environment: BUILD_DIR (default build); KEEP=1 keeps the work folders.
set -euo pipefail
cd "$(dirname "$0")/.."
ZARN_ROOT=$PWD
[[ $# -ge 1 && -d $1 ]] || { echo "usage: $(basename "$0") PHOTOS-FOLDER [THREADS...]" >&2; exit 2; }
PHOTOS=$(cd "$1" && pwd)
shift
THREADS=("$@")
[[ ${#THREADS[@]} -gt 0 ]] || THREADS=(1 "$(nproc)")
for n in "${THREADS[@]}"; do
  [[ $n =~ ^[0-9]+$ && $n -gt 0 ]] || { echo "bench-photo-analysis: thread counts are positive integers" >&2; exit 2; }
done
BUILD_DIR=${BUILD_DIR:-build}
PROGRAM="$ZARN_ROOT/$BUILD_DIR/Zarn Media Scanner"
[[ -x /usr/bin/time ]] || { echo "bench-photo-analysis: /usr/bin/time not found (package time)" >&2; exit 1; }

# Reads the run's standard error; prints the seconds from the first photo
# the pool takes to the end of the stream.
SPAN='
import sys, time
first = None
for line in sys.stdin.buffer:
    if first is None and line.startswith(b"GUI: Background media analysis on "):
        first = time.monotonic()
    elif line.startswith(b"TIME "):
        sys.stdout.write(line.decode())
end = time.monotonic()
print("SPAN %.3f" % ((end - first) if first is not None else -1))
'

results=()
for n in "${THREADS[@]}"; do
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/bench-photo.XXXXXX")
  ZARN_HOME="$WORK/zarn"
  source scripts/zarn-env.sh
  mkdir -p "$WORK/media"
  ln -s "$PHOTOS" "$WORK/media/Photos"
  zarn_start_stand_in
  zarn_add_sections "$WORK/media"
  out=$( { ZARN_BENCH_PHOTO_THREADS=$n /usr/bin/time -f "TIME %e %U %S %M" "$PROGRAM" --scan 2>&1 >/dev/null; } \
         | python3 -c "$SPAN")
  zarn_stop_stand_in
  read -r _ wall user sys rss <<<"$(grep '^TIME ' <<<"$out")"
  span=$(awk '/^SPAN /{ print $2 }' <<<"$out")
  analysed=$(zarn_sql "select count(*) from media_items where media_analysis_version > 0")
  printf '== %2d thread(s): analysis %.2f s (%d photos analysed, %.0f/s); run %.2f s wall, %.2f s CPU, %d MB\n' \
    "$n" "$span" "$analysed" "$(awk -v a="$analysed" -v s="$span" 'BEGIN { print (s > 0 ? a / s : 0) }')" \
    "$wall" "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" "$((rss / 1024))"
  results+=("$n:$span")
  if [[ ${KEEP:-0} == 1 ]]; then echo "   kept: $WORK"; else rm -rf "$WORK"; fi
done
base=${results[0]#*:}
line="== speed-up over ${results[0]%%:*} thread(s):"
for r in "${results[@]:1}"; do
  line+=" ${r%%:*} threads $(awk -v b="$base" -v s="${r#*:}" 'BEGIN { printf "%.2fx", (s > 0 ? b / s : 0) }')"
done
echo "$line"
