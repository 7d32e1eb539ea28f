#!/usr/bin/env bash
# make-layouts.sh DIR: adds to a media folder laid out as Movies/, TV/, Music/
# and Photos/ (../shared/bench/make-corpus.sh) the layouts people use that a
# change of the walk or the scanner modules most easily breaks:
#
#   Movies/  versions of a movie; extras beside a movie, bare ("Making
#            Of.mkv") and in its Extras/, Featurettes/, Trailers/ and Behind
#            The Scenes/; an extra-like name alone in its folder; extras of
#            other films (another title, another year, a collection's
#            folder named with a year, a shorter name); links into a hidden
#            folder, an ignored folder and a folder outside the section; a
#            second path to a filed movie; a folder linking to itself and to
#            its parent; a file of random bytes named as a movie; odd names
#            (bytes that are not UTF-8, control characters, a name of over 200
#            bytes, leading dots and spaces)
#   TV/      specials and episodes whose titles read like extras, in season
#            folders and as scene names; an episode linked from a hidden
#            folder; a show's Extras/; episodes in a show's Extras/ and
#            Other/, beside an extra in its Featurettes/; an episode titled
#            "Sample"; an unnumbered special
#   Music/   untagged tracks in an artist/album folder, in a lone album
#            folder, named "track05" and loose in the section
#   Photos/  a ".zarnignore" rule and a link into the folder it ignores
#
# Every file is tiny and copied from one template per kind, made once with
# Debian's ffmpeg; the ignored and hidden folders sit inside the sections, the
# outside folder in DIR/Outside. DIR must not hold these layouts yet.
set -euo pipefail

[[ $# -eq 1 && -n $1 ]] || { sed -n '2,27p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
mkdir -p "$1"
DIR=$(cd "$1" && pwd)
FFMPEG=${FFMPEG:-ffmpeg}
command -v "$FFMPEG" >/dev/null || { echo "make-layouts: ffmpeg not found (scripts/install-deps.sh)" >&2; exit 1; }
[[ ! -e $DIR/Outside ]] || { echo "make-layouts: $DIR holds the layouts already" >&2; exit 1; }

TPL=$(mktemp -d "${TMPDIR:-/tmp}/layouts.XXXXXX")
trap 'rm -rf "$TPL"' EXIT
"$FFMPEG" -nostdin -hide_banner -loglevel error -y \
  -f lavfi -t 0.5 -i "testsrc2=size=96x64:rate=10" -f lavfi -t 0.5 -i "sine=frequency=330:sample_rate=22050" \
  -map 0:v -map 1:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 32k -ac 1 "$TPL/video.mkv" \
  -f lavfi -t 1 -i "sine=frequency=440:sample_rate=22050" \
  -map 2:a -c:a libmp3lame -b:a 32k -ac 1 -id3v2_version 0 -write_id3v1 0 "$TPL/audio.mp3" \
  -f lavfi -t 0.1 -i "testsrc2=size=160x120:rate=10" -map 3:v -frames:v 1 "$TPL/photo.jpg"

# put KIND PATH: a copy of the template of KIND (video, audio, photo) at PATH
# under DIR, its folders made.
declare -A TEMPLATE=([video]=video.mkv [audio]=audio.mp3 [photo]=photo.jpg)
put() {
  mkdir -p "$(dirname "$DIR/$2")"
  cp "$TPL/${TEMPLATE[$1]}" "$DIR/$2"
}
# link PATH TARGET: a symbolic link at PATH under DIR to TARGET (relative to
# the link's folder, as people make them).
link() {
  mkdir -p "$(dirname "$DIR/$1")"
  ln -s "$2" "$DIR/$1"
}

# --- movies -------------------------------------------------------------------
M=Movies
put video "$M/Harbor Lights (2009)/Harbor Lights (2009) - 1080p.mkv"
put video "$M/Harbor Lights (2009)/Harbor Lights (2009) - 2160p.mkv"
put video "$M/Night Ferry (1995)/Night Ferry (1995).mkv"
put video "$M/Night Ferry (1995)/Night Ferry (1995)-trailer.mkv"
put video "$M/Night Ferry (1995)/Night Ferry (1995) - Behind the Scenes.mkv"
put video "$M/Night Ferry (1995)/Extras/Crew Interview.mkv"
put video "$M/Lone Reel/Lone Reel - Teaser.mkv"
put video "$M/.stash/Glass.Orchard.2019.1080p.mkv"
link "$M/Glass Orchard (2019)/Glass Orchard (2019).mkv" "../.stash/Glass.Orchard.2019.1080p.mkv"
put video "$M/Subs/Quiet.Meridian.2016.720p.mkv"
link "$M/Quiet Meridian (2016)/Quiet Meridian (2016).mkv" "../Subs/Quiet.Meridian.2016.720p.mkv"
put video "Outside/Far Shore (2007)/Far Shore (2007).mkv"
link "$M/Far Shore (2007)" "../Outside/Far Shore (2007)"
put video "$M/Twin Rivers (2003)/Twin Rivers (2003).mkv"
link "$M/Favourites/Twin Rivers (2003).mkv" "../Twin Rivers (2003)/Twin Rivers (2003).mkv"
put video "$M/Circle Line (2011)/Circle Line (2011).mkv"
link "$M/Circle Line (2011)/self" "."
link "$M/Circle Line (2011)/parent" ".."
mkdir -p "$DIR/$M/Rubble (1998)"
head -c 65536 /dev/urandom >"$DIR/$M/Rubble (1998)/Rubble (1998).mp4"
put video "$M/$(printf 'Caf\xe9 Noir (1999)')/$(printf 'Caf\xe9 Noir (1999).mkv')"
put video "$M/Control Room (2002)/$(printf 'Control\tRoom\x01 (2002).mkv')"
long="The Extraordinarily Long and Winding Chronicle of a Lighthouse Keeper Who Counted Every Wave"
long="$long That Ever Broke Against the Northern Rocks Between One Winter and the Next"
long="$long Without Once Losing Count Part One (2005)"
put video "$M/Long Names/$long.mkv"
put video "$M/ Leading Space (2003)/ Leading Space (2003).mkv"
put video "$M/...And Then Some (1979)/...And Then Some (1979).mkv"
put video "$M/Dune Road (2014)/Dune Road (2014).mkv"
put video "$M/Dune Road (2014)/Making Of.mkv"
put video "$M/Dune Road (2014)/Trailer.mkv"
put video "$M/Dune Road (2014)/Deleted Scenes.mkv"
put video "$M/Dune Road (2014)/Featurettes/Stunt reel.mkv"
put video "$M/Dune Road (2014)/Trailers/Teaser.mkv"
put video "$M/Dune Road (2014)/Behind The Scenes/Night shoot.mkv"
put video "$M/Gull Point Returns (2013).mkv"
put video "$M/Gull Point - Trailer.mkv"
put video "$M/Cinder Hill (1972).mkv"
put video "$M/Cinder Hill (2019) - Teaser.mkv"
put video "$M/Fjord Fest 2012/Tide Pool (2012).mkv"
put video "$M/Fjord Fest 2012/Salt Wind (2011).mkv"
put video "$M/Fjord Fest 2012/Fjord Fest 2012 - Trailer.mkv"
put video "$M/Larkspur Bay (2001).mkv"
put video "$M/Larkspur-Other.mkv"

# --- TV -------------------------------------------------------------------------
T="TV/Lantern Bay"
put video "$T/Specials/Lantern Bay - S00E01 - Behind the Scenes.mkv"
put video "$T/Specials/Lantern.Bay.S00E03.Deleted.Scenes.720p.mkv"
put video "$T/Season 01/Lantern Bay - S01E01 - Pilot.mkv"
put video "$T/Season 01/Lantern Bay - S01E02 - Teaser.mkv"
put video "$T/Season 01/Lantern Bay - S01E05 - Featurette.mkv"
put video "$T/Season 01/Lantern Bay - S01E06 - The Making Of.mkv"
put video "$T/Season 01/Lantern.Bay.S01E07.Trailer.720p.mkv"
put video "TV/.incoming/lb.s02e01.mkv"
link "$T/Season 02/Lantern Bay - S02E01 - Return.mkv" "../../.incoming/lb.s02e01.mkv"
put video "$T/Extras/Cast Interview.mkv"
S="TV/Marsh Lights"
put video "$S/Season 01/Marsh Lights - S01E01 - Pilot.mkv"
put video "$S/Season 01/Marsh Lights - S01E03 - Sample.mkv"
put video "$S/Extras/Marsh Lights - S00E01 - Winter Special.mkv"
put video "$S/Other/Marsh Lights S02E04.mkv"
put video "$S/Featurettes/On set.mkv"
put video "$S/Specials/Marsh Lights - Winter Special.mkv"

# --- music ----------------------------------------------------------------------
put audio "Music/Pale Signal/Low Tide/01 - Drift.mp3"
put audio "Music/Pale Signal/Low Tide/02 - Undertow.mp3"
put audio "Music/Quiet Rooms/03 - Open Window.mp3"
put audio "Music/Unsorted/track05.mp3"
put audio "Music/loose track.mp3"
put audio "Music/$(printf 'K\xf6nig Trio')/$(printf 'Gr\xfcn')/01 - $(printf 'Fr\xfch').mp3"

# --- photos ---------------------------------------------------------------------
mkdir -p "$DIR/Photos"
printf 'Private/*\n' >"$DIR/Photos/.zarnignore"
put photo "Photos/Private/IMG_9001.jpg"
link "Photos/2021/Shared/IMG_9001.jpg" "../../Private/IMG_9001.jpg"
put photo "Photos/.hidden/IMG_9002.jpg"
link "Photos/2021/Shared/IMG_9002.jpg" "../../.hidden/IMG_9002.jpg"
