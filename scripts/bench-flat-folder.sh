#!/usr/bin/env bash
# Benchmark of the first scan of one large folder: what a scan pays per file
# when thousands of files share a folder, which a library of one folder per
# title never shows.
#
#   scripts/bench-flat-folder.sh [--movies | --show] [N ...]
#
#   --movies   one movie section whose root holds N "Title (Year).mkv" of
#              distinct titles
#   --show     one TV section holding one show with N episodes in one season's
#              folder ("Show/Season 01/Show - S01E0001.mkv" ...)
#   (neither)  both, one after the other
#   N ...      the sizes, each scanned into a library of its own
#              (default 1000 2000 4000)
#
# Each file is a one-second video of its own content (one template made with
# ffmpeg, its title tag rewritten per file), so that content matching finds no
# copies and the analysis reads a real video. For each size the program
# files the folder with a --scan (which analyses what it files) into a fresh
# library, in RUNS rounds that scan each size in turn, and prints the least
# CPU seconds (user + system) of its runs with that run's wall time, the CPU
# per file, and the CPU per file against the first size's: 1.00 when the cost
# grows with the files, 2.00 when four times the files cost eight times as
# much. A scan that files fewer items than files fails the benchmark.
#
# The program runs in a private application-support folder with the stand-in
# of the media server answering change stamps (scripts/zarn-env.sh): run it
# inside a private network namespace (unshare -n) when others use the port.
#
# Environment: BUILD_DIR (default build), a build folder holding the program;
# RUNS (default 5); FFMPEG (default ffmpeg); KEEP=1 keeps the work folder and
# prints it.
set -euo pipefail
cd "$(dirname "$0")/.."
ZARN_ROOT=$PWD
usage() { sed -n '6,14p' "$0" >&2; exit 2; }

KINDS=(movies show)
case ${1:-} in
  --movies) KINDS=(movies); shift ;;
  --show) KINDS=(show); shift ;;
  -*) usage ;;
esac
SIZES=("$@")
[[ ${#SIZES[@]} -gt 0 ]] || SIZES=(1000 2000 4000)
for n in "${SIZES[@]}"; do
  [[ $n =~ ^[0-9]+$ && $n -gt 0 && $n -le 99999 ]] || { echo "bench-flat-folder: a size must be 1 to 99999: $n" >&2; exit 2; }
done
RUNS=${RUNS:-5}
[[ $RUNS =~ ^[0-9]+$ && $RUNS -gt 0 ]] || { echo "bench-flat-folder: RUNS must be a positive integer" >&2; exit 2; }
BUILD_DIR=${BUILD_DIR:-build}
[[ $BUILD_DIR == /* ]] || BUILD_DIR="$ZARN_ROOT/$BUILD_DIR"
PROGRAM="$BUILD_DIR/Zarn Media Scanner"
FFMPEG=${FFMPEG:-ffmpeg}
command -v "$FFMPEG" >/dev/null || { echo "bench-flat-folder: $FFMPEG not found (scripts/install-deps.sh)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "bench-flat-folder: /usr/bin/time not found (package time, scripts/install-deps.sh)" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/bench-flat-folder.XXXXXX")
ZARN_HOME="$WORK/zarn"
source scripts/zarn-env.sh
trap 'zarn_clean_up "$WORK"' EXIT

# The template's title tag is a run of digits that each file's copy rewrites
# with its own number: same length, so the container stays valid.
TAG=0000000000
"$FFMPEG" -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=160x120:rate=25" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 1 -c:v libx264 -preset veryfast -pix_fmt yuv420p \
  -c:a aac -b:a 64k -metadata title="$TAG" "$WORK/template.mkv"
grep -q "$TAG" "$WORK/template.mkv" || { echo "bench-flat-folder: the template's title tag is not where it is rewritten" >&2; exit 1; }

# make_folder KIND N DIR: the files, written by one perl process.
make_folder() {
  perl -e '
    use strict; use warnings;
    my ($kind, $n, $dir, $template, $tag) = @ARGV;
    open(my $h, "<:raw", $template) or die "$template: $!"; local $/; my $video = <$h>; close $h;
    my @adj  = qw(Quiet Silent Crimson Golden Hidden Broken Distant Frozen Burning Velvet Iron Hollow Scarlet
                  Wandering Midnight Electric Savage Gentle Lonely Restless Secret Shattered Silver Endless
                  Forgotten Bright Wild Cold Last Lost);
    my @noun = qw(Harbor River Garden Empire Horizon Mirror Kingdom Valley Shadow Signal Station Frontier Orchard
                  Lantern Voyage Compass Tide Summit Canyon Meadow Citadel Bridge Forest Island Desert Engine
                  Archive Circus Comet Monsoon);
    my @more = qw(Story Return Legacy Affair Promise Secret Song Dream);
    # Distinct titles of words only: a number in a title would be read as its year or its part.
    sub title { my $i = shift; my $combos = @adj * @noun;
      my $t = "The $adj[$i % @adj] $noun[int($i / @adj) % @noun]";
      my $k = int($i / $combos); $t .= " " . join(" ", map { $more[$_] } split(//, sprintf("%o", $k))) if $k; $t }
    my $season = "$dir/Quiet Harbor/Season 01";
    system("mkdir", "-p", $kind eq "show" ? $season : $dir) == 0 or die "mkdir: $!";
    for my $i (1 .. $n) {
      (my $data = $video) =~ s/$tag/sprintf("%010d", $i)/e or die "no tag";
      my $path = $kind eq "show" ? sprintf("%s/Quiet Harbor - S01E%04d.mkv", $season, $i)
                                 : sprintf("%s/%s (%d).mkv", $dir, title($i), 1930 + $i % 90);
      open(my $o, ">:raw", $path) or die "$path: $!"; print $o $data; close $o or die "$path: $!";
    }
  ' "$1" "$2" "$3" "$WORK/template.mkv" "$TAG"
}

# scan_once KIND N MEDIA: files MEDIA with one --scan into a fresh library;
# sets WALL and CPU (seconds). A scan that fails, or files fewer items than
# files, ends the benchmark.
scan_once() {
  local kind=$1 n=$2 media=$3 type status=0 user sys filed
  rm -rf "$ZARN_HOME/Application Support"
  zarn --list >/dev/null
  if [[ $kind == movies ]]; then
    zarn --add-section Movies --type 1 --location "$media" >/dev/null
    type=1
  else
    zarn --add-section Shows --type 2 --location "$media" >/dev/null
    type=4
  fi
  /usr/bin/time -f "%e %U %S" -o "$WORK/time.out" "$PROGRAM" --scan >/dev/null 2>"$WORK/stderr" || status=$?
  if [[ $status -ne 0 ]]; then
    echo "bench-flat-folder: the scan of $n files ($kind) ended with status $status" >&2
    tail -n 20 "$WORK/stderr" >&2
    exit 1
  fi
  read -r WALL user sys < <(tail -n 1 "$WORK/time.out")
  CPU=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
  filed=$(zarn_sql "select count(*) from metadata_items where metadata_type=$type")
  if [[ $filed -ne $n ]]; then
    echo "bench-flat-folder: the scan of $n files ($kind) filed $filed items" >&2
    exit 1
  fi
}

zarn_start_stand_in
printf '%-7s %6s %9s %8s %12s %9s\n' kind files "wall s" "CPU s" "CPU ms/file" "vs first"
# The sizes take turns within each round of runs, so that a load that comes
# and goes on the machine weighs on each size alike.
for kind in "${KINDS[@]}"; do
  declare -A best_cpu=() best_wall=()
  for n in "${SIZES[@]}"; do make_folder "$kind" "$n" "$WORK/media-$kind-$n"; done
  for ((run = 1; run <= RUNS; run++)); do
    for n in "${SIZES[@]}"; do
      scan_once "$kind" "$n" "$WORK/media-$kind-$n"
      if [[ -z ${best_cpu[$n]:-} ]] || awk -v c="$CPU" -v b="${best_cpu[$n]}" 'BEGIN { exit !(c < b) }'; then
        best_cpu[$n]=$CPU best_wall[$n]=$WALL
      fi
    done
  done
  first_per_file=""
  for n in "${SIZES[@]}"; do
    per_file=$(awk -v c="${best_cpu[$n]}" -v n="$n" 'BEGIN { print c * 1000 / n }')
    [[ -n $first_per_file ]] || first_per_file=$per_file
    printf '%-7s %6d %9.2f %8.2f %12.3f %9.2f\n' "$kind" "$n" "${best_wall[$n]}" "${best_cpu[$n]}" "$per_file" \
      "$(awk -v p="$per_file" -v f="$first_per_file" 'BEGIN { print p / f }')"
    rm -rf "$WORK/media-$kind-$n"
  done
  unset best_cpu best_wall
done
