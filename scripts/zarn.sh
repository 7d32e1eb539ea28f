#!/usr/bin/env bash
# Runs the built program once, with the arguments given, on your own library:
#
#   scripts/zarn.sh --add-section Movies --type 1 --location ~/Videos/Movies
#   scripts/zarn.sh --scan
#
# Every change to the library needs the media server on 127.0.0.1:31900 (it
# hands out the change stamps each save takes). When a server answers there,
# the program runs against it. Otherwise the stand-in of the server
# (tools/StandInServer.py) is started, waited for, and stopped once the last
# run that uses it has ended (scripts/stand-in.sh): two runs at once share it,
# the second waiting for the first's library lock as the program does. It
# keeps its state beside the library, so that its change stamps go on
# increasing from one run to the next.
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

source "$ROOT/scripts/stand-in.sh"

catalogue=()
[[ -n ${ZARN_AGENT_CATALOGUE:-} ]] && catalogue=(--agent-catalogue "$ZARN_AGENT_CATALOGUE")
status=0
stand_in_lease "$PORT" "${catalogue[@]}" || status=$?
# 2: a server no keeper runs answers there (the media server itself).
[[ $status -eq 2 ]] && exec "$PROGRAM" "$@"
if [[ $status -ne 0 ]]; then
  echo "zarn.sh: the stand-in of the media server did not start on 127.0.0.1:$PORT" >&2
  exit 1
fi
trap stand_in_release EXIT
"$PROGRAM" "$@" || status=$?
exit "$status"
