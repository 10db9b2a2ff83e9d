#!/bin/bash
# vlc_bench.sh: the VLC module's section of BENCHMARKS.md: VLC's whole run
# of a 60-second WAV with --audio-visual=corvelle (640x480, 30 fps, into
# VLC's dummy video output, the sound to a file), beside VLC's own
# --audio-visual=visual at the same size and with no visualization, and
# beside corvelle-render of the same file with one job. VLC plays in real
# time, so what counts is the processor time each run takes (user and
# system, every thread) and the pictures it drew. VLC refuses to run as
# root: as root it runs as nobody. Prints the section on standard output.
#   $1 = the build folder (vlc/plugins/libcorvelle_plugin.so, corvelle-render)   $2 = a work folder
set -u
BUILD=$1
WORK=$2/vlc-bench
RENDER=$BUILD/corvelle-render
SECONDS_OF_AUDIO=60
FPS=30

echo "## VLC"
echo
if [ ! -f "$BUILD/vlc/plugins/libcorvelle_plugin.so" ] || [ ! -x "$RENDER" ] || ! command -v cvlc >/dev/null; then
  echo "Not measured on the last run: the VLC module, corvelle-render or cvlc (vlc-bin) is missing."
  exit 0
fi
mkdir -p "$WORK/home"
chmod 755 "$2" "$WORK"
as_user=()
if [ "$(id -u)" = 0 ]; then
  chown -R nobody:nogroup "$WORK"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
"$RENDER" --export-demo "$WORK/demo.wav" >/dev/null
ffmpeg -v error -nostdin -y -stream_loop -1 -i "$WORK/demo.wav" -t "$SECONDS_OF_AUDIO" -c:a pcm_s16le "$WORK/song.wav"
chmod 644 "$WORK/song.wav"

# Runs the command after $1 (a name for its messages), timed: prints wall
# seconds, user seconds and system seconds of it and its children.
timed() {
  local log=$WORK/$1.log
  shift
  local TIMEFORMAT="%R %U %S"
  { time "$@" >"$log" 2>&1; } 2>&1
}
vlc_run() {
  local name=$1
  shift
  timed "$name" timeout -k 5 $((SECONDS_OF_AUDIO + 60)) "${as_user[@]}" env -u DISPLAY HOME="$WORK/home" \
    VLC_PLUGIN_PATH="$BUILD/vlc/plugins" cvlc -vv --play-and-exit --aout=afile --audiofile-file=/dev/null \
    --vout=vdummy --no-video-title-show "$@" "$WORK/song.wav"
}
row() {  # name, the times (wall user system), pictures, what it is
  read -r wall user sys <<<"$2"
  awk -v n="$1" -v w="$wall" -v u="$user" -v s="$sys" -v p="$3" -v what="$4" 'BEGIN {
    cpu = u + s; per = p > 0 ? sprintf("%.2f", 1000 * cpu / p) : "-"
    printf "| %s | %.1f | %.1f | %.0f %% | %s | %s | %s |\n", n, w, cpu, 100 * cpu / w, p, per, what }'
}

none=$(vlc_run none --audio-visual=none)
visual=$(vlc_run visual --audio-visual=visual --effect-width=640 --effect-height=480)
corvelle=$(vlc_run corvelle --audio-visual=corvelle --corvelle-width=640 --corvelle-height=480 --corvelle-fps=$FPS)
render=$(timed render "$RENDER" "$WORK/song.wav" --size 640x480 --fps $FPS --jobs 1 --quiet -o /dev/null)
drawn=$(sed -n 's/.*corvelle: \([0-9]*\) pictures drawn.*/\1/p' "$WORK/corvelle.log" | tail -1)
opened=$(sed -n 's/.*corvelle: opened in \([0-9]*\) us.*/\1/p' "$WORK/corvelle.log" | head -1)
late_sound=$(grep -c 'buffer too late' "$WORK/corvelle.log")
late_pictures=$(grep -c 'picture is too late' "$WORK/corvelle.log")

echo "A ${SECONDS_OF_AUDIO}-second WAV (the demo tune looped, 44.1 kHz stereo), 640x480 at $FPS fps, one run each"
echo "on $(date -u +%Y-%m-%d); VLC $("${as_user[@]}" env HOME="$WORK/home" cvlc --version 2>/dev/null | sed -n '1s/.*version \([^ ]*\).*/\1/p') plays in real time"
echo "(\`--aout=afile --audiofile-file=/dev/null --vout=vdummy\`), so its wall time is the file's length; the"
echo "processor time (user and system, every thread, llvmpipe's included) is what a visualization costs."
echo
echo "| run | wall s | CPU s | CPU / wall | pictures | CPU ms / picture | what |"
echo "| --- | ---: | ---: | ---: | ---: | ---: | --- |"
row "VLC, no visualization" "$none" 0 "\`--audio-visual=none\`: VLC's own cost of the file"
row "VLC with Corvelle" "$corvelle" "${drawn:-0}" "\`--audio-visual=corvelle\`"
row "VLC with its visual" "$visual" - "\`--audio-visual=visual\` (its spectrum, 640x480)"
row "corvelle render" "$render" $((SECONDS_OF_AUDIO * FPS)) "\`corvelle-render --jobs 1 -o /dev/null\`, as fast as it goes"
echo
echo "With Corvelle the module opened in ${opened:-?} us; VLC dropped $late_sound sound blocks as too late"
echo "before the visualization, and its video output dropped $late_pictures of the pictures as too late (a"
echo "file that keeps every picture needs the options in the README's VLC section)."
