#!/usr/bin/env bash
# Makes the sample library under build/sample/media, adds a movie, a TV and a
# music section for it, scans them and prints what the library holds. Fails
# when the scan filed nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
MEDIA="$PWD/$BUILD_DIR/sample/media"
bash scripts/make-sample-library.sh "$MEDIA"
run() { bash scripts/run-sample.sh "$@" | sed '/^--- /,$d'; }
if ! run --list | grep -q ':'; then
  run --add-section Movies --type 1 --location "$MEDIA/Movies"
  run --add-section "TV Shows" --type 2 --location "$MEDIA/TV"
  run --add-section Music --type 8 --location "$MEDIA/Music"
fi
bash scripts/run-sample.sh -s >/dev/null
run --list
out=""
for id in $(run --list | sed -n 's/^ *\([0-9]*\):.*/\1/p'); do
  echo "=== section $id"
  tree=$(run --tree -c "$id")
  echo "$tree"
  out+="$tree"
done
if ! grep -q "Part:" <<<"$out"; then
  echo "scan-sample: the scan filed nothing" >&2
  exit 1
fi
