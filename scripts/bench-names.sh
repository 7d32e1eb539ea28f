#!/usr/bin/env bash
# Benchmark of file-name recognition: the movie and series scanner modules
# beside guessit (Debian's python3-guessit) on the same few thousand names.
#
#   scripts/bench-names.sh [NameBench options]     e.g. --names 500, --misses all
#
# guessit is installed here, for this comparison only: neither the program nor
# its tests need it. The modules run from resources/Scanners with the system's
# Python 3, the interpreter the program embeds.
set -euo pipefail
cd "$(dirname "$0")/.."
PYTHON=/usr/bin/python3
if ! "$PYTHON" -c "import guessit" 2>/dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends python3-guessit >/dev/null
fi
exec "$PYTHON" -B benchmarks/Scanners/NameBench.py "$@"
