#!/usr/bin/env bash
# Benchmark of photo thumbnails at camera size: N JPEGs of 6000x4000 (made
# once with Debian's ffmpeg and exiftool: make, model, date, every fourth one
# turned by Exif orientation 6) in a photo section, scanned and analysed by
# the program (one --scan, which files the photos and draws a thumbnail of
# each on the photo pool): CPU seconds (user + system) and peak memory of
# the run. Beside it, the same for each other build given (say the build of
# an earlier commit, for today's full decode), and the bare floor of the job:
# `djpeg -scale 1/8` of every photo (Debian's libjpeg-turbo-progs), decode
# only, one process per photo, CPU seconds summed.
#
#   scripts/bench-photo-thumbnails.sh [N] [OTHER_BUILD_DIR...]   (default N 40)
#
# Environment: BUILD_DIR (default build); PHOTOS_DIR (default
# build/bench-photos, where the photos are kept for the next run); KEEP=1
# keeps the work folders and prints where the thumbnails are.
set -euo pipefail
cd "$(dirname "$0")/.."
ZARN_ROOT=$PWD
COUNT=${1:-40}
[[ $COUNT =~ ^[0-9]+$ && $COUNT -gt 0 ]] || { echo "usage: $(basename "$0") [N] [OTHER_BUILD_DIR...]" >&2; exit 2; }
shift || true
BUILD_DIR=${BUILD_DIR:-build}
BUILDS=("$BUILD_DIR" "$@")
PHOTOS=${PHOTOS_DIR:-$ZARN_ROOT/$BUILD_DIR/bench-photos}
mkdir -p "$PHOTOS"
PHOTOS=$(cd "$PHOTOS" && pwd)
for tool in ffmpeg exiftool djpeg /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench-photo-thumbnails: $tool not found (scripts/install-deps.sh)" >&2; exit 1; }
done

mkdir -p "$PHOTOS/Photos"
for ((i = 1; i <= COUNT; i++)); do
  photo="$PHOTOS/Photos/camera-$i.jpg"
  [[ -s $photo ]] && continue
  # A different picture each, with the grain of a sensor (which makes the file
  # as large as a camera's), at a camera's quality.
  ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=6000x4000:rate=1,hue=h=$((i * 9)),noise=alls=10:allf=u" -frames:v 1 \
    -q:v 2 "$photo.tmp.jpg"
  orientation=1
  (( i % 4 == 0 )) && orientation=6
  exiftool -q -q -overwrite_original -Make=Canon "-Model=Canon EOS R5" \
    "-DateTimeOriginal=2023:06:$(printf '%02d' $(( (i % 28) + 1 ))) 10:00:00" "-Orientation#=$orientation" \
    "$photo.tmp.jpg"
  mv "$photo.tmp.jpg" "$photo"
done

# djpeg: the decode alone, scaled by 1/8, every photo.
djpeg_cpu=$( { /usr/bin/time -f "%U %S" bash -c 'for f in "$@"; do djpeg -scale 1/8 "$f" >/dev/null; done' _ \
               "$PHOTOS"/Photos/*.jpg; } 2>&1 | awk '{ print $1 + $2 }')
printf '== djpeg -scale 1/8: %d photos, %.2f s CPU (decode only)\n' "$COUNT" "$djpeg_cpu"

for build in "${BUILDS[@]}"; do
  [[ $build == /* ]] || build="$ZARN_ROOT/$build"
  PROGRAM="$build/Zarn Media Scanner"
  [[ -x $PROGRAM ]] || { echo "bench-photo-thumbnails: no program in $build" >&2; exit 1; }
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/bench-thumbs.XXXXXX")
  ZARN_HOME="$WORK/zarn"
  source scripts/zarn-env.sh
  mkdir -p "$WORK/media"
  ln -s "$PHOTOS/Photos" "$WORK/media/Photos"
  zarn_start_stand_in
  zarn_add_sections "$WORK/media"
  /usr/bin/time -o "$WORK/time" -f "%U %S %M" "$PROGRAM" --scan >/dev/null 2>&1
  read -r user sys rss <"$WORK/time"
  zarn_stop_stand_in
  thumbs=$(find "$ZARN_HOME" -path '*Thumbnails/thumb1.jpg' | wc -l)
  printf '== %s: %d photos, %d thumbnails, %.2f s CPU (%.2f user, %.2f system), peak %d MB\n' \
    "$build" "$COUNT" "$thumbs" "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" "$user" "$sys" \
    "$((rss / 1024))"
  if [[ ${KEEP:-0} == 1 ]]; then echo "   kept: $WORK"; else rm -rf "$WORK"; fi
done
