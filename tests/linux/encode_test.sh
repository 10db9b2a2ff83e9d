#!/usr/bin/env bash
# encode_test.sh: corvelle-render writing videos itself. For each container:
# the first picture and the first sound sample a player decodes start
# together, and a sound that starts at 0.5 s is heard at 0.5 s (0.25 s with
# --start 0.25); the render needs no ffmpeg or ffprobe; a full disk, Ctrl-C
# and an early end each leave nothing and keep an older file as it was; the
# finished file has the umask's mode; renders side by side are each whole;
# every picture is at its exact time and the sound keeps the input's rate
# and channels where the container's codec takes them.
#   $1 corvelle-render, $2 av_probe
set -uo pipefail
RENDER=$(realpath "$1")
PROBE=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"
# No ffmpeg or ffprobe anywhere on the renderer's PATH.
noff=$work/bin
mkdir "$noff"
nothing_left() { [ -z "$(ls -A "$1" | grep partial)" ] || fail "$2: temporary files left: $(ls -A "$1")"; }
# |$1 - $2| <= $3
near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'; }

"$RENDER" --export-demo demo.wav
# Silent until 0.5 s, then a loud tone (written by Python: no ffmpeg needed):
# 44.1 kHz stereo, and 96 kHz in six channels, kept so in the file.
python3 - <<'PY'
import math, struct, wave
for name, channels, rate in [("burst.wav", 2, 44100), ("burst96.wav", 6, 96000)]:
    with wave.open(name, "wb") as w:
        w.setnchannels(channels); w.setsampwidth(2); w.setframerate(rate)
        frames = bytearray()
        for n in range(int(1.5 * rate)):
            t = n / rate
            v = int(0.8 * 32767 * math.sin(2 * math.pi * 440 * t)) if t >= 0.5 else 0
            frames += struct.pack("<" + "h" * channels, *[v] * channels)
        w.writeframes(bytes(frames))
PY

# 1. Sync, read back from the file, with no ffmpeg on PATH.
for burst in burst burst96; do
for ext in mp4 mov mkv webm MP4; do
  for start in 0 0.25; do
    out=$burst-sync-$start.$ext
    PATH=$noff "$RENDER" $burst.wav -o "$out" --size 160x120 --fps 20 --start $start --quiet 2>err.log \
      || { cat err.log >&2; fail "$out: the render failed without ffmpeg on PATH"; }
    read -r _ video _ audio _ loud _ frames < <("$PROBE" "$out")
    want=$(awk -v s=$start 'BEGIN { print 0.5 - s }')
    wantFrames=$(awk -v s=$start 'BEGIN { printf "%d", (1.5 - s) * 20 + 0.5 }')
    echo "$out: first picture $video s, first sound $audio s, the tone heard at $loud s (sent at $want s), $frames frames"
    near "$video" 0 0.0005 || fail "$out: the first picture is at $video s, not 0"
    near "$audio" "$video" 0.001 || fail "$out: the sound starts at $audio s, the picture at $video s"
    near "$loud" "$want" 0.002 || fail "$out: the tone is heard at $loud s, not $want s"
    [ "$frames" = "$wantFrames" ] || fail "$out: $frames frames, not $wantFrames"
  done
done
done

# 2. A full disk: one line, status 5, nothing left, the older file kept.
if unshare -m --propagation private true 2>/dev/null; then
  mkdir full
  unshare -m --propagation private bash -c '
    mount -t tmpfs -o size=1m tmpfs full || exit 99
    echo old >full/x.mp4
    "$1" demo.wav -o full/x.mp4 --seconds 10 --quiet >/dev/null 2>err.log
    echo $? >rc
    ls -A full >left
    cat full/x.mp4 >kept' _ "$RENDER"
  [ "$(cat rc)" != 99 ] || fail "could not mount the small tmpfs"
  [ "$(cat rc)" = 5 ] || { cat err.log >&2; fail "a full disk gave status $(cat rc), not 5"; }
  [ "$(wc -l <err.log)" = 1 ] || { cat err.log >&2; fail "a full disk printed more than one line"; }
  grep -qx "corvelle-render: the disk is full writing full/x.mp4: nothing written" err.log \
    || { cat err.log >&2; fail "a full disk was not reported as such"; }
  [ "$(cat left)" = x.mp4 ] || fail "a full disk left: $(cat left)"
  [ "$(cat kept)" = old ] || fail "a full disk changed the older file"
  echo "a full disk: status 5, one line, nothing left"
  # PNG frames into a small folder: every write checked, each frame left whole or not at all.
  mkdir fullframes
  unshare -m --propagation private bash -c '
    mount -t tmpfs -o size=4m tmpfs fullframes || exit 99
    "$1" demo.wav -o frames.mp4 --seconds 10 --frames fullframes --quiet >/dev/null 2>err.log
    echo $? >rc
    ls -A fullframes >left
    for f in fullframes/*; do tail -c 8 "$f" | od -An -tx1 | tr -d " \n"; echo " $f"; done >ends' _ "$RENDER"
  [ "$(cat rc)" != 99 ] || fail "could not mount the small tmpfs"
  [ "$(cat rc)" = 5 ] || { cat err.log >&2; fail "--frames on a full disk gave status $(cat rc), not 5"; }
  [ "$(wc -l <err.log)" = 1 ] && grep -q "cannot write 'fullframes/frame_[0-9]*\.png': the disk is full" err.log \
    || { cat err.log >&2; fail "--frames on a full disk was not reported as such in one line"; }
  [ -s left ] && [ -z "$(grep -v '^frame_[0-9]\{6\}\.png$' left)" ] || fail "--frames on a full disk left: $(cat left)"
  [ -z "$(grep -v '^49454e44ae426082 ' ends)" ] || fail "--frames on a full disk left frames cut short: $(grep -v '^49454e44' ends | head -3)"
  [ ! -e frames.mp4 ] || fail "--frames on a full disk still wrote the video"
  echo "--frames on a full disk: status 5, one line, $(wc -l <left) whole frames and no part of one"
else
  echo "SKIP: a full disk: no mount namespace here (unshare -m needs root or user namespaces)"
fi

# 3. Ctrl-C and an early end (a scripted Esc): nothing written, the older file kept.
echo old >keep.mp4
"$RENDER" demo.wav -o keep.mp4 --seconds 20 --size 320x240 --quiet 2>err.log &
pid=$!
for _ in $(seq 100); do ls -A | grep -q '^\.keep\.mp4\..*\.partial\.mp4$' && break; sleep 0.05; done
ls -A | grep -q '^\.keep\.mp4\..*\.partial\.mp4$' || fail "no hidden temporary beside keep.mp4"
kill -INT $pid
wait $pid
rc=$?
[ $rc = 130 ] || { cat err.log >&2; fail "Ctrl-C gave status $rc, not 130"; }
grep -q "interrupted at frame .*: nothing written" err.log || { cat err.log >&2; fail "Ctrl-C was not reported"; }
"$RENDER" demo.wav -o keep.mp4 --seconds 2 --keys 20:Esc --quiet 2>err.log && fail "an early end reported success"
grep -q "stopped early" err.log || { cat err.log >&2; fail "the early end was not reported"; }
[ "$(cat keep.mp4)" = old ] || fail "the older keep.mp4 changed"
nothing_left . "Ctrl-C and an early end"
echo "Ctrl-C: status 130; an early end: a failure; both leave nothing"

# 4. The umask's mode, and renders side by side into one folder, each whole.
(umask 027 && "$RENDER" demo.wav -o mode.mkv --seconds 1 --size 64x48 --quiet) || fail "the mode render failed"
[ "$(stat -c %a mode.mkv)" = 640 ] || fail "mode.mkv has mode $(stat -c %a mode.mkv), not 640 (umask 027)"
for i in 1 2 3; do "$RENDER" demo.wav -o side.webm --seconds 2 --size 96x64 --jobs 2 --quiet 2>"side$i.log" & done
wait
# The one line each says: the demo's 44.1 kHz is not a rate Opus takes.
for i in 1 2 3; do
  [ -z "$(grep -vx 'corvelle-render: the sound is written at 48000 Hz: Opus in .webm cannot keep its 44100 Hz' "side$i.log")" ] \
    || { cat "side$i.log" >&2; fail "a render side by side failed"; }
done
read -r _ _ _ _ _ _ _ frames < <("$PROBE" side.webm)
[ "$frames" = 60 ] || fail "side.webm holds $frames frames, not 60"
nothing_left . "renders side by side"

# 5. Every picture at its exact time (Matroska's times are whole
# milliseconds: within half of one), the stated rate exact; the sound at the
# input's own rate and channels where the container's codec takes them, and
# one line naming what it cannot keep.
python3 - <<'PY'
import math, struct, wave
for name, channels, rate in [("mono48.wav", 1, 48000), ("st96.wav", 2, 96000), ("six96.wav", 6, 96000),
                             ("st22.wav", 2, 22050), ("nine.wav", 9, 44100)]:
    with wave.open(name, "wb") as w:
        w.setnchannels(channels); w.setsampwidth(2); w.setframerate(rate)
        frame = lambda n: struct.pack("<" + "h" * channels, *[int(8000 * math.sin(n * (c + 1) / 20)) for c in range(channels)])
        w.writeframes(b"".join(frame(n) for n in range(rate)))
PY
# input, output, --fps, then what the file states: rate, worst distance, sound rate, channels, the line
while IFS='|' read -r input out fps wantFps worst rate channels line; do
  [ -n "$input" ] || continue
  PATH=$noff "$RENDER" "$input" -o "$out" --fps "$fps" --size 64x48 --quiet 2>err.log \
    || { cat err.log >&2; fail "$out: the render failed"; }
  read -r _ gotFps _ gotWorst _ gotRate _ gotChannels < <("$PROBE" --streams "$out")
  echo "$out from $input at $fps fps: rate $gotFps, pictures off by at most $gotWorst s, sound $gotRate Hz x $gotChannels"
  [ "$gotFps" = "$wantFps" ] || fail "$out: the video's rate is $gotFps, not $wantFps"
  near "$gotWorst" 0 "$worst" || fail "$out: a picture is $gotWorst s off its frame's time (at most $worst)"
  [ "$gotRate $gotChannels" = "$rate $channels" ] || fail "$out: the sound is $gotRate Hz x $gotChannels, not $rate Hz x $channels"
  if [ -z "$line" ]; then
    [ ! -s err.log ] || { cat err.log >&2; fail "$out: the render said more than nothing"; }
  else
    [ "$(cat err.log)" = "corvelle-render: $line" ] || { cat err.log >&2; fail "$out: not the line '$line'"; }
  fi
done <<'CASES'
st96.wav|t30.mp4|30|30/1|0|96000|2|
st96.wav|t240.mp4|240|240/1|0|96000|2|
st96.wav|t144.mov|144|144/1|0|96000|2|
mono48.wav|t2997.mp4|29.97|2997/100|0|48000|1|
mono48.wav|t30.mkv|30|30/1|0.0005|48000|1|
st22.wav|t240.mkv|240|240/1|0.0005|22050|2|
six96.wav|six.mp4|30|30/1|0|96000|6|
six96.wav|six.mkv|30|30/1|0.0005|96000|6|
six96.wav|six.webm|240|240/1|0.0005|48000|6|the sound is written at 48000 Hz: Opus in .webm cannot keep its 96000 Hz
st22.wav|t22.webm|30|30/1|0.0005|48000|2|the sound is written at 48000 Hz: Opus in .webm cannot keep its 22050 Hz
nine.wav|nine.mkv|30|30/1|0.0005|44100|2|the sound is written in stereo: a video keeps at most 8 channels, not 9
CASES
echo "encode: all checks passed"
