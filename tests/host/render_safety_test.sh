#!/usr/bin/env bash
# render_safety_test.sh: ./corvelle render never loses a file and never
# reports a failure as success, natively and through the DLL: renders side
# by side are each whole and a third one stopped in the middle disturbs
# neither; a failed or interrupted render leaves the old output byte for
# byte and no temporary file; a video input is never written over; bad
# sizes, starts, lengths, folders and names are one-line refusals.
#   $1 source tree, $2 build root
set -uo pipefail
ROOT=$1
export CORVELLE_BUILD=$2
source "$(dirname "$0")/../support/common.sh"
export TMPDIR=$work/tmp   # the renders' own temporary files, to check they go
mkdir -p "$TMPDIR"
export CORVELLE_USER_PREFIX=$work/no-user-prefix
C=$ROOT/corvelle
cd "$work"

# Starts a command in a session of its own with SIGINT as a terminal gives it.
session() {
  exec python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execvp(sys.argv[1], sys.argv[1:])' "$@"
}
# Frames and duration of a video, as "frames seconds".
probe() {
  echo "$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$1") $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$1")"
}
whole() { # file frames
  local got
  got=$(probe "$1")
  [ "${got% *}" = "$2" ] || fail "$1 holds ${got% *} frames, not $2"
  awk -v d="${got#* }" -v f="$2" 'BEGIN { exit !(d >= f / 30 - 0.05 && d <= f / 30 + 0.1) }' || fail "$1 lasts ${got#* } s"
}
leftovers() {
  # (Wine keeps its server's sockets in TMPDIR too, in wine-XXXXXX.)
  [ -z "$(ls -A "$TMPDIR" | grep -v '^wine-')" ] || fail "temporary files left in TMPDIR: $(ls -A "$TMPDIR")"
  [ -z "$(ls -A "$work" | grep partial)" ] || fail "partial outputs left: $(ls -A "$work" | grep partial)"
}

ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=300:duration=6" -ac 2 six.wav
ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=300:duration=60" -ac 2 minute.wav

# Starts the slow render into $1 (log $2) in a session of its own, and once
# its output is being written sends it SIGINT as a terminal does (to the
# whole session; status 130), or with $3 = TERM a SIGTERM to the launcher
# alone, as `kill PID` does (status 143): either stops the renderer itself.
interrupt_render() {
  local out=$1 log=$2 signal=${3:-INT} pid rc want
  session "$C" render "${slow[@]}" -o "$out" $engine >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 150); do ls -A | grep -q "^\.$out\..*partial" && break; sleep 0.2; done
  sleep 1
  if [ "$signal" = INT ]; then kill -INT -- -$pid; want=130; else kill -TERM $pid; want=143; fi
  wait $pid; rc=$?
  [ $rc = $want ] || { cat "$log" >&2; fail "$name: the render stopped into $out by SIG$signal exited $rc, not $want"; }
  grep -q "interrupted at frame .*: nothing written" "$log" || { cat "$log" >&2; fail "$name: SIG$signal did not stop the renderer"; }
  sleep 0.5
  [ -z "$(pgrep -s $pid -f "corvelle-render|corvelle-host")" ] || fail "$name: the renderer outlived its stop by SIG$signal"
}

for engine in "" --dll; do
  name=${engine:-native}
  # A render slow enough to stop in the middle.
  slow=(minute.wav --size 640x480 --fps 60)
  [ -z "$engine" ] && slow+=(--jobs 2)
  # 1. Two renders side by side, and a third stopped in the middle.
  rm -f a.mp4 b.mp4 c.mp4
  "$C" render six.wav -o a.mp4 --size 320x240 $engine >a.log 2>&1 &
  pa=$!
  "$C" render six.wav -o b.mp4 --size 200x150 $engine >b.log 2>&1 &
  pb=$!
  interrupt_render c.mp4 c.log
  wait $pa || { cat a.log >&2; fail "$name: render a failed beside the others"; }
  wait $pb || { cat b.log >&2; fail "$name: render b failed beside the others"; }
  whole a.mp4 180
  whole b.mp4 180
  [ ! -e c.mp4 ] || fail "$name: the stopped render left c.mp4"
  leftovers
  echo "$name: side by side: a $(probe a.mp4), b $(probe b.mp4); the stopped one exited 130 and left nothing"

  # 1b. Renders of growing sizes back to back (the DLL's share one kept-alive
  # Wine server): each at its own size, none of them black.
  for size in 320x240 1280x720 1920x1080; do
    "$C" render six.wav -o "grow-$size.mp4" --size $size --seconds 1 $engine >grow.log 2>&1 \
      || { cat grow.log >&2; fail "$name: the $size render after a smaller one failed"; }
    got=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "grow-$size.mp4")
    [ "$got" = $size ] || fail "$name: the $size render is $got"
    brightest=$(ffmpeg -v error -nostdin -ss 0.8 -i "grow-$size.mp4" -frames:v 1 -f rawvideo -pix_fmt gray - |
      python3 -c 'import sys; print(max(sys.stdin.buffer.read()))')
    [ "$brightest" -gt 40 ] || fail "$name: the $size render after a smaller one is black (brightest $brightest)"
  done
  echo "$name: 320x240, 1280x720 and 1920x1080 back to back: each its size, none black"

  # 2. A good output stays as it is after a failed and an interrupted render into it.
  cp a.mp4 keep.mp4
  cp a.mp4 keep.orig
  "$C" render six.wav -o keep.mp4 --size 320x240 --keys 20:Esc $engine >fail.log 2>&1 \
    && fail "$name: a render ended early by Esc reported success"
  grep -q "stopped early" fail.log || { cat fail.log >&2; fail "$name: the early end was not reported"; }
  interrupt_render keep.mp4 int.log TERM
  grep -q "interrupted" int.log || { cat int.log >&2; fail "$name: the interruption was not reported"; }
  cmp -s keep.mp4 keep.orig || fail "$name: the old output changed"
  leftovers
  echo "$name: the old output is unchanged after a failed render and one stopped by SIGTERM (status 143)"
done

# 3. A video input keeps its name: the default output gets a suffix.
cp a.mp4 clip.mp4
cp clip.mp4 clip.orig
"$C" render clip.mp4 --size 160x120 >clip.log 2>&1 || { cat clip.log >&2; fail "rendering a video input failed"; }
cmp -s clip.mp4 clip.orig || fail "the video input was written over"
[ -f clip-corvelle.mp4 ] || fail "no clip-corvelle.mp4"

# 4. Refusals: one line, a non-zero status, nothing written.
refuses() {
  local want=$1
  shift
  if "$C" "$@" >out.log 2>err.log; then fail "'$*' succeeded"; fi
  [ "$(wc -l <err.log)" = 1 ] || { cat err.log >&2; fail "'$*' printed more than one line"; }
  grep -q -- "$want" err.log || { cat err.log >&2; fail "'$*' did not say '$want'"; }
  [ ! -e x.mp4 ] || fail "'$*' wrote x.mp4"
}
mkdir folder
refuses "even width and height" render six.wav -o x.mp4 --size 641x481
refuses "from 16x16 to 8192x8192" render six.wav -o x.mp4 --size 9000x100
refuses "up to 3840x2160" render six.wav -o x.mp4 --size 8192x8192 --dll
refuses "past the end of the input (6.00 s)" render six.wav -o x.mp4 --start 30
refuses "above 0" render six.wav -o x.mp4 --seconds 0
refuses "a render has no playback to control" render six.wav -o x.mp4 --keys 30:C
refuses "is a folder" render folder -o x.mp4
refuses "is the input" render clip.mp4 -o clip.mp4
refuses "must end in .mp4, .mov, .mkv or .webm" render six.wav -o x.avi
"$C" render six.wav -o X.MKV --size 160x120 --seconds 1 >/dev/null 2>&1 || fail "an .MKV output was refused"
"$C" render six.wav -o -dash.mp4 --size 160x120 --seconds 1 >/dev/null 2>&1 || fail "an output named -dash.mp4 failed"
[ -f ./-dash.mp4 ] || fail "no -dash.mp4"

# 5. Every command's --help shows its help and does nothing else.
for command in setup build test fuzz demo render play config web bench package install uninstall; do
  out=$("$C" $command --help 2>&1) || fail "$command --help failed"
  grep -q "usage: ./corvelle $command" <<<"$out" || fail "$command --help shows no usage: $out"
done
echo "render safety: all checks passed"
