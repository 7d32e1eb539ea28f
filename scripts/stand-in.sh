# The stand-in of the media server (tools/StandInServer.py) on one port of
# 127.0.0.1, shared by every run of one library that needs it at the same
# time. Sourced by zarn.sh and zarn-env.sh; run as
# "bash scripts/stand-in.sh keep FOLDER ARGS..." it is the keeper of one
# stand-in.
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
# The port is one for every library, user and temporary folder, the leases'
# folder is not: a run asks the stand-in that answers which library it serves
# (its state and support folders and catalogue, resolved, and the folder of
# its leases) rather than trust its own folder. A stand-in of this run's
# settings is joined in the folder it names; one of other settings (another
# library's, whose change stamps this library must never take) or another
# user's is waited for, saying so, until ZARN_STAND_IN_WAIT seconds (default
# 600) have passed; then the run gives up. Settings are compared as resolved
# paths: "lib" in two working folders is two libraries. The stand-ins of the
# builds before answer no status; one that a keeper runs is a stand-in all the
# same, and its process says what it serves (stand_in_older_status).
#
# stand_in_lease PORT [SERVER-ARGS...]: holds a lease on a stand-in of these
#   settings (started when none answers) and sets STAND_IN_PID to its process
#   id; status 2 and no lease when a server that no keeper runs answers on the
#   port (a real server, or a stand-in of a test); 1, said on standard error,
#   when the stand-in did not start or the port stayed taken.
# stand_in_exec COMMAND [ARGS...]: in a subshell of a run that holds a lease,
#   becomes the command with a lease of its own, so that the stand-in serves
#   the command to its end even when the run's script is killed outright.
# stand_in_release: gives the lease back; none held, nothing happens.
# Callers may run under "set -e": nothing here fails but what says so.

STAND_IN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
STAND_IN_DIR=""
STAND_IN_LEASE=""
STAND_IN_PID=""
STAND_IN_SETTINGS=""
STAND_IN_ARGS=()
STAND_IN_BUSY=""
STAND_IN_NOW=0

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

# What the server on the port says of itself; fails when nothing answers.
stand_in_status() { # PORT
  curl -s --max-time 5 "http://127.0.0.1:$1/__standin/status"
}

# The leases' folder of this run: the port is one per network namespace, and
# another user's runs are not ours to count.
stand_in_folder() { # PORT
  local ns
  ns=$(readlink /proc/self/ns/net 2>/dev/null | tr -dc 0-9) || true
  echo "${TMPDIR:-/tmp}/zarn-stand-in.$(id -u).$1.${ns:-0}"
}

# Whether the folder is this user's own, so that its leases are ours to
# take: another user's, or a link in its place, is not.
stand_in_own() { # FOLDER
  [[ -d $1 && ! -L $1 && -O $1 ]]
}

# Sets STAND_IN_SETTINGS, what a stand-in started with these arguments
# serves, as its status names it: the state folder (its change stamps), the
# support folder its agents write bundles into and the agents' catalogue, as
# resolved paths, with the server's defaults. STAND_IN_ARGS: the arguments
# with those paths resolved, so that the stand-in serves them whatever its
# working folder.
stand_in_settings() { # [SERVER-ARGS...]
  local state="" support="" catalogue="" rest=() name value
  while (($#)); do
    name=$1
    case $1 in
      --state-dir=* | --support-dir=* | --agent-catalogue=*) name=${1%%=*} value=${1#*=} ;;
      --state-dir | --support-dir | --agent-catalogue) value=${2-} && shift ;;
      *) rest+=("$1") && shift && continue ;;
    esac
    shift
    case $name in
      --state-dir) state=$value ;;
      --support-dir) support=$value ;;
      *) catalogue=$value ;;
    esac
  done
  [[ -n $support ]] ||
    support="${ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR:-${HOME:-/tmp}/Library/Application Support}/Zarn Media Server"
  [[ -n $state ]] || state="$support/Stand-in Server"
  state=$(realpath -m -- "$state") && support=$(realpath -m -- "$support") || return 1
  if [[ -n $catalogue ]]; then catalogue=$(realpath -m -- "$catalogue") || return 1; fi
  STAND_IN_SETTINGS=$(printf 'state-dir %s\nsupport-dir %s\nagent-catalogue %s' "$state" "$support" "$catalogue")
  STAND_IN_ARGS=(--state-dir "$state" --support-dir "$support")
  [[ -z $catalogue ]] || STAND_IN_ARGS+=(--agent-catalogue "$catalogue")
  STAND_IN_ARGS+=(${rest[@]+"${rest[@]}"})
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

# Sets STAND_IN_NOW to the time in microseconds (the decimal point of
# EPOCHREALTIME is the locale's; a shell without it counts whole seconds).
stand_in_clock() {
  STAND_IN_NOW=${EPOCHREALTIME//[!0-9]/}
  [[ -n $STAND_IN_NOW ]] || STAND_IN_NOW=$(($(date +%s) * 1000000))
}

stand_in_lease() { # PORT [SERVER-ARGS...]
  local port=$1 own status limit deadline="" said="" tries=0
  shift
  own=$(stand_in_folder "$port")
  mkdir -p -m 700 "$own" || return 1
  if ! stand_in_own "$own"; then
    echo "$(basename "$0"): $own is not this user's own folder" >&2
    return 1
  fi
  if ! stand_in_settings "$@"; then
    echo "$(basename "$0"): cannot resolve the stand-in server's folders" >&2
    return 1
  fi
  limit=${ZARN_STAND_IN_WAIT:-600}
  if [[ ! $limit =~ ^[0-9]+$ ]]; then
    echo "$(basename "$0"): ZARN_STAND_IN_WAIT is '$limit', not a number of seconds" >&2
    return 1
  fi
  while :; do
    status=0
    stand_in_take "$port" "$own" || status=$?
    [[ $status -le 2 ]] && return $status
    # 3: the stand-in found was stopping, or another took the port as this
    # run started one: a look again settles it. 4: the port serves others.
    # The limit counts from the first such look, in microseconds.
    tries=$((tries + 1))
    stand_in_clock
    [[ -n $deadline ]] || deadline=$((STAND_IN_NOW + limit * 1000000))
    if ((STAND_IN_NOW >= deadline)); then
      echo "$(basename "$0"): gave up waiting after ${limit}s: $STAND_IN_BUSY" >&2
      return 1
    fi
    if [[ -z $said ]] && ((status == 4 || tries >= 10)); then
      echo "$(basename "$0"): waiting up to ${limit}s (ZARN_STAND_IN_WAIT): $STAND_IN_BUSY" >&2
      said=1
    fi
    if ((status == 4)); then sleep 0.5; else sleep 0.2; fi
  done
}

# One look at the port: joins the stand-in of this run's settings that
# answers, or starts one in the run's own folder when none answers. Status
# 0, 1 or 2 as stand_in_lease's; 3 or 4 (STAND_IN_BUSY says why) when the
# run is to look again.
stand_in_take() { # PORT OWN-FOLDER
  local port=$1 own=$2 answer pid folder uid settings status=0
  if ! answer=$(stand_in_status "$port"); then
    STAND_IN_DIR=$own
    if ! stand_in_lock; then
      echo "$(basename "$0"): cannot lock $own" >&2
      return 1
    fi
    # Another run of this folder may have started one since the look.
    if stand_in_status "$port" >/dev/null; then
      stand_in_unlock
      STAND_IN_BUSY="the stand-in server on 127.0.0.1:$port is starting or stopping"
      return 3
    fi
    stand_in_start "$port" || status=$?
    [[ $status -eq 0 ]] && stand_in_hold
    stand_in_unlock
    return $status
  fi
  # "stand-in PID", "leases FOLDER", "user UID", then the settings.
  local status_line=$'^stand-in ([0-9]+)\nleases ([^\n]*)\nuser ([0-9]+)\n(.*)$'
  [[ $answer == "stand-in "* ]] || answer=$(stand_in_older_status "$port") || return 2
  if [[ ! $answer =~ $status_line ]]; then
    STAND_IN_BUSY="127.0.0.1:$port is taken by a stand-in server whose status this run cannot read"
    return 4
  fi
  pid=${BASH_REMATCH[1]} folder=${BASH_REMATCH[2]} uid=${BASH_REMATCH[3]} settings=${BASH_REMATCH[4]}
  # A stand-in that no keeper runs is used as it is, as a real server.
  [[ -n $folder ]] || return 2
  if [[ $settings != "$STAND_IN_SETTINGS" ]]; then
    settings=${settings%%$'\n'*}
    STAND_IN_BUSY="127.0.0.1:$port is taken by the stand-in server of another library (its state in ${settings#state-dir })"
    return 4
  fi
  if [[ $uid != "$(id -u)" ]] || ! stand_in_own "$folder"; then
    STAND_IN_BUSY="127.0.0.1:$port is taken by the stand-in server of user $uid"
    return 4
  fi
  STAND_IN_DIR=$folder
  STAND_IN_BUSY="the stand-in server on 127.0.0.1:$port is stopping"
  # Gone since the look: the stand-in went with it.
  stand_in_lock 2>/dev/null || return 3
  status=3
  if stand_in_alive "$STAND_IN_DIR/keeper" && [[ -f $STAND_IN_DIR/ready && $(<"$STAND_IN_DIR/ready") == "$pid" ]] &&
    kill -0 "$pid" 2>/dev/null; then
    stand_in_hold
    status=0
  fi
  stand_in_unlock
  return $status
}

# The process that listens on the port (of this network namespace), when this
# user may see it: the socket's inode from the kernel's table, then the
# process that holds it.
stand_in_listener() { # PORT
  local port local_address state inode found
  port=$(printf '%04X' "$1")
  while read -r _ local_address _ state _ _ _ _ _ inode _; do
    [[ $state == 0A && ${local_address##*:} == "$port" ]] && break
    inode=""
  done </proc/net/tcp
  [[ -n $inode ]] || return 1
  found=$(find /proc/[0-9]*/fd -maxdepth 1 -lname "socket:\[$inode\]" -print -quit 2>/dev/null)
  found=${found#/proc/}
  [[ -n $found ]] && echo "${found%%/*}"
}

# The status answer that a stand-in of a build before does not give, made
# from its process: what a keeper runs is a stand-in, whatever it answers,
# and another library's is waited for as any other. The folder of its ready
# file holds its keeper's record and the leases it counts; its command line,
# environment and working folder say what it serves, resolved as it resolved
# them. Fails for any other server, and for a process this user cannot see.
stand_in_older_status() { # PORT
  local pid args=() environment=() cwd ready="" folder i settings
  pid=$(stand_in_listener "$1") || return 1
  cwd=$(readlink "/proc/$pid/cwd") || return 1
  { mapfile -t -d '' args <"/proc/$pid/cmdline" && mapfile -t -d '' environment <"/proc/$pid/environ"; } 2>/dev/null ||
    return 1
  for ((i = 0; i < ${#args[@]}; i++)); do
    case ${args[i]} in
      --ready-file) ready=${args[i + 1]-} ;;
      --ready-file=*) ready=${args[i]#*=} ;;
    esac
  done
  [[ -n $ready ]] || return 1
  [[ $ready == /* ]] || ready="$cwd/$ready"
  folder=$(dirname -- "$ready")
  stand_in_alive "$folder/keeper" && [[ -f $ready && $(<"$ready") == "$pid" ]] || return 1
  # Past the interpreter and the server's script, its arguments.
  settings=$(
    unset HOME ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR
    for i in "${environment[@]}"; do
      case $i in HOME=* | ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR=*) export "${i?}" ;; esac
    done
    cd "$cwd" && stand_in_settings "${args[@]:2}" && echo "$STAND_IN_SETTINGS"
  ) || return 1
  printf 'stand-in %s\nleases %s\nuser %s\n%s' "$pid" "$folder" "$(stat -c %u "/proc/$pid")" "$settings"
}

# Takes the lease, under the lock.
stand_in_hold() {
  STAND_IN_LEASE="$STAND_IN_DIR/lease.$BASHPID"
  stand_in_record "$STAND_IN_LEASE"
  STAND_IN_PID=$(<"$STAND_IN_DIR/ready")
}

# Starts a keeper and waits for its stand-in to listen. Under the lock, so
# that runs started at once wait for the one stand-in rather than race for
# the port; status 3 when another took the port first.
stand_in_start() { # PORT
  local port=$1 keeper
  rm -f "$STAND_IN_DIR/ready" "$STAND_IN_DIR/keeper" "$STAND_IN_DIR/port-taken"
  setsid bash "$STAND_IN_ROOT/scripts/stand-in.sh" keep "$STAND_IN_DIR" --port "$port" \
    --leases "$STAND_IN_DIR" "${STAND_IN_ARGS[@]}" </dev/null >"$STAND_IN_DIR/stand-in.log" 2>&1 {STAND_IN_LOCK}<&- &
  keeper=$!
  for _ in $(seq 1 300); do
    [[ -s $STAND_IN_DIR/ready ]] && return 0
    kill -0 "$keeper" 2>/dev/null || break
    sleep 0.05
  done
  [[ -s $STAND_IN_DIR/ready ]] && return 0
  kill "$keeper" 2>/dev/null || true
  if [[ -e $STAND_IN_DIR/port-taken ]]; then
    STAND_IN_BUSY="127.0.0.1:$port is taken, and what holds it does not answer"
    return 3
  fi
  echo "$(basename "$0"): the stand-in of the media server did not start on 127.0.0.1:$port; its log ends:" >&2
  tail -n 5 "$STAND_IN_DIR/stand-in.log" >&2
  return 1
}

stand_in_exec() { # COMMAND [ARGS...]
  # Written under the lock while the caller's lease still holds the stand-in
  # up: the keeper never sees a half-written lease, nor a moment without one.
  if [[ -n $STAND_IN_LEASE ]] && stand_in_lock; then
    stand_in_alive "$STAND_IN_DIR/keeper" && stand_in_record "$STAND_IN_DIR/lease.$BASHPID"
    stand_in_unlock
  fi
  exec "$@"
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

# The keeper: starts the stand-in, then looks every half second whether a
# lease is still held. A port another has taken is reported (port-taken) to
# the run that started the keeper, which looks at the port again.
stand_in_keep() { # FOLDER SERVER-ARGS...
  STAND_IN_DIR=$1
  shift
  local server status pid
  # Written first: the run that started the keeper checks it before it takes
  # its lease.
  stand_in_record "$STAND_IN_DIR/keeper"
  python3 "$STAND_IN_ROOT/tools/StandInServer.py" "$@" --ready-file "$STAND_IN_DIR/ready" --exit-with-parent &
  server=$!
  while kill -0 "$server" 2>/dev/null && [[ ! -s $STAND_IN_DIR/ready ]]; do sleep 0.05; done
  if [[ ! -s $STAND_IN_DIR/ready ]]; then
    status=0
    wait "$server" || status=$?
    [[ $status -eq 3 ]] && : >"$STAND_IN_DIR/port-taken" # 3: the port is taken
    exit 1
  fi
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
