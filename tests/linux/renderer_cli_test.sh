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
# Into a log (standard error no terminal) the progress is whole lines, no
# carriage returns: the first frame's (no estimate yet), one at each tenth of
# the frames, then the last's.
"$RENDER" --seconds 2 --size 64x48 -o "$work/log.mp4" 2>"$work/progress" || { cat "$work/progress" >&2; fail "a render into a log failed"; }
! grep -q $'\r' "$work/progress" || fail "the progress writes carriage returns into a log"
grep -q '^\[\.*\] 1/60 frames .* ? s left ' "$work/progress" && grep -q '^\[#*\] 60/60 frames .* 0.0 s left ' "$work/progress" \
  || { cat "$work/progress" >&2; fail "the progress lines in a log"; }
lines=$(grep -c ' frames ' "$work/progress")
[ "$lines" -ge 10 ] && [ "$lines" -le 12 ] || { cat "$work/progress" >&2; fail "$lines progress lines in a log, not one a tenth"; }
# A settings file is exactly the 56-byte record, as for the launcher and the element.
for length in 0 55 57; do
  head -c "$length" /dev/zero >"$work/len$length.ini"
  refuses 3 "settings file '$work/len$length.ini' is not a 56-byte Corvelle.ini record" \
    --seconds 1 --render-settings "$work/len$length.ini" -o /dev/null
done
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
  # Once its three workers run (however busy the machine), the signal.
  workers=""
  for _ in $(seq 300); do
    workers=$(pgrep -P $pid | tr '\n' ' ')
    [ "$(wc -w <<<"$workers")" -lt 3 ] || break
    sleep 0.1
  done
  [ "$(wc -w <<<"$workers")" -ge 3 ] || { kill $pid; fail "the render has no workers to stop"; }
  kill -$signal $pid
  wait $pid
  rc=$?
  [ $rc = "${case#*:}" ] || { cat "$work/err" >&2; fail "SIG$signal gave status $rc, not ${case#*:}"; }
  grep -q "interrupted at frame [0-9]* of 2400$" "$work/err" || { cat "$work/err" >&2; fail "SIG$signal was not reported"; }
  # Every worker ends with it (within a few seconds, however busy the machine).
  for _ in $(seq 50); do
    left=""
    for w in $workers; do [ ! -d /proc/$w ] || [ "$(cut -d' ' -f3 /proc/$w/stat 2>/dev/null)" = Z ] || left+=" $w"; done
    [ -n "$left" ] || break
    sleep 0.1
  done
  [ -z "$left" ] || { kill $left 2>/dev/null; fail "workers outlived the render stopped by SIG$signal:$left"; }
done

# PNG frames: one whole file per frame, nothing half-written left.
mkdir "$work/frames"
"$RENDER" --seconds 1 --fps 10 --size 64x48 --quiet --frames "$work/frames" 2>"$work/err" \
  || { cat "$work/err" >&2; fail "the PNG render failed"; }
[ "$(ls "$work/frames" | wc -l)" = 10 ] || fail "expected 10 frames, got $(ls "$work/frames" | wc -l)"
[ -z "$(ls "$work/frames" | grep -v '^frame_0000[0-9][0-9]\.png$')" ] || fail "stray files: $(ls "$work/frames")"
file "$work/frames/frame_000009.png" | grep -q "PNG image data, 64 x 48" || fail "frame 9 is no 64x48 PNG"
# A reused folder: the earlier render's frames go (said in one line), the
# longer render's later ones and a dead render's temporary frame with them;
# a file of the user's stays.
touch "$work/frames/notes.txt" "$work/frames/frame_000042.png.tmp"
"$RENDER" --seconds 0.5 --fps 10 --size 64x48 --quiet --frames "$work/frames" 2>"$work/err" \
  || { cat "$work/err" >&2; fail "the render into a used folder failed"; }
grep -qx "corvelle-render: removed the 10 frames of an earlier render from '$work/frames'" "$work/err" \
  || { cat "$work/err" >&2; fail "the cleared frames were not said"; }
[ "$(ls "$work/frames" | tr '\n' ' ')" = "frame_000000.png frame_000001.png frame_000002.png frame_000003.png frame_000004.png notes.txt " ] \
  || fail "the used folder holds: $(ls "$work/frames")"

# A folder that is not writable (a read-only mount for root, else its mode): named so, status 5.
mkdir "$work/locked"
if [ "$(id -u)" = 0 ]; then locked=(unshare -m sh -c 'mount --bind -o ro "$0" "$0" && exec "$@"' "$work/locked" "$RENDER")
else chmod 555 "$work/locked"; locked=("$RENDER"); fi
for target in "--frames $work/locked" "-o $work/locked/x.mp4"; do
  "${locked[@]}" --seconds 1 $target --quiet 2>"$work/err"
  rc=$?
  [ $rc = 5 ] && [ "$(wc -l <"$work/err")" = 1 ] && grep -q "cannot write into the .*folder '$work/locked.*': it is \(on a read-only\|not writable\)" "$work/err" \
    || { cat "$work/err" >&2; fail "a read-only folder ($target) gave status $rc"; }
done

# A render killed outright (SIGKILL) leaves its temporary video and its
# claim; the next render of that name sweeps them, but never those of a
# render of it that runs now.
"$RENDER" --export-demo "$work/tune.wav"
partials() { ls -A "$work" | grep -c '^\.kill\.mp4\..*\(partial\|lock\)'; }
"$RENDER" "$work/tune.wav" --fps 60 --jobs 2 --quiet -o "$work/kill.mp4" &
pid=$!
for _ in $(seq 600); do [ "$(partials)" = 2 ] && break; sleep 0.05; done
kill -KILL $pid; wait $pid 2>/dev/null
sleep 0.3
[ "$(partials)" = 2 ] || fail "the killed render left $(partials) of its partial video and claim, not 2"
"$RENDER" "$work/tune.wav" --fps 60 --jobs 2 --quiet -o "$work/kill.mp4" &
live=$!
for _ in $(seq 600); do [ -e "$work/.kill.mp4.corvelle-$live.lock" ] && [ "$(partials)" = 2 ] && break; sleep 0.05; done
[ ! -e "$work/.kill.mp4.corvelle-$pid.lock" ] && [ "$(partials)" = 2 ] || fail "the dead render's leftovers were not swept: $(ls -A "$work")"
before=$(ls -A "$work" | grep '^\.kill\.mp4\.')
"$RENDER" "$work/tune.wav" --seconds 1 --quiet -o "$work/kill.mp4" 2>"$work/err" || { cat "$work/err" >&2; fail "a render beside a live one failed"; }
[ "$(ls -A "$work" | grep '^\.kill\.mp4\.')" = "$before" ] || fail "a render swept a live render's partial video: $(ls -A "$work")"
kill -KILL $live; wait $live 2>/dev/null

# Inputs that cannot be rendered, one line each with the fix; a damaged mp3
# renders with one warning at most and none of libav's own lines.
ffmpeg -v error -nostdin -y -f lavfi -i "testsrc=d=1:s=64x48" -c:v libx264 "$work/picture.mp4"
ffmpeg -v error -nostdin -y -f lavfi -i "sine=d=0.01" "$work/tiny.wav"
ffmpeg -v error -nostdin -y -f lavfi -i "sine=d=3" -c:a libmp3lame "$work/song.mp3"
while IFS='|' read -r want args; do
  refuses 3 "$want" $args -o "$work/x.mp4"
done <<CASES
'$work/picture.mp4' has no audio stream|$work/picture.mp4
the input holds 0.010 s, shorter than one frame (0.033 s at 30 fps)|$work/tiny.wav
--seconds 0.01 is shorter than one frame (0.033 s at 30 fps)|$work/song.mp3 --seconds 0.01
--seconds 0.01 is shorter than one frame|$work/tune.wav --seconds 0.01
CASES
python3 -c 'import sys, random
d = bytearray(open(sys.argv[1], "rb").read()); random.seed(1)
for i in range(2000, len(d), 97): d[i] = random.randrange(256)
open(sys.argv[2], "wb").write(d)' "$work/song.mp3" "$work/garbled.mp3"
"$RENDER" "$work/garbled.mp3" --quiet -o "$work/garbled.mp4" 2>"$work/err" || { cat "$work/err" >&2; fail "the damaged mp3 did not render"; }
[ "$(grep -c . "$work/err")" -le 1 ] && ! grep -q '^\[' "$work/err" || { cat "$work/err" >&2; fail "the damaged mp3 printed libav's lines"; }
echo "renderer command line: all checks passed"
