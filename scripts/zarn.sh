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
# run that uses it has ended (scripts/stand-in.sh): two runs of one library at
# once share it, the second waiting for the first's library lock as the
# program does. It keeps its state beside the library, so that its change
# stamps go on increasing from one run to the next.
#
# The port is one for the whole machine. A run of another library (another
# support folder, "lib" named from another working folder, another catalogue)
# or of another user never takes the stamps of a stand-in that serves others:
# it says on standard error that it waits, and waits until that stand-in's
# runs have ended, for ZARN_STAND_IN_WAIT seconds at most; then it gives up
# with one line. The stand-in serves the program to its end even when this
# script is killed outright: the program holds a lease of its own.
#
# Environment:
#   ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR  where the library lives (default
#                          ~/Library/Application Support), as for the program
#   ZARN_AGENT_CATALOGUE   a JSON catalogue that the stand-in's metadata agents
#                          answer from (tools/StandInServer.py); without one
#                          they know no title, and a refresh matches nothing
#   ZARN_STAND_IN_WAIT     seconds to wait for the port while the stand-in of
#                          another library holds it (default 600)
#   BUILD_DIR              the build folder (default build)
# Exit status: the program's (0 done, 1 failed, 2 wrong command line), or 1
# when the program is not built, the stand-in does not start, or the port
# stayed taken by another library's stand-in. Stopped (Ctrl-C) before the
# program runs, it says so in one line, as the program does, and ends as the
# signal ends it: nothing was done.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PROGRAM="$ROOT/${BUILD_DIR:-build}/Zarn Media Scanner"
PORT=31900
[[ -x $PROGRAM ]] || { echo "zarn.sh: $PROGRAM is not built (bash scripts/build.sh)" >&2; exit 1; }

source "$ROOT/scripts/stand-in.sh"

# The lease of a run stopped here is its process's, gone with it: the
# keeper lets it go.
# shellcheck disable=SC2317 # reached through the traps below
stopped_before_the_program() { # SIGNAL
  echo "Interrupted before the library was opened: nothing was done; run the same command again to do the work." >&2
  trap - "$1"
  kill -s "$1" $$
}
trap 'stopped_before_the_program INT' INT
trap 'stopped_before_the_program TERM' TERM
trap 'stopped_before_the_program HUP' HUP

catalogue=()
[[ -n ${ZARN_AGENT_CATALOGUE:-} ]] && catalogue=(--agent-catalogue "$ZARN_AGENT_CATALOGUE")
status=0
stand_in_lease "$PORT" "${catalogue[@]}" || status=$?
# From here the program says it when it is stopped.
trap - INT TERM HUP
# 2: a server no keeper runs answers there (the media server itself).
[[ $status -eq 2 ]] && exec "$PROGRAM" "$@"
# 1: stand_in_lease has said why.
[[ $status -eq 0 ]] || exit 1
trap stand_in_release EXIT
( stand_in_exec "$PROGRAM" "$@" ) || status=$?
exit "$status"
