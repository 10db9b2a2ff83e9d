#!/bin/bash
# The GStreamer element from the command line: gst-inspect-1.0's view of it,
# its frames against corvelle-render's for the same WAV (byte for byte, over
# a table of formats, rates, sizes, frame rates, settings and keys), playbin
# drawing it as its visualization, and the README's pipelines.
#   $1 = the folder holding libgstcorvelle.so   $2 = the corvelle-render binary
set -u
PLUGINS=$1
RENDER=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export GST_PLUGIN_PATH=$PLUGINS
export GST_REGISTRY=$work/registry.bin  # a registry of its own: no stale copy of the element
launch() { timeout 120 gst-launch-1.0 -q "$@"; }

# ---- gst-inspect-1.0: klass, rank, pads, every property, the action
gst-inspect-1.0 corvelle >"$work/inspect" 2>&1 || fail "gst-inspect-1.0 corvelle: $(cat "$work/inspect")"
for want in "Klass                    Visualization" "Rank                     none (0)" \
  "SINK template: 'sink'" "SRC template: 'src'" "format: { (string)S16LE, (string)F32LE }" \
  "channels: [ 1, 8 ]" "rate: [ 8000, 192000 ]" "format: { (string)RGBx, (string)BGRx, (string)RGBA }" \
  '"press-key"'; do
  grep -qF "$want" "$work/inspect" || fail "gst-inspect-1.0 corvelle lacks '$want'"
done
for property in display-mode amplitude data-skip data-blend tunnel clouds spin-x spin-y spin-z anti-alias \
  scope colour-scheme colour-cycling settings-file keys; do
  grep -qE "^  $property +:" "$work/inspect" || fail "gst-inspect-1.0 corvelle lacks the property $property"
done
# The numbers' own ranges (GLib refuses the rest), the colours as 1 to 5
# with their nicks, and where the plug-in comes from.
for want in "amplitude:1 - 16" "data-skip:1 - 16" "data-blend:0 - 8"; do
  awk -v p="  ${want%%:*}" 'index($0, p " ") == 1 {on = 1; next} /^  [a-z]/ {on = 0} on' "$work/inspect" \
    | grep -qF "Range: ${want#*:} " || fail "gst-inspect-1.0 gives ${want%%:*} no range ${want#*:}"
done
! grep -q "Range: -2147483648 - 2147483647" "$work/inspect" || fail "a property takes any int"
for want in "(1): earth" "(2): hell" "(3): asteroid" "(4): plutonium" "(5): random" 'Default: 1, "earth"'; do
  grep -qF "$want" "$work/inspect" || fail "the colour-scheme enum lacks '$want'"
done
grep -qE "^  Origin URL +https://" "$work/inspect" || fail "the plug-in's origin is no URL: $(grep 'Origin URL' "$work/inspect")"
# The window's settings are no properties: the caps give the size.
! grep -qE "^  (window-width|full-screen-640) +:" "$work/inspect" || fail "a window setting became a property"

# ---- the frames equal corvelle-render's
"$RENDER" --export-demo "$work/demo.wav" >/dev/null || fail "cannot write the demo tune"
# A settings record: wireframe, amplitude 9, data skip 2, tunnel and clouds on.
printf '\x01\x00\x00\x00\x00\x01\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x09\x00\x00\x00\x02\x00\x00\x00\x14\x00\x00\x00\x03\x00\x00\x00' >"$work/Corvelle.ini"
head -c 16 /dev/zero >>"$work/Corvelle.ini"
[ "$(stat -c %s "$work/Corvelle.ini")" = 56 ] || fail "the settings fixture is not 56 bytes"

# sample format | channels | rate | seconds | size | fps | settings | keys
cases=(
  "s16le|2|44100|5|96x72|30||"
  "f32le|1|22050|3|80x60|25|Corvelle.ini|"
  "s16le|6|48000|3|64x48|30||10:6,20:7,25:P,40:2,50:Left,60:+"
  "f32le|2|8000|2.51|50x40|24|Corvelle.ini|0:8,12:E,30:R"
)
for row in "${cases[@]}"; do
  IFS='|' read -r format channels rate seconds size fps record keys <<<"$row"
  name="$format-$channels-$rate-$size-$fps"
  wav=$work/$name.wav
  ffmpeg -v error -nostdin -i "$work/demo.wav" -t "$seconds" -ac "$channels" -ar "$rate" -c:a "pcm_$format" "$wav" \
    || fail "$name: cannot make the WAV"
  opts=(--size "$size" --fps "$fps" --quiet --jobs 2)
  props=()
  [ -n "$record" ] && { opts+=(--settings "$work/$record"); props+=(settings-file="$work/$record"); }
  [ -n "$keys" ] && { opts+=(--keys "$keys"); props+=(keys="$keys"); }
  mkdir "$work/render-$name" "$work/gst-$name"
  "$RENDER" "$wav" "${opts[@]}" --frames "$work/render-$name" 2>"$work/err" \
    || fail "$name: corvelle-render failed: $(cat "$work/err")"
  launch filesrc location="$wav" ! wavparse ! corvelle "${props[@]}" \
    ! "video/x-raw,format=RGBA,width=${size%x*},height=${size#*x},framerate=$fps/1" ! pngenc \
    ! multifilesink location="$work/gst-$name/frame_%06d.png" >"$work/err" 2>&1 \
    || fail "$name: the pipeline failed: $(cat "$work/err")"
  want=$(ls "$work/render-$name" | wc -l)
  got=$(ls "$work/gst-$name" | wc -l)
  [ "$want" -gt 0 ] && [ "$got" = "$want" ] || fail "$name: the element drew $got frames, corvelle-render $want"
  for dir in render gst; do
    ffmpeg -v error -nostdin -i "$work/$dir-$name/frame_%06d.png" -f rawvideo -pix_fmt rgb24 "$work/$dir-$name.rgb" \
      || fail "$name: cannot read the $dir frames"
  done
  cmp -s "$work/render-$name.rgb" "$work/gst-$name.rgb" || fail "$name: the frames differ from corvelle-render's"
  # And the frames move with the music: no two of the first ten alike.
  [ "$(md5sum "$work/gst-$name"/frame_00000[0-9].png | cut -d' ' -f1 | sort -u | wc -l)" = 10 ] \
    || fail "$name: frames repeat"
done

# BGRx and RGBx are the same pictures.
ffmpeg -v error -nostdin -i "$work/demo.wav" -t 1 "$work/short.wav" || fail "cannot cut the demo"
for format in RGBA RGBx BGRx; do
  launch filesrc location="$work/short.wav" ! wavparse ! corvelle ! "video/x-raw,format=$format,width=40,height=30" \
    ! videoconvert ! video/x-raw,format=RGB ! filesink location="$work/$format.rgb" || fail "$format: the pipeline failed"
done
cmp -s "$work/RGBA.rgb" "$work/RGBx.rgb" && cmp -s "$work/RGBA.rgb" "$work/BGRx.rgb" || fail "RGBx or BGRx differs from RGBA"
# The default caps: 640x480 at 30/1.
timeout 60 gst-launch-1.0 -v filesrc location="$work/short.wav" ! wavparse ! corvelle ! fakesink 2>&1 | grep -q "width=(int)640, height=(int)480, framerate=(fraction)30/1" \
  || fail "the default caps are not 640x480 at 30/1"

# ---- playbin draws it as its visualization (flags: audio and vis), frames that move
launch playbin uri="file://$work/short.wav" flags=0x0a vis-plugin=corvelle audio-sink="fakesink sync=false" \
  video-sink="videoconvert ! videoscale ! video/x-raw,format=RGB,width=32,height=24 ! multifilesink location=$work/vis-%04d.rgb max-files=40" \
  >"$work/err" 2>&1 || fail "playbin with vis-plugin=corvelle failed: $(cat "$work/err")"
[ "$(ls "$work"/vis-*.rgb 2>/dev/null | wc -l)" -ge 20 ] || fail "playbin drew no frames"
[ "$(md5sum "$work"/vis-*.rgb | cut -d' ' -f1 | sort -u | wc -l)" -ge 20 ] || fail "playbin's frames do not move"

# ---- the README's song to an MP4
launch filesrc location="$work/short.wav" ! decodebin ! audioconvert ! corvelle ! videoconvert ! x264enc \
  ! mp4mux ! filesink location="$work/song.mp4" || fail "the README's MP4 pipeline failed"
ffprobe -v error -select_streams v -count_frames -show_entries stream=codec_name,width,height,nb_read_frames \
  -of csv=p=0 "$work/song.mp4" | grep -q "^h264,640,480,30$" || fail "the MP4 is not 30 frames of 640x480 H.264"
# ---- the README's live source to a window: a private PulseAudio daemon's
# null sink plays the demo, its monitor feeds the element, the pictures go
# to an X window on a private Xvfb (and, through a tee, to files to look at)
mkfifo "$work/xfifo"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/xfifo" >/dev/null 2>&1 &
xvfb=$!
read -r -t 20 display <"$work/xfifo" || fail "cannot start Xvfb"
mkdir -p "$work/home"
# The daemon's and its clients' environment. Through env, never a shell
# function: a function run in the background is a subshell of its own, and
# $! would be that subshell's, not the daemon's, so the daemon would outlive
# the kill at the end.
pulse=(env HOME="$work/home" XDG_RUNTIME_DIR="$work/home" PULSE_SERVER="unix:$work/pulse.sock")
# (the daemon on no session bus: one found through the screen is shared with other tests' daemons)
"${pulse[@]}" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent pulseaudio --daemonize=no -n --exit-idle-time=-1 --system=false --disallow-exit --use-pid-file=false \
  --load="module-null-sink sink_name=vis" \
  --load="module-native-protocol-unix socket=$work/pulse.sock auth-anonymous=1" >"$work/pulse.log" 2>&1 &
pulse_pid=$!
player=""
trap 'kill $player $pulse_pid $xvfb 2>/dev/null; wait $player $pulse_pid $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -S "$work/pulse.sock" ] && break; sleep 0.1; done
[ -S "$work/pulse.sock" ] || fail "cannot start the test's PulseAudio daemon: $(cat "$work/pulse.log")"
"${pulse[@]}" paplay --device=vis "$work/demo.wav" &
player=$!
mkdir "$work/live"
DISPLAY=:$display "${pulse[@]}" timeout 60 gst-launch-1.0 -q pulsesrc device=vis.monitor num-buffers=100 ! audioconvert \
  ! corvelle ! video/x-raw,width=64,height=48 ! tee name=t ! queue ! videoconvert ! ximagesink sync=false \
  t. ! queue ! multifilesink location="$work/live/%04d.raw" >"$work/err" 2>&1 || fail "the live pipeline failed: $(cat "$work/err")"
kill $player 2>/dev/null
wait $player 2>/dev/null
player=""
[ "$(ls "$work/live" | wc -l)" -ge 10 ] || fail "the live pipeline drew $(ls "$work/live" | wc -l) frames"
[ "$(md5sum "$work"/live/*.raw | cut -d' ' -f1 | sort -u | wc -l)" -ge 10 ] || fail "the live frames do not move"
echo "gst frames: all passed"
