# Sourced by scan-sample.sh and bench-scan.sh: a private application-support
# folder for the program, the stand-in of the media server on its port, and
# the four sections of a media folder laid out as Movies/, TV/, Music/ and
# Photos/.
#
# Set before sourcing: PROGRAM (the built program), ZARN_HOME (a folder of
# the caller's: the application support and home go below it).

PORT=31900
[[ -x $PROGRAM ]] || { echo "$(basename "$0"): $PROGRAM is not built (scripts/build.sh)" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "$(basename "$0"): sqlite3 not found (scripts/install-deps.sh)" >&2; exit 1; }
mkdir -p "$ZARN_HOME/home"
export ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR="$ZARN_HOME/Application Support"
export HOME="$ZARN_HOME/home"
DB="$ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR/Zarn Media Server/Plug-in Support/Databases/com.rizoriv.plugins.library.db"
LOG="$ZARN_MEDIA_SERVER_APPLICATION_SUPPORT_DIR/Zarn Media Server/Logs/Zarn Media Scanner.log"

# The stand-in answers on the server's port for the span of the caller
# (scripts/stand-in.sh: one that another caller of the same folders started
# is shared, and lives until the last caller that uses it has ended; one of
# another library is waited for). A stand-in that no keeper runs is used as
# it is; any other server is left alone and the caller stops,
# so that a real library never hears of these runs. SERVER_PID is the
# stand-in's process id when a keeper runs it.
source "$ZARN_ROOT/scripts/stand-in.sh"
SERVER_PID=""
zarn_stop_stand_in() { stand_in_release; SERVER_PID=""; return 0; }
# On a caller's exit: the stand-in stopped, and the caller's work folder
# removed unless KEEP=1.
zarn_clean_up() { # WORK-FOLDER
  zarn_stop_stand_in
  if [[ ${KEEP:-0} == 1 ]]; then echo "== kept (KEEP=1): $1"; else rm -rf "$1"; fi
}
# With a file argument the stand-in's metadata agents answer from that catalogue.
zarn_start_stand_in() { # [AGENT-CATALOGUE]
  local catalogue=() status=0
  [[ -n ${1:-} ]] && catalogue=(--agent-catalogue "$1")
  stand_in_lease "$PORT" --state-dir "$ZARN_HOME/stand-in" "${catalogue[@]}" || status=$?
  case $status in
    0) SERVER_PID=$STAND_IN_PID ;;
    2)
      curl -s --max-time 5 "http://127.0.0.1:$PORT/" 2>/dev/null | grep -q 'friendlyName="Zarn Stand-in Server"' && return 0
      echo "$(basename "$0"): another server answers on 127.0.0.1:$PORT; stop it first" >&2
      exit 1
      ;;
    *) exit 1 ;; # stand_in_lease has said why
  esac
}

# One run of the program; a failed run stops the caller and shows its log's end.
# The run holds a lease of its own, so that a caller killed outright does not
# stop the stand-in under it.
zarn() {
  local status=0
  ( stand_in_exec "$PROGRAM" "$@" ) || status=$?
  if [[ $status -ne 0 ]]; then
    echo "$(basename "$0"): '$(basename "$PROGRAM") $*' ended with status $status; its log ends:" >&2
    [[ -f $LOG ]] && tail -n 30 "$LOG" >&2
    exit 1
  fi
}
zarn_sql() { sqlite3 -bail -batch "$DB" "$@"; }

# Movies, TV and music sections through the command line; the photo section
# as the media server writes it (the command line adds no photo section:
# scripts/add-photo-section.sh). Sections that exist already are left alone.
zarn_add_sections() { # MEDIA-FOLDER
  local media=$1 sections
  sections=$(zarn --list) # the first run installs the library database
  local entry name type folder
  for entry in "Movies|1|Movies" "TV Shows|2|TV" "Music|8|Music"; do
    IFS='|' read -r name type folder <<<"$entry"
    [[ -d $media/$folder ]] || continue
    grep -q "^ *[0-9]*: $name\$" <<<"$sections" || zarn --add-section "$name" --type "$type" --location "$media/$folder" >/dev/null
  done
  [[ -d $media/Photos ]] || return 0
  [[ $(zarn_sql "select count(*) from library_sections where section_type=13 and name='Photos'") == 0 ]] || return 0
  PROGRAM=$PROGRAM bash "$ZARN_ROOT/scripts/add-photo-section.sh" Photos "$media/Photos" >/dev/null
}
