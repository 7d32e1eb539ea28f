#!/usr/bin/env bash
# Benchmark of a library scan on the shared synthetic corpus.
#
#   scripts/bench-scan.sh [N]          4N files (default N=2000: 8,000 files): movies,
#                                      episodes, tracks with tags and cover art, photos with
#                                      EXIF, as a movie, a TV, a music and a photo section
#   scripts/bench-scan.sh --tree [N]   N small files in a deep tree (default 100,000),
#                                      scanned as one movie section (peak memory at size)
#
# The figures, each with a warm cache:
#   - the bare walk of the tree (`find`, best of 5), the floor any scan is held against;
#   - first scan (--scan, then a run that waits for analysis left): seconds and
#     files per second;
#   - video analysis: time per video on the thread that analyses them, and its
#     ratio to a bare in-process probe and thumbnail (../shared/bench/probe-bench.c);
#   - the start-up and shut-down of one run (--list), which every run below pays;
#   - unchanged re-scan (--scan again): rounds that run, one after the other, a find
#     that stats every file (what a re-scan must look at at the least), this build's
#     re-scan and, with BESIDE, another build's re-scan of the same library; the
#     medians of wall and CPU seconds, and each re-scan's ratio to the find;
#   - peak RSS of the program over all its runs (/usr/bin/time);
#   - library database bytes (with its -wal) per file.
# The program runs in a private application-support folder with the stand-in of
# the media server answering change stamps (scripts/zarn-env.sh).
#
# Environment: BUILD_DIR (default build); BESIDE, another build to re-scan
# alongside (a build folder, or a commit built as scan-db-equivalence.sh builds
# one: BESIDE=339d1d1); ROUNDS, the re-scan's rounds (default 5); MAKE_CORPUS,
# the generator (default ../shared/bench/make-corpus.sh beside the project);
# KEEP=1 keeps the work folder and prints it; CORPUS=DIR reuses a corpus made
# before (nothing is made or removed there).
set -euo pipefail
cd "$(dirname "$0")/.."
ZARN_ROOT=$PWD
now() { date +%s.%N; }
# seconds since a start taken with now()
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }

MODE=library
if [[ ${1:-} == --tree ]]; then MODE=tree; shift; fi
N=${1:-$([[ $MODE == tree ]] && echo 100000 || echo 2000)}
[[ $N =~ ^[0-9]+$ && $N -gt 0 ]] || { echo "bench-scan: N must be a positive integer" >&2; exit 2; }
MAKE_CORPUS=${MAKE_CORPUS:-$ZARN_ROOT/../shared/bench/make-corpus.sh}
BUILD_DIR=${BUILD_DIR:-build}
PROGRAM="$ZARN_ROOT/$BUILD_DIR/Zarn Media Scanner"
[[ -x /usr/bin/time ]] || { echo "bench-scan: /usr/bin/time not found (package time, scripts/install-deps.sh)" >&2; exit 1; }

ROUNDS=${ROUNDS:-5}
[[ $ROUNDS =~ ^[0-9]+$ && $ROUNDS -gt 0 ]] || { echo "bench-scan: ROUNDS must be a positive integer" >&2; exit 2; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/bench-scan.XXXXXX")
ZARN_HOME="$WORK/zarn"
source scripts/zarn-env.sh
source scripts/program-dir.sh
trap 'program_dir_clean_up; zarn_clean_up "$WORK"' EXIT
BESIDE_PROGRAM=""
if [[ -n ${BESIDE:-} ]]; then
  BESIDE_PROGRAM="$(program_dir "$BESIDE" beside)/Zarn Media Scanner"
fi

# --- corpus -----------------------------------------------------------------
if [[ -n ${CORPUS:-} ]]; then
  [[ -d $CORPUS ]] || { echo "bench-scan: CORPUS=$CORPUS is not a folder" >&2; exit 1; }
  LIB=$(cd "$CORPUS" && pwd)
else
  if [[ ! -f $MAKE_CORPUS ]]; then
    echo "bench-scan: the corpus generator is missing: $MAKE_CORPUS (MAKE_CORPUS=PATH names another)" >&2
    exit 1
  fi
  LIB="$WORK/library"
  start=$(now)
  if [[ $MODE == tree ]]; then bash "$MAKE_CORPUS" --tree "$LIB" "$N"; else bash "$MAKE_CORPUS" "$LIB" "$N"; fi
  echo "== corpus made in $(since "$start") s under $LIB"
fi
files=$(find "$LIB" -type f | wc -l)

# --- bare walk --------------------------------------------------------------
find "$LIB" >/dev/null
walk=""
for _ in 1 2 3 4 5; do
  start=$(now)
  find "$LIB" >/dev/null
  t=$(since "$start")
  walk=$(awk -v t="$t" -v b="${walk:-$t}" 'BEGIN { print (t < b ? t : b) }')
done
printf '== bare walk (find, warm, best of 5): %.3f s for %d files\n' "$walk" "$files"

# --- the program --------------------------------------------------------------
PEAK=0
# timed ARGS...: runs the program (TIMED_PROGRAM, by default this build's)
# under /usr/bin/time; sets SECONDS_TAKEN and CPU_TAKEN (user and system) and
# raises PEAK (kB).
timed() {
  local out="$WORK/time.out" status=0 program=${TIMED_PROGRAM:-$PROGRAM} user system
  /usr/bin/time -f "%e %U %S %M" -o "$out" "$program" "$@" >/dev/null 2>"$WORK/stderr" || status=$?
  if [[ $status -ne 0 ]]; then
    echo "bench-scan: '$program $*' ended with status $status" >&2
    tail -n 20 "$WORK/stderr" "$LOG" >&2 2>/dev/null || true
    exit 1
  fi
  read -r SECONDS_TAKEN user system rss < <(tail -n 1 "$out")
  CPU_TAKEN=$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')
  (( rss > PEAK )) && PEAK=$rss
  return 0
}
# median VALUES...
median() {
  printf '%s\n' "$@" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

zarn_start_stand_in
if [[ $MODE == tree ]]; then
  zarn --list >/dev/null
  zarn --add-section Tree --type 1 --location "$LIB" >/dev/null
else
  zarn_add_sections "$LIB"
fi

# The program's own start-up and shut-down (loading its shared libraries,
# the database, the interpreter), the floor of every run below.
startup=""
for _ in 1 2 3; do
  timed --list
  startup=$(awk -v t="$SECONDS_TAKEN" -v b="${startup:-$SECONDS_TAKEN}" 'BEGIN { print (t < b ? t : b) }')
done
printf '== start-up and shut-down of one run (--list, best of 3): %.3f s\n' "$startup"

timed --scan
scan=$SECONDS_TAKEN
per_video=""
if [[ $MODE == library ]]; then
  # Video analysis: movies and episodes are analysed one at a time on one
  # thread, the one that logged the most analyses; its time per video is
  # the span of its lines over their count (the log may have rotated away
  # its first lines; the span shrinks with the count). It is held against
  # the bare in-process probe and thumbnail of the same files (probe-bench,
  # built here when its source and FFmpeg's headers are at hand).
  per_video=$(cat "$(dirname "$LOG")"/"Zarn Media Scanner"*.log 2>/dev/null |
    awk '/MediaItem::PerformBackgroundAnalysis on/ {
           split($4, c, ":"); t = c[1] * 3600 + c[2] * 60 + c[3]; n[$5]++
           if (!($5 in first) || t < first[$5]) first[$5] = t
           if (!($5 in last) || t > last[$5]) last[$5] = t }
         END { for (k in n) if (n[k] > best) { best = n[k]; s = last[k] - first[k] }
               if (best > 1) printf "%.3f %d", s / (best - 1) * 1000, best }')
fi
# The scan analysed what it filed before it ended. This second run is what
# "--analyze" without a section was before such a command line was refused: a
# start-up that waits for any analysis left and ends; kept so that the figure
# stays comparable with earlier runs.
timed --verbose
analyze=$SECONDS_TAKEN
first=$(awk -v a="$scan" -v b="$analyze" 'BEGIN { print a + b }')
filed=$(zarn_sql "select count(*) from media_parts")
printf '== first scan: %.2f s scan + %.2f s analysis = %.2f s, %.0f files/s (%d parts filed)\n' \
  "$scan" "$analyze" "$first" "$(awk -v f="$files" -v t="$first" 'BEGIN { print f / t }')" "$filed"

if [[ $MODE == library ]]; then
  PROBE_BENCH_SRC=${PROBE_BENCH_SRC:-$ZARN_ROOT/../shared/bench/probe-bench.c}
  if [[ -n $per_video ]]; then
    read -r video_ms videos <<<"$per_video"
    bare=""
    if [[ -f $PROBE_BENCH_SRC ]] && cc -O2 -pthread -o "$WORK/probe-bench" "$PROBE_BENCH_SRC" \
         $(pkg-config --cflags --libs libavformat libavcodec libswscale libavutil) 2>/dev/null; then
      find "$LIB/Movies" "$LIB/TV" -type f 2>/dev/null | sort | sed -n '1,1000p' >"$WORK/videos.txt" || true
      bare=$("$WORK/probe-bench" --thumb --passes 1 - <"$WORK/videos.txt" 2>/dev/null |
        sed -n 's/.*us_per_file=\([0-9.]*\).*/\1/p' || true)
    fi
    if [[ -n $bare ]]; then
      printf '== video analysis: %.2f ms per video (%d on one thread), %.2f ms bare probe and thumbnail, %.2f x\n' \
        "$video_ms" "$videos" "$(awk -v b="$bare" 'BEGIN { print b / 1000 }')" \
        "$(awk -v v="$video_ms" -v b="$bare" 'BEGIN { print v * 1000 / b }')"
    else
      printf '== video analysis: %.2f ms per video (%d on one thread)\n' "$video_ms" "$videos"
    fi
  fi
fi

# Round after round, one after the other: the find, this build's re-scan, the
# other build's. A find that stats every file reads what the skip test reads
# of each (its size and time); the machine's load drifts alike over all three.
find_wall=() find_cpu=() wall=() cpu=() beside_wall=() beside_cpu=()
for _ in $(seq "$ROUNDS"); do
  /usr/bin/time -f "%e %U %S" -o "$WORK/find.time" find "$LIB" -printf '%s %T@\n' >/dev/null
  read -r t user system < <(tail -n 1 "$WORK/find.time")
  find_wall+=("$t") find_cpu+=("$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')")
  timed --scan
  wall+=("$SECONDS_TAKEN") cpu+=("$CPU_TAKEN")
  if [[ -n $BESIDE_PROGRAM ]]; then
    TIMED_PROGRAM=$BESIDE_PROGRAM timed --scan
    beside_wall+=("$SECONDS_TAKEN") beside_cpu+=("$CPU_TAKEN")
  fi
done
find_median=$(median "${find_wall[@]}")
printf '== stat-ing find (median of %d): %.3f s, %.2f CPU-s\n' "$ROUNDS" "$find_median" "$(median "${find_cpu[@]}")"
# rescan_line WHAT WALLS CPUS
rescan_line() {
  local what=$1 w c
  w=$(median $2) c=$(median $3)
  printf '== unchanged re-scan, %s (median of %d): %.3f s, %.2f CPU-s, %.2f x the stat-ing find\n' "$what" \
    "$ROUNDS" "$w" "$c" "$(awk -v r="$w" -v f="$find_median" 'BEGIN { print (f > 0 ? r / f : 0) }')"
}
rescan_line "this build" "${wall[*]}" "${cpu[*]}"
[[ -z $BESIDE_PROGRAM ]] || rescan_line "$BESIDE" "${beside_wall[*]}" "${beside_cpu[*]}"

printf '== peak RSS: %.1f MB\n' "$(awk -v k="$PEAK" 'BEGIN { print k / 1024 }')"
bytes=$(cat "$DB" "$DB-wal" 2>/dev/null | wc -c)
printf '== database: %d bytes, %.0f bytes per file\n' "$bytes" "$(awk -v b="$bytes" -v f="$files" 'BEGIN { print b / f }')"
