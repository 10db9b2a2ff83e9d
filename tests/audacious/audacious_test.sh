#!/usr/bin/env bash
# The Audacious plug-in in the real audacious, on a private X screen and a
# private D-Bus session, with a private home: Audacious finds plug-ins only
# in the folder it computes from where its executable is, so a copy of
# /usr/bin/audacious runs from a scratch tree whose plug-in folders link to
# the system's, with a Visualization folder holding ours; the plug-ins are
# enabled in its plugin-registry; the sound goes to the SDL output on SDL's
# dummy driver; audtool drives it. Checked: Audacious lists and shows
# Corvelle; during silence the picture is one of the library's silent
# frames, and with speech it is none of them and moves; the scene steps at
# the player's 40 a second while the picture is exposed and repainted over
# and over; the keys reach the picture and their settings are kept in
# Audacious's configuration, as the configuration's settings reach the
# picture; Escape closes the visualization, which draws again when enabled
# again; Audacious shuts down cleanly.
# usage: audacious_test.sh qt|gtk PLUGIN_DIR PICTURE_MATCH
# (AUDACIOUS_TEST_SHOTS=DIR keeps the screenshots of the plug-in's window
# there; AUDACIOUS_TEST_KEEP=DIR the whole scratch folder, logs and all.)
set -uo pipefail
MODE=$1 PLUGINS=$2 MATCH=$3
source "$(dirname "$0")/../support/common.sh"
[ -z "${AUDACIOUS_TEST_KEEP:-}" ] || on_exit+=("cp -r $work/. $AUDACIOUS_TEST_KEEP/")

need() { command -v "$1" >/dev/null || fail "this test needs $1: install the Debian package $2"; }
need audacious audacious
need audtool audacious
need pkg-config pkg-config
need Xvfb xvfb
need dbus-daemon dbus-daemon
need xdotool xdotool
need xwininfo x11-utils
need import imagemagick
need espeak-ng espeak-ng
need ffmpeg ffmpeg
system_plugins=$(pkg-config --variable=plugin_dir audacious 2>/dev/null) ||
  fail "no audacious.pc: install the Debian package audacious-dev"
[ -f "$system_plugins/Output/sdlout.so" ] || fail "no $system_plugins/Output/sdlout.so: install the Debian package audacious-plugins"
case "$MODE" in
  qt) plugin=corvelle interface=-Q ;;
  gtk) plugin=corvelle-gtk interface=-G ;;
  *) fail "usage: audacious_test.sh qt|gtk PLUGIN_DIR PICTURE_MATCH" ;;
esac
[ -f "$PLUGINS/$plugin.so" ] || fail "no $PLUGINS/$plugin.so: build the target corvelle_audacious"

# ---- the scratch tree: bin/audacious and the plug-in folders it derives from it.
tree=$work/tree
mkdir -p "$tree/bin" "$tree/share"
cp "$(command -v audacious)" "$tree/bin/audacious"
ln -s /usr/share/audacious "$tree/share/audacious"
plugin_dir=$tree/${system_plugins#/usr/}
mkdir -p "$plugin_dir/Visualization"
for d in "$system_plugins"/*/; do
  d=${d%/}
  [ "$(basename "$d")" = Visualization ] || ln -s "$d" "$plugin_dir/$(basename "$d")"
done
cp "$PLUGINS/$plugin.so" "$plugin_dir/Visualization/"

# ---- a private home: the plug-in and the SDL output enabled (Audacious 4.2's
# registry format 11; a stamp that is not the file's makes Audacious read
# the plug-in again and keep the rest); the settings the picture starts from.
home=$work/home
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_CONFIG_HOME/audacious" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cat >"$XDG_CONFIG_HOME/audacious/plugin-registry" <<REGISTRY
format 11
output $plugin_dir/Output/sdlout.so
stamp 0
enabled 1
vis $plugin_dir/Visualization/$plugin.so
stamp 0
enabled 1
REGISTRY
# The settings the picture starts from, not the table's defaults (the
# silent frames are matched with the same settings): the Qt run a higher
# landscape, the GTK run a wireframe one without clouds.
config_lines=(amplitude=6) picture_settings=(amplitude=6)
[ "$MODE" = gtk ] && config_lines+=(display-mode=2 clouds=FALSE) picture_settings+=(display-mode=2 clouds=0)
{
  echo "[corvelle]"
  for s in "${config_lines[@]}"; do echo "$s"; done
} >"$XDG_CONFIG_HOME/audacious/config"

# ---- the sound: 4 s of silence, then speech, then a second of silence.
espeak-ng -w "$work/speech.wav" "The quick brown fox jumps over the lazy dog, twice over, and then once more." ||
  fail "espeak-ng could not speak"
ffmpeg -v error -nostdin -i "$work/speech.wav" \
  -af "aresample=44100,pan=stereo|c0=c0|c1=c0,adelay=4000|4000,apad=pad_dur=1" -c:a pcm_s16le "$work/song.wav" ||
  fail "ffmpeg could not make the song"

# ---- the private X screen and D-Bus session.
mkfifo "$work/xfifo" "$work/busfifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/xfifo" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
on_exit+=("kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null")
read -r -t 20 display <"$work/xfifo" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$display
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/busfifo" >"$work/bus.log" 2>&1 &
bus_pid=$!
on_exit+=("kill $bus_pid 2>/dev/null; wait $bus_pid 2>/dev/null")
read -r -t 20 address <"$work/busfifo" || fail "the D-Bus session did not start: $(cat "$work/bus.log")"
export DBUS_SESSION_BUS_ADDRESS=$address
unset SESSION_MANAGER

# ---- Audacious.
SDL_AUDIODRIVER=dummy "$tree/bin/audacious" "$interface" -V >"$work/audacious.log" 2>&1 &
aud_pid=$!
on_exit+=("kill -9 $aud_pid 2>/dev/null; wait $aud_pid 2>/dev/null")
show_log() { echo "--- Audacious's log (corvelle lines and errors):"; grep -E "corvelle|Corvelle|ERROR|CRITICAL" "$work/audacious.log" | tail -30; }
die() { show_log; fail "$*"; }
# Audacious answers on D-Bus before it has read its plug-ins.
for _ in $(seq 150); do audtool plugin-is-enabled "$plugin" 2>/dev/null && break; sleep 0.1; done
audtool version >/dev/null 2>&1 || die "Audacious did not answer on D-Bus"
audtool plugin-is-enabled "$plugin" || die "Audacious does not list $plugin as enabled"

# The plug-in's window (its dock, floating: no window manager here), moved
# clear of the main window (800x500 at the top left) and given a size of its own.
window=""
for _ in $(seq 100); do
  window=$(xdotool search --name '^Corvelle$' 2>/dev/null | head -n1)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || die "no window named Corvelle on the screen"

# The picture's size, from the plug-in's line in Audacious's log.
picture_size() { grep -o 'corvelle: drawing at [0-9]*x[0-9]*' "$work/audacious.log" | tail -n1 | awk '{print $4}'; }
for _ in $(seq 100); do [ -n "$(picture_size)" ] && break; sleep 0.1; done
[ -n "$(picture_size)" ] || die "the plug-in drew no picture"
for _ in $(seq 100); do
  xdotool windowmove "$window" 840 40 windowsize "$window" 400 300 windowraise "$window"
  size=$(picture_size)
  [ -n "$size" ] && [ "${size%x*}" -gt 300 ] && break
  sleep 0.1
done
[ -n "$size" ] && [ "${size%x*}" -gt 300 ] || die "the picture was not drawn at its new size (last: '${size:-none}')"
pw=${size%x*} ph=${size#*x}

# Screenshot $1 of the picture: the bottom of the window, centred, with the
# same margin below as at the sides.
shot() {
  local geometry x y w h margin
  xdotool windowraise "$window"
  geometry=$(xwininfo -id "$window") || die "the Corvelle window went away"
  x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$geometry")
  y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$geometry")
  w=$(awk '/Width:/ {print $2}' <<<"$geometry")
  h=$(awk '/Height:/ {print $2}' <<<"$geometry")
  margin=$(((w - pw) / 2))
  import -window root -crop "${pw}x${ph}+$((x + margin))+$((y + h - margin - ph))" +repage "$work/$1.png" ||
    die "import could not take a screenshot"
  eval "${1}_at=$(date +%s.%N)"
  [ -z "${AUDACIOUS_TEST_SHOTS:-}" ] || import -window root -crop "${w}x${h}+$x+$y" +repage "$AUDACIOUS_TEST_SHOTS/$MODE-$1.png"
}

# Waits until the song has played $1 ms (at most 20 s).
played() {
  local at
  for _ in $(seq 400); do
    at=$(audtool current-song-output-length-frames 2>/dev/null)
    [ -n "$at" ] && [ "$at" -ge "$1" ] && return 0
    sleep 0.05
  done
  die "the song did not reach $1 ms (at ${at:-nothing})"
}

audtool playlist-addurl "$work/song.wav" || die "audtool could not add the song"
audtool playback-play || die "audtool could not start playing"
played 1500 && shot silence1
# Between the two silent shots Audacious's main window is raised over the
# picture and moved off it again and again: each time the picture is
# exposed and repainted, and it must not step faster for that.
main=""
for w in $(xdotool search --onlyvisible --class '^audacious$' 2>/dev/null); do
  [ "$w" != "$window" ] && [ "$(xwininfo -id "$w" | awk '/Width:/ {print $2}')" -ge 500 ] && main=$w && break
done
[ -n "$main" ] || die "no Audacious main window on the screen"
(
  while [ ! -e "$work/stop-covering" ]; do
    xdotool windowraise "$main" windowmove "$main" 600 40 windowmove "$main" 0 20 >/dev/null 2>&1 || break
  done
) &
cover_pid=$!
on_exit+=("touch $work/stop-covering; kill $cover_pid 2>/dev/null; wait $cover_pid 2>/dev/null")
played 3000
touch "$work/stop-covering"
wait "$cover_pid"
shot silence2
played 4800 && shot speech1
played 5400 && shot speech2
played 6000 && shot speech3

# ---- the pictures: silent during silence, not silent and moving with speech.
shots=(silence1 silence2 speech1 speech2 speech3)
files=()
for s in "${shots[@]}"; do files+=("$work/$s.png"); done
"$MATCH" silent 600 "${picture_settings[@]}" "${files[@]}" >"$work/matches.txt" ||
  die "picture_match could not measure the shots"
i=0
while read -r frame diff changed; do
  s=${shots[i]}
  i=$((i + 1))
  eval "${s}_frame=$frame ${s}_diff=$diff ${s}_changed=$changed"
  echo "$s: nearest silent frame $frame, mean difference $diff, $changed % of the pixels changed"
done <"$work/matches.txt"
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }
# A silent frame drawn into Qt's framebuffer may differ from the library's
# offscreen one along edges that depth precision decides; GTK shows the
# offscreen frame itself.
for s in silence1 silence2; do
  d=${s}_diff
  above 1.0 "${!d}" || die "$s is not a silent frame (mean difference ${!d} from the nearest)"
done
for s in speech1 speech2 speech3; do
  c=${s}_changed
  above "${!c}" 1.0 || die "$s looks silent (only ${!c} % of its pixels differ from the nearest silent frame)"
done
for pair in "speech1 speech2" "speech2 speech3"; do
  set -- $pair
  read -r _ moved < <("$MATCH" diff "$work/$1.png" "$work/$2.png") || die "picture_match diff failed"
  above "$moved" 1.0 || die "the picture did not move with the speech ($1 to $2: $moved % of the pixels changed)"
done
# The pace: one step a 25 ms delay, as the player; never more (a repaint
# shows the picture again, the many above too), fewer only when the
# machine cannot keep up.
rate=$(awk -v a="$silence1_frame" -v b="$silence2_frame" -v s="$silence1_at" -v t="$silence2_at" \
  'BEGIN { printf "%.1f", (b - a) / (t - s) }')
echo "pace: $((silence2_frame - silence1_frame)) steps in $(awk -v s="$silence1_at" -v t="$silence2_at" 'BEGIN { printf "%.2f", t - s }') s: $rate a second"
above "$rate" 10 && above 42 "$rate" || die "the scene moved $rate steps a second, not the player's 40"

# ---- the keys: keypad + twice and - once (amplitude 6 to 7), E (spin-x on).
xdotool mousemove --window "$window" $(($(xwininfo -id "$window" | awk '/Width:/ {print $2}') / 2)) 150 click 1
sleep 0.3
xdotool key KP_Add KP_Add KP_Subtract e
sleep 0.5
# Escape closes the visualization: Audacious disables the plug-in.
xdotool key Escape
for _ in $(seq 50); do audtool plugin-is-enabled "$plugin" || break; sleep 0.1; done
audtool plugin-is-enabled "$plugin" && die "Escape did not close the visualization"
xdotool search --name '^Corvelle$' >/dev/null 2>&1 && die "the Corvelle window is still there after Escape"
# Enabled again, it starts afresh and draws.
draws=$(grep -c 'corvelle: drawing at' "$work/audacious.log")
audtool plugin-enable "$plugin" on || die "audtool could not enable $plugin again"
for _ in $(seq 100); do [ "$(grep -c 'corvelle: drawing at' "$work/audacious.log")" -gt "$draws" ] && break; sleep 0.1; done
[ "$(grep -c 'corvelle: drawing at' "$work/audacious.log")" -gt "$draws" ] || die "enabled again, the plug-in drew nothing"

# ---- a clean shut-down.
audtool shutdown || die "audtool could not shut Audacious down"
for _ in $(seq 150); do kill -0 "$aud_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$aud_pid" 2>/dev/null && die "Audacious did not shut down within 15 s"
wait "$aud_pid"
status=$?
[ "$status" = 0 ] || die "Audacious ended with status $status"
grep -E "libcorvelle: |corvelle: (cannot|.*refused)" "$work/audacious.log" | grep -v "INFO" &&
  die "the plug-in or the library reported a failure"

config=$XDG_CONFIG_HOME/audacious/config
section=$(awk '/^\[/ { on = ($0 == "[corvelle]") } on' "$config")
grep -qx "amplitude=7" <<<"$section" || fail "the keys' amplitude is not kept: [corvelle] holds: $section"
grep -qx "spin-x=TRUE" <<<"$section" || fail "E's spin-x is not kept: [corvelle] holds: $section"
grep -A8 "Visualization/$plugin.so" "$XDG_CONFIG_HOME/audacious/plugin-registry" | grep -qx "name Corvelle" ||
  fail "the plugin-registry does not name $plugin.so Corvelle"
echo "ok: Audacious ($MODE) showed Corvelle at ${pw}x${ph}, silent in silence and moving with speech; keys, Escape, shut-down"
