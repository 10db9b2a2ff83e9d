# desktop_servers.sh: private desktop servers for the live window's test
# layers, sourced by them: a scratch folder $T, an X screen (Xvfb), a D-Bus
# session, PipeWire with WirePlumber and its pulse server, weston. Each is
# started with its own runtime folder and socket, never the machine's, and
# every process started is ended when the test ends, on failure too (a
# stopped one is continued first).
T=$(mktemp -d "${TMPDIR:-/tmp}/corvelle-desktop-test.XXXXXX")
STARTED=()  # the pids this test started, oldest first
failures=0
end_servers() {
  local i
  for ((i = ${#STARTED[@]} - 1; i >= 0; i--)); do
    kill -CONT "${STARTED[i]}" 2>/dev/null
    kill "${STARTED[i]}" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$T"
}
trap end_servers EXIT
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
# Ends the test at once (a server that does not start).
give_up() { echo "FAIL: $*"; exit 1; }
finish() {
  [ "$failures" = 0 ] && echo "all $1 checks passed" && exit 0
  echo "$failures $1 checks failed"
  exit 1
}

# A home and runtime folder of the test's own: no server of the machine's is
# seen, and none of the machine's settings.
mkdir -p "$T/home" "$T/run"
chmod 700 "$T/run"
export HOME=$T/home XDG_RUNTIME_DIR=$T/run XDG_CONFIG_HOME=$T/home/.config XDG_STATE_HOME=$T/home/.state
unset PULSE_SERVER WAYLAND_DISPLAY SDL_VIDEODRIVER SDL_AUDIODRIVER
# No client (pactl, paplay, ffmpeg) may start a PulseAudio daemon of its own
# when it asks before pipewire-pulse is up: that daemon would take the socket.
mkdir -p "$XDG_CONFIG_HOME/pulse"
echo "autospawn = no" >"$XDG_CONFIG_HOME/pulse/client.conf"
export PULSE_CLIENTCONFIG=$XDG_CONFIG_HOME/pulse/client.conf

# Waits up to $2 tenths of a second for the path $1 to exist.
wait_for_path() {
  local _
  for _ in $(seq "$2"); do [ -e "$1" ] && return 0; sleep 0.1; done
  return 1
}

# An X screen of its own (WxHxD: $1); exports DISPLAY.
start_xvfb() {
  local n
  mkfifo "$T/xfifo"
  Xvfb -displayfd 3 -screen 0 "${1:-1280x1024x24}" -nolisten tcp 3>"$T/xfifo" >/dev/null 2>&1 &
  STARTED+=($!)
  read -r -t 20 n <"$T/xfifo" || give_up "cannot start Xvfb"
  export DISPLAY=":$n"
}

# A D-Bus session bus in the runtime folder (WirePlumber needs one).
start_session_bus() {
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$T/run/bus" >"$T/dbus.log" 2>&1 &
  STARTED+=($!)
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$T/run/bus
  wait_for_path "$T/run/bus" 50 || give_up "cannot start a D-Bus session: $(cat "$T/dbus.log")"
}

# PipeWire, WirePlumber and the pulse server on the session bus; PW_PULSE_PID
# is the pulse server's. Two null sinks t1 and t2 made in PipeWire itself
# (they outlive the pulse server), t1 the default.
start_pipewire() {
  pipewire >"$T/pipewire.log" 2>&1 &
  STARTED+=($!)
  wait_for_path "$T/run/pipewire-0" 50 || give_up "cannot start PipeWire: $(tail -n3 "$T/pipewire.log")"
  wireplumber >"$T/wireplumber.log" 2>&1 &
  STARTED+=($!)
  start_pipewire_pulse
  local sink
  for sink in t1 t2; do
    pw-cli create-node adapter "{ factory.name=support.null-audio-sink node.name=$sink media.class=Audio/Sink
      object.linger=true audio.position=[FL FR] }" >/dev/null || give_up "pw-cli cannot make the sink $sink"
  done
  for _ in $(seq 50); do [ "$(pactl list short sinks 2>/dev/null | grep -c 't[12]')" = 2 ] && break; sleep 0.1; done
  pactl set-default-sink t1 || give_up "pactl cannot set the default sink: $(tail -n3 "$T/wireplumber.log")"
}

# The pulse server (again); waits for its socket to answer.
start_pipewire_pulse() {
  rm -f "$T/run/pulse/native"
  pipewire-pulse >>"$T/pipewire-pulse.log" 2>&1 &
  PW_PULSE_PID=$!
  STARTED+=($!)
  local _
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && return 0; sleep 0.1; done
  give_up "cannot start pipewire-pulse: $(tail -n3 "$T/pipewire-pulse.log")"
}

# Ends the pulse server.
stop_pipewire_pulse() {
  kill "$PW_PULSE_PID" 2>/dev/null
  wait "$PW_PULSE_PID" 2>/dev/null
}

# weston on the X screen (its x11 back end: a seat from X's keyboard and
# pointer), or with "headless" its headless back end (no seat); extra
# arguments go to weston. Exports WAYLAND_DISPLAY; WESTON_PID is its pid.
start_weston() {
  local backend=x11-backend.so socket=wayland-corvelle-$1
  [ "$1" != headless ] || backend=headless-backend.so
  shift
  weston --backend="$backend" --socket="$socket" --idle-time=0 --no-config "$@" >"$T/weston-$socket.log" 2>&1 &
  WESTON_PID=$!
  STARTED+=($!)
  wait_for_path "$T/run/$socket" 100 || give_up "cannot start weston: $(tail -n5 "$T/weston-$socket.log")"
  export WAYLAND_DISPLAY=$socket
}

# Per dump line (position, state, time shown, row): position, sum of the
# spectrum row, index of its largest value, state.
summarise() { awk '{ s = 0; m = -1; at = 0; for (i = 4; i <= NF; i++) { s += $i; if ($i > m) { m = $i; at = i - 4 } } print $1, s, at, $2 }' "$1"; }

# The mean volume (dB, as ffmpeg's volumedetect gives it) of $2 seconds
# recorded from the pulse source $1.
mean_volume() {
  ffmpeg -v info -nostdin -f pulse -i "$1" -t "$2" -af volumedetect -f null - 2>&1 |
    awk '/mean_volume/ { print $(NF - 1) }'
}
