#!/usr/bin/env bash
# play_dll_test.sh: ./corvelle play --dll as a new user meets it, on a
# screen of the test's own: the plug-in's two start-up pages (closed with Enter, as a
# user closes them), then the host's window named after the song, not
# after the pipe it reads; the run ends with the song. On a machine without
# a sound card the output says so in one line, without the sound library's
# errors.
#   $1 source tree, $2 build root
set -euo pipefail
ROOT=$1
export CORVELLE_BUILD=$2
source "$(dirname "$0")/../support/common.sh"
player=""
on_exit+=('[ -z "$player" ] || kill "$player" 2>/dev/null || true' 'WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true')
# (with the player's own output)
fail() { echo "FAIL: $*" >&2; sed 's/^/  | /' "$work/err" >&2 2>/dev/null || true; exit 1; }
# A screen of its own: its windows neither cover nor take the focus from
# another test's (the Wine tests beside it draw on the run's screen).
command -v Xvfb >/dev/null || fail "needs Xvfb (Debian package xvfb)"
mkfifo "$work/xfifo"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/xfifo" >/dev/null 2>&1 &
xvfb=$!
on_exit+=('kill $xvfb 2>/dev/null || true')
read -r -t 20 n <"$work/xfifo" || fail "cannot start Xvfb"
export DISPLAY=:$n
export CORVELLE_USER_PREFIX=$work/prefix   # a new user: no settings yet

song="$work/My Song.wav"
ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=220:sample_rate=44100:duration=2" -ac 2 "$song"

# The first X window whose name is exactly $1, waited for up to $2 seconds.
window_named() {
  local id="" i
  for ((i = 0; i < $2 * 5; i++)); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -n1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$player" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

"$ROOT/corvelle" play --dll "$song" >"$work/out" 2>"$work/err" &
player=$!
for page in 'Welcome' 'Oh yeah :)'; do
  id=$(window_named "$page" 120) || fail "the start-up page '$page' did not come"
  xdotool key --window "$id" Return 2>/dev/null
done
window_named 'Corvelle host - My Song.wav' 30 >/dev/null || fail "no host window named after the song"
wait "$player" || fail "play --dll failed"
player=""

if grep -q 'ALSA lib' "$work/err"; then fail "the sound library's errors reached the output"; fi
if ! compgen -G '/dev/snd/pcmC*p' >/dev/null; then
  [ "$(grep -c 'no audio device' "$work/err")" = 1 ] || fail "no one line that says there is no sound device"
fi
grep -q 'end of the track' "$work/err" || fail "the run did not end with the song"
echo "play --dll: start-up pages, the song's name on the window, one line for no sound: passed"
