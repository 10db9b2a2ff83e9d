#!/usr/bin/env bash
# corvelle-live end to end on a private screen and a private PulseAudio
# daemon with a null sink: what each frame receives (--dump-vis) in listen
# and play, the keys, the stored window geometry, the ends and the errors.
# usage: live_test.sh path/to/corvelle-live path/to/corvelle (the front door)
set -uo pipefail
LIVE=$1
FRONT=$2
T=$(mktemp -d "${TMPDIR:-/tmp}/corvelle-live-test.XXXXXX")
PA_PID="" XVFB_PID="" LIVE_PID=""
failures=0
cleanup() {
  for pid in $LIVE_PID $PA_PID $XVFB_PID; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$T"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# A screen of our own, so no other window takes the keyboard's focus (the
# runner's screen only when there is no Xvfb).
if command -v Xvfb >/dev/null || [ -z "${DISPLAY:-}" ]; then
  mkfifo "$T/xfifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$T/xfifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  read -r -t 20 n <"$T/xfifo" || { echo "cannot start Xvfb"; exit 1; }
  export DISPLAY=":$n"
fi

# The private sound server: its own home, runtime folder and socket.
mkdir -p "$T/home"
export HOME=$T/home XDG_RUNTIME_DIR=$T/home
SERVER=unix:$T/pulse.sock
start_pulse() {
  rm -f "$T/pulse.sock"
  # (on no session bus: one found through the screen is shared with other tests' daemons)
  DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent pulseaudio --daemonize=no -n --exit-idle-time=-1 --system=false --disallow-exit --use-pid-file=false \
    --load="module-null-sink sink_name=t1" \
    --load="module-native-protocol-unix socket=$T/pulse.sock auth-anonymous=1" >"$T/pulse.log" 2>&1 &
  PA_PID=$!
  for _ in $(seq 100); do [ -S "$T/pulse.sock" ] && break; sleep 0.1; done
  [ -S "$T/pulse.sock" ] || { echo "cannot start the test's PulseAudio daemon"; cat "$T/pulse.log"; exit 1; }
}
start_pulse

# Test sounds: 1 kHz tones, one silent for its first half second.
ffmpeg -v error -nostdin -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=3" -ac 2 "$T/tone.wav"
ffmpeg -v error -nostdin -f lavfi \
  -i "aevalsrc=if(lt(t\,0.5)\,0\,0.5*sin(2*PI*1000*t)):s=44100:d=1.5" -ac 2 -c:a pcm_s16le "$T/late.wav"
# The same as a 48 kHz mono FLAC, which play decodes and resamples itself;
# a video without sound, which it refuses.
ffmpeg -v error -nostdin -i "$T/late.wav" -ac 1 -ar 48000 -c:a flac "$T/late.flac"
ffmpeg -v error -nostdin -f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v mpeg4 "$T/mute.mp4"

# Per dump line: position, sum of the spectrum row, index of its largest
# value, the transport's state (the line: position, state, time shown, row).
summarise() { awk '{ s = 0; m = -1; at = 0; for (i = 4; i <= NF; i++) { s += $i; if ($i > m) { m = $i; at = i - 4 } } print $1, s, at, $2 }' "$1"; }

# The window of the run, once it is on the screen (within $1 tenths of a second; 10 s).
live_window() {
  local w=""
  for _ in $(seq "${1:-100}"); do
    w=$(xdotool search --name '^Corvelle Landscape$' 2>/dev/null | head -n1)
    [ -n "$w" ] && break
    sleep 0.1
  done
  echo "$w"
}

# --- listen: silence gives zero spectra, the tone peaks at its position ---
PULSE_SERVER=$SERVER "$LIVE" listen --settings "$T/listen" --dump-vis "$T/listen.txt" 2>"$T/listen.err" &
LIVE_PID=$!
# Its first 30 frames (up to 15 s on a loaded machine), then half a second more.
for _ in $(seq 150); do [ "$(wc -l 2>/dev/null <"$T/listen.txt")" -ge 30 ] 2>/dev/null && break; sleep 0.1; done
sleep 0.5
silent_lines=$(wc -l <"$T/listen.txt")
PULSE_SERVER=$SERVER paplay --device=t1 "$T/tone.wav"
sleep 0.3
tone_lines=$(wc -l <"$T/listen.txt")
# A new default output is followed: its monitor hears the next tone.
PULSE_SERVER=$SERVER pactl load-module module-null-sink sink_name=t2 >/dev/null
PULSE_SERVER=$SERVER pactl set-default-sink t2
for _ in $(seq 30); do grep -q "listening to t2.monitor" "$T/listen.err" && break; sleep 0.1; done
PULSE_SERVER=$SERVER paplay --device=t2 "$T/tone.wav"
sleep 0.3
followed_lines=$(wc -l <"$T/listen.txt")
# The server goes away while the tone plays, and comes back: silence, then the default output again.
PULSE_SERVER=$SERVER paplay --device=t2 "$T/tone.wav" &
sleep 0.5
kill $PA_PID; wait $PA_PID 2>/dev/null
for _ in $(seq 30); do grep -q "went away" "$T/listen.err" && break; sleep 0.1; done
sleep 0.2
gone_from=$(wc -l <"$T/listen.txt")
sleep 0.5
gone_to=$(wc -l <"$T/listen.txt")
start_pulse
for _ in $(seq 50); do [ "$(grep -c "listening to t1.monitor" "$T/listen.err")" = 2 ] && break; sleep 0.1; done
kill -TERM $LIVE_PID; wait $LIVE_PID; status=$?; LIVE_PID=""
[ "$status" = 143 ] || fail "listen: SIGTERM ends with status $status, want 143"
grep -q "listening to t1.monitor" "$T/listen.err" || fail "listen: not the default sink's monitor: $(cat "$T/listen.err")"
summarise "$T/listen.txt" >"$T/listen.sum"
head -n "$silent_lines" "$T/listen.sum" | awk '$2 != 0 { bad++ } END { exit bad > 0 }' &&
  [ "$silent_lines" -gt 10 ] && pass "listen: $silent_lines frames of silence, all zero" ||
  fail "listen: silence before the tone gives non-zero spectra ($silent_lines frames)"
sed -n "$((silent_lines + 1)),${tone_lines}p" "$T/listen.sum" | awk '$2 > 0 { n++; if ($3 >= 21 && $3 <= 25) near++ }
  END { printf "%d %d\n", n, near; exit !(n > 40 && near > n * 0.9) }' >"$T/tone.count" &&
  pass "listen: tone frames (with sound, near position 23): $(cat "$T/tone.count")" ||
  fail "listen: the tone's frames do not peak near position 23 (frames, near): $(cat "$T/tone.count")"
summarise "$T/listen.txt" | sed -n "$((gone_from + 1)),${gone_to}p" | awk '$2 != 0 { bad++ } END { exit bad > 0 }' &&
  [ "$gone_to" -gt "$gone_from" ] && pass "listen: silence while the server is gone" ||
  fail "listen: not silent while the server is gone: $(cat "$T/listen.err")"
[ "$(grep -c "listening to t1.monitor" "$T/listen.err")" = 2 ] && pass "listen: records again when the server is back" ||
  fail "listen: does not record again when the server is back: $(cat "$T/listen.err")"
grep -q "listening to t2.monitor" "$T/listen.err" || fail "listen: the new default output is not followed"
sed -n "$((tone_lines + 1)),${followed_lines}p" "$T/listen.sum" |
  awk '$2 > 0 && $3 >= 21 && $3 <= 25 { near++ } END { print near + 0; exit !(near > 40) }' >"$T/t2.count" &&
  pass "listen: the tone on the new default output is heard ($(cat "$T/t2.count") frames near 23)" ||
  fail "listen: the tone on the new default output is not heard ($(cat "$T/t2.count") frames near 23)"
[ -f "$T/listen/Corvelle.ini" ] && [ "$(stat -c %s "$T/listen/Corvelle.ini")" = 56 ] ||
  fail "listen: no 56-byte settings file saved"

# --- play: no spectrum before the sound starts at 0.5 s, then there is one;
# the run ends with the track; on its own clock and on the daemon's sink ---
for run in none:late.wav pulseaudio:late.wav none:late.flac; do
  driver=${run%%:*} input=${run#*:}
  name=$driver-${input#late.}
  PULSE_SERVER=$SERVER SDL_AUDIODRIVER=$driver timeout 20 "$LIVE" play "$T/$input" --settings "$T/play-$name" \
    --dump-vis "$T/play-$name.txt" 2>"$T/play-$name.err"
  status=$?
  [ "$status" = 0 ] || fail "play ($name): the end of the track gives status $status, want 0"
  if [ "$driver" = none ]; then
    grep -q "no audio device" "$T/play-$name.err" || fail "play ($name): the silent run is not reported"
  else
    grep -q "no audio device" "$T/play-$name.err" && fail "play ($name): no device: $(cat "$T/play-$name.err")"
  fi
  summarise "$T/play-$name.txt" | awk '
    $1 + 512 / 44100 < 0.5 { before++; if ($2 != 0) loud++ }
    $1 >= 0.55 && $1 < 1.4 { after++; if ($2 == 0) quiet++ }
    END { printf "%d %d %d %d\n", before, loud, after, quiet; exit !(before > 5 && loud == 0 && after > 10 && quiet == 0) }' \
    >"$T/play.count" && pass "play ($name): frames before, loud, after, quiet: $(cat "$T/play.count")" ||
    fail "play ($name): frames before, loud, after, quiet: $(cat "$T/play.count")"
done

# --- keys and geometry through the window ---
mkdir -p "$T/shots"
SDL_AUDIODRIVER=none "$LIVE" play "$T/tone.wav" --settings "$T/keys/Corvelle.ini" --shots "$T/shots" \
  >"$T/keys.out" 2>"$T/keys.err" &
LIVE_PID=$!
mkdir -p "$T/keys"
w=$(live_window)
[ -n "$w" ] || fail "keys: no window named 'Corvelle Landscape'"
xdotool windowfocus --sync "$w" 2>/dev/null
xdotool windowsize --sync "$w" 360 270
xdotool windowmove --sync "$w" 130 90
sleep 0.3
# The record's flags and amplitude as the run opened: E, W, R flip the spins, keypad + raises it twice.
read -r spinX spinY spinZ <<<"$(od -An -tu1 -j4 -N3 "$T/keys/Corvelle.ini")"
amplitude=$(od -An -td4 -j24 -N4 "$T/keys/Corvelle.ini" | xargs)
xdotool key e w r KP_Add KP_Add
sleep 0.3
xdotool key F12
# The window's own pixels as soon as it has saved the shot (it prints the
# shot's path then), however long the key took to reach it.
for _ in $(seq 200); do [ ! -s "$T/keys.out" ] || break; sleep 0.05; done
import -window "$w" "$T/screen1.png" 2>/dev/null
sleep 0.3
xdotool key 2
sleep 0.3
xdotool key F12
sleep 0.3
xdotool key Escape
wait $LIVE_PID; status=$?; LIVE_PID=""
[ "$status" = 0 ] && pass "keys: Esc ends with status 0" || fail "keys: Esc gives status $status"
shots=$(grep -c '/corvelle-[0-9]\{8\}-[0-9]\{6\}\(-[0-9]*\)\?[.]png$' "$T/keys.out")
[ "$shots" = 2 ] && [ "$(ls "$T/shots" | wc -l)" = 2 ] || fail "keys: two F12 presses printed $shots paths"
for shot in $(cat "$T/keys.out"); do
  [ "$(head -c 8 "$shot" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "keys: '$shot' is not a PNG"
  file "$shot" | grep -q '360 x 270' || fail "keys: '$shot' is not the window's 360x270: $(file "$shot")"
done
# The first shot has the starting colours (blue over red), the second Hell's after key 2 (red over blue).
mean_colour() { convert "$1" -resize '1x1!' -format '%[fx:int(255*r)] %[fx:int(255*b)]' info:; }
first=$(sed -n 1p "$T/keys.out") second=$(sed -n 2p "$T/keys.out")
read -r red1 blue1 <<<"$(mean_colour "$first")"
read -r red2 blue2 <<<"$(mean_colour "$second")"
[ "$blue1" -gt "$red1" ] && [ "$red2" -gt $((2 * blue2)) ] &&
  pass "keys: digit 2 turns the scene red (red, blue before: $red1 $blue1; after: $red2 $blue2)" ||
  fail "keys: digit 2 does not turn the scene red (red, blue before: $red1 $blue1; after: $red2 $blue2)"
# The shot is the frame on the screen: the window's own pixels (taken just
# after it; the scene moves little) are nearer to it than to the
# shot upside down or with red and blue swapped.
rmse() { compare -metric RMSE "$1" "$2" null: 2>&1 | sed 's/.*(\(.*\))/\1/'; }
convert "$first" -flip "$T/flipped.png"
convert "$first" -separate -swap 0,2 -combine "$T/swapped.png"
same=$(rmse "$first" "$T/screen1.png") flipped=$(rmse "$T/flipped.png" "$T/screen1.png")
swapped=$(rmse "$T/swapped.png" "$T/screen1.png")
awk -v a="$same" -v b="$flipped" -v c="$swapped" 'BEGIN { exit !(a < 0.05 && a * 3 < b && a * 3 < c) }' &&
  pass "keys: F12's PNG is the frame on the screen (RMSE $same; upside down $flipped, red and blue swapped $swapped)" ||
  fail "keys: F12's PNG is not the frame on the screen (RMSE $same; upside down $flipped, red and blue swapped $swapped)"
want="$((1 - spinX)) $((1 - spinY)) $((1 - spinZ)) $((amplitude + 2))"
got="$(od -An -tu1 -j4 -N3 "$T/keys/Corvelle.ini" | xargs) $(od -An -td4 -j24 -N4 "$T/keys/Corvelle.ini" | xargs)"
[ "$got" = "$want" ] && pass "keys: E W R and keypad + saved at the end: $got" ||
  fail "keys: spinX spinY spinZ amplitude saved as '$got', want '$want'"
geometry=$(od -An -td4 -j40 -N16 "$T/keys/Corvelle.ini" | xargs)
[ "$geometry" = "130 90 360 270" ] && pass "keys: the new place and size are stored: $geometry" ||
  fail "keys: the stored windowX, windowY, windowWidth, windowHeight are '$geometry', want '130 90 360 270'"

# The next start opens at the stored size.
SDL_AUDIODRIVER=none "$LIVE" play "$T/tone.wav" --settings "$T/keys" 2>/dev/null &
LIVE_PID=$!
w=$(live_window)
size=$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Position/ { p = $2 } /Geometry/ { print p, $2 }')
kill -INT $LIVE_PID; wait $LIVE_PID; status=$?; LIVE_PID=""
[ "$size" = "130,90 360x270" ] && pass "keys: the second start opens at the stored place: $size" ||
  fail "keys: the second start opens at '$size', want '130,90 360x270'"
[ "$status" = 130 ] || fail "keys: SIGINT gives status $status, want 130"

# --- the transport keys through the window, on the run's own clock ---
# Each step's dump lines are judged from the first line that shows the key
# took effect (however long the key took to reach the window) to 20 lines on.
ffmpeg -v error -nostdin -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=20" -ac 2 "$T/long.wav"
SDL_AUDIODRIVER=none "$LIVE" play "$T/long.wav" --settings "$T/transport" --dump-vis "$T/transport.txt" \
  2>"$T/transport.err" &
LIVE_PID=$!
w=$(live_window)
xdotool windowfocus --sync "$w" 2>/dev/null
starts=() marks=()
lines() { wc -l <"$T/transport.txt"; }
# step KEY STATE [LINES] [back]: presses KEY, waits (up to 10 s) for a line in
# STATE (with back: at a position at least 0.2 s before the one at the key),
# then for LINES (20) lines more; starts and marks get the line numbers.
step() {
  local key=$1 want=$2 more=${3:-20} back=${4:-} before at="" _
  before=$(tail -n1 "$T/transport.txt" | awk '{ print $1 + 0 }')
  [ -z "$key" ] || xdotool key "$key"
  for _ in $(seq 200); do
    at=$(awk -v want="$want" -v back="$back" -v before="$before" -v from="${marks[${#marks[@]}-1]:-0}" \
      'NR > from && $2 == want && (back == "" || $1 + 0.2 <= before) { print NR; exit }' "$T/transport.txt")
    [ -z "$at" ] || break
    sleep 0.05
  done
  at=${at:-$(lines)}
  for _ in $(seq 200); do [ "$(lines)" -lt $((at + more)) ] || break; sleep 0.05; done
  starts+=("$at") marks+=("$(lines)")
}
step "" playing 50   # playing from the start
step c paused        # paused
step x playing       # X while paused: on from where it stood
step v stopped       # stopped: the start, no data
step x playing       # X while stopped: from the start
step z playing 20 back  # restart
step b playing 20 back  # next: the start again
xdotool key Escape
wait $LIVE_PID; status=$?; LIVE_PID=""
[ "$status" = 0 ] || fail "transport: Esc gives status $status"
summarise "$T/transport.txt" >"$T/transport.sum"
# range STATE FROM TO: the summary's lines FROM to TO; prints: the count in STATE, first and last position, spectrum sum, other states seen
range() {
  local from=$2 to=$3
  sed -n "${from},${to}p" "$T/transport.sum" | awk -v want="$1" '
    NR == 1 { first = $1 } { last = $1; sum += $2; if ($4 == want) n++; else other = other " " $4 }
    END { printf "%d %.4f %.4f %d%s\n", n, first, last, sum, other }'
}
check() { # description, range output, awk condition on: n first last sum
  if echo "$2" | awk "{ n = \$1; first = \$2; last = \$3; sum = \$4; exit !($3) }"; then pass "transport: $1 ($2)"
  else fail "transport: $1: states, first, last position, spectrum sum: $2"; fi
}
# (each from the line after the first that showed the key)
playing=$(range playing "$((starts[0] + 1))" "${marks[0]}")
paused=$(range paused "$((starts[1] + 1))" "${marks[1]}")
resumed=$(range playing "$((starts[2] + 1))" "${marks[2]}")
stopped=$(range stopped "$((starts[3] + 1))" "${marks[3]}")
fromStop=$(range playing "$((starts[4] + 1))" "${marks[4]}")
restarted=$(range playing "$((starts[5] + 1))" "${marks[5]}")
next=$(range playing "$((starts[6] + 1))" "${marks[6]}")
pausedAt=$(echo "$paused" | awk '{ print $2 }')
check "playing moves on" "$playing" "n > 10 && last > first + 0.5 && sum > 0"
check "C pauses: the position stands, the picture keeps its data" "$paused" "n > 10 && first == last && first > 1 && sum > 0"
check "X after C plays on from $pausedAt" "$resumed" "n > 10 && first >= $pausedAt && first < $pausedAt + 0.3 && last > first + 0.2"
check "V stops: the start, no data" "$stopped" "n > 10 && first == 0 && last == 0 && sum == 0"
check "X after V plays from the start" "$fromStop" "n > 10 && first < 0.3 && last > first + 0.2"
for r in "Z restarts:$restarted" "B goes to the next track, the start again:$next"; do
  check "${r%%:*}" "${r#*:}" "n > 10 && first < 0.3 && last > first + 0.2"
done

# --- full screen as the settings say: the window covers the screen ---
mkdir -p "$T/full"
cp "$T/keys/Corvelle.ini" "$T/full/Corvelle.ini"
printf '\001' | dd of="$T/full/Corvelle.ini" bs=1 seek=12 conv=notrunc status=none  # fullScreenDesktop
SDL_AUDIODRIVER=none "$LIVE" play "$T/tone.wav" --settings "$T/full" 2>"$T/full.err" &
LIVE_PID=$!
w=$(live_window)
sleep 0.5
screen=$(xdpyinfo 2>/dev/null | awk '/dimensions:/ { print $2 }')
size=$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Position/ { p = $2 } /Geometry/ { print p, $2 }')
xdotool key --window "$w" Escape
wait $LIVE_PID; status=$?; LIVE_PID=""
[ -n "$screen" ] && [ "$size" = "0,0 $screen" ] && [ "$status" = 0 ] &&
  pass "full screen: the window covers the $screen screen" ||
  fail "full screen: the window is at '$size' on a '$screen' screen (status $status): $(cat "$T/full.err")"
geometry=$(od -An -td4 -j40 -N16 "$T/full/Corvelle.ini" | xargs)
[ "$geometry" = "130 90 360 270" ] && pass "full screen: the windowed place and size stay stored: $geometry" ||
  fail "full screen: the record's place and size became '$geometry', want the windowed '130 90 360 270'"

# --- one-line errors: exit status, a word the line must hold ---
# (a display number no X server has)
NODISP=$(for n in $(seq 5900 5999); do [ -e /tmp/.X11-unix/X$n ] || { echo $n; break; }; done)
while IFS='|' read -r want word env args; do
  out=$(env $env "$LIVE" $args 2>&1 >/dev/null)
  status=$?
  lines=$(printf '%s\n' "$out" | wc -l)
  if [ "$status" = "$want" ] && [ "$lines" = 1 ] && [[ $out == *"$word"* ]]; then pass "error: $args"
  else fail "'$args' ($env): status $status, want $want; '$out'"; fi
done <<CASES
3|$T/none.sock|PULSE_SERVER=unix:$T/none.sock|listen --list
3|XDG_RUNTIME_DIR is not set|PULSE_SERVER= XDG_RUNTIME_DIR=|listen --list
3|unknown source 'nothing.monitor'|PULSE_SERVER=$SERVER|listen --source nothing.monitor
4|neither DISPLAY nor WAYLAND_DISPLAY|DISPLAY= WAYLAND_DISPLAY= SDL_AUDIODRIVER=none|play $T/tone.wav --settings $T/nodisplay
4|cannot open the X display ':$NODISP'|DISPLAY=:$NODISP WAYLAND_DISPLAY= SDL_AUDIODRIVER=none|play $T/tone.wav --settings $T/nodisplay
3|not found|SDL_AUDIODRIVER=none|play $T/missing.wav --settings $T/missing
3|has no audio stream|SDL_AUDIODRIVER=none|play $T/mute.mp4 --settings $T/mute
2|unknown command|SDL_AUDIODRIVER=none|record
2|unknown option '--bogus'|SDL_AUDIODRIVER=none|play --bogus
CASES

# --- no sound server at all: one line, not ALSA's own ---
out=$(PULSE_SERVER=unix:$T/none.sock XDG_RUNTIME_DIR=$T/empty timeout 20 "$LIVE" play "$T/late.wav" --settings "$T/nosound" 2>&1 >/dev/null)
[ "$(printf '%s\n' "$out" | wc -l)" = 1 ] && [[ $out == *"no audio device"* ]] &&
  pass "play: no sound server gives one line: $out" || fail "play: no sound server gives: $out"

# --- listen --source @DEFAULT_MONITOR@ is the default output's monitor ---
PULSE_SERVER=$SERVER "$LIVE" listen --source @DEFAULT_MONITOR@ --settings "$T/listen" 2>"$T/default.err" &
LIVE_PID=$!
for _ in $(seq 30); do grep -q "listening to" "$T/default.err" && break; sleep 0.1; done
kill -INT $LIVE_PID; wait $LIVE_PID; status=$?; LIVE_PID=""
grep -q "listening to t1.monitor" "$T/default.err" && [ "$status" = 130 ] &&
  pass "listen: --source @DEFAULT_MONITOR@ records the default output's monitor" ||
  fail "listen --source @DEFAULT_MONITOR@ (status $status): $(cat "$T/default.err")"

# --- through the launcher: its name in the messages; Ctrl-C and SIGTERM reach the window ---
export CORVELLE_USER_PREFIX=$T/prefix
out=$(PULSE_SERVER=$SERVER "$FRONT" listen --source nosuch 2>&1 >/dev/null)
[[ $out == *"see ./corvelle listen --list"* ]] && pass "front door: an unknown source names ./corvelle listen --list" ||
  fail "front door: an unknown source says: $out"
for sig in INT:130 TERM:143; do
  # Ctrl-C reaches the terminal's whole process group; kill PID the launcher alone.
  setsid bash -c 'SDL_AUDIODRIVER=none exec "$0" play "$1"' "$FRONT" "$T/long.wav" 2>"$T/front-$sig.err" &
  LIVE_PID=$!
  w=$(live_window 600)  # the launcher checks the build first
  if [ "${sig%:*}" = INT ]; then kill -INT -- -$LIVE_PID; else kill -TERM $LIVE_PID; fi
  for _ in $(seq 20); do kill -0 $LIVE_PID 2>/dev/null || break; sleep 0.05; done
  gone=$(kill -0 $LIVE_PID 2>/dev/null && echo no || echo yes)
  wait $LIVE_PID; status=$?; LIVE_PID=""
  left=$(xdotool search --name '^Corvelle Landscape$' 2>/dev/null | wc -l)
  [ -n "$w" ] && [ "$gone" = yes ] && [ "$left" = 0 ] && [ "$status" = "${sig#*:}" ] &&
    pass "front door: SIG${sig%:*} to play ends the window within a second, status $status" ||
    fail "front door: SIG${sig%:*} to play: ended $gone, windows left $left, status $status: $(cat "$T/front-$sig.err")"
  pkill_left=$(pgrep -f "corvelle-live play $T/long.wav" || true)
  [ -z "$pkill_left" ] || { fail "front door: SIG${sig%:*} left the window's process $pkill_left"; kill $pkill_left; }
done
unset CORVELLE_USER_PREFIX

# --- the front door's own one-line errors, before it builds anything ---
while IFS='|' read -r word env args; do
  out=$(env $env "$FRONT" $args 2>&1 >/dev/null)
  status=$?
  lines=$(printf '%s\n' "$out" | wc -l)
  if [ "$status" != 0 ] && [ "$lines" = 1 ] && [[ $out == *"$word"* ]]; then pass "front door: $args"
  else fail "front door '$args' ($env): status $status; '$out'"; fi
done <<CASES
neither DISPLAY nor WAYLAND_DISPLAY|DISPLAY= WAYLAND_DISPLAY=|play $T/tone.wav
neither DISPLAY nor WAYLAND_DISPLAY|DISPLAY= WAYLAND_DISPLAY=|listen
DISPLAY is not set|DISPLAY= WAYLAND_DISPLAY=w|play --dll $T/tone.wav
unknown argument '--bogus'|X=1|listen --bogus
--source needs a name|X=1|listen --source
not a folder|X=1|play --shots $T/none $T/tone.wav
unknown option '--bogus'|X=1|play --bogus
demo: -o takes a folder, where it writes demo.mp4 and demo.png: '$T/my.mp4' does not exist|X=1|demo -o $T/my.mp4
'bogus' is not a command (see ./corvelle --help)|X=1|bogus
'lisen' is not a command: did you mean 'listen'? (see ./corvelle --help)|X=1|lisen
unknown option '-dash.wav' (a file? write it as ./-dash.wav)|X=1|render -dash.wav
'-' (standard input) is not an input here|X=1|render -
output '-' (standard output) is not supported|X=1|render $T/tone.wav -o -
CASES
# No X server at the display: config and play --dll say so (status 4) before Wine runs.
for args in config "play --dll $T/tone.wav"; do
  out=$(DISPLAY=:$NODISP "$FRONT" $args 2>&1 >/dev/null)
  status=$?
  [ "$status" = 4 ] && [ "$(printf '%s\n' "$out" | wc -l)" = 1 ] && [[ $out == *"cannot open the X display ':$NODISP'"* ]] &&
    pass "front door: $args without an X server" || fail "front door '$args' without an X server: status $status; '$out'"
done
for command in play listen; do
  "$FRONT" $command --help | grep -q "usage: ./corvelle $command" || fail "front door: no help for $command"
done

[ "$failures" = 0 ] && echo "all live checks passed" && exit 0
echo "$failures live checks failed"
exit 1
