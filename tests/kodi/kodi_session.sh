# kodi_session.sh: a private, headless Kodi session for the Kodi add-on's
# test and benchmark, sourced after tests/support/common.sh (its $work,
# on_exit and fail): a Kodi home in $work with the built add-on in its
# addons folder (as ~/.kodi/addons holds it after ./corvelle install), JSON-RPC
# on a free port, a private Xvfb of W x H, a private PulseAudio daemon with a
# null sink, Kodi itself in a process group of its own; each ended on exit.
# Needs ROOT, W and H, and BUILD for the add-on; or KODI_SYSTEM, a folder
# holding share/kodi and lib/kodi (Kodi's system folders, with the add-on in
# their addons folders, as a Debian package installs it), for a session
# with no add-on in the user's folder. Gives rpc, ping, window, shot,
# played, at, choose_visualization, play_in_visualisation and quit_kodi.
KODI_SYSTEM=${KODI_SYSTEM:-}
if [ -z "$KODI_SYSTEM" ]; then
  addon=$BUILD/kodi/addons/visualization.corvelle
  [ -f "$addon/addon.xml" ] || fail "no add-on in $addon: build the target visualization.corvelle"
fi
rpc() { python3 "$ROOT/tests/kodi/kodi_rpc.py" "$port" "$@"; }

# ---- a private Kodi home with the add-on as a user's ~/.kodi/addons holds it
home=$work/home kodi_home=$work/home/.kodi
mkdir -p "$kodi_home/addons" "$kodi_home/userdata"
[ -n "$KODI_SYSTEM" ] || cp -r "$addon" "$kodi_home/addons/"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$kodi_home/userdata/advancedsettings.xml" <<XML
<advancedsettings><jsonrpc><tcpport>$port</tcpport></jsonrpc><splash>false</splash></advancedsettings>
XML

# ---- Xvfb, PulseAudio with a null sink, Kodi; each ended on exit
mkfifo "$work/xfifo"
Xvfb -displayfd 3 -screen 0 ${W}x${H}x24 -nolisten tcp 3>"$work/xfifo" >/dev/null 2>&1 &
xvfb=$!
on_exit+=("kill $xvfb 2>/dev/null || true; wait $xvfb 2>/dev/null || true")
read -r -t 20 display <"$work/xfifo" || fail "cannot start Xvfb"
private() { HOME=$home XDG_RUNTIME_DIR=$home PULSE_SERVER=unix:$work/pulse.sock DISPLAY=:$display "$@"; }
# Started directly (not through a shell function, which would fork): $! is the daemon itself.
# On no session bus: one found through the screen is shared with the other
# tests' daemons, and the second to take its name there fails.
HOME=$home XDG_RUNTIME_DIR=$home DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent pulseaudio --daemonize=no -n --exit-idle-time=-1 --system=false --disallow-exit \
  --use-pid-file=false --load="module-null-sink sink_name=out" \
  --load="module-native-protocol-unix socket=$work/pulse.sock auth-anonymous=1" >"$work/pulse.log" 2>&1 &
pulse=$!
on_exit+=("kill $pulse 2>/dev/null || true; wait $pulse 2>/dev/null || true")
for _ in $(seq 100); do [ -S "$work/pulse.sock" ] && break; sleep 0.1; done
[ -S "$work/pulse.sock" ] || fail "cannot start the test's PulseAudio daemon: $(cat "$work/pulse.log")"
system_env=()
[ -z "$KODI_SYSTEM" ] || system_env=(KODI_HOME="$KODI_SYSTEM/share/kodi" KODI_BIN_HOME="$KODI_SYSTEM/lib/kodi")
# setsid execs Kodi's launcher as the leader of a new process group ($!), kodi.bin in it.
env HOME="$home" XDG_RUNTIME_DIR="$home" PULSE_SERVER="unix:$work/pulse.sock" DISPLAY=":$display" \
  "${system_env[@]}" KODI_DATA="$kodi_home" KODI_AE_SINK=PULSE setsid kodi >"$work/kodi.out" 2>&1 &
kodi=$!
on_exit+=("kill -- -$kodi 2>/dev/null && sleep 0.5; kill -9 -- -$kodi 2>/dev/null || true; wait $kodi 2>/dev/null || true")
log=$kodi_home/temp/kodi.log
trace() { echo "$*: $(tail -n 5 "$log" 2>/dev/null)"; }
for _ in $(seq 300); do rpc JSONRPC.Ping "" 1 >/dev/null 2>&1 && break; kill -0 $kodi 2>/dev/null || break; sleep 0.2; done
[ "$(rpc JSONRPC.Ping '' 5)" = '"pong"' ] || fail "Kodi does not answer JSON-RPC on port $port: $(trace) $(tail -n 5 "$work/kodi.out")"
ping() { [ "$(rpc JSONRPC.Ping '' 5)" = '"pong"' ] || fail "Kodi stopped answering JSON-RPC $1: $(trace)"; }
window() { rpc GUI.GetProperties '{"properties":["currentwindow"]}' | python3 -c 'import json,sys; print(json.load(sys.stdin)["currentwindow"]["id"])'; }
shot() { private import -window root "$work/$1.png" || fail "no screenshot $1"; }


# Waits until Kodi has played $1 seconds of the song.
played() { rpc Player.GetProperties '{"playerid":0,"properties":["time"]}' | python3 -c '
import json, sys; t = json.load(sys.stdin)["time"]; print(t["hours"] * 3600 + t["minutes"] * 60 + t["seconds"] + t["milliseconds"] / 1000)'; }
at() {
  local _
  for _ in $(seq 200); do python3 -c "import sys; sys.exit(0 if $(played) >= $1 else 1)" && return; sleep 0.05; done
  fail "Kodi did not reach $1 s of the song (at $(played) s): $(trace)"
}

# Enables the visualization add-on $1 (Kodi finds a new one disabled) and
# picks it; closes Kodi's "enable it?" dialogs.
choose_visualization() {
  local _
  rpc Addons.SetAddonEnabled "{\"addonid\":\"$1\",\"enabled\":true}" >/dev/null || fail "cannot enable $1: $(trace)"
  rpc Settings.SetSettingValue "{\"setting\":\"musicplayer.visualisation\",\"value\":\"$1\"}" >/dev/null \
    || fail "cannot choose $1: $(trace)"
  for _ in $(seq 10); do [ "$(window)" = 10100 ] || break; rpc Input.Back >/dev/null; sleep 0.3; done
  [ "$(window)" != 10100 ] || fail "Kodi's add-on dialogs stay open"
}

# Plays the file $1 and shows the visualisation window.
play_in_visualisation() {
  local _
  rpc Player.Open "{\"item\":{\"file\":\"$1\"}}" >/dev/null || fail "Player.Open: $(trace)"
  for _ in $(seq 50); do
    rpc GUI.ActivateWindow '{"window":"visualisation"}' >/dev/null
    [ "$(window)" = 12006 ] && break
    sleep 0.1
  done
  [ "$(window)" = 12006 ] || fail "the visualisation window does not open (window $(window)): $(trace)"
}

# Asks Kodi to quit and waits for it: its exit status into $kodi_status.
quit_kodi() {
  local _
  rpc Application.Quit >/dev/null
  for _ in $(seq 200); do kill -0 $kodi 2>/dev/null || break; sleep 0.1; done
  kill -0 $kodi 2>/dev/null && fail "Kodi did not quit within 20 s of Application.Quit"
  kodi_status=0
  wait $kodi || kodi_status=$?
}
