#!/usr/bin/env bash
# renderer_cli_test.sh: corvelle-render as a program: its refusals (one line,
# the status the Wine host gives), the launcher's help it prints, no EGL, a reader that goes away, Ctrl-C,
# and PNG frames written whole.   $1 = the corvelle-render binary
set -uo pipefail
RENDER=$1
source "$(dirname "$0")/../support/common.sh"

# A refusal: status $1, one line containing $2, from the rest as arguments.
refuses() {
  local status=$1 want=$2
  shift 2
  "$RENDER" "$@" >"$work/out" 2>"$work/err" </dev/null
  local rc=$?
  [ $rc = "$status" ] || { cat "$work/err" >&2; fail "'$*' exited $rc, not $status"; }
  [ "$(wc -l <"$work/err")" = 1 ] || { cat "$work/err" >&2; fail "'$*' printed more than one line"; }
  grep -q -- "$want" "$work/err" || { cat "$work/err" >&2; fail "'$*' did not say '$want'"; }
}
printf 'RIFF\0\0\0\0WAVEjunk' >"$work/bad.wav"
refuses 2 "bad --size" --size 7x7 -o /dev/null
refuses 2 "bad --jobs" --jobs 0 -o /dev/null
refuses 2 "nothing to write" --seconds 1
refuses 2 "drives a plug-in DLL" --plugin x.dll -o /dev/null
refuses 2 "unknown option '--frobnicate': see corvelle-render --help" --frobnicate
refuses 3 "not found: check the path" "$work/missing.wav" -o /dev/null
refuses 3 "" "$work/bad.wav" -o /dev/null
refuses 3 "past the end of the input" --start 30 -o /dev/null
refuses 3 "cannot read the settings file" --render-settings "$work/missing.ini" -o /dev/null
refuses 5 "cannot write" -o "$work/no/such/folder/x.rgb"
refuses 2 "no help for 'frobnicate'" --usage frobnicate
# The player's transport keys act on the picture alone: refused for a video,
# whose sound would go on (raw frames, which have no sound, keep them).
for key in Z X c V B; do
  refuses 2 "--keys: ${key^^} at frame 7 is a player's transport key (Z X C V B), and a render has no playback" \
    --seconds 1 --keys 3:6,7:$key -o "$work/keys.mp4"
done
[ ! -e "$work/keys.mp4" ] || fail "a refused key script wrote its video"
"$RENDER" --seconds 1 --keys 7:C,9:C --quiet -o /dev/null 2>"$work/err" || { cat "$work/err" >&2; fail "raw frames refused C"; }
"$RENDER" --usage render | grep -q "transport keys Z X C V B are refused" || fail "render's help does not say which keys --keys takes"
# The launcher's help of each command, laid out from the option table: a
# command's own row of an option (the user's words) before the program's.
for command in render demo play listen config web install uninstall; do
  "$RENDER" --usage $command >"$work/help" || fail "--usage $command failed"
  grep -q "^usage: ./corvelle $command" "$work/help" || fail "--usage $command: $(head -1 "$work/help")"
done
"$RENDER" --usage render >"$work/help"
grep -qx "  --settings F    use the 56-byte settings record F instead of yours" "$work/help" \
  && grep -qx "  --fps N         frames per second, 1 to 240 (default 30)" "$work/help" \
  || { cat "$work/help" >&2; fail "render's help does not show the launcher's rows"; }
"$RENDER" --usage web | grep -qx "  --port N        serve on http://127.0.0.1:N/, N from 1 to 65535 (default 8024)" \
  || fail "web's help does not show its --port row"
# Never over the input, whatever the name: the file itself, another spelling
# of its path, a link to it; the input is left as it was.
"$RENDER" --export-demo "$work/in.wav"
ln -s "$work/in.wav" "$work/link.rgb"
before=$(md5sum <"$work/in.wav")
for same in "$work/in.wav" "$work/./in.wav" "$work/link.rgb"; do
  refuses 2 "is the input: give another name with -o" "$work/in.wav" --seconds 1 -o "$same"
done
[ "$(md5sum <"$work/in.wav")" = "$before" ] || fail "a refused render changed its input"
refuses 5 "cannot write into the folder" --frames "$work/no-such-folder"
# No EGL vendor at all: a one-line error that names it and suggests --dll.
__EGL_VENDOR_LIBRARY_FILENAMES=$work/none.json refuses 4 "or render through the DLL under Wine with --dll" \
  --seconds 1 -o /dev/null

# A reader that goes away: a failed write, status 5, no worker left behind.
"$RENDER" --seconds 5 --size 64x48 --quiet -o - 2>"$work/err" | head -c 10000 >/dev/null
statuses=("${PIPESTATUS[@]}")
[ "${statuses[0]}" = 5 ] || { cat "$work/err" >&2; fail "a closed pipe gave status ${statuses[0]}, not 5"; }
grep -q "cannot write frame" "$work/err" || fail "a closed pipe was not reported"

# Ctrl-C (status 130) and a termination request (143): said once, the run
# stopped in the middle, and every worker ends with it.
for case in INT:130 TERM:143; do
  signal=${case%:*}
  "$RENDER" --seconds 20 --fps 120 --size 320x240 --quiet -o /dev/null --jobs 3 2>"$work/err" &
  pid=$!
  sleep 1.5
  [ "$(pgrep -P $pid | wc -l)" -ge 3 ] || fail "the render has no workers to stop"
  kill -$signal $pid
  wait $pid
  rc=$?
  [ $rc = "${case#*:}" ] || { cat "$work/err" >&2; fail "SIG$signal gave status $rc, not ${case#*:}"; }
  grep -q "interrupted at frame [0-9]* of 2400$" "$work/err" || { cat "$work/err" >&2; fail "SIG$signal was not reported"; }
  sleep 0.2
  [ -z "$(pgrep -P $pid)" ] || fail "workers outlived the render stopped by SIG$signal"
done

# PNG frames: one whole file per frame, nothing half-written left.
mkdir "$work/frames"
"$RENDER" --seconds 1 --fps 10 --size 64x48 --quiet --frames "$work/frames" 2>"$work/err" \
  || { cat "$work/err" >&2; fail "the PNG render failed"; }
[ "$(ls "$work/frames" | wc -l)" = 10 ] || fail "expected 10 frames, got $(ls "$work/frames" | wc -l)"
[ -z "$(ls "$work/frames" | grep -v '^frame_0000[0-9][0-9]\.png$')" ] || fail "stray files: $(ls "$work/frames")"
file "$work/frames/frame_000009.png" | grep -q "PNG image data, 64 x 48" || fail "frame 9 is no 64x48 PNG"
echo "renderer command line: all checks passed"
