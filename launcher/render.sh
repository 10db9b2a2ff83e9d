# shellcheck shell=bash
# render.sh: render and demo: the input, the render session, the settings, the output's name
# Sourced by the launcher (corvelle), which it shares its places with.

# ---------------------------------------------------------------- render
# Exits with a one-line error unless $1 is a readable file.
need_input() {
  [ -n "$1" ] || die_with "$STATUS_USAGE" "$2: give an audio file, e.g. $RUN_NAME $2 song.flac"
  [ -d "$1" ] && die_with "$STATUS_INPUT" "input '$1' is a folder: give an audio file"
  [ -e "$1" ] || die_with "$STATUS_INPUT" "input '$1' not found: check the path"
  [ -f "$1" ] || die_with "$STATUS_INPUT" "input '$1' is not a file: give an audio file"
  [ -r "$1" ] || die_with "$STATUS_INPUT" "input '$1' is not readable: check its permissions"
}

# Refuses the unknown option $2 of the command $1, hinting ./NAME for a file.
unknown_option() {
  local hint=""
  case "${2,,}" in
    *.wav|*.mp3|*.flac|*.ogg|*.opus|*.m4a|*.aac|*.wma|*.mp4|*.mkv|*.webm|*.mov) hint=" (a file? write it as ./$2)" ;;
  esac
  [ -n "$hint" ] || [ ! -e "$2" ] || hint=" (the file? write it as ./$2)"
  die_with "$STATUS_USAGE" "$1: unknown option '$2'$hint: see $RUN_NAME $1 --help"
}

# A path ffmpeg takes as a file even when it starts with a dash.
ff_path() { case "$1" in -*) echo "./$1" ;; *) echo "$1" ;; esac; }

# The DLL, 32-bit under Wine, draws at most 3840x2160 pixels: checked before Xvfb starts.
MAX_DLL_PIXELS=$((3840 * 2160))
check_dll_size() {
  [[ $1 =~ ^[0-9]+x[0-9]+$ ]] && [ $((10#${1%x*} * 10#${1#*x})) -gt $MAX_DLL_PIXELS ] || return 0
  die_with "$STATUS_USAGE" "bad --size '$1' for --dll: the DLL under Wine draws up to 3840x2160 pixels; render it natively instead"
}

# Renders $1 by $2 frames with the engine: builds what it needs; for the DLL
# starts a private screen and the render prefix's wineserver (kept 30 s, for
# renders side by side); runs the renderer with the rest. Its status is ours:
# Ctrl-C or SIGTERM goes to the renderer, which writes nothing (130, 143).
RENDER_PID=""
# A --dll render's screen: room for 3840x2160 and a window frame, always (the
# kept-alive server keeps its first screen; the host refuses a cut window).
DLL_SCREEN_W=$((3840 + 64)) DLL_SCREEN_H=$((2160 + 64))
render_session() {
  local w=$1 h=$2 rc=0 engine=()
  shift 2
  if [ "$ENGINE" = dll ]; then prepare_main_job "$RENDER_PREFIX"; else build_native_render; fi
  trap stop_xvfb EXIT
  trap 'interrupted INT 130' INT
  trap 'interrupted TERM 143' TERM
  if [ "$ENGINE" = dll ]; then
    export WINEPREFIX=$RENDER_PREFIX
    start_xvfb "$(( w + 64 > DLL_SCREEN_W ? w + 64 : DLL_SCREEN_W ))x$(( h + 64 > DLL_SCREEN_H ? h + 64 : DLL_SCREEN_H ))x24"
    wineserver -p30 >/dev/null 2>&1 </dev/null || true
    wine cmd.exe /c exit >/dev/null 2>&1 </dev/null || true
    engine=(--dll "$HOST_EXE")
  fi
  # In the background, so that a trap runs during it, with Ctrl-C's default and our input.
  (trap - INT; exec "$NATIVE_RENDER" "$@" "${engine[@]}") <&0 &
  RENDER_PID=$!
  set +e  # (with -e, bash ends once a trap has cut a wait short)
  while :; do
    wait "$RENDER_PID"
    rc=$?
    [ $rc -gt 128 ] && kill -0 "$RENDER_PID" 2>/dev/null || break  # a trap ended the wait, not the renderer
  done
  set -e
  # A whole render stays whole: a signal from here on (to its "wrote") neither undoes it nor says otherwise.
  [ $rc != 0 ] || trap '' INT TERM
  RENDER_PID=""
  [ $rc = 0 ] || exit $rc
  stop_xvfb
  trap - EXIT
}
# The signal $1 (status $2): handed to the renderer; before it runs, ours.
interrupted() {
  if [ -n "$RENDER_PID" ]; then kill -"$1" "$RENDER_PID" 2>/dev/null || true; return; fi
  say "interrupted: nothing written"
  exit "$2"
}

# Whether $1 is a readable settings record: 56 bytes.
is_settings_record() { [ -f "$1" ] && [ -r "$1" ] && [ "$(stat -c %s -- "$1")" = 56 ]; }
# "N bytes": the length of the file $1, for the refusal of one that is no record.
settings_size() { echo "$(stat -c %s -- "$1") bytes"; }

# The render's record: --settings F (checked), the user's, or - (the
# defaults, also, said so, for a file of the user's that is no record).
user_settings() {
  local ini=${SETTINGS_FILE:-$USER_PREFIX/drive_c/windows/Corvelle.ini}
  if [ ! -e "$ini" ]; then echo -
  elif is_settings_record "$ini"; then realpath -- "$ini"
  else say "your settings file '$ini' is not a 56-byte Corvelle.ini record: rendering with the defaults"; echo -; fi
}

# Checks a --settings file: it must be a readable 56-byte record.
check_settings_file() {
  [ -f "$1" ] && [ -r "$1" ] || die_with "$STATUS_INPUT" "settings file '$1' not found or not readable: check the path"
  is_settings_record "$1" || die_with "$STATUS_INPUT" "settings file '$1' is not a 56-byte Corvelle.ini record ($(settings_size "$1"))"
}

# Decides the input, the output's name and the engine; corvelle-render checks the rest.
cmd_render() {
  parse_options render "$@"
  local in=$INPUT out=${OPT[out]:-} size=${OPT[size]:-} record args=("${PASS[@]}")
  ENGINE=native SETTINGS_FILE=${OPT[settings]:-}
  [ -z "${OPT[dll]:-}" ] || ENGINE=dll
  need_input "$in" render
  [ "$ENGINE" = native ] || check_dll_size "$size"
  [ -z "${OPT[jobs]:-}" ] || [ "$ENGINE" = native ] || die_with "$STATUS_USAGE" "--jobs is for the native renderer: the DLL draws one frame at a time"
  [ -z "$SETTINGS_FILE" ] || check_settings_file "$SETTINGS_FILE"
  output_name "$in" "$out"
  out=$OUTPUT
  record=$(user_settings)
  size=${size:-640x480}
  [[ $size =~ ^[0-9]+x[0-9]+$ ]] || size=640x480  # (refused by the renderer)
  # The bench compares x264's presets; the renderer's own is in BENCHMARKS.md.
  [ -z "${CORVELLE_X264_PRESET:-}" ] || args+=(--x264-preset "$CORVELLE_X264_PRESET")
  # The renderer decodes the input itself, and refuses what it cannot render.
  render_session "$((10#${size%x*}))" "$((10#${size#*x}))" "$(ff_path "$in")" -o "$out" "${args[@]}" \
    --render-settings "$record"
  say "wrote $out"
}

# Exits in one line naming the folder $1 ($2: what it is) unless it is writable.
writable_folder() { [ -w "$1" ] || die_with "$STATUS_OUTPUT" "$2 '$1' is not writable: check its permissions, or choose another"; }

# OUTPUT: $2, or the input's name with .mp4 here (-corvelle.mp4 where that is
# the input): a video container, in a writable folder, never the input.
OUTPUT=""
output_name() {
  local in=$1 out=$2
  if [ -z "$out" ]; then
    out=$(basename -- "${in%.*}").mp4
    [ "$(realpath -m -- "$out")" = "$(realpath -m -- "$in")" ] && out=$(basename -- "${in%.*}")-corvelle.mp4
  fi
  [ "$out" != - ] || die_with "$STATUS_USAGE" "output '-' (standard output) is not supported: give a file name with -o, e.g. -o song.mp4"
  case "${out,,}" in
    *.mp4|*.mov|*.mkv|*.webm) ;;
    *) die_with "$STATUS_USAGE" "output '$out' must end in .mp4, .mov, .mkv or .webm, e.g. -o song.mp4" ;;
  esac
  [ -d "$(dirname -- "$out")" ] || die_with "$STATUS_OUTPUT" "output folder '$(dirname -- "$out")' does not exist: make it first"
  writable_folder "$(dirname -- "$out")" "output folder"
  [ "$(realpath -m -- "$out")" != "$(realpath -m -- "$in")" ] || die_with "$STATUS_USAGE" "output '$out' is the input: give another name with -o"
  [ ! -d "$out" ] || die_with "$STATUS_USAGE" "output '$out' is a folder: give a file name with -o"
  OUTPUT=$out
}

# ---------------------------------------------------------------- demo
# The demo's segments and its contact sheet are the renderer's (--demo).
cmd_demo() {
  parse_options demo "$@"
  local dir=${OPT[dir]:-.}
  ENGINE=native
  [ -z "${OPT[dll]:-}" ] || ENGINE=dll
  [ -d "$dir" ] || die_with "$STATUS_OUTPUT" "demo: -o takes a folder, where it writes demo.mp4 and demo.png: '$dir' $( [ -e "$dir" ] &&
    echo "is a file" || echo "does not exist (make it first)")"
  writable_folder "$dir" "demo: the folder"
  say "rendering the demo tune to $dir/demo.mp4 ($( [ "$ENGINE" = dll ] && echo "the DLL under Wine" || echo native))"
  render_session 640 480 --demo "$dir"
  say "wrote $dir/demo.mp4 and $dir/demo.png"
}

