#!/bin/bash
# gst_bench.sh: the library's and the GStreamer element's section of
# BENCHMARKS.md: libcorvelle's offscreen draw through the C API
# (corvelle_library_bench) and the element into fakesink, at 640x480 and
# 30 fps from a 60-second WAV, frames per second, beside GStreamer's goom
# and monoscope in the same run and beside corvelle-render with one job.
# Prints the section on standard output.
#   $1 = the build folder (gst/libgstcorvelle.so, corvelle-render,
#        corvelle_library_bench)   $2 = a work folder
set -u
BUILD=$1
WORK=$2
RENDER=$BUILD/corvelle-render
SIZE=640x480
FPS=30
SECONDS_OF_AUDIO=60
RUNS=5
export GST_PLUGIN_PATH=$BUILD/gst
export GST_REGISTRY=$WORK/gst-registry.bin

echo "## The library and the GStreamer element"
echo
LIBRARY=$BUILD/corvelle_library_bench
if [ ! -f "$BUILD/gst/libgstcorvelle.so" ] || [ ! -x "$RENDER" ] || ! command -v gst-launch-1.0 >/dev/null; then
  echo "Not measured on the last run: the element, corvelle-render or gst-launch-1.0 is missing."
  exit 0
fi

now() { date +%s.%N; }
# Seconds of wall time one run of a command takes, or - when it fails.
seconds_of() {
  local t0 t1
  t0=$(now)
  "$@" >/dev/null 2>&1 || { echo -; return; }
  t1=$(now)
  echo "$t0 $t1" | awk '{print $2 - $1}'
}
# Frames per second from the median of a list of run times (- when any failed).
fps_of_times() {
  local frames=$1
  shift
  case " $* " in *" - "*) echo -; return ;; esac
  printf '%s\n' "$@" | sort -g | awk -v f="$frames" '{ t[NR] = $1 } END { printf "%.1f", f / t[int((NR + 1) / 2)] }'
}

wav=$WORK/gst-bench.wav
"$RENDER" --export-demo "$WORK/gst-demo.wav" >/dev/null
ffmpeg -v error -nostdin -y -stream_loop -1 -i "$WORK/gst-demo.wav" -t "$SECONDS_OF_AUDIO" -c:a pcm_s16le "$wav"
frames=$((SECONDS_OF_AUDIO * FPS))
caps="video/x-raw,width=${SIZE%x*},height=${SIZE#*x},framerate=$FPS/1"
# The element, goom and monoscope, each from the WAV into fakesink at the
# caps $1, as fast as they go.
vis() {
  local to=$1
  shift
  gst-launch-1.0 -q filesrc location="$wav" ! wavparse ! audioconvert ! "$@" ! "$to" ! fakesink sync=false
}
# monoscope draws 256x128 only.
mono_caps="video/x-raw,width=256,height=128,framerate=$FPS/1"
# corvelle-render with one job, its raw frames into a pipe to nothing.
render_one_job() { "$RENDER" "$wav" --size "$SIZE" --fps "$FPS" --jobs 1 --keys 0:6 --quiet -o - | cat >/dev/null; }

load_start=$(cut -d' ' -f1-3 /proc/loadavg)
# The runs take turns, round by round, so a change in the machine's load
# during the bench falls on every row alike.
library_times=() element_times=() goom_times=() monoscope_times=() render_times=()
for _ in $(seq "$RUNS"); do
  [ -x "$LIBRARY" ] && library_times+=("$(seconds_of "$LIBRARY" "$wav" "$frames" "$SIZE" "$FPS")")
  element_times+=("$(seconds_of vis "$caps" corvelle keys=0:6)")
  goom_times+=("$(seconds_of vis "$caps" goom)")
  monoscope_times+=("$(seconds_of vis "$mono_caps" monoscope)")
  render_times+=("$(seconds_of render_one_job)")
done
library=-
[ -x "$LIBRARY" ] && library=$(fps_of_times "$frames" "${library_times[@]}")
element=$(fps_of_times "$frames" "${element_times[@]}")
goom=$(fps_of_times "$frames" "${goom_times[@]}")
monoscope=$(fps_of_times "$frames" "${monoscope_times[@]}")
render=$(fps_of_times "$frames" "${render_times[@]}")
# $1 against corvelle-render's rate.
against_render() { awk -v a="$1" -v b="$render" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }
ratio=$(against_render "$element")

echo "$SIZE at $FPS fps from a $SECONDS_OF_AUDIO-second WAV (the demo tune looped), $(date -u '+%Y-%m-%d %H:%M UTC'); load average $load_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end."
echo
echo "| what | frames per second | against corvelle-render --jobs 1 |"
echo "| --- | --- | --- |"
echo "| libcorvelle offscreen, one context, through the C API | $library | $(against_render "$library") (target 0.95 or more) |"
echo "| corvelle element into fakesink | $element | $ratio (target 0.9 or more) |"
echo "| corvelle-render --jobs 1, raw RGB into a pipe | $render | 1.00 |"
echo "| goom into fakesink | $goom | |"
echo "| monoscope into fakesink (256x128, its only size) | $monoscope | |"
echo
echo "- Each figure: $frames frames over the wall time of the whole command (its start-up included), the median of $RUNS runs, the commands taking turns run by run. libcorvelle: bench/library_bench.c, the WAV fed through \`corvelle_feed_s16\` and each frame drawn by \`corvelle_draw_offscreen\` into the caller's buffer. The library, the element and corvelle-render draw the same frames (default settings, the oscilloscope on by key 6 at frame 0) on llvmpipe, each on one GL context; goom and monoscope draw in software. \`filesrc ! wavparse ! audioconvert ! VIS ! $caps ! fakesink sync=false\`."
