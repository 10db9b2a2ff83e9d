#!/usr/bin/env bash
# examples_test.sh: the examples built against an installed copy of the
# library (the build's libcorvelle/ tree copied into an empty prefix, as
# install lays it out): offscreen_png
# through pkg-config (shared and --static) and through find_package(Corvelle)
# (shared and static), each writing 10 PNGs of a WAV whose pixels are
# corvelle-render's frames of it with the default settings; sdl_player for a
# second on a private Xvfb, with SDL's dummy audio driver, ending with status 0.
# usage: examples_test.sh SOURCES NATIVE_BUILD
set -euo pipefail
ROOT=$1
BUILD=$2
source "$(dirname "$0")/../tests/support/common.sh"

prefix=$work/prefix
mkdir -p "$prefix"
cp -a "$BUILD/libcorvelle/." "$prefix/"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
[ "$(pkg-config --modversion corvelle)" = "$("$BUILD/corvelle-render" --version | awk '{ print $2 }')" ] \
  || fail "corvelle.pc's version: $(pkg-config --modversion corvelle)"
case " $(pkg-config --cflags corvelle) " in *" -I$prefix/lib/pkgconfig/../../include "*) ;; *)
  fail "corvelle.pc's include folder is not the prefix's: $(pkg-config --cflags corvelle)" ;; esac
examples=$ROOT/examples

# The builds of offscreen_png: by pkg-config, shared and static; by CMake, shared and static.
cc -std=c99 -Wall -Wextra -o "$work/png_pc_shared" "$examples/offscreen_png.c" \
  $(pkg-config --cflags --libs corvelle sdl2 stb) || fail "offscreen_png does not build with pkg-config"
static_libs=$(pkg-config --static --libs corvelle)
cc -std=c99 -Wall -Wextra -o "$work/png_pc_static" "$examples/offscreen_png.c" $(pkg-config --cflags corvelle sdl2 stb) \
  ${static_libs/-lcorvelle/-l:libcorvelle.a} $(pkg-config --libs sdl2) || fail "offscreen_png does not build with pkg-config --static"
for kind in shared static; do
  option=OFF
  [ $kind = shared ] || option=ON
  cmake -S "$examples" -B "$work/cmake_$kind" -DCMAKE_PREFIX_PATH="$prefix" -DCORVELLE_EXAMPLES_STATIC=$option \
    >"$work/log" 2>&1 && cmake --build "$work/cmake_$kind" >>"$work/log" 2>&1 \
    || { cat "$work/log" >&2; fail "the examples do not build with CMake's find_package(Corvelle) ($kind)"; }
  cp "$work/cmake_$kind/offscreen_png" "$work/png_cmake_$kind"
done
for kind in pc_shared cmake_shared; do
  readelf -d "$work/png_$kind" | grep -q 'Shared library: \[libcorvelle.so.1\]' || fail "png_$kind does not load libcorvelle.so.1"
done
for kind in pc_static cmake_static; do
  ! readelf -d "$work/png_$kind" | grep -q 'libcorvelle' || fail "png_$kind loads libcorvelle.so"
done

# The sounds: 16-bit stereo at 44.1 kHz, float in three channels at 48 kHz.
ffmpeg -v error -nostdin -f lavfi -i "sine=frequency=220:duration=1,volume=0.6" -f lavfi -i "anoisesrc=d=1:a=0.3:seed=7" \
  -filter_complex "[0][1]amerge=inputs=2" -ar 44100 -c:a pcm_s16le "$work/s16.wav"
ffmpeg -v error -nostdin -f lavfi -i "sine=frequency=440:duration=1" -f lavfi -i "anoisesrc=d=1:a=0.5:seed=3" \
  -f lavfi -i "sine=frequency=90:duration=1" -filter_complex "[0][1][2]amerge=inputs=3" -ar 48000 -c:a pcm_f32le "$work/f32.wav"

# Each build's 10 frames of each sound, against corvelle-render's (the PNGs as raw RGB).
for sound in s16 f32; do
  "$BUILD/corvelle-render" "$work/$sound.wav" --render-settings - --size 320x240 --fps 30 --seconds 0.3333 \
    --quiet -o "$work/$sound.rgb" 2>"$work/log" || { cat "$work/log" >&2; fail "corvelle-render $sound.wav"; }
  [ "$(stat -c %s "$work/$sound.rgb")" = $((10 * 320 * 240 * 3)) ] || fail "corvelle-render drew $(stat -c %s "$work/$sound.rgb") bytes, not 10 frames"
  for kind in pc_shared pc_static cmake_shared cmake_static; do
    out=$work/frames_${kind}_$sound
    mkdir "$out"
    LD_LIBRARY_PATH=$prefix/lib "$work/png_$kind" "$work/$sound.wav" "$out" >"$work/log" 2>&1 \
      || { cat "$work/log" >&2; fail "png_$kind $sound.wav failed"; }
    [ "$(ls "$out" | wc -l)" = 10 ] && [ -f "$out/frame_000009.png" ] || fail "png_$kind $sound.wav wrote: $(ls "$out")"
    ffmpeg -v error -nostdin -i "$out/frame_%06d.png" -f rawvideo -pix_fmt rgb24 "$out.rgb"
    cmp -s "$out.rgb" "$work/$sound.rgb" || fail "png_$kind's frames of $sound.wav are not corvelle-render's"
  done
  echo "ok: $sound.wav: the 10 frames of each build are corvelle-render's"
done

# sdl_player, a second on a screen of its own.
cc -std=c99 -Wall -Wextra -o "$work/sdl_player" "$examples/sdl_player.c" $(pkg-config --cflags --libs corvelle sdl2) \
  || fail "sdl_player does not build with pkg-config"
mkfifo "$work/xfifo"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/xfifo" >/dev/null 2>&1 &
xvfb=$!
on_exit+=("kill $xvfb 2>/dev/null || true")
read -r -t 20 n <"$work/xfifo" || fail "cannot start Xvfb"
for player in "$work/sdl_player" "$work/cmake_static/sdl_player"; do
  DISPLAY=:$n SDL_AUDIODRIVER=dummy LD_LIBRARY_PATH=$prefix/lib timeout 30 "$player" "$work/s16.wav" 1 >"$work/log" 2>&1 \
    || { cat "$work/log" >&2; fail "$(basename "$(dirname "$player")")/sdl_player ended with a failure"; }
  [ ! -s "$work/log" ] || { cat "$work/log" >&2; fail "sdl_player said something"; }
done
echo "ok: the examples build against the installed library and run"
