#!/usr/bin/env bash
# Writes a small sample media library into DIR, in a few seconds, with Debian's
# ffmpeg and exiftool:
#
#   DIR/Movies/The Quiet Harbor (1987)/The Quiet Harbor (1987).mkv   (+ an English .srt beside it)
#   DIR/Movies/Copper.Skies.2016.1080p.BluRay.x264-ZARN/Copper.Skies.2016.1080p.BluRay.x264-ZARN.mkv
#   DIR/Movies/Tidewater (2011)/Tidewater (2011).mkv                 (12 s, three titled chapters)
#   DIR/TV/Copper Valley/Season 01/Copper Valley - S01E02 - The Long Night.mkv
#   DIR/Music/Anna Berg/Paper Lanterns/01 - Morning Tide.mp3        (ID3v2.3 tags, front cover)
#   DIR/Photos/2023/Trip to Lisbon/IMG_0001.jpg                      (EXIF date, camera, lens, GPS)
#   DIR/Photos/2023/Scans/Scan 0001.jpg                              (no EXIF at all)
#
# Every file is tiny (1 s of 320x180 video, 2 s of audio, 640x480 photos) and
# differs from every other, so no two share a hash. Running it again on the
# same DIR writes nothing: a file that exists is left alone (its time stamps
# and its folder's stay as they were), so a re-scan finds the library unchanged.
# Files are made in a staging folder inside DIR (removed at the end) and
# renamed into place, so an interrupted run leaves no half-written media behind.
# All missing files come from one ffmpeg and one exiftool process.
#
# Usage: scripts/make-sample-library.sh DIR          (DIR absolute or relative)
# Environment: FFMPEG (default ffmpeg), EXIFTOOL (default exiftool).
set -euo pipefail

if [[ $# -ne 1 || -z $1 ]]; then
  sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
DIR=$1
FFMPEG=${FFMPEG:-ffmpeg}
EXIFTOOL=${EXIFTOOL:-exiftool}
command -v "$FFMPEG" >/dev/null || { echo "make-sample-library: ffmpeg not found (scripts/install-deps.sh installs it)" >&2; exit 1; }
command -v "$EXIFTOOL" >/dev/null || { echo "make-sample-library: exiftool not found (package libimage-exiftool-perl, scripts/install-deps.sh)" >&2; exit 1; }

mkdir -p "$DIR"
# Absolute from here on: the files are written from inside the staging folder.
DIR=$(cd "$DIR" && pwd)
SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/sample-library.XXXXXX")
STAGE=""
trap 'rm -rf "$SCRATCH" ${STAGE:+"$STAGE"}' EXIT

# Every missing file is made by one ffmpeg process with many inputs and
# outputs, as starting ffmpeg costs far more than encoding a second of video.
IN=()      # ffmpeg input options, one "-i" per input
OUT=()     # ffmpeg output options and names
PLACE=()   # "staged|target" pairs, moved into the library at the end
TEXT_FILES=() TEXT_BODIES=()
inputs=0
staged=0

add_input() {
  IN+=("$@")
  inputs=$((inputs + 1))
}
# next_stage EXT: sets `file` to a new name in the staging folder, relative
# to it, as the folder is made only once something is missing (no command
# substitution: its subshell would lose the count).
next_stage() {
  staged=$((staged + 1))
  file="$staged.$1"
}

# video TARGET SEED TITLE [SUBTITLE-FILE [CHAPTER-FILE SECONDS]]: 1 s (or
# SECONDS) of a test pattern (its hue set by SEED) with a tone, h264 + aac in
# Matroska; with a subtitle file, an English ASS subtitle stream as well; with
# an ";FFMETADATA1" file, its chapters.
video() {
  local target=$1 seed=$2 title=$3 sub=${4:-} chapters=${5:-} seconds=${6:-1}
  [[ -s $target ]] && return 0
  local first=$inputs next=$((inputs + 2))
  next_stage mkv
  add_input -f lavfi -t "$seconds" -i "testsrc2=size=320x180:rate=25,hue=h=$((seed * 37 % 360))"
  add_input -f lavfi -t "$seconds" -i "sine=frequency=$((220 + seed * 40)):sample_rate=48000"
  OUT+=(-map "$first:v" -map "$((first + 1)):a")
  if [[ -n $sub ]]; then
    add_input -i "$sub"
    OUT+=(-map "$next:s" -c:s ass -metadata:s:s:0 language=eng)
    next=$((next + 1))
  fi
  # ffmpeg gives every output the chapters of the first input that has any,
  # unless told otherwise: only this movie gets them.
  if [[ -n $chapters ]]; then
    add_input -f ffmetadata -i "$chapters"
    OUT+=(-map_chapters "$next")
  else
    OUT+=(-map_chapters -1)
  fi
  OUT+=(-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -c:a aac -b:a 48k -ac 2
        -metadata title="$title" "$file")
  PLACE+=("$file|$target")
}

# text TARGET CONTENT: a small text file (subtitles).
text() {
  [[ -s $1 ]] && return 0
  next_stage txt
  TEXT_FILES+=("$file")
  TEXT_BODIES+=("$2")
  PLACE+=("$file|$1")
}

# --- movies -----------------------------------------------------------------
M="$DIR/Movies"
SUB="$SCRATCH/lanterns.srt"
printf '1\n00:00:00,000 --> 00:00:00,900\nLanterns over the water.\n' > "$SUB"
video "$M/The Quiet Harbor (1987)/The Quiet Harbor (1987).mkv" 1 "The Quiet Harbor"
text "$M/The Quiet Harbor (1987)/The Quiet Harbor (1987).en.srt" \
  $'1\n00:00:00,000 --> 00:00:00,900\nThe boats came home at dusk.\n'
video "$M/Northern Signal (2019)/Northern Signal (2019).mkv" 2 "Northern Signal"
video "$M/Paper Lanterns (2004)/Paper Lanterns (2004).mkv" 3 "Paper Lanterns" "$SUB"
video "$M/Copper.Skies.2016.1080p.BluRay.x264-ZARN/Copper.Skies.2016.1080p.BluRay.x264-ZARN.mkv" 4 "Copper Skies"
# Chapters every 4 s: the analysis files them with the movie and draws one
# image per chapter, 2 s into it.
CHAPTERS="$SCRATCH/tidewater.ffmeta"
{
  echo ";FFMETADATA1"
  start=0
  for chapter in "Harbor at Dawn" "The Storm" "Homecoming"; do
    printf '[CHAPTER]\nTIMEBASE=1/1000\nSTART=%d\nEND=%d\ntitle=%s\n' "$start" "$((start + 4000))" "$chapter"
    start=$((start + 4000))
  done
} > "$CHAPTERS"
video "$M/Tidewater (2011)/Tidewater (2011).mkv" 5 "Tidewater" "" "$CHAPTERS" 12

# --- TV shows ---------------------------------------------------------------
T="$DIR/TV"
seed=10
for ep in "Copper Valley|1|1|Pilot" "Copper Valley|1|2|The Long Night" "Copper Valley|2|1|Thaw" \
          "Night Shift Diaries|1|1|First Light" "Night Shift Diaries|1|2|Static"; do
  IFS='|' read -r show season episode title <<< "$ep"
  printf -v target '%s/%s/Season %02d/%s - S%02dE%02d - %s.mkv' "$T" "$show" "$season" "$show" "$season" \
    "$episode" "$title"
  video "$target" "$seed" "$title"
  seed=$((seed + 1))
done

# --- music ------------------------------------------------------------------
# 2 s of a tone with ID3v2.3 tags and a 300x300 front cover, the same picture
# for every track of an album.
MU="$DIR/Music"
tracks=(
  "Anna Berg|Paper Lanterns|2012|Folk|0|1|3|Morning Tide"
  "Anna Berg|Paper Lanterns|2012|Folk|0|2|3|Harbor Lights"
  "Anna Berg|Paper Lanterns|2012|Folk|0|3|3|Salt and Cedar"
  "Marco Rossi|Electric Meadow|2018|Electronic|1|1|2|Signal Fire"
  "Marco Rossi|Electric Meadow|2018|Electronic|1|2|2|Night Orchard"
)
for t in "${tracks[@]}"; do
  IFS='|' read -r artist album year genre albumIndex track total title <<< "$t"
  printf -v target '%s/%s/%s/%02d - %s.mp3' "$MU" "$artist" "$album" "$track" "$title"
  [[ -s $target ]] && continue
  first=$inputs
  next_stage mp3
  add_input -f lavfi -i "sine=frequency=$((330 + albumIndex * 110 + track * 55)):sample_rate=44100:duration=2"
  add_input -f lavfi -t 1 -i "mandelbrot=size=300x300:rate=1:start_scale=$((2 + albumIndex)),hue=h=$((albumIndex * 120))"
  OUT+=(-map "$first:a" -map "$((first + 1)):v" -map_chapters -1 -c:a libmp3lame -b:a 96k -ac 2
        -c:v mjpeg -q:v 4 -frames:v 1 -disposition:v attached_pic -id3v2_version 3 -write_id3v1 0
        -metadata title="$title" -metadata artist="$artist" -metadata album_artist="$artist"
        -metadata album="$album" -metadata track="$track/$total" -metadata date="$year"
        -metadata genre="$genre" -metadata:s:v title="Album cover" -metadata:s:v comment="Cover (front)" "$file")
  PLACE+=("$file|$target")
done

# --- photos -----------------------------------------------------------------
# Year/event folders; each photo its own colours, capture time, one of two
# cameras with its lens and exposure, and a GPS position. exiftool runs once,
# one argument block per photo.
P="$DIR/Photos"
photos=(
  "2022|Summer Holiday|1|2022:07:14 10:02:11|Canon|Canon EOS 80D|37.0194|N|7.9304|W"
  "2022|Summer Holiday|2|2022:07:14 18:45:03|Canon|Canon EOS 80D|37.0211|N|7.9322|W"
  "2022|Summer Holiday|3|2022:07:15 09:12:40|Apple|iPhone 12|37.0890|N|8.2503|W"
  "2023|Trip to Lisbon|1|2023:04:02 11:30:00|Apple|iPhone 12|38.7223|N|9.1393|W"
  "2023|Trip to Lisbon|2|2023:04:02 16:05:27|Canon|Canon EOS 80D|38.6916|N|9.2160|W"
  "2023|Trip to Lisbon|3|2023:04:03 20:41:09|Apple|iPhone 12|38.7139|N|9.1334|W"
)
declare -A LENS=([Canon]="EF-S18-135mm f/3.5-5.6 IS USM" [Apple]="iPhone 12 back dual wide camera 4.2mm f/1.6")
declare -A EXPOSURE=([Canon]="-FNumber=5.6 -ExposureTime=1/250 -ISO=200" [Apple]="-FNumber=1.6 -ExposureTime=1/120 -ISO=32")
EXIF_ARGS="$SCRATCH/exif.args"
: > "$EXIF_ARGS"
hue=0
for p in "${photos[@]}"; do
  IFS='|' read -r year event number when make model lat latRef lon lonRef <<< "$p"
  hue=$((hue + 50))
  printf -v target '%s/%s/%s/IMG_%04d.jpg' "$P" "$year" "$event" "$number"
  [[ -s $target ]] && continue
  first=$inputs
  next_stage jpg
  add_input -f lavfi -t 1 -i "testsrc2=size=640x480:rate=1,hue=h=$hue"
  OUT+=(-map "$first:v" -map_chapters -1 -frames:v 1 -q:v 4 "$file")
  # shellcheck disable=SC2086 # the exposure is three arguments
  printf '%s\n' -q -overwrite_original "-Make=$make" "-Model=$model" "-LensModel=${LENS[$make]}" \
    ${EXPOSURE[$make]} "-Orientation#=1" \
    "-DateTimeOriginal=$when" "-CreateDate=$when" "-ModifyDate=$when" \
    "-GPSLatitude=$lat" "-GPSLatitudeRef=$latRef" "-GPSLongitude=$lon" "-GPSLongitudeRef=$lonRef" \
    "$file" -execute >> "$EXIF_ARGS"
  PLACE+=("$file|$target")
done

# A scanned print without any EXIF: a photo with no camera.
target="$P/2023/Scans/Scan 0001.jpg"
if [[ ! -s $target ]]; then
  first=$inputs
  next_stage jpg
  add_input -f lavfi -t 1 -i "testsrc2=size=640x480:rate=1,hue=h=330,negate"
  OUT+=(-map "$first:v" -map_chapters -1 -frames:v 1 -q:v 4 "$file")
  PLACE+=("$file|$target")
fi

# --- write ------------------------------------------------------------------
# The staging folder sits inside DIR, so each finished file is renamed into
# place in one step, and a run that finds everything there touches nothing.
if [[ ${#PLACE[@]} -gt 0 ]]; then
  STAGE=$(mktemp -d "$DIR/.sample-staging.XXXXXX")
  cd "$STAGE"
  if [[ ${#OUT[@]} -gt 0 ]]; then
    "$FFMPEG" -nostdin -hide_banner -loglevel error -y "${IN[@]}" "${OUT[@]}"
  fi
  if [[ -s $EXIF_ARGS ]]; then
    "$EXIFTOOL" -@ "$EXIF_ARGS" >/dev/null
  fi
  for i in "${!TEXT_FILES[@]}"; do
    printf '%s' "${TEXT_BODIES[$i]}" > "${TEXT_FILES[$i]}"
  done
  folders=()
  for entry in "${PLACE[@]}"; do
    target=${entry#*|}
    folders+=("${target%/*}")
  done
  mkdir -p "${folders[@]}"
  for entry in "${PLACE[@]}"; do
    mv -f "${entry%%|*}" "${entry#*|}"
  done
fi

echo "make-sample-library: ${#PLACE[@]} file(s) written under $DIR" >&2
