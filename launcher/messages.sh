# shellcheck shell=bash
# messages.sh: the launcher's exit statuses, its one-line messages, the
# options of its commands and the help. Sourced by the launcher (corvelle).

# ---------------------------------------------------------------- the exit statuses
# The one table of exit statuses, the programs' (app/report.h) and the
# launcher's, in the README and the man page too (tests/launcher/statuses_test.sh
# holds them all to it):
STATUS_FAILED=1       # anything else failed (a build, Wine, a program's crash)
STATUS_USAGE=2        # the command line: an unknown command or option, a bad value or output name
STATUS_INPUT=3        # the input: missing, unreadable, not audio; a settings file that is no record; no sound server
STATUS_CANNOT_RUN=4   # the system lacks what it takes: a Debian package, GL, a desktop, a display
STATUS_OUTPUT=5       # the output cannot be written: its folder missing or read-only, a full disk
# (130 and 143: ended by Ctrl-C or SIGTERM, as a shell reports it)

# ---------------------------------------------------------------- messages
die() { die_with "$STATUS_FAILED" "$@"; }
die_with() { local status=$1; shift; echo "corvelle: $*" >&2; exit "$status"; }
say() { echo "corvelle: $*" >&2; }

# Runs the developer script's command $@; its failure (told) ends this run.
dev() { "$DEV_SCRIPT" "$@" || exit $?; }

# The release's version: the CMake project's, or an installed copy's file.
corvelle_version() {
  if [ -n "$INSTALLED_LIB" ]; then cat "$INSTALLED_LIB/version"; return; fi
  sed -n 's/^project(corvelle VERSION \([0-9][0-9.]*\)[ )].*/\1/p' "$ROOT/CMakeLists.txt"
}

# "the Debian package P" or "the Debian packages P Q", and the command that installs them.
debian_packages() {
  local what="the Debian package"
  [ $# = 1 ] || what+=s
  echo "$what $*: sudo apt-get install $*"
}

# What to do instead of install or uninstall ($1) in a copy a package manages.
managed_hint() {
  if [ "$1" = install ]; then echo "it is installed already (corvelle is on your PATH)"
  else echo "remove it with sudo apt-get remove corvelle"; fi
}

# The distance between the words $1 and $2: the fewest letters to change,
# add or drop to make one the other.
edit_distance() {
  local a=$1 b=$2 i j cost previous=() current=()
  for ((j = 0; j <= ${#b}; j++)); do previous[j]=$j; done
  for ((i = 1; i <= ${#a}; i++)); do
    current=("$i")
    for ((j = 1; j <= ${#b}; j++)); do
      cost=1
      [ "${a:i-1:1}" != "${b:j-1:1}" ] || cost=0
      current[j]=$((previous[j - 1] + cost))
      ((previous[j] + 1 >= current[j])) || current[j]=$((previous[j] + 1))
      ((current[j - 1] + 1 >= current[j])) || current[j]=$((current[j - 1] + 1))
    done
    previous=("${current[@]}")
  done
  echo "${previous[${#b}]}"
}

# Refuses the unknown command $1 in one line, with the nearest command this
# copy offers when one is near (two letters off at most, or its start).
unknown_command() {
  local word=${1,,} name best="" distance least=3
  while IFS= read -r name; do
    distance=$(edit_distance "$word" "$name")
    [ -n "$word" ] && [[ $name == "$word"* ]] && distance=1
    [ "$distance" -ge "$least" ] || { least=$distance; best=$name; }
  done < <(offered_commands)
  die_with "$STATUS_USAGE" "'$1' is not a command${best:+: did you mean '$best'?} (see $RUN_NAME --help)"
}

# Whether the arguments ask for help (-h or --help among them).
wants_help() {
  local arg
  for arg; do case "$arg" in -h|--help) return 0 ;; esac; done
  return 1
}

# The help of our command $1 from the option table (the programs built first).
command_help() {
  build_native_render
  case "$1" in
    play|listen) "$NATIVE_LIVE" "$1" --help ;;
    *) "$NATIVE_RENDER" --usage "$1" ;;
  esac
}

# ---------------------------------------------------------------- the options
# The options of our commands (web keeps its own): "COMMAND OPTION|WHAT|the
# line for a missing value" (none: a flag). WHAT names the OPT entry that
# keeps it; a + hands it, with its value, on to the program (PASS).
OPTIONS=(
  "render -o|out|-o needs a file, e.g. -o song.mp4" "render --output|out|-o needs a file, e.g. -o song.mp4"
  "render --size|size+|--size needs WIDTHxHEIGHT, e.g. --size 640x480" "render --fps|+|--fps needs a number, e.g. --fps 30"
  "render --start|+|--start needs seconds, e.g. --start 30" "render --seconds|+|--seconds needs seconds, e.g. --seconds 10"
  "render --keys|+|--keys needs a list, e.g. --keys 120:6,240:P" "render --jobs|jobs+|--jobs needs a number, e.g. --jobs 4"
  "render --frames|+|--frames needs a folder, e.g. --frames frames/"
  "render --settings|settings|--settings needs a file, e.g. --settings my.ini" "render --dll|dll|"
  "demo -o|dir|-o needs a folder, e.g. -o out" "demo --dll|dll|"
  "play --dll|dll|" "play --shots|shots+|play: --shots needs a folder, e.g. --shots shots/"
  "listen --list|list+|" "listen --source|+|listen: --source needs a name: see corvelle listen --list"
  "listen --shots|shots+|listen: --shots needs a folder, e.g. --shots shots/"
  "install --prefix|prefix|install: --prefix needs a folder, e.g. --prefix ~/.local"
  "uninstall --prefix|prefix|uninstall: --prefix needs a folder, e.g. --prefix ~/.local"
)

# Reads the arguments of the command $1 by OPTIONS into OPT (by name), PASS
# (what goes on to the program, in order) and INPUT (render's and play's
# audio file); the first mistake ends the run in one line.
declare -A OPT=()
PASS=() INPUT=""
parse_options() {
  local command=$1 row what need
  shift
  while [ $# -gt 0 ]; do
    row=""
    for what in "${OPTIONS[@]}"; do [ "${what%%|*}" != "$command $1" ] || row=${what#*|}; done
    what=${row%%|*} need=${row#*|}
    if [ -n "$row" ] && [ -z "$need" ]; then set -- "$1" 1 "${@:2}"
    elif [ -n "$row" ]; then [ $# -ge 2 ] && { [ -n "$2" ] || [ "$what" != prefix ]; } || die_with "$STATUS_USAGE" "$need"
    elif [ "$command" != render ] && [ "$command" != play ]; then die_with "$STATUS_USAGE" "$command: unknown argument '$1': see $RUN_NAME $command --help"
    elif [ "$1" = - ]; then die_with "$STATUS_USAGE" "$command: '-' (standard input) is not an input here: give an audio file"
    elif [[ $1 == -* ]]; then unknown_option "$command" "$1"
    else
      [ -z "$INPUT" ] || die_with "$STATUS_USAGE" "$command: more than one input$([ "$command" = play ] || echo " ('$INPUT', '$1')"): give one audio file"
      INPUT=$1 && shift && continue
    fi
    [ "$what" != shots+ ] || [ -d "$2" ] || die_with "$STATUS_OUTPUT" "$command: --shots '$2' is not a folder: make it first"
    [ -z "${what%+}" ] || OPT[${what%+}]=$2
    if [[ $what == *+ ]]; then PASS+=("$1"); [ -z "$need" ] || PASS+=("$2"); fi
    shift 2
  done
}

