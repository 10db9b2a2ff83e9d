#!/bin/bash
# kodi_bench.sh: the Kodi add-on's section of BENCHMARKS.md: the CPU time
# Kodi takes playing the same song in the same visualisation window (a
# private Xvfb of 1280x720, a private PulseAudio null sink, llvmpipe) with
# Corvelle and with Kodi's own Spectrum (kodi-visualization-spectrum), as a
# share of one core over 20 seconds of the song, the median of three runs
# each, with the frames Kodi drew meanwhile. Prints the section on standard
# output.
#   $1 = the build folder (kodi/addons/visualization.corvelle)   $2 = a work folder
set -u
BUILD=$1
WORK=$2
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${KODI_BENCH_RUNS:-3}
MEASURED=20

echo "## Kodi"
echo
if [ ! -f "$BUILD/kodi/addons/visualization.corvelle/addon.xml" ] || ! command -v kodi >/dev/null ||
  [ ! -f /usr/share/kodi/addons/visualization.spectrum/addon.xml ]; then
  echo "Not measured on the last run: the add-on, kodi or kodi-visualization-spectrum is missing."
  exit 0
fi

# One run in a session of its own: the CPU share of Kodi's process over
# MEASURED seconds of the song in the visualisation window with the add-on
# $1, and the frames per second Kodi rendered (its own counter), as "CPU FPS".
one_run() {
  (
    set -euo pipefail
    # shellcheck source=../tests/support/common.sh
    source "$ROOT/tests/support/common.sh"
    W=1280 H=720
    # shellcheck source=../tests/kodi/kodi_session.sh
    source "$ROOT/tests/kodi/kodi_session.sh"
    choose_visualization "$1"
    play_in_visualisation "$WORK/song.wav"
    at 3
    local pid ticks0 ticks1 t0 t1 hz
    pid=""
    for p in $(pgrep -x kodi.bin); do  # this session's: the one with its Kodi home
      grep -qz "^KODI_DATA=$kodi_home\$" "/proc/$p/environ" 2>/dev/null && pid=$p
    done
    [ -n "$pid" ] || fail "no kodi.bin of this session"
    hz=$(getconf CLK_TCK)
    ticks0=$(awk '{print $14 + $15}' "/proc/$pid/stat") t0=$(date +%s.%N)
    at $((3 + MEASURED))
    ticks1=$(awk '{print $14 + $15}' "/proc/$pid/stat") t1=$(date +%s.%N)
    fps=$(rpc XBMC.GetInfoLabels '{"labels":["System.FPS"]}' | python3 -c 'import json,sys; print(json.load(sys.stdin)["System.FPS"])')
    quit_kodi
    awk -v a="$ticks0" -v b="$ticks1" -v t0="$t0" -v t1="$t1" -v hz="$hz" -v fps="$fps" \
      'BEGIN { printf "%.0f %s\n", 100 * (b - a) / hz / (t1 - t0), fps }'
  ) 2>"$WORK/kodi-bench.log" || echo "- -"
}

# The song: 30 s of a chord that swells and a beat, 16-bit stereo at 44100 Hz.
python3 - "$WORK/song.wav" <<'PY'
import math, struct, sys, wave
rate, seconds = 44100, 30
out = wave.open(sys.argv[1], "wb"); out.setnchannels(2); out.setsampwidth(2); out.setframerate(rate)
frames = bytearray()
for n in range(rate * seconds):
    t = n / rate
    beat = math.exp(-12 * (t % 0.5)) * math.sin(2 * math.pi * 60 * t)
    chord = sum(math.sin(2 * math.pi * f * t) for f in (220, 277.2, 329.6)) / 3 * (0.5 + 0.5 * math.sin(t))
    v = int(12000 * (0.6 * chord + 0.4 * beat))
    frames += struct.pack("<hh", v, v)
out.writeframes(bytes(frames)); out.close()
PY

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : "-") }'; }
declare -A cpu fps
for addon in visualization.corvelle visualization.spectrum; do
  runs=()
  for _ in $(seq $RUNS); do runs+=("$(one_run "$addon")"); done
  cpu[$addon]=$(printf '%s\n' "${runs[@]}" | awk '$1 != "-" { print $1 }' | median)
  fps[$addon]=$(printf '%s\n' "${runs[@]}" | awk '$2 != "-" { print $2 }' | median)
done

echo "Kodi $(dpkg-query -W -f '${Version}' kodi 2>/dev/null) playing the same 30-second song in its visualisation window"
echo "at 1280x720 on a private Xvfb with Mesa's llvmpipe, a private PulseAudio null sink; the CPU time of Kodi's process"
echo "over $MEASURED seconds of the song (from its 3rd second) as a share of one core, the median of $RUNS runs; Kodi draws"
echo "as fast as it can (no vsync on Xvfb), its own frame counter (System.FPS) at the end."
echo
per_frame() { awk -v c="$1" -v f="$2" 'BEGIN { if (c == "-" || f == "-" || f == 0) print "-"; else printf "%.1f", 10 * c / f }'; }
echo "| Visualization | Kodi's CPU (% of a core) | Kodi's frames a second | CPU ms per frame Kodi drew |"
echo "| --- | --- | --- | --- |"
for addon in visualization.corvelle visualization.spectrum; do
  case $addon in
    visualization.corvelle) name="Corvelle (40 steps a second, the last frame copied again between)" ;;
    *) name="Kodi's Spectrum (kodi-visualization-spectrum)" ;;
  esac
  echo "| $name | ${cpu[$addon]} | ${fps[$addon]} | $(per_frame "${cpu[$addon]}" "${fps[$addon]}") |"
done
echo
echo "Kodi draws its whole interface, and asks the visualization for a picture, as fast as llvmpipe lets it: the CPU"
echo "share compares two busy loops, and the last column (CPU time over the frames Kodi drew) is the cost of one of its"
echo "frames with each. Corvelle draws 40 new frames a second and copies the last one into Kodi's other frames."
