#!/bin/bash
# obs_bench.sh: the OBS Studio source's section of BENCHMARKS.md: OBS
# recording a 1280x720, 60 fps scene with a media source playing the demo
# tune in a loop, with and without a Corvelle source (1280x720, following
# that sound) on it; the CPU time the whole OBS process takes per video
# frame over 8 seconds of recording (every thread: OBS's, x264's, the
# source's drawing and the library's), the difference being the source's
# cost, and the frames OBS lagged. The runs take turns, three rounds, the
# median kept. Prints the section on standard output.
#   $1 = the build folder (obs/corvelle/, corvelle-render)   $2 = a work folder
set -u
BUILD=$1
WORK=$2/obs-bench
PLUGIN=$BUILD/obs/corvelle
RUNS=3
WIDTH=1280 HEIGHT=720 FPS=60
MEASURE_FROM=3 MEASURE_SECONDS=8

echo "## OBS Studio"
echo
if [ ! -f "$PLUGIN/bin/64bit/corvelle.so" ] || ! command -v obs >/dev/null || ! command -v Xvfb >/dev/null ||
  ! command -v xdotool >/dev/null; then
  echo "Not measured on the last run: the OBS source, obs, Xvfb or xdotool is missing."
  exit 0
fi
rm -rf "$WORK" && mkdir -p "$WORK"
"$BUILD/corvelle-render" --export-demo "$WORK/demo.wav" >/dev/null 2>&1 || { echo "Not measured: no demo tune."; exit 0; }
source "$(dirname "$0")/../tests/obs/obs_session.sh"
ticks=$(getconf CLK_TCK)

# The OBS process's CPU time so far, in seconds (all its threads).
cpu_of() { awk -v t="$ticks" '{sub(/^.*\) /, ""); print ($12 + $13) / t}' "/proc/$1/stat"; }

# One recording of the scene, with (1) or without (0) the source, in a
# subshell of its own (its HOME, screen, OBS): prints "CPU_MS_PER_FRAME LAGGED_PERCENT".
one_run() (
  work=$WORK/run-$1-$2
  mkdir -p "$work"
  on_exit=()
  trap 'for step in "${on_exit[@]}"; do eval "$step"; done' EXIT
  obs_home "$work/home" "$PLUGIN" "$work/rec" "$WIDTH" "$HEIGHT" "$FPS"
  items='{"name": "Music", "id": 1, "visible": true, "pos": {"x": 0, "y": 0}, "scale": {"x": 1, "y": 1}}'
  corvelle=""
  if [ "$1" = 1 ]; then
    items+=', {"name": "Corvelle", "id": 2, "visible": true, "pos": {"x": 0, "y": 0}, "scale": {"x": 1, "y": 1}}'
    corvelle='{"id": "corvelle_source", "versioned_id": "corvelle_source", "name": "Corvelle",
      "settings": {"audio_source": "Music", "width": '$WIDTH', "height": '$HEIGHT'}},'
  fi
  cat >"$OBS_CONF/basic/scenes/Test.json" <<JSON
{"name": "Test", "current_scene": "Scene", "current_program_scene": "Scene", "scene_order": [{"name": "Scene"}],
 "sources": [
  {"id": "scene", "versioned_id": "scene", "name": "Scene", "settings": {"id_counter": 2, "items": [$items]}},
  $corvelle
  {"id": "ffmpeg_source", "versioned_id": "ffmpeg_source", "name": "Music",
   "settings": {"local_file": "$WORK/demo.wav", "is_local_file": true, "looping": true}}]}
JSON
  obs_start "$work" || { echo "- -"; exit 0; }
  sleep "$MEASURE_FROM"
  local_a=$(cpu_of "$obs")
  sleep "$MEASURE_SECONDS"
  local_b=$(cpu_of "$obs")
  obs_stop || { echo "- -"; exit 0; }
  lagged=$(grep -oE "lagged frames due to rendering lag/stalls: [0-9]+ \(([0-9.]+)%\)" "$OBS_LOG" | grep -oE "[0-9.]+%" | tr -d %)
  awk -v a="$local_a" -v b="$local_b" -v s="$MEASURE_SECONDS" -v f="$FPS" -v l="${lagged:--}" \
    'BEGIN {printf "%.2f %s\n", (b - a) * 1000 / (s * f), l}'
)

with=() without=() lag_with=() lag_without=()
for ((round = 0; round < RUNS; round++)); do
  read -r cpu lag <<<"$(one_run 0 "$round")"; without+=("$cpu"); lag_without+=("$lag")
  read -r cpu lag <<<"$(one_run 1 "$round")"; with+=("$cpu"); lag_with+=("$lag")
done
median() { printf '%s\n' "$@" | grep -v '^-$' | sort -g | awk '{v[NR] = $1} END {if (NR) print v[int((NR + 1) / 2)]; else print "-"}'; }
m_with=$(median "${with[@]}")
m_without=$(median "${without[@]}")
cost=$(awk -v a="$m_with" -v b="$m_without" 'BEGIN {if (a == "-" || b == "-") print "-"; else printf "%.2f", a - b}')

echo "OBS Studio $(obs --version 2>/dev/null | grep -oE '[0-9]+\.[0-9]+\.[0-9]+' | head -1) under Xvfb, llvmpipe, recording"
echo "${WIDTH}x${HEIGHT} at $FPS fps (x264, the simple output's high quality) a media source playing the demo tune in"
echo "a loop; CPU time of the whole OBS process per video frame over $MEASURE_SECONDS s of recording, the median of $RUNS runs"
echo "taking turns with and without a Corvelle source of ${WIDTH}x${HEIGHT} following the tune."
echo
echo "| scene | CPU ms per frame | frames OBS lagged (%) |"
echo "| --- | --- | --- |"
echo "| the media source alone | $m_without | ${lag_without[*]} |"
echo "| with the Corvelle source | $m_with | ${lag_with[*]} |"
echo "| the Corvelle source's cost | $cost | |"
echo
echo "The source steps 40 times a second (the player's pace) whatever OBS's 60 fps: at 60 fps two frames in three"
echo "show a new step, each one drawn offscreen (EGL on llvmpipe), read back and uploaded as a texture, on the"
echo "source's own thread, so OBS's frames do not wait for it; the runs' lagged frames are listed run by run."
