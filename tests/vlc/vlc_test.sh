#!/bin/bash
# VLC's own binary with the module: cvlc --audio-visual=corvelle writing its
# pictures through the yuv video output (raw RV32) while the sound goes to a
# file (afile), headless. Its pictures equal corvelle-render's frames for the
# same WAV, size, frame rate and settings, over a table of formats, rates,
# sizes and settings; duration x fps of them (the module's count; VLC's
# output repeats a picture when the next comes over 80 ms after it, and
# those repeats are told apart); a second track in a row goes on
# with the first one's scene; an unknown option gets VLC's own refusal.
# VLC refuses to run as root: as root, VLC runs as nobody (setpriv), with a
# HOME of its own in the scratch folder.
#   $1 = the folder holding libcorvelle_plugin.so   $2 = the corvelle-render binary
#   $3 = a folder for a picture of VLC's (optional)
set -u
PLUGINS=$1
RENDER=$2
SHOTS=${3:-}
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../support/common.sh"

command -v cvlc >/dev/null || fail "cvlc is missing: install the Debian package vlc-bin"
[ -n "$(find /usr/lib/*/vlc/plugins/video_output -name 'libyuv_plugin.so' 2>/dev/null)" ] ||
  fail "VLC's yuv video output is missing: install the Debian package vlc-plugin-base"
command -v ffmpeg >/dev/null || fail "ffmpeg is missing: install the Debian package ffmpeg"

# VLC's folder, writable by the user VLC runs as, with a copy of the module
# (the build may lie in a folder that only its owner can enter).
chmod 711 "$work"
mkdir -p "$work/vlc/home"
cp -R "$PLUGINS" "$work/vlc/plugins" && PLUGINS=$work/vlc/plugins
as_user=()
if [ "$(id -u)" = 0 ]; then
  chown -R nobody:nogroup "$work/vlc"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
# Runs cvlc on the inputs $1 (a space-separated list) into the raw file $2,
# with the options after them; its messages go to $2.log.
vlc_run() {
  local inputs=$1 out=$2
  shift 2
  # shellcheck disable=SC2086
  timeout -k 5 60 "${as_user[@]}" env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/vlc/home" \
    XDG_CONFIG_HOME="$work/vlc/home/.config" XDG_CACHE_HOME="$work/vlc/home/.cache" \
    XDG_DATA_HOME="$work/vlc/home/.local/share" XDG_RUNTIME_DIR="$work/vlc/home" \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent VLC_PLUGIN_PATH="$PLUGINS" \
    cvlc -vv --play-and-exit --no-loop --aout=afile --audiofile-file=/dev/null \
    --vout=yuv --yuv-file="$out" --yuv-chroma=RV32 \
    --no-drop-late-frames --no-skip-frames --file-caching=0 --no-video-title-show \
    --audio-visual=corvelle "$@" $inputs >"$out.log" 2>&1
}
# What VLC's messages $1 say of the module, its output and late sound.
vlc_said() { grep -E 'corvelle:|yuv vout|vout display|too late|dropped|restart' "$1" | cut -c 20- | tr '\n' ';'; }
# The renderer's frames of $1 into the folder $2, with the options after them.
render() {
  local wav=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  "$RENDER" "$wav" --quiet --jobs 2 --frames "$dir" "$@" 2>"$work/err" || fail "corvelle-render $wav: $(cat "$work/err")"
}
# A settings record: the defaults' tag, then spin-y, tunnel, clouds, wireframe,
# anti-alias, amplitude $1, data skip 2, data blend 3 (and the spare word 20).
record() {
  printf '\x01\x00\x00\x00\x00\x01\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00'
  printf "\\x$(printf %02x "$1")\\x00\\x00\\x00"
  printf '\x02\x00\x00\x00\x14\x00\x00\x00\x03\x00\x00\x00'
  head -c 16 /dev/zero
}
record 9 >"$work/amp9.ini"
record 16 >"$work/amp16.ini"
[ "$(stat -c %s "$work/amp9.ini")" = 56 ] || fail "the settings fixture is not 56 bytes"
# The same settings as VLC options; --corvelle-amplitude is added per case.
SETTINGS_OPTS="--no-corvelle-spin-x --corvelle-spin-y --no-corvelle-spin-z --corvelle-tunnel --corvelle-clouds"
SETTINGS_OPTS+=" --corvelle-display-mode=2 --corvelle-anti-alias --corvelle-data-skip=2 --corvelle-data-blend=3"

"$RENDER" --export-demo "$work/demo.wav" >/dev/null || fail "cannot write the demo tune"

# name | codec (a WAV's, or an MP3's or a FLAC's) | channels | rate | seconds | size (- VLC's default) |
# fps (- default) | record | VLC options. MP3 and FLAC in stereo at 44.1 kHz: the renderer decodes
# them to that.
cases=(
  "defaults|pcm_s16le|2|44100|2|-|-||"
  "float-mono|pcm_f32le|1|22050|2|96x72|25|amp9.ini|$SETTINGS_OPTS --corvelle-amplitude=9"
  "24-bit|pcm_s24le|2|48000|2|120x90|24||"
  "8-bit-clamped|pcm_u8|2|32000|2|80x60|20|amp16.ini|$SETTINGS_OPTS --corvelle-amplitude=99"
  "six-channels|pcm_s16le|6|44100|1|64x48|30||"
  "mp3|libmp3lame|2|44100|2|96x72|30||"
  "flac|flac|2|44100|2|64x48|25||"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name codec channels rate seconds size fps record opts <<<"$row"
  case "$codec" in libmp3lame) wav=$work/vlc/$name.mp3 ;; flac) wav=$work/vlc/$name.flac ;; *) wav=$work/vlc/$name.wav ;; esac
  ffmpeg -v error -nostdin -ss 1 -i "$work/demo.wav" -t "$seconds" -ac "$channels" -ar "$rate" -c:a "$codec" "$wav" ||
    fail "$name: cannot make the sound file"
  ropts=(--size "${size/#-/640x480}" --fps "${fps/#-/30}")
  [ -n "$record" ] && ropts+=(--settings "$work/$record")
  render "$wav" "$work/render-$name" "${ropts[@]}"
  vopts=()
  [ "$size" = - ] || vopts+=(--corvelle-width="${size%x*}" --corvelle-height="${size#*x}")
  [ "$fps" = - ] || vopts+=(--corvelle-fps="$fps")
  # shellcheck disable=SC2206
  vopts+=($opts)
  vlc_run "$wav" "$work/vlc/$name.raw" "${vopts[@]}" || fail "$name: cvlc failed: $(tail -5 "$work/vlc/$name.raw.log")"
  frames=$(find "$work/render-$name" -name 'frame_*.png' | wc -l)
  grep -q "corvelle: $frames pictures drawn" "$work/vlc/$name.raw.log" ||
    fail "$name: the module did not draw the render's $frames pictures: $(grep 'pictures drawn' "$work/vlc/$name.raw.log")"
  result=$(python3 "$HERE/compare_frames.py" "$work/vlc/$name.raw" "$work/render-$name") ||
    fail "$name: VLC's pictures are not the render's: $result; VLC said: $(vlc_said "$work/vlc/$name.raw.log")"
  echo "$name: $result"
done
if [ -n "$SHOTS" ]; then
  mkdir -p "$SHOTS" && python3 "$HERE/compare_frames.py" --picture "$work/vlc/defaults.raw" 45 "$SHOTS/vlc.png"
fi

# ---- two tracks in a row: the second goes on with the first one's scene,
# so its pictures are the render's of both files joined, from the first
# track's last frame on (VLC's yuv output starts its file afresh per track)
first=$work/vlc/defaults.wav
ffmpeg -v error -nostdin -ss 4 -i "$work/demo.wav" -t 2 -ac 2 -ar 44100 -c:a pcm_s16le "$work/vlc/second.wav" ||
  fail "cannot make the second track"
ffmpeg -v error -nostdin -i "$first" -i "$work/vlc/second.wav" -filter_complex concat=n=2:v=0:a=1 \
  -c:a pcm_s16le "$work/joined.wav" || fail "cannot join the tracks"
render "$work/joined.wav" "$work/render-joined" --size 160x120
vlc_run "$first $work/vlc/second.wav" "$work/vlc/two.raw" --corvelle-width=160 --corvelle-height=120 ||
  fail "two tracks: cvlc failed: $(tail -5 "$work/vlc/two.raw.log")"
[ "$(grep -c 'corvelle: opened in' "$work/vlc/two.raw.log")" = 2 ] || fail "two tracks: the module was not opened per track"
grep -q 'corvelle: 60 pictures drawn' "$work/vlc/two.raw.log" || fail "two tracks: not 60 pictures for the first: $(grep 'pictures drawn' "$work/vlc/two.raw.log")"
result=$(python3 "$HERE/compare_frames.py" "$work/vlc/two.raw" "$work/render-joined" 60) ||
  fail "two tracks: the second track's pictures are not the joined render's from frame 60: $result"
echo "two tracks: $result"
grep -o 'corvelle: opened in [0-9]* us' "$work/vlc/two.raw.log" | sed 's/^/  /'

# ---- keys from VLC: digits (none of VLC's hot keys) pressed a second in,
# through VLC's key-pressed variable as its window sets it (from a Lua
# interface of the test's): VLC's pictures are the render's with the same
# keys pressed before the first picture that changed
intf=$work/vlc/home/.local/share/vlc/lua/intf
mkdir -p "$intf"
cat >"$intf/corvelle_test_keys.lua" <<'LUA'
vlc.misc.mwait(vlc.misc.mdate() + 1000000)
vlc.var.set(vlc.object.libvlc(), "key-pressed", 55) -- 7: the tunnel
vlc.var.set(vlc.object.libvlc(), "key-pressed", 51) -- 3: the colours "Asteroid"
LUA
[ "$(id -u)" != 0 ] || chown -R nobody:nogroup "$work/vlc/home"
vlc_run "$first" "$work/vlc/keys.raw" --corvelle-width=160 --corvelle-height=120 --extraintf=luaintf \
  --lua-intf=corvelle_test_keys || fail "keys: cvlc failed: $(tail -5 "$work/vlc/keys.raw.log")"
render "$first" "$work/render-nokeys" --size 160x120
at=$(python3 "$HERE/compare_frames.py" --first-difference "$work/vlc/keys.raw" "$work/render-nokeys")
[ "$at" -gt 0 ] && [ "$at" -lt 60 ] || fail "keys: the pictures did not change at a key (first change: $at)"
render "$first" "$work/render-keys" --size 160x120 --keys "$at:7,$at:3"
result=$(python3 "$HERE/compare_frames.py" "$work/vlc/keys.raw" "$work/render-keys") ||
  fail "keys: VLC's pictures are not the render's with 7 and 3 at frame $at: $result"
echo "keys 7 and 3 at picture $at: $result"

# ---- an unknown option: VLC's own refusal, and no run
if vlc_run "$first" "$work/vlc/bad.raw" --corvelle-no-such-setting=3; then fail "cvlc took an unknown option"; fi
grep -q "unknown option or missing mandatory argument \`--corvelle-no-such-setting=3'" "$work/vlc/bad.raw.log" ||
  fail "an unknown option: not VLC's own message: $(cat "$work/vlc/bad.raw.log")"
[ ! -s "$work/vlc/bad.raw" ] || fail "an unknown option: VLC drew pictures"
echo "PASS"
