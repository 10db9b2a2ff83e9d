#!/bin/bash
# Parole (Xfce's player, over GStreamer's playbin) drawing with the element:
# the element installed user-level (the folder GStreamer reads by itself in
# the test's own HOME), Corvelle chosen in Parole's settings (xfconf, on a
# private D-Bus session: its factory's name, as Parole's preferences store
# it), a WAV of silence then speech played on a private X screen with a
# private sound server. Parole makes the element from its setting, and
# pictures of its video window show Corvelle's silent landscape, then its
# landscape moving with the speech; Parole's preferences show Corvelle as
# the visualization chosen.
#   $1 = the folder holding libgstcorvelle.so   $2 = the corvelle-render binary   $3 = a folder for the pictures (optional)
set -u
PLUGINS=$1
RENDER=$2
SHOTS=${3:-}
HERE=$(cd "$(dirname "$0")" && pwd)
for need in parole:parole xfconf-query:xfconf espeak-ng:espeak-ng import:imagemagick xdotool:xdotool bc:bc \
  xwininfo:x11-utils Xvfb:xvfb dbus-daemon:dbus-daemon pulseaudio:pulseaudio pactl:pulseaudio-utils; do
  command -v "${need%%:*}" >/dev/null || { echo "FAIL: ${need%%:*} is missing: install the Debian package ${need#*:}"; exit 1; }
done
source "$HERE/../linux/desktop_servers.sh"

start_xvfb 800x600x24
start_session_bus
# A PulseAudio daemon of the test's own, playing into a null sink.
pulseaudio --daemonize=no -n --exit-idle-time=-1 --system=false --disallow-exit --use-pid-file=false \
  --load="module-null-sink sink_name=parole" \
  --load="module-native-protocol-unix socket=$T/pulse.sock auth-anonymous=1" >"$T/pulse.log" 2>&1 &
STARTED+=($!)
export PULSE_SERVER=unix:$T/pulse.sock
wait_for_path "$T/pulse.sock" 100 || give_up "cannot start PulseAudio: $(tail -n3 "$T/pulse.log")"
# xfconfd, started by the bus for xfconf-query, is ended with the test.
xfconf_query() { xfconf-query -c parole "$@"; }
xfconf_query -p /audio/visualization-enabled -n -t bool -s true || give_up "xfconf-query cannot set Parole's settings"
xfconf_query -p /audio/visualization-name -n -t string -s corvelle || give_up "xfconf-query cannot set the visualization"
xfconfd=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
  org.freedesktop.DBus.GetConnectionUnixProcessID string:org.xfce.Xfconf | awk '/uint32/ { print $2 }')
[ -n "$xfconfd" ] && STARTED+=("$xfconfd")

# The element where a user-level install puts it; no GST_PLUGIN_PATH.
mkdir -p "$HOME/.local/share/gstreamer-1.0/plugins"
cp "$PLUGINS/libgstcorvelle.so" "$HOME/.local/share/gstreamer-1.0/plugins/"
unset GST_PLUGIN_PATH GST_PLUGIN_SYSTEM_PATH
export GST_REGISTRY=$T/registry.bin

# 3 s of silence, then speech.
espeak-ng -w "$T/speech.wav" "Corvelle moves with the speech. One, two, three, four, five, six, seven." ||
  give_up "espeak-ng cannot speak"
ffmpeg -v error -nostdin -f lavfi -t 3 -i anullsrc=r=22050:cl=mono -i "$T/speech.wav" \
  -filter_complex "[0][1]concat=n=2:v=0:a=1" -ar 44100 -ac 2 -c:a pcm_s16le "$T/song.wav" || give_up "cannot make the WAV"

GST_DEBUG=GST_ELEMENT_FACTORY:4 GST_DEBUG_NO_COLOR=1 parole "$T/song.wav" >"$T/parole.log" 2>&1 &
STARTED+=($!)
# Parole's window, then its video window (the largest child of it).
for _ in $(seq 100); do win=$(xdotool search --name '^song\.wav$' 2>/dev/null | head -1); [ -n "$win" ] && break; sleep 0.1; done
[ -n "$win" ] || give_up "Parole opened no window: $(tail -n5 "$T/parole.log")"
# The largest child window of Parole's window, once it is bigger than 100x100.
video_window() {
  xwininfo -id "$win" -children 2>/dev/null | sed -nE 's/^ +(0x[0-9a-f]+) .* ([0-9]+)x([0-9]+)[+-].*/\1 \2 \3/p' |
    awk '$2 * $3 > best && $2 > 100 && $3 > 100 { best = $2 * $3; id = $1 } END { print id }'
}
for _ in $(seq 100); do video=$(video_window); [ -n "$video" ] && break; sleep 0.1; done
[ -n "$video" ] || give_up "Parole's window has no video window: $(xwininfo -id "$win" -children)"
# The sound's start: Parole's stream on the sound server (the time line of
# the pictures below; the speech starts 3 s after it).
for _ in $(seq 100); do [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] && break; sleep 0.1; done
started=$(date +%s.%N)
[ -n "$(pactl list short sink-inputs)" ] || give_up "Parole plays no sound: $(tail -n5 "$T/parole.log")"
# Takes a picture of the video window at $2 seconds after the sound's start as $1.png.
shot() {
  local wait
  wait=$(echo "$started + $2 - $(date +%s.%N)" | bc)
  [ "${wait:0:1}" = - ] || sleep "$wait"
  import -window "$video" "$T/$1.png" || fail "no picture of Parole's video window at $2 s"
}
shot silent-a 1.5
shot silent-b 2.5
shot speech-a 4.0
shot speech-b 4.6
shot speech-c 5.2
shot speech-d 5.8
shot speech-e 6.4
import -window "$win" "$T/window.png" || fail "no picture of Parole's window"
geometry=$(identify -format '%wx%h' "$T/silent-a.png") || give_up "no picture of Parole's video window"

grep -q 'creating element "corvelle"' "$T/parole.log" && pass "Parole made the element from its setting" ||
  fail "Parole did not make the element: $(grep -i 'corvelle\|vis' "$T/parole.log" | head -5)"

# The pictures without Parole's controls (the bottom fifth, where they show
# over the picture), small: what is compared.
crop() { convert "$T/$1.png" -gravity north -crop "100%x80%+0+0" +repage -resize 64x40! "$T/$1-small.png"; }
# The root-mean-square difference of two small pictures, 0 to 1.
differ() { compare -metric RMSE "$T/$1-small.png" "$T/$2-small.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/'; }
for p in silent-a silent-b speech-a speech-b speech-c speech-d speech-e; do crop "$p"; done
# Corvelle's silent picture: a render of silence at the video window's size.
ffmpeg -v error -nostdin -f lavfi -t 2 -i anullsrc=r=44100:cl=stereo -c:a pcm_s16le "$T/silence.wav" ||
  give_up "cannot make the silence"
mkdir "$T/render"
"$RENDER" "$T/silence.wav" --size "$geometry" --fps 30 --seconds 1.5 --frames "$T/render" --quiet ||
  give_up "corvelle-render cannot render the silence"
cp "$(ls "$T"/render/frame_*.png | tail -1)" "$T/render-silent.png"
crop render-silent
# The land's hills: the share of the land's pixels (the picture's lower
# part) that are green, not the blue of the flat silent land (the start's
# colours, Earth). A silent landscape is flat; speech raises hills.
relief() {
  convert "$T/$1-small.png" -gravity south -crop "100%x30%+0+0" +repage -fx "g > b + 0.02 ? 1 : 0" \
    -format "%[fx:mean]" info:
}
near=$(differ silent-a render-silent)
flat_a=$(relief silent-a) flat_b=$(relief silent-b)
hills=() best=speech-a
for p in speech-a speech-b speech-c speech-d speech-e; do
  hills+=("$(relief "$p")")
  [ "$(echo "${hills[-1]} > $(relief "$best")" | bc -l)" = 1 ] && best=$p
done
moving=$(differ speech-c speech-d)
echo "silent picture to the render's silence: $near (RMSE); green land silent $flat_a $flat_b," \
  "speech ${hills[*]}; one speech picture to the next: $moving (RMSE)"
[ "$(echo "$near < 0.05" | bc -l)" = 1 ] && pass "the silent picture is Corvelle's silent landscape" ||
  fail "the silent picture is not Corvelle's ($near from the render's silence)"
[ "$(echo "$flat_a < 0.01 && $flat_b < 0.01" | bc -l)" = 1 ] && pass "the land is flat in the silence" ||
  fail "the land is not flat in the silence ($flat_a, $flat_b of it green)"
[ "$(echo "$(relief "$best") > 0.02" | bc -l)" = 1 ] && pass "hills rise with the speech" ||
  fail "no hills with the speech (${hills[*]} of the land green)"
[ "$(echo "$moving > 0.01" | bc -l)" = 1 ] && pass "the picture moves during the speech" ||
  fail "the picture stands still during the speech ($moving)"

# ---- Parole's preferences: Tools > Preferences shows the visualization
# chosen, found by its name in Parole's own list of the Visualization
# elements; a name no element has shows none there.
# Opens the preferences, takes a picture of them as $1.png, and closes them.
preferences_shot() {
  local dialog="" attempt
  for attempt in 1 2 3; do  # a busy machine may miss the menu's keys: again, from a closed menu
    xdotool key --window "$win" Escape 2>/dev/null
    xdotool windowfocus --sync "$win" 2>/dev/null
    xdotool key --window "$win" alt+t && sleep 1 && xdotool key Down && sleep 0.3 && xdotool key Return
    for _ in $(seq 50); do
      dialog=$(xdotool search --onlyvisible --name '^Parole Settings$' 2>/dev/null | tail -1)
      [ -n "$dialog" ] && break 2
      sleep 0.1
    done
  done
  [ -n "$dialog" ] || { fail "Tools > Preferences opened no dialog"; return; }
  sleep 0.5
  import -window "$dialog" "$T/$1.png" || fail "no picture of Parole's preferences"
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  xdotool key --window "$dialog" Escape
  for _ in $(seq 50); do xwininfo -id "$dialog" 2>/dev/null | grep -q IsViewable || break; sleep 0.1; done
}
preferences_shot preferences
xfconf_query -p /audio/visualization-name -s no-such-visualization
sleep 0.3
preferences_shot preferences-none
xfconf_query -p /audio/visualization-name -s corvelle
if [ -f "$T/preferences.png" ] && [ -f "$T/preferences-none.png" ]; then
  listed=$(compare -metric AE "$T/preferences.png" "$T/preferences-none.png" null: 2>&1)
  [ "${listed%% *}" -gt 200 ] 2>/dev/null && pass "Parole's preferences show Corvelle as the visualization ($listed pixels differ from none)" ||
    fail "Parole's preferences show the same with Corvelle and with no element ($listed pixels differ)"
fi
if [ -n "$SHOTS" ]; then mkdir -p "$SHOTS" && cp "$T"/silent-a.png "$SHOTS/parole-silent.png" &&
  cp "$T/$best.png" "$SHOTS/parole-speech.png" && cp "$T/preferences.png" "$SHOTS/parole-preferences.png" &&
  cp "$T/window.png" "$SHOTS/parole-window.png"; fi
finish Parole
