#!/usr/bin/env bash
# av_sync_test.sh: the frame at time t gets the sound at time t, through the
# front door, natively and through the DLL. A signal silent until 0.5 s,
# rendered at 20 fps: frames 0-9 are those of an all-silent render, frame 10
# is not; with --start 0.25 the first frame that differs is frame 5. Read
# back from the written MP4, MKV and WebM as a player decodes them, the
# first picture and the first sound sample start together and the tone is
# heard at 0.5 s (0.25 s).
#   $1 source tree, $2 build root
set -euo pipefail
ROOT=$1
export CORVELLE_BUILD=$2
source "$(dirname "$0")/../support/common.sh"
export CORVELLE_USER_PREFIX=$work/no-user-prefix   # the defaults, not someone's settings

ffmpeg -v error -nostdin -y -f lavfi -i "aevalsrc='if(gte(t\,0.5)\,0.8*sin(2*PI*440*t)\,0)':s=44100:d=1.5" \
  -ac 2 "$work/burst.wav"
ffmpeg -v error -nostdin -y -f lavfi -i "anullsrc=r=44100:cl=stereo" -t 1.5 "$work/silent.wav"

# The first frame where the two renders differ; $1 engine flag, the rest render options.
first_difference() {
  local engine=$1
  shift
  local n
  for n in burst silent; do
    rm -rf "$work/$n" && mkdir "$work/$n"
    "$ROOT/corvelle" render "$work/$n.wav" -o "$work/$n.${ext:-mp4}" --size 160x120 --fps 20 --frames "$work/$n" \
      $engine "$@" 2>"$work/log" || { cat "$work/log" >&2; fail "render $n $engine $* failed"; }
  done
  # What a player makes of the file: "video V audio A loud L frames N".
  local want video audio loud
  want=$(awk -v s="${2:-0}" 'BEGIN { print 0.5 - s }')
  read -r _ video _ audio _ loud _ < <("$CORVELLE_BUILD/native/av_probe" "$work/burst.${ext:-mp4}")
  awk -v v="$video" -v a="$audio" -v l="$loud" -v w="$want" 'BEGIN {
      d = v - a; if (d < 0) d = -d; e = l - w; if (e < 0) e = -e; exit !(v == 0 && d <= 0.001 && e <= 0.002) }' \
    || fail "${engine:-native} $* .${ext:-mp4}: first picture $video s, first sound $audio s, the tone at $loud s (want $want s)"
  local i=0
  while [ -f "$work/burst/$(printf frame_%06d.png $i)" ]; do
    cmp -s "$work/burst/$(printf frame_%06d.png $i)" "$work/silent/$(printf frame_%06d.png $i)" || { echo $i; return; }
    i=$((i + 1))
  done
  echo none
}

for engine in "" --dll; do
 for ext in mp4 mkv webm; do
  got=$(first_difference "$engine")
  echo "${engine:-native} .$ext: the burst at 0.5 s first shows in frame $got; sound and picture start together"
  [ "$got" = 10 ] || fail "${engine:-native}: the burst at 0.5 s first shows in frame $got, not 10"
  got=$(first_difference "$engine" --start 0.25)
  echo "${engine:-native} --start 0.25: first shows in frame $got"
  [ "$got" = 5 ] || fail "${engine:-native} --start 0.25: the burst first shows in frame $got, not 5"
 done
done
echo "A/V sync: all checks passed"
