#!/usr/bin/env bash
# The program's main job on the small sample library: makes the library under
# build/sample/media (scripts/make-sample-library.sh), adds a movie, a TV and a
# music section with --add-section and a photo section the way the media
# server writes one, scans every section and has the server's metadata agents
# match what it found (--scan --refresh), analyses them, and prints what the
# library holds (--list, then --tree of each section, then each matched
# identity). The stand-in of the media server answers on 127.0.0.1:31900
# meanwhile (scripts/zarn-env.sh), its agents from the sample's catalogue.
# The sample's server draws chapter images when media is added (preference
# "GenerateChapterThumbBehavior" "asap"), as the scan's analysis does then.
#
# Fails when the scan filed nothing, when a sample movie, show, artist or
# album keeps its provisional guid after the refresh, when a second scan of
# the unchanged folders changes the library (every folder must be found
# unchanged, so running this again on its own output changes nothing), and
# when what the analysis finds does not reach the items: every sample photo
# with EXIF must carry its camera's make and model tags and the photo without
# EXIF none, the chaptered movie must carry its chapters, each with its
# image, and the tree must show the English subtitle file beside the sample
# movie under its part (the server's local-media agent lists it during the
# refresh and the server applies the list to the library).
#
# Environment: BUILD_DIR (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
ZARN_ROOT=$PWD
BUILD_DIR="${BUILD_DIR:-build}"
PROGRAM="$PWD/$BUILD_DIR/Zarn Media Scanner"
ZARN_HOME="$PWD/$BUILD_DIR/sample"
MEDIA="$ZARN_HOME/media"
source scripts/zarn-env.sh
trap zarn_stop_stand_in EXIT
export ZARN_MEDIA_SERVER_DEFAULT_PREFERENCES="GenerateChapterThumbBehavior=asap"

bash scripts/make-sample-library.sh "$MEDIA"
zarn_start_stand_in "$MEDIA/agent-catalogue.json"
zarn_add_sections "$MEDIA"

zarn --scan --refresh >/dev/null
# The scan analyses new files in the background, and draws the images of the
# chapters that analysis found; --analyze of each section (without -c it names
# nothing to analyse) analyses every item again, which changes none of them.
for id in $(zarn --list | sed -n 's/^ *\([0-9]*\):.*/\1/p'); do
  zarn --analyze -c "$id" >/dev/null
done

# Every title of the sample is in the agents' catalogue: none may stay unmatched.
unmatched=$(zarn_sql "select metadata_type || ' ' || title from metadata_items
                      where metadata_type in (1, 2, 8, 9) and (guid like 'local://%' or guid = '') order by id")
if [[ -n $unmatched ]]; then
  echo "scan-sample: the refresh left these items with provisional guids:" >&2
  echo "$unmatched" >&2
  exit 1
fi

# The library as a second scan must leave it (the sections' scan times aside).
dump() {
  zarn_sql "select id, library_section_id, metadata_type, parent_id, \"index\", title, year from metadata_items order by id;
            select * from media_items order by id;
            select * from media_parts order by id;
            select * from media_streams order by id;
            select id, library_section_id, parent_directory_id, path, updated_at, deleted_at from directories order by id;"
}
before=$(dump)
zarn --scan >/dev/null
if [[ $(dump) != "$before" ]]; then
  echo "scan-sample: a second scan of the unchanged sample changed the library:" >&2
  diff <(echo "$before") <(dump) >&2 || true
  exit 1
fi

# Camera tags (make 200, model 201) per photo, by whether its file has EXIF.
camera_tags() { # LIKE-PATTERN-OF-FILE (\ escapes a literal _ or %: the checkout's own path may hold any name)
  zarn_sql "select count(*), coalesce(sum(tags = 2), 0) from (
              select (select count(distinct tags.tag_type) from taggings join tags on tags.id = taggings.tag_id
                        where taggings.metadata_item_id = metadata_items.id and tags.tag_type in (200, 201)) as tags
              from metadata_items join media_items on media_items.metadata_item_id = metadata_items.id
                join media_parts on media_parts.media_item_id = media_items.id
              where metadata_items.metadata_type = 13 and media_parts.file like '$1' escape '\\')"
}
IFS='|' read -r photos tagged <<<"$(camera_tags '%/IMG\_%')"
if [[ $photos -eq 0 || $tagged -ne $photos ]]; then
  echo "scan-sample: $((photos - tagged)) of $photos sample photos with EXIF have no camera taggings" >&2
  exit 1
fi
IFS='|' read -r plain tagged <<<"$(camera_tags '%/Scan %')"
if [[ $plain -eq 0 || $tagged -ne 0 ]]; then
  echo "scan-sample: the photo without EXIF has camera taggings ($tagged of $plain)" >&2
  exit 1
fi
chapters=$(zarn_sql "select count(*) || '|' || coalesce(sum(taggings.thumb_url like '/library/media/%/chapterImages/%'), 0)
                     from taggings join tags on tags.id = taggings.tag_id
                       join metadata_items on metadata_items.id = taggings.metadata_item_id
                     where tags.tag_type = 9 and metadata_items.title = 'Tidewater'")
if [[ $chapters != "3|3" ]]; then
  echo "scan-sample: the chaptered movie has chapters|images $chapters, not 3|3" >&2
  exit 1
fi

zarn --list
out=""
for id in $(zarn --list | sed -n 's/^ *\([0-9]*\):.*/\1/p'); do
  echo "=== section $id"
  tree=$(zarn --tree -c "$id")
  echo "$tree"
  out+="$tree"
done
if ! grep -q "Part:" <<<"$out"; then
  echo "scan-sample: the scan filed nothing" >&2
  exit 1
fi
if ! grep -A1 -F "/The Quiet Harbor (1987).mkv" <<<"$out" | grep -q -F "* Subtitles: (srt, eng)"; then
  echo "scan-sample: the tree does not show the English subtitle file beside The Quiet Harbor" >&2
  exit 1
fi
echo "=== matched by the agents"
zarn_sql "select title || '  ' || guid from metadata_items where metadata_type in (1, 2, 8, 9) order by library_section_id, id"
