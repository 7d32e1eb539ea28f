#!/usr/bin/env bash
# Runs the built program against a private application-support folder under build/sample.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
SAMPLE="$PWD/$BUILD_DIR/sample"
mkdir -p "$SAMPLE/home"
export ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR="$SAMPLE/Application Support"
export HOME="$SAMPLE/home"
"$BUILD_DIR/Zarn Media Scanner" "$@"
