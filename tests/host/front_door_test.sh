#!/usr/bin/env bash
# front_door_test.sh: ./corvelle render of a generated two-second WAV makes an
# MP4 whose frame count and duration ffprobe confirms, natively (with PNG
# frames too) and through the DLL under Wine; its errors are one line.
set -euo pipefail
ROOT=$1
BUILD=$2
source "$(dirname "$0")/../support/common.sh"
export CORVELLE_BUILD=$BUILD
export CORVELLE_USER_PREFIX=$work/no-user-prefix   # the user's settings: none, so the defaults

ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=220:duration=2" -f lavfi -i "anoisesrc=d=2:a=0.2" \
  -filter_complex "[0][1]amerge=inputs=2" -ar 48000 "$work/two.wav"
(umask 027 && "$ROOT/corvelle" render "$work/two.wav" -o "$work/two.mp4" --size 320x240 --fps 25 --keys 10:6 2>"$work/log") \
  || { cat "$work/log" >&2; fail "render exited non-zero"; }
# The video has the mode any new file gets (here umask 027), not the temporary file's private one.
[ "$(stat -c %a "$work/two.mp4")" = 640 ] || fail "the video's mode is $(stat -c %a "$work/two.mp4"), want 640 (umask 027)"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$work/two.mp4")
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$work/two.mp4")
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/two.mp4")
audio=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,duration -of csv=p=0 "$work/two.mp4")
echo "frames=$frames size=$size duration=$duration audio=$audio"
[ "$frames" = 50 ] || fail "expected 50 frames, got $frames"
[ "$size" = 320x240 ] || fail "expected 320x240, got $size"
awk -v d="$duration" 'BEGIN { exit !(d >= 1.98 && d <= 2.05) }' || fail "duration $duration is not 2 s"
[[ $audio == aac,* ]] || fail "no AAC audio stream: '$audio'"
awk -v d="${audio#aac,}" 'BEGIN { exit !(d >= 1.9 && d <= 2.05) }' || fail "audio lasts ${audio#aac,} s, not 2 s"
grep -q "50/50 frames" "$work/log" || fail "no progress bar in the render's output"

# The same render with every frame as a PNG, on two workers, and through the DLL.
mkdir "$work/frames"
"$ROOT/corvelle" render "$work/two.wav" -o "$work/two-frames.mp4" --size 320x240 --fps 25 --keys 10:6 --jobs 2 \
  --frames "$work/frames" 2>"$work/log" || { cat "$work/log" >&2; fail "render with --frames exited non-zero"; }
[ "$(ls "$work/frames" | grep -c '^frame_0000[0-4][0-9]\.png$')" = 50 ] || fail "expected 50 PNG frames: $(ls "$work/frames" | head)"
"$ROOT/corvelle" render "$work/two.wav" -o "$work/two-dll.mp4" --size 320x240 --fps 25 --keys 10:6 --dll 2>"$work/log" \
  || { cat "$work/log" >&2; fail "render --dll exited non-zero"; }
grep -q "the DLL under Wine" "$work/log" || fail "render --dll did not say it used the DLL"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$work/two-dll.mp4")
[ "$frames" = 50 ] || fail "render --dll: expected 50 frames, got $frames"
[ -z "$(ls -a "$work" | grep partial)" ] || fail "a temporary output was left: $(ls -a "$work")"

# Errors: one line each, naming the fix, with the status of its kind
# (2 the command line, 3 the input, 5 the output), from the launcher or
# from the programs it runs alike.
check_error() {
  local status=$1 want=$2
  shift 2
  "$ROOT/corvelle" "$@" >"$work/out" 2>"$work/err"
  local rc=$?
  [ $rc = "$status" ] || { cat "$work/err" >&2; fail "'$*' exited $rc, not $status"; }
  [ "$(wc -l <"$work/err")" = 1 ] || { cat "$work/err" >&2; fail "'$*' printed more than one line"; }
  grep -q -- "$want" "$work/err" || { cat "$work/err" >&2; fail "'$*' did not say '$want'"; }
}
echo "not sound" >"$work/text.mp3"
head -c 20 /dev/zero >"$work/short.ini"
set +e
check_error 3 "not found: check the path" render "$work/missing.flac" -o "$work/x.mp4"
check_error 3 "is not a sound or video file" render "$work/text.mp3" -o "$work/x.mp4"
check_error 2 "e.g. --size 640x480" render "$work/two.wav" --size big
check_error 2 "must end in .mp4" render "$work/two.wav" -o "$work/x.avi"
check_error 2 "bad --fps" render "$work/two.wav" -o "$work/x.mp4" --fps 0
check_error 2 "unknown option '--frobnicate'" render "$work/two.wav" --frobnicate
check_error 2 "unknown key" render "$work/two.wav" -o "$work/x.mp4" --keys 3:F99
check_error 2 "unknown key" render "$work/two.wav" -o "$work/x.mp4" --keys 3:F99 --dll
check_error 2 "--jobs is for the native renderer" render "$work/two.wav" --jobs 2 --dll
check_error 2 "bad --jobs" render "$work/two.wav" --jobs many
check_error 5 "cannot write into the folder" render "$work/two.wav" --frames "$work/none"
check_error 5 "does not exist: make it first" render "$work/two.wav" -o "$work/none/x.mp4"
check_error 3 "not a 56-byte" render "$work/two.wav" --settings "$work/short.ini"
set -e
[ ! -e "$work/x.mp4" ] || fail "a failed render left x.mp4"
echo "front door: all checks passed"
