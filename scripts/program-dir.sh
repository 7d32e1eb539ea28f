# Sourced by scan-db-equivalence.sh and bench-scan.sh: the build of a
# program named on their command line, a build folder or a commit.
#
# Set before sourcing: ZARN_ROOT (the project), WORK (the caller's work
# folder, where a commit is built). The caller calls program_dir_clean_up
# when it ends, which removes the worktrees of the commits built.

# program_dir ARG NAME: the folder of the built program ARG names, a build
# folder or a commit built here into $WORK/NAME-source/build.
program_dir() {
  local arg=$1 name=$2 source commit
  if [[ -d $arg ]]; then
    [[ -x "$arg/Zarn Media Scanner" ]] || { echo "$(basename "$0"): no built program in $arg" >&2; exit 1; }
    (cd "$arg" && pwd)
    return
  fi
  commit=$(git -C "$ZARN_ROOT" rev-parse --verify --quiet "$arg^{commit}") ||
    { echo "$(basename "$0"): $arg is neither a build folder nor a commit" >&2; exit 1; }
  source="$WORK/$name-source"
  git -C "$ZARN_ROOT" worktree add --detach "$source" "$commit" >"$WORK/$name-build.log" 2>&1 ||
    { echo "$(basename "$0"): no worktree of $arg:" >&2; cat "$WORK/$name-build.log" >&2; exit 1; }
  echo "== building $arg ($commit) in $source/build" >&2
  # Paths below the worktree count as relative to it in the compiler cache,
  # so that a later build of the same commit in another temporary worktree
  # finds its objects there.
  export CCACHE_BASEDIR=$source CCACHE_NOHASHDIR=1
  if ! { cmake -S "$source" -B "$source/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
           -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache &&
         cmake --build "$source/build" -j "${JOBS:-3}" --target zarn_scanner_program zarn_resources; } \
       >>"$WORK/$name-build.log" 2>&1; then
    echo "$(basename "$0"): building $arg failed; the build's output ends:" >&2
    tail -n 20 "$WORK/$name-build.log" >&2
    exit 1
  fi
  echo "$source/build"
}

# Removes the worktrees program_dir made.
program_dir_clean_up() {
  local tree
  for tree in "$WORK"/*-source; do
    [[ -d $tree ]] && { git -C "$ZARN_ROOT" worktree remove --force "$tree" >/dev/null 2>&1 || true; }
  done
  return 0
}
