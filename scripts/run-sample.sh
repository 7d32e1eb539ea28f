#!/usr/bin/env bash
# Runs the built program against a private application-support folder under
# build/sample, with the stand-in of the media server listening on 127.0.0.1:31900
# for the span of the run (unless a server already answers there), then shows
# the end of the run's log.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
SAMPLE="$PWD/$BUILD_DIR/sample"
mkdir -p "$SAMPLE/home"
export ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR="$SAMPLE/Application Support"
export HOME="$SAMPLE/home"

SERVER_PID=""
if ! curl -s -o /dev/null "http://127.0.0.1:31900/" 2>/dev/null; then
  rm -f "$SAMPLE/server.ready"
  python3 tools/StandInServer.py --ready-file "$SAMPLE/server.ready" &
  SERVER_PID=$!
  trap 'kill "$SERVER_PID" 2>/dev/null || true' EXIT
  for _ in $(seq 1 100); do [ -f "$SAMPLE/server.ready" ] && break; sleep 0.1; done
fi

# Without arguments the program would only print its usage: run it without an
# action instead, which starts it up and ends it.
[[ $# -gt 0 ]] || set -- --verbose

status=0
"$BUILD_DIR/Zarn Media Scanner" "$@" || status=$?

LOG="$ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR/Zarn Media Server/Logs/Zarn Media Scanner.log"
if [ -f "$LOG" ]; then
  echo "--- $LOG"
  tail -n 20 "$LOG"
fi
echo "--- exit status $status"
exit "$status"
