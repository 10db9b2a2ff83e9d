#!/usr/bin/env bash
# parity_test.sh: the native renderer makes the DLL's GL calls, call for call
# and bit for bit, and draws the same pixels. Runs corvelle-host.exe with the
# real DLL under Wine (its GL calls traced) and corvelle-render on the same
# input, settings, size and keys, and compares both call streams (through
# pipes: a segment's stream is about 80 MB) and both frame streams.
#   $1 source tree, $2 build root (win/ and native/ below it)
# Needs WINEPREFIX, DISPLAY and a running wineserver, as the Windows tests do.
set -euo pipefail
ROOT=$1
BUILD=$2
HOST=$BUILD/win/corvelle-host.exe
NATIVE=$BUILD/native/corvelle-render
PARITY=$BUILD/native/corvelle_parity
source "$(dirname "$0")/../support/common.sh"
for f in "$HOST" "$NATIVE" "$PARITY"; do [ -x "$f" ] || [ -f "$f" ] || fail "$f is not built"; done
winpath() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }
SIZE=320x240

# Renders one segment both ways and compares; $1 name, $2 WAV, $3 the
# settings record (- for the defaults), $4 the share of channel values that
# may differ by more than 1, the rest the run's options.
segment() {
  local name=$1 wav=$2 record=$3 share=$4
  shift 4
  local dllRecord=$record
  [ "$record" = - ] || dllRecord=$(winpath "$record")
  mkfifo "$work/$name.dll.cvgt" "$work/$name.native.cvgt"
  "$PARITY" calls "$work/$name.dll.cvgt" "$work/$name.native.cvgt" >"$work/$name.calls" &
  local compare=$!
  wine "$HOST" --render-settings "$dllRecord" --quiet --size $SIZE "$@" -o "$(winpath "$work/$name.dll.rgb")" \
    --gl-trace "$(winpath "$work/$name.dll.cvgt")" "$(winpath "$wav")" </dev/null 2>"$work/$name.dll.log" &
  local dll=$!
  # A failed comparison closes the fifos' reading end: a host still opening
  # or writing its trace would wait for ever and hold the test's output.
  on_exit+=("kill $dll $compare 2>/dev/null || true")
  "$NATIVE" --render-settings "$record" --quiet --size $SIZE "$@" -o "$work/$name.native.rgb" \
    --gl-trace "$work/$name.native.cvgt" "$wav" </dev/null 2>"$work/$name.native.log" \
    || { cat "$work/$name.native.log" >&2; wait $compare || true; cat "$work/$name.calls" >&2; fail "$name: the native render failed"; }
  wait $dll || { cat "$work/$name.dll.log" >&2; fail "$name: the DLL render failed"; }
  local rc=0
  wait $compare || rc=$?
  echo "$name calls: $(tail -n1 "$work/$name.calls")"
  [ $rc = 0 ] || { cat "$work/$name.calls" >&2; fail "$name: the GL calls differ"; }
  local frc=0
  "$PARITY" frames "$work/$name.dll.rgb" "$work/$name.native.rgb" ${SIZE%x*} ${SIZE#*x} "$share" >"$work/$name.frames" || frc=$?
  echo "$name frames: $(tail -n1 "$work/$name.frames")"
  [ $frc = 0 ] || { cat "$work/$name.frames" >&2; fail "$name: the frames differ"; }
  rm -f "$work/$name".*.rgb
}

# Both sides draw with Mesa's llvmpipe, the Wine side with its 32-bit build.
# Filled triangles and points come out the same but for a few edge pixels
# (one channel value in 10,000 may differ by more than 1); anti-aliased
# lines go through other code in the two builds and differ along every line
# (the calls are the same: without anti-aliasing the lines agree too).
EXACT=0.0001
SMOOTH_LINES=0.2

# 1. The demo tune, segment by segment, exactly as ./corvelle demo renders it.
"$NATIVE" --export-demo "$work/demo.wav"
mapfile -t DEMO_SEGMENTS < <("$NATIVE" --demo-segments)
[ ${#DEMO_SEGMENTS[@]} -ge 4 ] || fail "the renderer lists no demo segments"
i=0
for s in "${DEMO_SEGMENTS[@]}"; do
  mode=${s%%|*}
  share=$EXACT
  [ "$mode" = 1 ] || [ "$mode" = 2 ] && share=$SMOOTH_LINES
  segment "demo$i" "$work/demo.wav" - "$share" --fps 30 --start $((i * 5)) --seconds 5 --display-mode "$mode" --keys "${s#*|}"
  i=$((i + 1))
done

# 2. Another input (mono, 22.05 kHz, a sweep and noise bursts) with keys that
# switch every effect, colour, spin and camera move, the player's transport
# keys among them, in every display mode; anti-aliasing off, so every frame
# must agree within 1.
ffmpeg -v error -nostdin -y -f lavfi -i "aevalsrc=0.5*sin(2*PI*(80+400*t)*t)+0.3*random(0)*lt(mod(t\,0.7)\,0.1):s=22050:d=4" \
  -ac 1 -c:a pcm_s16le "$work/sweep.wav"
KEYS="0:6,3:7,6:8,9:1,12:2,15:3,18:4,21:5,24:P,40:O,42:E,44:W,46:R,48:+,49:+,50:-,52:Left,53:Up,54:Right,55:Down"
KEYS+=",56:A,57:Q,58:N,59:M,62:Space,64:C,70:C,72:V,78:X,84:Z,86:B,88:8,90:6,92:7,94:E,96:W,98:R"
# The defaults with antiAlias (byte 20) off.
printf '\x01\0\0\0\0\0\0\0\x01\x01\x01\0\0\0\0\0\x03\0\0\0\0\0\0\0\x04\0\0\0\x04\0\0\0\x14\0\0\0\x04\0\0\0\x32\0\0\0\x32\0\0\0\x2c\x01\0\0\xf0\0\0\0' >"$work/flat.ini"
[ "$(stat -c %s "$work/flat.ini")" = 56 ] || fail "the test's settings record is not 56 bytes"
for mode in 0 1 2 3; do
  segment "keys$mode" "$work/sweep.wav" "$work/flat.ini" $EXACT --fps 25 --display-mode $mode --keys "$KEYS"
done
echo "parity: all segments agree"
