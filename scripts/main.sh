#!/usr/bin/env bash
# Installs the dependencies, builds the scanner and runs it on the small sample library.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
bash scripts/scan-sample.sh
