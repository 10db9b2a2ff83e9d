#!/usr/bin/env bash
# decode_render_test.sh: corvelle-render decoding its input itself. The
# frames of an mp3 and a video file (decoded in process) and of a WAV file
# (read whole) equal those of the raw PCM that ffmpeg decodes from them (the
# pipeline the launcher used), with and without --start and --seconds; a corrupt file warns once and renders;
# inputs without sound are refused in one line, status 3, before any frame;
# a long render's resident memory stays flat.
# $1 = the corvelle-render binary. ffmpeg makes the fixtures and the reference.
set -uo pipefail
RENDER=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
small=(--size 64x48 --fps 20 --quiet --jobs 2)

tone="aevalsrc=0.6*sin(330*2*PI*t)*sin(2*t)|0.5*sin(550*2*PI*t)*gt(t\,1)"
ffmpeg -v error -nostdin -f lavfi -i "$tone:s=44100:d=4" -c:a libmp3lame "$work/song.mp3" || fail "cannot make the mp3"
ffmpeg -v error -nostdin -f lavfi -i "$tone:s=44100:d=4" -c:a pcm_s16le "$work/song.wav" || fail "cannot make the WAV"
ffmpeg -v error -nostdin -f lavfi -i testsrc=size=64x48:rate=10:duration=4 -f lavfi -i "$tone:s=48000:d=4" \
  -c:v mpeg4 -c:a aac -shortest "$work/clip.mp4" || fail "cannot make the video"

# The frames: from the file itself, and from ffmpeg's raw PCM on standard input.
for input in song.mp3 song.wav clip.mp4; do
  for cut in "" "--start 1.3 --seconds 2" "--start 2.05"; do
    read -r -a opts <<<"$cut"
    ff=()
    [ -n "$cut" ] && ff=(-ss "${opts[1]}")
    [ "${#opts[@]}" = 4 ] && ff+=(-t "${opts[3]}")
    "$RENDER" "$work/$input" "${opts[@]}" "${small[@]}" -o "$work/decoded.rgb" 2>"$work/err" \
      || { cat "$work/err" >&2; fail "$input $cut: the render failed"; }
    ffmpeg -v error -nostdin "${ff[@]}" -i "$work/$input" -vn -ac 2 -ar 44100 -f s16le - |
      "$RENDER" --pcm 44100:2 "${small[@]}" -o "$work/piped.rgb" 2>"$work/err" \
      || { cat "$work/err" >&2; fail "$input $cut: the piped render failed"; }
    [ -s "$work/decoded.rgb" ] || fail "$input $cut: no frames"
    cmp -s "$work/decoded.rgb" "$work/piped.rgb" || fail "$input $cut: the frames differ from the piped PCM's"
  done
done

# A corrupt stretch: one warning line, and the render goes on over the rest,
# with the frames of what ffmpeg makes of the same file.
cp "$work/song.mp3" "$work/bad.mp3"
printf '\xff%.0s' $(seq 2000) | dd of="$work/bad.mp3" bs=1 seek=30000 conv=notrunc status=none
"$RENDER" "$work/bad.mp3" "${small[@]}" -o "$work/bad.rgb" 2>"$work/err" || { cat "$work/err" >&2; fail "a corrupt mp3 was not rendered"; }
[ "$(grep -c "skipped corrupt data" "$work/err")" = 1 ] && [ "$(wc -l <"$work/err")" = 1 ] \
  || { cat "$work/err" >&2; fail "a corrupt mp3 did not give exactly one warning line"; }
ffmpeg -v quiet -nostdin -i "$work/bad.mp3" -ac 2 -ar 44100 -f s16le - |
  "$RENDER" --pcm 44100:2 "${small[@]}" -o "$work/piped.rgb" 2>/dev/null
[ "$(stat -c %s "$work/bad.rgb")" -gt $((60 * 64 * 48 * 3)) ] || fail "a corrupt mp3 gave too few frames"
cmp -s "$work/bad.rgb" "$work/piped.rgb" || fail "a corrupt mp3's frames differ from ffmpeg's"

# Refusals: one line, status 3, and no frame written.
ffmpeg -v error -nostdin -f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v mpeg4 "$work/mute.mp4"
ffmpeg -v error -nostdin -f lavfi -i anullsrc=r=44100:cl=stereo -t 0 -c:a pcm_s16le "$work/empty.wav"
ffmpeg -v error -nostdin -f lavfi -i anullsrc=r=44100:cl=stereo -t 0 -c:a flac "$work/empty.flac"
head -c 20000 /dev/urandom >"$work/noise.ogg"
while IFS='|' read -r file args want; do
  mkdir -p "$work/frames" && rm -f "$work/frames"/*
  read -r -a extra <<<"$args"
  "$RENDER" "$work/$file" "${extra[@]}" --size 64x48 --frames "$work/frames" -o "$work/x.rgb" 2>"$work/err"
  rc=$?
  [ $rc = 3 ] || { cat "$work/err" >&2; fail "$file $args: exited $rc, not 3"; }
  [ "$(wc -l <"$work/err")" = 1 ] && grep -q -- "$want" "$work/err" || { cat "$work/err" >&2; fail "$file $args: not one line saying '$want'"; }
  [ -z "$(ls "$work/frames")" ] && [ ! -s "$work/x.rgb" ] || fail "$file $args: frames were written"
done <<'CASES'
mute.mp4||has no audio stream
empty.flac||holds no sound
empty.wav||nothing to render: the input holds 0.000 s
noise.ogg||is not a sound or video file
song.mp3|--start 30|--start 30.00 is past the end of the input (4.0
missing.flac||not found: check the path
CASES

# A long render (an hour of sound at 4 frames a second): resident memory
# read while it runs stays within a few megabytes of what it was early on
# (the hour held in memory would be 635 MB).
ffmpeg -v error -nostdin -f lavfi -i "sine=f=220:r=44100:d=3600" -ac 2 -c:a flac -compression_level 0 "$work/hour.flac"
"$RENDER" "$work/hour.flac" --size 16x16 --fps 4 --jobs 1 -o /dev/null 2>"$work/progress" &
pid=$!
early="" late=""
while kill -0 $pid 2>/dev/null; do
  rss=$(awk '/^VmRSS:/ { print $2 }' /proc/$pid/status 2>/dev/null)
  done_frames=$(tr '\r' '\n' <"$work/progress" | grep -o '^\[[#.]*\] [0-9]*' | tail -n1 | awk '{ print $2 }')
  if [ -n "$rss" ] && [ -n "$done_frames" ]; then
    [ -z "$early" ] && [ "$done_frames" -ge 1000 ] && early=$rss
    [ "$done_frames" -ge 1000 ] && late=$rss
  fi
  sleep 0.2
done
wait $pid || fail "the hour-long render failed"
[ -n "$early" ] && [ -n "$late" ] || fail "the hour-long render's memory was not read"
echo "resident memory: $early KiB after 1000 frames, $late KiB near the end of 14400"
[ $((late - early)) -lt 16384 ] || fail "resident memory grew from $early KiB to $late KiB over the render"
[ "$late" -lt 262144 ] || fail "the render holds $late KiB"
echo "decode_render_test: all passed"
