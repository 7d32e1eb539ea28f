#!/usr/bin/env bash
# Runs the built program once, with the arguments given, on your own library:
#
#   scripts/zarn.sh --add-section Movies --type 1 --location ~/Videos/Movies
#   scripts/zarn.sh --scan
#
# Every change to the library needs the media server on 127.0.0.1:31900 (it
# hands out the change stamps each save takes). When a server answers there,
# the program runs against it. Otherwise the stand-in of the server
# (tools/StandInServer.py) is started, waited for, and stopped once the
# program has ended; it keeps its state beside the library, so that its change
# stamps go on increasing from one run to the next.
#
# Environment:
#   ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR  where the library lives (default
#                          ~/Library/Application Support), as for the program
#   ZARN_AGENT_CATALOGUE   a JSON catalogue that the stand-in's metadata agents
#                          answer from (tools/StandInServer.py); without one
#                          they know no title, and a refresh matches nothing
#   BUILD_DIR              the build folder (default build)
# Exit status: the program's (0 done, 1 failed, 2 wrong command line), or 1
# when the program is not built or the stand-in does not start.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PROGRAM="$ROOT/${BUILD_DIR:-build}/Zarn Media Scanner"
PORT=31900
[[ -x $PROGRAM ]] || { echo "zarn.sh: $PROGRAM is not built (bash scripts/build.sh)" >&2; exit 1; }

answering() { curl -s -o /dev/null --max-time 5 "http://127.0.0.1:$PORT/"; }

if answering; then
  exec "$PROGRAM" "$@"
fi

catalogue=()
[[ -n ${ZARN_AGENT_CATALOGUE:-} ]] && catalogue=(--agent-catalogue "$ZARN_AGENT_CATALOGUE")
ready=$(mktemp "${TMPDIR:-/tmp}/zarn-stand-in.XXXXXX")
trap 'rm -f "$ready"' EXIT
# Truncated, so that the stand-in's own write says it listens.
: >"$ready"
python3 "$ROOT/tools/StandInServer.py" --port "$PORT" --ready-file "$ready" --exit-with-parent \
  "${catalogue[@]}" &
server=$!
for _ in $(seq 1 150); do
  [[ -s $ready ]] && break
  # Another run may have started its own stand-in meanwhile: use that one.
  if ! kill -0 "$server" 2>/dev/null; then
    server=""
    break
  fi
  sleep 0.1
done
if [[ ! -s $ready ]] && ! answering; then
  echo "zarn.sh: the stand-in of the media server did not start on 127.0.0.1:$PORT" >&2
  [[ -n $server ]] && kill "$server" 2>/dev/null
  exit 1
fi

status=0
"$PROGRAM" "$@" || status=$?
if [[ -n $server ]]; then
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
fi
exit "$status"
