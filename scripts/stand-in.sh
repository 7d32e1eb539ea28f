# The stand-in of the media server (tools/StandInServer.py) on one port of
# 127.0.0.1, shared by every run that needs it at the same time. Sourced by
# zarn.sh and zarn-env.sh; run as "bash scripts/stand-in.sh keep FOLDER ARGS..."
# it is the keeper of one stand-in.
#
# Runs started at once share the port, so they share the stand-in: the one a
# run started must not be stopped under another that still uses it (the second
# run's saves then found no server and failed). A run holds a lease while it
# needs the server: a file named by its process id that holds the process's
# start time, in a folder of this user, port and network namespace. The keeper
# starts the stand-in and stops it once no living process holds a lease; it
# runs in a session of its own, so that Ctrl-C in one run's terminal does not
# reach it, and the stand-in ends with it (--exit-with-parent). A run that ends
# gives its lease back (stand_in_release) and stops the stand-in at once when
# it held the last one, so that the next run starts a stand-in of its own
# settings. A run killed outright holds no lease any more: its process is
# gone, and a recycled process id has another start time; the keeper finds
# that within half a second. One lock (flock on the folder) orders the taking
# of a lease against the last look of the keeper and of a run that ends.
#
# stand_in_lease PORT [SERVER-ARGS...]: holds a lease on a stand-in (started
#   when none answers; one started for other settings, another library's, is
#   waited for until its last run has ended) and sets STAND_IN_PID to its
#   process id; status 2 and no
#   lease when a server that no keeper runs answers on the port (a real server,
#   or a stand-in of a test), 1 when the stand-in did not start.
# stand_in_release: gives the lease back; none held, nothing happens.
# Callers may run under "set -e": nothing here fails but what says so.

STAND_IN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
STAND_IN_DIR=""
STAND_IN_LEASE=""
STAND_IN_PID=""

# The start time of a process (field 22 of /proc/PID/stat), or nothing when
# it is gone. The command name before it may hold blanks and parentheses.
stand_in_started() { # PID
  local stat fields
  { stat=$(<"/proc/$1/stat"); } 2>/dev/null || return 1
  read -r -a fields <<<"${stat##*) }"
  echo "${fields[19]}"
}

# Writes "PID START" of the calling process into the file. BASHPID is read
# here: inside $(...) it would be the pid of the substitution's subshell.
stand_in_record() { # FILE
  local me=$BASHPID
  echo "$me $(stand_in_started "$me")" >"$1"
}

# Whether the process that wrote "PID START" into the file still lives.
stand_in_alive() { # FILE
  local pid start
  [[ -f $1 ]] && read -r pid start _ <"$1" || return 1
  [[ -n $pid && $(stand_in_started "$pid") == "$start" ]]
}

stand_in_answering() { # PORT
  curl -s -o /dev/null --max-time 5 "http://127.0.0.1:$1/"
}

# The leases' folder: the port is one per network namespace, and another
# user's runs are not ours to count.
stand_in_folder() { # PORT
  local ns
  ns=$(readlink /proc/self/ns/net 2>/dev/null | tr -dc 0-9) || true
  echo "${TMPDIR:-/tmp}/zarn-stand-in.$(id -u).$1.${ns:-0}"
}

# What a stand-in serves: its arguments and the support folder its agents
# write bundles into.
stand_in_settings() { # [SERVER-ARGS...]
  printf '%q ' "$@" "${ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR:-$HOME}"
}

stand_in_lock() { exec {STAND_IN_LOCK}<"$STAND_IN_DIR" && flock "$STAND_IN_LOCK"; }
stand_in_unlock() { exec {STAND_IN_LOCK}<&-; }

# Removes the leases of processes that are gone; true when one is left.
stand_in_leases_held() {
  local lease held=1
  for lease in "$STAND_IN_DIR"/lease.*; do
    [[ -e $lease ]] || continue
    if stand_in_alive "$lease"; then held=0; else rm -f "$lease"; fi
  done
  return $held
}

# Stops the keeper's stand-in (the ready file holds its process id) and waits
# until it has let the port go. Under the lock.
stand_in_stop() {
  local pid=""
  # The stand-in writes its pid without a line feed.
  if stand_in_alive "$STAND_IN_DIR/keeper" && [[ -f $STAND_IN_DIR/ready ]]; then
    pid=$(<"$STAND_IN_DIR/ready")
  fi
  rm -f "$STAND_IN_DIR/keeper" "$STAND_IN_DIR/ready"
  [[ -n $pid ]] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
  return 0
}

stand_in_lease() { # PORT [SERVER-ARGS...]
  local port=$1 status=0
  shift
  STAND_IN_DIR=$(stand_in_folder "$port")
  mkdir -p -m 700 "$STAND_IN_DIR" || return 1
  # A folder another user made first, or a link in its place, is not ours.
  if [[ -L $STAND_IN_DIR || ! -O $STAND_IN_DIR ]]; then
    echo "stand-in: $STAND_IN_DIR is not this user's own folder" >&2
    return 1
  fi
  stand_in_lock || return 1
  # A stand-in started for other settings (another library's support folder,
  # catalogue or stamp state) serves only its own runs: this run waits until
  # the last of them has ended and its stand-in has stopped.
  local settings
  settings=$(stand_in_settings "$@")
  while stand_in_alive "$STAND_IN_DIR/keeper" && stand_in_answering "$port" &&
    [[ $(cat "$STAND_IN_DIR/settings" 2>/dev/null) != "$settings" ]]; do
    stand_in_unlock
    sleep 0.5
    stand_in_lock || return 1
  done
  if stand_in_alive "$STAND_IN_DIR/keeper" && stand_in_answering "$port"; then
    :
  elif stand_in_answering "$port"; then
    stand_in_unlock
    return 2
  else
    stand_in_start "$port" "$@" || status=$?
  fi
  if [[ $status -eq 0 ]]; then
    stand_in_record "$STAND_IN_DIR/lease.$BASHPID"
    STAND_IN_LEASE="$STAND_IN_DIR/lease.$BASHPID"
    STAND_IN_PID=$(<"$STAND_IN_DIR/ready")
  fi
  stand_in_unlock
  return $status
}

# Starts a keeper and waits for its stand-in to listen. Under the lock, so
# that runs started at once wait for the one stand-in rather than race for
# the port.
stand_in_start() { # PORT [SERVER-ARGS...]
  local port=$1 keeper
  shift
  rm -f "$STAND_IN_DIR/ready" "$STAND_IN_DIR/keeper"
  stand_in_settings "$@" >"$STAND_IN_DIR/settings"
  setsid bash "$STAND_IN_ROOT/scripts/stand-in.sh" keep "$STAND_IN_DIR" --port "$port" "$@" \
    </dev/null >"$STAND_IN_DIR/stand-in.log" 2>&1 {STAND_IN_LOCK}<&- &
  keeper=$!
  for _ in $(seq 1 300); do
    [[ -s $STAND_IN_DIR/ready ]] && return 0
    kill -0 "$keeper" 2>/dev/null || break
    sleep 0.05
  done
  [[ -s $STAND_IN_DIR/ready ]] && return 0
  kill "$keeper" 2>/dev/null || true
  tail -n 5 "$STAND_IN_DIR/stand-in.log" >&2
  return 1
}

stand_in_release() {
  [[ -n $STAND_IN_LEASE ]] || return 0
  stand_in_lock || return 0
  rm -f "$STAND_IN_LEASE"
  STAND_IN_LEASE=""
  stand_in_leases_held || stand_in_stop
  stand_in_unlock
  return 0
}

# The keeper: starts the stand-in (again while a stand-in that is just
# stopping still holds the port), then looks every half second whether a
# lease is still held.
stand_in_keep() { # FOLDER SERVER-ARGS...
  STAND_IN_DIR=$1
  shift
  local server status pid
  # Written first: a run that finds the stand-in answering knows it as one a
  # keeper runs, from its first answer on.
  stand_in_record "$STAND_IN_DIR/keeper"
  for _ in $(seq 1 50); do
    python3 "$STAND_IN_ROOT/tools/StandInServer.py" "$@" --ready-file "$STAND_IN_DIR/ready" --exit-with-parent &
    server=$!
    while kill -0 "$server" 2>/dev/null && [[ ! -s $STAND_IN_DIR/ready ]]; do sleep 0.05; done
    [[ -s $STAND_IN_DIR/ready ]] && break
    status=0
    wait "$server" || status=$?
    [[ $status -eq 3 ]] || exit 1 # 3: the port is taken
    sleep 0.2
  done
  [[ -s $STAND_IN_DIR/ready ]] || exit 1
  while kill -0 "$server" 2>/dev/null; do
    sleep 0.5
    stand_in_lock || exit 1
    if ! stand_in_leases_held; then
      stand_in_stop
      exit 0
    fi
    stand_in_unlock
  done
  # The stand-in ended by itself (or a run stopped it): its record goes,
  # unless a keeper started since has written its own.
  stand_in_lock || exit 1
  pid=""
  [[ -f $STAND_IN_DIR/keeper ]] && read -r pid _ <"$STAND_IN_DIR/keeper"
  [[ ${pid:-} == "$BASHPID" ]] && rm -f "$STAND_IN_DIR/keeper"
  exit 0
}

if [[ ${BASH_SOURCE[0]} == "$0" && ${1:-} == keep ]]; then
  shift
  stand_in_keep "$@"
fi
