# shellcheck shell=bash
# live.sh: play, listen and config, on the user's desktop
# Sourced by the launcher (corvelle), which it shares its places with.

# ---------------------------------------------------------------- play, listen and config
# Without a sound card Wine's ALSA driver prints a dozen errors: it is left
# out (PulseAudio's still plays), and the host says once it runs silently.
quiet_without_sound_card() {
  compgen -G '/dev/snd/pcmC*p' >/dev/null || export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winealsa.drv=d"
}

# Exits with a one-line error unless a desktop is there.
need_desktop() {
  [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] ||
    die_with "$STATUS_CANNOT_RUN" "$1 needs your desktop: neither DISPLAY nor WAYLAND_DISPLAY is set (run it in a desktop session, or use $RUN_NAME render)"
}

# Exits with status 4 and one line unless an X server answers at DISPLAY ($1 under Wine).
need_x_display() {
  [ -n "${DISPLAY:-}" ] || die_with "$STATUS_CANNOT_RUN" "$1 needs your X desktop: DISPLAY is not set (run it in a desktop session)"
  x_display_answers ||
    die_with "$STATUS_CANNOT_RUN" "$1: cannot open the X display '$DISPLAY': no X server answers there (run it in a desktop session)"
}

# Whether an X server answers at DISPLAY: xdpyinfo, else its socket or TCP port.
x_display_answers() {
  if command -v xdpyinfo >/dev/null; then timeout 10 xdpyinfo >/dev/null 2>&1; return; fi
  local host=${DISPLAY%%:*} n=${DISPLAY##*:}
  n=${n%%.*}
  [[ $n =~ ^[0-9]+$ ]] || return 1
  if [ -z "$host" ] || [ "$host" = unix ]; then [ -S "/tmp/.X11-unix/X$n" ]; return; fi
  timeout 5 bash -c 'exec 3<>"/dev/tcp/$0/$1"' "$host" $((6000 + n)) 2>/dev/null
}

# The live window's settings: the user's prefix's Windows directory.
live_settings() { echo "$USER_PREFIX/drive_c/windows"; }

# Runs the live window in our place (signals reach it; its messages name us).
run_live() {
  local called=./corvelle
  [ -z "$INSTALLED_LIB" ] || called=corvelle
  CORVELLE_CALLED_AS=$called exec "$NATIVE_LIVE" "$@"
}

cmd_play() {
  parse_options play "$@"
  local in=$INPUT dll=${OPT[dll]:-} shots=()
  [ -z "${OPT[shots]:-}" ] || shots=(--shots "${OPT[shots]}")
  # The native window decodes the file itself, as it plays.
  if [ -z "$dll" ]; then
    need_desktop play
    local input=()
    [ -z "$in" ] || { need_input "$in" play; input=("$(ff_path "$in")"); }
    build_native_render
    run_live play "${input[@]}" --settings "$(live_settings)" "${shots[@]}"
  fi
  need_x_display "play --dll"
  # The DLL's host gets ffmpeg's PCM, checked before the start-up pages.
  if [ -n "$in" ]; then
    need_input "$in" play
    PLAY_TMP=$(mktemp -d "${TMPDIR:-/tmp}/corvelle-play.XXXXXX")
    trap 'rm -rf "$PLAY_TMP"' EXIT
    ffmpeg -v error -nostdin -t 1 -i "$(ff_path "$in")" -vn -f null - 2>"$PLAY_TMP/probe.err" \
      || die_with "$STATUS_INPUT" "ffmpeg cannot decode '$in': $(head -n1 "$PLAY_TMP/probe.err")"
    if ! ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 "$(ff_path "$in")" 2>/dev/null | grep -q .; then
      die_with "$STATUS_INPUT" "'$in' holds no sound to play"
    fi
  fi
  [ ${#shots[@]} = 0 ] || die_with "$STATUS_USAGE" "play: --shots is for the native window, not --dll"
  prepare_main_job "$USER_PREFIX" desktop
  export WINEPREFIX=$USER_PREFIX
  quiet_without_sound_card
  if [ -z "$in" ]; then
    wine "$HOST_EXE"
    return
  fi
  local err=$PLAY_TMP/decode.err
  ffmpeg -v error -nostdin -i "$(ff_path "$in")" -vn -ac 2 -ar 44100 -f s16le - 2>"$err" |
    wine "$HOST_EXE" --pcm 44100:2 --name "$(basename -- "$in")" \
    || { [ ! -s "$err" ] || die_with "$STATUS_INPUT" "ffmpeg cannot decode '$in': $(head -n1 "$err")"; exit 1; }
}

cmd_listen() {
  parse_options listen "$@"
  [ -n "${OPT[list]:-}" ] || need_desktop listen
  build_native_render
  run_live listen --settings "$(live_settings)" "${PASS[@]}"
}

cmd_config() {
  parse_options config "$@"
  need_x_display config
  prepare_main_job "$USER_PREFIX" desktop
  WINEPREFIX=$USER_PREFIX wine "$HOST_EXE" --config
}

