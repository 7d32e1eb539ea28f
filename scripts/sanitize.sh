#!/usr/bin/env bash
# The program built with AddressSanitizer and UndefinedBehaviorSanitizer, run
# on hostile input: fails on any sanitizer report.
#
#   scripts/sanitize.sh          the program, its analysis tests (every hostile
#                                file through every inspector operation, the
#                                Exif and JPEG header checks) and its
#                                program-level tests of hostile photos and of
#                                reliability (the built program under faults),
#                                then the main job (scripts/scan-sample.sh)
#   scripts/sanitize.sh --all    the whole test suite instead of those tests
#
# The build lives in build-sanitize/ (SANITIZE_BUILD_DIR), apart from the
# ordinary one. Reports are written to its sanitizer-reports/ folder, which
# the run empties first: a report of a child process (the program run by a
# test, whose standard error the test drops) fails the run as well. Leaks are
# not reported: the process-wide services are built once and never freed, by
# design. The vptr check is off: SOCI's libraries lack the type information
# it needs.
#
# Environment: SANITIZE_BUILD_DIR (default build-sanitize), JOBS (default the
# CPU count).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=${SANITIZE_BUILD_DIR:-build-sanitize}
JOBS=${JOBS:-$(nproc)}
ALL=0
[[ ${1:-} == --all ]] && ALL=1

bash scripts/install-deps.sh
FLAGS="-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer"
LAUNCHER=()
command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LAUNCHER[@]}" \
  -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
if [[ $ALL == 1 ]]; then
  cmake --build "$BUILD_DIR" --parallel "$JOBS"
  TESTS=()
else
  cmake --build "$BUILD_DIR" --parallel "$JOBS" --target zarn_scanner_program zarn_resources zarn_scanner_modules \
    zarn_standin_transcoder tests_analysis server_tests_frontend
  TESTS=(-R 'HostileMediaTest|HostileMp4Test|ExifStructureTest|JpegHeaderLoaderTest|PhotoSafetyTest|ReliabilityTest|ProgramAnalysisTest')
fi

REPORTS="$ROOT/$BUILD_DIR/sanitizer-reports"
rm -rf "$REPORTS"
mkdir -p "$REPORTS"
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:abort_on_error=0:log_path=$REPORTS/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$REPORTS/ubsan"

# A scan killed by SIGSEGV on purpose is left out: the sanitizer takes that
# signal for a fault of its own and reports it in place of the program's
# handler, whose behaviour the test checks on the ordinary build.
TESTS+=(-E 'AScanKilledBySigsegvKeepsTheLinesItLogged')

status=0
(cd "$BUILD_DIR" && ctest --output-on-failure --parallel "$JOBS" --timeout 900 "${TESTS[@]}") || status=$?
BUILD_DIR="$BUILD_DIR" bash scripts/scan-sample.sh >/dev/null || status=$?

if compgen -G "$REPORTS/*" >/dev/null; then
  echo "sanitize: sanitizer reports in $REPORTS:" >&2
  for report in "$REPORTS"/*; do
    echo "== $report" >&2
    head -40 "$report" >&2
  done
  exit 1
fi
if [[ $status != 0 ]]; then
  echo "sanitize: a test or the main job failed under the sanitizers (status $status)" >&2
  exit "$status"
fi
echo "sanitize: no sanitizer report"
