#!/usr/bin/env bash
# library-folder-pairs.sh [SRC_DIR [BUILD_DIR]]
#
# The folders of src/Library/ that reach one another both ways, counted twice.
# A folder is the first level under src/Library/ (Database/Vfs counts as
# Database).
#  - By include lines: an edge A -> B is any `#include "Library/B/..."` line in
#    a file under src/Library/A/.
#  - By linked symbols, from the objects of a build (BUILD_DIR, default build):
#    an edge A -> B is a symbol that an object of A leaves undefined and an
#    object of B defines (where some object defines it for good, that one;
#    otherwise every object that emits it weakly, as a vtable is). A symbol
#    that A defines itself is no edge. Counted once per symbol.
# Each table has one line per mutual pair with the count each way, then the
# number of pairs. With the layer table of cmake/ZarnTargets.cmake, a pair
# whose two folders lie in different layers is marked "crosses".
#
# The tables are for reading (the layering test and the shared-object links
# hold the order): the exit status is 0, or 1 with the reason on standard error
# when there is no build to read the symbols from.
set -euo pipefail
cd "$(dirname "$0")/.."
SRC=${1:-src}
BUILD=${2:-build}
TARGETS=cmake/ZarnTargets.cmake
EDGES=$(mktemp "${TMPDIR:-/tmp}/library-folder-edges.XXXXXX")
trap 'rm -f "$EDGES" "$EDGES.objects"' EXIT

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

# Reads "A B count" lines (one per directed edge) from $EDGES and prints the
# mutual pairs under the heading $1, then their number after $2.
print_pairs() {
  local count=0 a b ab ba la lb note
  echo "$1"
  printf '%-16s %-16s %8s %8s  %s\n' "folder A" "folder B" "A->B" "B->A" "layers"
  while read -r a b ab; do
    [[ $a < $b ]] || continue
    ba=$(awk -v a="$a" -v b="$b" '$1 == b && $2 == a { print $3 }' "$EDGES")
    [[ -n $ba ]] || continue
    la=${LAYER[$a]:-?}; lb=${LAYER[$b]:-?}
    note="$la"
    [[ $la == "$lb" ]] || note="$la / $lb  crosses"
    printf '%-16s %-16s %8d %8d  %s\n' "$a" "$b" "$ab" "$ba" "$note"
    count=$((count + 1))
  done < "$EDGES"
  echo "$2: $count"
}

grep -rHoE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"Library/[^/"]+/' "$SRC/Library" --include='*.h' --include='*.cpp' |
  sed -E "s#^$SRC/Library/([^/]+)/[^:]*:.*\"Library/([^/]+)/#\1 \2#" |
  awk '$1 != $2 { n[$1 " " $2]++ }
    END { for (k in n) print k, n[k] }' | sort > "$EDGES"
print_pairs "by include lines (#include \"Library/B/...\" in a file of A)" "mutual folder pairs by include lines"

# The objects of the build's src/Library/ files, each with its folder: the
# compile commands name every source the build compiles now and its object
# ("-o"), so an object left behind by a moved file is not read.
COMMANDS="$BUILD/compile_commands.json"
if [[ ! -f $COMMANDS ]]; then
  echo "library-folder-pairs.sh: no $COMMANDS: configure and build first (scripts/build.sh) to count linked symbols" >&2
  exit 1
fi
SRC_ABS=$(cd "$SRC" && pwd -P)
python3 - "$COMMANDS" "$SRC_ABS/Library/" > "$EDGES.objects" <<'EOF'
import json, os, shlex, sys
commands, library = sys.argv[1], sys.argv[2]
for entry in json.load(open(commands)):
    source = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if not source.startswith(library):
        continue
    words = shlex.split(entry["command"])
    if "-o" not in words:
        continue
    obj = os.path.join(entry["directory"], words[words.index("-o") + 1])
    print(source[len(library):].split("/")[0], obj)
EOF
missing=$(awk '{ print $2 }' "$EDGES.objects" | while read -r obj; do [[ -f $obj ]] || echo "$obj"; done)
if [[ ! -s $EDGES.objects || -n $missing ]]; then
  echo "library-folder-pairs.sh: the objects of src/Library/ are not all built in $BUILD: build first (scripts/build.sh) to count linked symbols" >&2
  exit 1
fi

awk '{ print $2 }' "$EDGES.objects" | xargs nm -A -P -g |
  awk -v objects="$EDGES.objects" '
    BEGIN { while ((getline line < objects) > 0) { split(line, w, " "); folder[w[2] ":"] = w[1] } }
    {
      f = folder[$1]; sym = $2; type = $3
      if (type == "U") { used[f SUBSEP sym] = 1; next }
      key = (type ~ /^[TDBRC]$/) ? "strong" : "weak"
      if (index(def[key, sym], " " f " ") == 0) def[key, sym] = def[key, sym] " " f " "
      if (index(own[sym], " " f " ") == 0) own[sym] = own[sym] " " f " "
    }
    END {
      for (k in used) {
        split(k, p, SUBSEP); f = p[1]; sym = p[2]
        if (index(own[sym], " " f " ")) continue
        by = def["strong", sym] != "" ? def["strong", sym] : def["weak", sym]
        m = split(by, d, " ")
        for (i = 1; i <= m; i++) if (d[i] != "") n[f " " d[i]]++
      }
      for (e in n) print e, n[e]
    }' | sort > "$EDGES"
echo
print_pairs "by linked symbols (an object of A uses a symbol that an object of B defines; $BUILD)" \
  "mutual folder pairs by linked symbols"
