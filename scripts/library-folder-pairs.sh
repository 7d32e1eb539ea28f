#!/usr/bin/env bash
# library-folder-pairs.sh [SRC_DIR]
#
# The folders of src/Library/ that include one another both ways. A folder is
# the first level under src/Library/ (Database/Vfs counts as Database); an edge
# A -> B is any `#include "Library/B/..."` line in a file under src/Library/A/.
# Prints one line per mutual pair with the number of include lines each way,
# then the count of pairs. With the layer table of cmake/ZarnTargets.cmake, a
# pair whose two folders lie in different layers is marked "crosses".
#
# Exit status is 0; the table is for reading, the layering test holds the order.
set -euo pipefail
cd "$(dirname "$0")/.."
SRC=${1:-src}
TARGETS=cmake/ZarnTargets.cmake

# folder -> layer, from the zarn_layer(...) calls (continuation lines joined).
declare -A LAYER
while read -r lib dirs; do
  for d in $dirs; do
    [[ $d == Library/* ]] && LAYER[${d#Library/}]=$lib
  done
done < <(awk '
  /^zarn_layer\(/ { buf = $0; open = 1 }
  open && !/^zarn_layer\(/ { buf = buf " " $0 }
  open && /\)/ {
    sub(/^zarn_layer\(/, "", buf); sub(/\).*$/, "", buf)
    n = split(buf, w, /[ \t]+/); name = w[1]; out = ""; take = 0
    for (i = 2; i <= n; i++) {
      if (w[i] == "DIRS") { take = 1; continue }
      if (w[i] == "FILES" || w[i] == "DEPS") { take = 0; continue }
      if (take && w[i] != "") out = out " " w[i]
    }
    print name out; open = 0
  }' "$TARGETS")

grep -rHoE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"Library/[^/"]+/' "$SRC/Library" --include='*.h' --include='*.cpp' |
  sed -E "s#^$SRC/Library/([^/]+)/[^:]*:.*\"Library/([^/]+)/#\1 \2#" |
  awk '$1 != $2 { n[$1 " " $2]++ }
    END { for (k in n) print k, n[k] }' | sort > "${TMPDIR:-/tmp}/library-folder-edges.$$"

count=0
printf '%-16s %-16s %8s %8s  %s\n' "folder A" "folder B" "A->B" "B->A" "layers"
while read -r a b ab; do
  [[ $a < $b ]] || continue
  ba=$(awk -v a="$a" -v b="$b" '$1 == b && $2 == a { print $3 }' "${TMPDIR:-/tmp}/library-folder-edges.$$")
  [[ -n $ba ]] || continue
  la=${LAYER[$a]:-?}; lb=${LAYER[$b]:-?}
  note="$la"
  [[ $la == "$lb" ]] || note="$la / $lb  crosses"
  printf '%-16s %-16s %8d %8d  %s\n' "$a" "$b" "$ab" "$ba" "$note"
  count=$((count + 1))
done < "${TMPDIR:-/tmp}/library-folder-edges.$$"
rm -f "${TMPDIR:-/tmp}/library-folder-edges.$$"
echo "mutual folder pairs: $count"
