#!/usr/bin/env bash
# corvelle-live on Wayland: weston's x11 back end inside a private Xvfb (a
# compositor with a seat from X's keyboard), SDL on its Wayland driver. The
# window opens and draws, keys reach it through weston's window (F12, a
# scene key, Esc), full screen covers the output, the stored place is kept
# across runs (Wayland tells no position), libdecor's title bar is drawn, a
# scale-2 output gets the picture at its full resolution; on headless
# weston (no seat) one line and status 4, never a crash.
# usage: wayland_test.sh path/to/corvelle-live
set -uo pipefail
LIVE=$1
. "$(dirname "$0")/desktop_servers.sh"
start_xvfb 1280x1024x24
export SDL_VIDEODRIVER=wayland SDL_AUDIODRIVER=none
ffmpeg -v error -nostdin -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=30" -ac 2 "$T/tone.wav"

# A settings record with its window at (200, 150), 360 by 270 ($1: the folder).
record_at() {
  mkdir -p "$1"
  "$LIVE" play "$T/tone.wav" --settings "$1" >/dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 50); do [ -s "$1/Corvelle.ini" ] && break; sleep 0.1; done
  kill -TERM $pid; wait $pid
  printf '%s' "$(printf '\\x%02x' 200 0 0 0 150 0 0 0 104 1 0 0 14 1 0 0)" | xargs -0 printf |
    dd of="$1/Corvelle.ini" bs=1 seek=40 conv=notrunc status=none
}
geometry() { od -An -td4 -j40 -N16 "$1/Corvelle.ini" | xargs; }
# The newest screenshot path in $1's output file, once F12's line is there (up to 10 s).
shot_of() { for _ in $(seq 100); do [ -s "$1" ] && break; sleep 0.1; done; tail -n1 "$1"; }
# Waits until the window has drawn 20 frames into its dump $1 (up to 20 s on
# a loaded machine), and a little more for the compositor's focus.
drawing() {
  for _ in $(seq 200); do [ "$(wc -l 2>/dev/null <"$1")" -ge 20 ] 2>/dev/null && break; sleep 0.1; done
  sleep 0.5
}
# Plays the tone with the record in folder $2 and, once the window draws,
# saves one picture with F12; sets shot (the picture's path) and LIVE_PID.
# Its output goes to $T/$1.out and $T/$1.err, its frames' dump to $T/$1.txt.
play_and_shoot() {
  "$LIVE" play "$T/tone.wav" --settings "$2" --shots "$T" --dump-vis "$T/$1.txt" >"$T/$1.out" 2>"$T/$1.err" &
  LIVE_PID=$!
  STARTED+=($LIVE_PID)
  drawing "$T/$1.txt"
  # xdotool types into weston's X window, which hands the keys to the focused surface.
  xdotool key F12
  shot=$(shot_of "$T/$1.out")
}
# Ends the window with Esc; sets status.
quit_window() {
  xdotool key Escape
  for _ in $(seq 50); do kill -0 "$LIVE_PID" 2>/dev/null || break; sleep 0.1; done
  wait "$LIVE_PID"; status=$?
}
# play_and_shoot, then Esc.
shot_then_quit() { play_and_shoot "$@"; quit_window; }

# --- the window on weston: it draws, keys reach it, the place is kept ---
start_weston x11 --width=1024 --height=768
record_at "$T/place"
DISPLAY_X=$DISPLAY
play_and_shoot keys "$T/place"
xdotool key c
sleep 0.5
paused=$(tail -n1 "$T/keys.txt" | awk '{ print $2 }')
decorated=$(grep -c "libdecor-cairo" "/proc/$LIVE_PID/maps")
quit_window
[ "$status" = 0 ] && pass "wayland: Esc ends the window with status 0" || fail "wayland: Esc gives status $status: $(cat "$T/keys.err")"
file "$shot" 2>/dev/null | grep -q "360 x 270" && [ "$(convert "$shot" -format '%[fx:mean>0.02]' info:)" = 1 ] &&
  pass "wayland: F12 saves the drawn 360x270 picture" || fail "wayland: F12's picture: '$shot' $(file "$shot" 2>&1)"
[ "$paused" = paused ] && pass "wayland: C through weston's window pauses" || fail "wayland: C gives '$paused', want paused"
[ "$(geometry "$T/place")" = "200 150 360 270" ] && pass "wayland: the stored place and size are kept: $(geometry "$T/place")" ||
  fail "wayland: the stored place and size became '$(geometry "$T/place")', want '200 150 360 270'"
[ "$decorated" -gt 0 ] && ! grep -q "falling back on no decorations" "$T/keys.err" &&
  pass "wayland: libdecor's cairo plug-in draws the title bar" ||
  fail "wayland: no libdecor decorations: $(cat "$T/keys.err")"

# --- full screen covers weston's output; the windowed size stays stored ---
printf '\001' | dd of="$T/place/Corvelle.ini" bs=1 seek=12 conv=notrunc status=none  # fullScreenDesktop
shot_then_quit full "$T/place"
file "$shot" 2>/dev/null | grep -q "1024 x 768" && [ "$status" = 0 ] &&
  pass "wayland: full screen covers the 1024x768 output" || fail "wayland: full screen: '$shot' $(file "$shot" 2>&1): $(cat "$T/full.err")"
[ "$(geometry "$T/place")" = "200 150 360 270" ] && pass "wayland: after full screen the windowed place stays stored" ||
  fail "wayland: after full screen the record holds '$(geometry "$T/place")', want '200 150 360 270'"
kill $WESTON_PID; wait $WESTON_PID 2>/dev/null

# --- a scale-2 output: the picture drawn at its pixels, the size stored in its points ---
start_weston scaled --width=1024 --height=768 --scale=2
record_at "$T/scaled"
shot_then_quit scaled "$T/scaled"
file "$shot" 2>/dev/null | grep -q "720 x 540" && pass "wayland: scale 2 draws the 360x270 window at 720x540 pixels" ||
  fail "wayland: on a scale-2 output F12 gives '$(file "$shot" 2>&1)', want 720 x 540"
[ "$(geometry "$T/scaled")" = "200 150 360 270" ] && pass "wayland: scale 2 keeps the stored 360x270" ||
  fail "wayland: scale 2 stored '$(geometry "$T/scaled")', want '200 150 360 270'"
kill $WESTON_PID; wait $WESTON_PID 2>/dev/null

# --- headless weston: no seat; one line, status 4, no crash ---
start_weston headless
out=$(DISPLAY= timeout 20 "$LIVE" play "$T/tone.wav" --settings "$T/headless" 2>&1 >/dev/null)
status=$?
lines=$(printf '%s\n' "$out" | wc -l)
[ "$status" = 4 ] && [ "$lines" = 1 ] && [[ $out == *"cannot open a window"* ]] &&
  pass "wayland: headless weston gives one line and status 4: $out" ||
  fail "wayland: headless weston: status $status, $lines lines: $out"

finish Wayland
