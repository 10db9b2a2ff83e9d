#!/usr/bin/env bash
# run_bench.sh: the measuring half of `./corvelle bench`. The front door has
# built everything, started a private Xvfb (DISPLAY) and one wineserver for
# WINEPREFIX, and exports:
#   ROOT         the source tree            BENCH_BUILD  native Release build
#   WIN_BUILD    the mingw build            BENCH_OUT    where BENCHMARKS.md goes
#   CEILING_EXE  the Windows ceiling program (win32/bench)
# Optional: WEB_SITE (the built web page, default ROOT/build/web),
#           CORVELLE_BENCH_SECONDS (audio length, default 10),
#           CORVELLE_BENCH_QUICK=1 (shorter runs, for trying the script),
#           CORVELLE_BENCH_ONLY=latency (the live latency alone: its section
#           of BENCH_OUT is replaced, the rest kept).
# Prints the tables (the plug-in and the Wine path, the native renderer) and
# writes them, with the machine, to BENCH_OUT.
#
# Index (the sections below, in order): settings and helpers; the audio; vis
# data and traces; 1. native (the plug-in's cost per frame); 2. ceiling and
# Corvelle (the Wine path against its ceiling, ffmpeg and projectM); 3. the
# native renderer; 4. where the time goes (640x480); the table (BENCH_OUT).
# The live latency's section is in bench/latency_section.sh, the tables in
# bench/bench_table.sh, both sourced from here.
set -euo pipefail

: "${ROOT:?}" "${BENCH_BUILD:?}" "${WIN_BUILD:?}" "${BENCH_OUT:?}"
WORK=$BENCH_BUILD/run
mkdir -p "$WORK"
SECONDS_OF_AUDIO=${CORVELLE_BENCH_SECONDS:-10}
FPS=30
SIZES=(300x240 640x480 1280x720)
REPS=5
MIN_TIME=0.5
CEILING_FRAMES=300
if [ "${CORVELLE_BENCH_QUICK:-0}" = 1 ]; then REPS=2; MIN_TIME=0.05; CEILING_FRAMES=60; SECONDS_OF_AUDIO=4; fi
PRESET="/usr/share/projectM/presets/presets_stock/Aderrasi - Agitator.milk"
# The native renderer: its sizes, the audio loop it renders (longer than the
# rest, so that even all cores render for seconds), the first render of each
# row that sizes its two timed renders, and the seconds of steady state
# wanted between those two.
NATIVE_SIZES=(640x480 1280x720)
X264_PRESET=superfast  # corvelle-render's own (app/media_encode.cpp)
LOOP_SECONDS=60
PROBE_SECONDS=12
STEADY_SECONDS=4
ENCODE_SECONDS=4
if [ "${CORVELLE_BENCH_QUICK:-0}" = 1 ]; then LOOP_SECONDS=20; PROBE_SECONDS=4; STEADY_SECONDS=1; ENCODE_SECONDS=1; fi

HOST_EXE=$WIN_BUILD/corvelle-host.exe
PLUGIN_DLL=$WIN_BUILD/vis_corvelle.dll
CEILING_EXE=${CEILING_EXE:-$WIN_BUILD/corvelle-ceiling.exe}
NATIVE=$BENCH_BUILD/tests/bench
RENDER=$BENCH_BUILD/corvelle-render

say() { echo "bench: $*" >&2; }
now() { date +%s.%N; }
# Wall time of a command in seconds (its output is the command's own).
elapsed() { local t0 t1; t0=$(now); "$@"; t1=$(now); echo "$t0 $t1" | awk '{printf "%.4f", $2 - $1}'; }
have_host() { [ -f "$HOST_EXE" ] && [ -f "$PLUGIN_DLL" ]; }
fmt() { awk -v v="$1" -v p="${2:-1}" 'BEGIN { if (v == "" || v == "-") print "-"; else printf "%.*f", p, v }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }

# Two CPUs for the pinned rows: the first two this run may use (normally 0,1);
# empty when it may use only one.
PIN_CPUS=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' '\n' |
  awk -F- '{ last = NF > 1 ? $2 : $1; for (c = $1; c <= last && n < 2; c++) cpus[n++] = c }
           END { if (n == 2) print cpus[0] "," cpus[1] }')
command -v taskset >/dev/null || PIN_CPUS=""
ALL_CPUS=$(nproc)
# Runs a command on every CPU ("all") or pinned to PIN_CPUS ("two").
on_cpus() { local where=$1; shift; if [ "$where" = two ]; then taskset -c "$PIN_CPUS" "$@"; else "$@"; fi; }

cd "$WORK"
LOAD_START=$(cut -d' ' -f1-3 /proc/loadavg)

# ---------------------------------------------------------------- live latency
# The section's text (latency_section), and the run of the latency alone.
# shellcheck source=latency_section.sh
source "$ROOT/bench/latency_section.sh"

# ---------------------------------------------------------------- the audio
# One piece of audio for every contender: the host's demo tune where the
# host is built, else a synthesised stand-in from ffmpeg.
rm -f demo.wav demo.pcm
if have_host; then
  wine "$HOST_EXE" --export-demo demo.wav >/dev/null 2>&1 </dev/null || true
fi
if [ -s demo.wav ]; then
  AUDIO_SOURCE="the host's demo tune (corvelle-host.exe --export-demo), first $SECONDS_OF_AUDIO s"
else
  ffmpeg -v error -y -f lavfi -i "aevalsrc=0.4*sin(2*PI*55*t)*(1+sin(2*PI*2*t))/2+0.2*sin(2*PI*(220+110*floor(mod(t*2\,4)))*t)+0.15*random(0)*lt(mod(t\,0.5)\,0.05)|0.4*sin(2*PI*55.5*t)*(1+sin(2*PI*2*t))/2+0.2*sin(2*PI*(330+55*floor(mod(t*2\,4)))*t)+0.15*random(1)*lt(mod(t\,0.5)\,0.05):s=44100:d=$SECONDS_OF_AUDIO" \
    -c:a pcm_s16le demo.wav
  AUDIO_SOURCE="a synthesised stand-in (ffmpeg aevalsrc: bass, chords, noise bursts), $SECONDS_OF_AUDIO s"
fi
ffmpeg -v error -y -i demo.wav -t "$SECONDS_OF_AUDIO" -ac 2 -ar 44100 -c:a pcm_s16le demo-cut.wav
# The native renderer's audio: the same tune, whole, looped to LOOP_SECONDS.
ffmpeg -v error -y -stream_loop -1 -i demo.wav -t "$LOOP_SECONDS" -ac 2 -ar 44100 -c:a pcm_s16le native-loop.wav
mv demo-cut.wav demo.wav
ffmpeg -v error -y -i demo.wav -f s16le -ac 2 -ar 44100 demo.pcm
VIDEO_FRAMES=$(awk -v s="$SECONDS_OF_AUDIO" -v f=$FPS 'BEGIN { printf "%d", s * f }')

# ---------------------------------------------------------------- vis data and traces
unset CORVELLE_BENCH_VIS
if [ -x "$NATIVE/corvelle_visdata" ]; then
  "$NATIVE/corvelle_visdata" demo.wav $FPS vis.bin
  export CORVELLE_BENCH_VIS=$WORK/vis.bin
  VIS_SOURCE="the host's own analysis (engine/analysis.cpp) of that audio at $FPS fps"
else
  VIS_SOURCE="synthetic vis data (tests/bench/bench_scene.cpp): the host's analysis was not built"
fi
"$NATIVE/corvelle_gltrace" -o frames-skip4.cvgt --skip 4 --frames 90 >&2
"$NATIVE/corvelle_gltrace" -o frames-skip1.cvgt --skip 1 --frames 90 >&2
# The ceiling replays the very frames the offline render draws: all of them, from the first.
"$NATIVE/corvelle_gltrace" -o render.cvgt --skip 4 --frames "$VIDEO_FRAMES" --from-start >&2

# ---------------------------------------------------------------- 1. native
say "native plug-in benchmarks (Google Benchmark, $REPS repetitions, median CPU time)"
"$NATIVE/corvelle_plugin_bench" --trace-dir="$WORK" --benchmark_repetitions=$REPS \
  --benchmark_report_aggregates_only=true --benchmark_min_time=$MIN_TIME \
  --benchmark_out=native.json --benchmark_out_format=json >native.log 2>&1 || { cat native.log >&2; exit 1; }
# Median CPU time of a benchmark in microseconds.
native_us() {
  jq -r --arg n "$1_median" '.benchmarks[] | select(.name == $n) |
      .cpu_time * ({"ns": 0.001, "us": 1, "ms": 1000, "s": 1000000}[.time_unit]) | tostring' native.json | head -1
}
native_calls() {
  jq -r --arg n "$1_median" '.benchmarks[] | select(.name == $n) | .gl_calls | floor | tostring' native.json | head -1
}

# ---------------------------------------------------------------- 2. ceiling and Corvelle
declare -A CEIL CORV FFM PRJ
RUNS=3
[ "${CORVELLE_BENCH_QUICK:-0}" = 1 ] && RUNS=1
# The median of RUNS results of a command that prints one number.
median_of() {
  local i out=()
  for i in $(seq $RUNS); do out+=("$("$@")"); done
  printf '%s\n' "${out[@]}" | grep -E '^[0-9.]+$' | sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "-" }'
}
ceiling_once() { # size [extra flags]
  local w=${1%x*} h=${1#*x}; shift
  wine "$CEILING_EXE" render.cvgt "$w" "$h" $CEILING_FRAMES "$@" </dev/null 2>/dev/null |
    sed -n 's/.* fps=\([0-9.]*\).*/\1/p'
}
# Corvelle through the host: frames per second of the steady state, from two
# renders of different length (so start-up and shut-down cancel out).
corvelle_run() { # size seconds [all|two]
  on_cpus "${3:-all}" wine "$HOST_EXE" --plugin vis_corvelle.dll --render-settings - --size "$1" --fps $FPS \
    --seconds "$2" --keys 0:6 --quiet -o - demo.wav </dev/null 2>>host.log | on_cpus "${3:-all}" cat >/dev/null
}
corvelle_once() { # size [all|two]
  local short tshort tlong
  short=$(awk -v s="$SECONDS_OF_AUDIO" 'BEGIN { printf "%.2f", s / 5 }')
  tshort=$(elapsed corvelle_run "$1" "$short" "${2:-all}")
  tlong=$(elapsed corvelle_run "$1" "$SECONDS_OF_AUDIO" "${2:-all}")
  awk -v a="$tshort" -v b="$tlong" -v s="$short" -v l="$SECONDS_OF_AUDIO" -v f=$FPS \
    'BEGIN { d = b - a; if (d <= 0) print "-"; else printf "%.2f", (l - s) * f / d }'
}
ffmpeg_once() {
  local t
  t=$(elapsed sh -c "ffmpeg -v error -i demo.wav -filter_complex '[0:a]showspectrum=s=$1:slide=scroll:fps=$FPS[v]' -map '[v]' -f rawvideo -pix_fmt rgb24 - | cat >/dev/null")
  awk -v t="$t" -v n="$VIDEO_FRAMES" 'BEGIN { printf "%.2f", n / t }'
}
projectm_once() { # size [all|two]
  on_cpus "${2:-all}" "$NATIVE/corvelle_projectm_peer" demo.pcm "$PRESET" "${1%x*}" "${1#*x}" "$VIDEO_FRAMES" /dev/null $FPS 2>/dev/null |
    sed -n 's/.* fps=\([0-9.]*\).*/\1/p'
}
if have_host; then cp "$PLUGIN_DLL" "$WORK/vis_corvelle.dll"; cp "$HOST_EXE" "$WORK/"; HOST_EXE=$WORK/corvelle-host.exe; fi

for size in "${SIZES[@]}"; do
  say "ceiling at $size ($RUNS runs)"
  CEIL[$size]=$(median_of ceiling_once "$size")
  ceiling_once "$size" --dump "ceiling-$size.ppm" >/dev/null
  if have_host; then
    say "Corvelle through the host at $size ($RUNS runs)"
    CORV[$size]=$(median_of corvelle_once "$size")
  else
    CORV[$size]="-"
  fi
  say "ffmpeg showspectrum at $size ($RUNS runs)"
  FFM[$size]=$(median_of ffmpeg_once "$size")
  if [ -x "$NATIVE/corvelle_projectm_peer" ] && [ -f "$PRESET" ]; then
    say "projectM at $size ($RUNS runs)"
    PRJ[$size]=$(median_of projectm_once "$size")
  else
    PRJ[$size]="-"
  fi
done

# ---------------------------------------------------------------- 3. the native renderer
# corvelle-render draws the same frames natively: headless EGL on llvmpipe,
# frames replayed by --jobs worker processes. Each worker starts (fork, EGL,
# llvmpipe compiling its shaders) in a few tenths of a second, so these rows
# are steady states too: two renders of the loop's first S and 5 S seconds,
# difference. S is set per row from a first render of PROBE_SECONDS, so that
# the difference takes about STEADY_SECONDS.
declare -A NAT NAT_PIN MP4 MP4_PIN CORV_PIN PRJ_PIN ENC
: >render.log
rm -f native-[0-9]*.wav native-*.rgb
MP4_VERYFAST="-"
have_render() { [ -x "$RENDER" ]; }
have_projectm() { [ -x "$NATIVE/corvelle_projectm_peer" ] && [ -f "$PRESET" ]; }
# The loop's first $1 seconds as a WAV file of their own, as the front door
# cuts its input; made before any timing.
loop_wav() {
  [ -f "native-$1.wav" ] || ffmpeg -v error -y -i native-loop.wav -t "$1" -c:a pcm_s16le "native-$1.wav"
}
# Raw RGB into a null sink. $1 = all|two, $2 = size, $3 = jobs, $4 = seconds.
native_null_run() {
  on_cpus "$1" "$RENDER" --render-settings - --size "$2" --fps $FPS --jobs "$3" --keys 0:6 --quiet -o - \
    "native-$4.wav" </dev/null 2>>render.log | on_cpus "$1" cat >/dev/null
}
# Into an MP4 through the front door itself (./corvelle render: decoding,
# the renderer, the encoder, the check and the move into place), --jobs left
# at its default (the CPUs it may run on), or 2 on two CPUs. $1 = all|two,
# $2 = size, $3 = x264 preset, $4 = seconds.
native_mp4_run() {
  local jobs=()
  [ "$1" = two ] && jobs=(--jobs 2)
  CORVELLE_X264_PRESET=$3 CORVELLE_USER_PREFIX=$WORK/no-user-prefix on_cpus "$1" "$ROOT/corvelle" render \
    "native-$4.wav" -o native.mp4 --size "$2" --fps $FPS --keys 0:6 "${jobs[@]}" </dev/null >/dev/null 2>>render.log
}
# x264 alone, on planar YUV frames rendered beforehand into native-S.yuv.
# $1 = size, $2 = x264 preset, $3 = seconds.
encoder_run() {
  ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt yuv420p -s "$1" -r $FPS -i "native-$3.yuv" \
    -c:v libx264 -preset "$2" -crf 18 -f matroska /dev/null </dev/null 2>>render.log
}
# Wall time of a command in seconds, or "-" when it failed.
timed() { local t0 t1; t0=$(now); "$@" || { echo -; return 0; }; t1=$(now); echo "$t0 $t1" | awk '{printf "%.4f", $2 - $1}'; }
# Steady-state frames per second from renders of $1 and 5 x $1 seconds;
# the rest is the run and its arguments before the seconds.
native_once() {
  local short=$1 tshort tlong; shift
  tshort=$(timed "$@" "$short")
  tlong=$(timed "$@" $((short * 5)))
  awk -v a="$tshort" -v b="$tlong" -v n=$((short * 4 * FPS)) \
    'BEGIN { d = b - a; if (a == "-" || b == "-" || d <= 0) print "-"; else printf "%.2f", n / d }'
}
# The median steady state of a native run (the run and its arguments before
# the seconds), its lengths sized by a first render.
native_fps() {
  local t rate short
  loop_wav $PROBE_SECONDS
  t=$(timed "$@" $PROBE_SECONDS)
  [ "$t" = - ] && { say "the native render failed: see $WORK/render.log"; echo -; return 0; }
  rate=$(awk -v t="$t" -v n=$((PROBE_SECONDS * FPS)) 'BEGIN { print n / t }')
  short=$(awk -v r="$rate" -v s=$STEADY_SECONDS -v f=$FPS -v m=$((LOOP_SECONDS / 5)) \
    'BEGIN { v = int(s * r / (4 * f)) + 1; if (v > m) v = m; print v }')
  loop_wav "$short"
  loop_wav $((short * 5))
  median_of native_once "$short" "$@"
}
NATIVE_JOBS=()
for j in 1 2 4 8; do [ "$j" -lt "$ALL_CPUS" ] && NATIVE_JOBS+=("$j"); done
ALL_JOBS=$(( ALL_CPUS > 64 ? 64 : ALL_CPUS ))
NATIVE_JOBS+=("$ALL_JOBS")

if have_render; then
  for size in "${NATIVE_SIZES[@]}"; do
    for j in "${NATIVE_JOBS[@]}"; do
      say "native renderer at $size, --jobs $j, null sink ($RUNS runs)"
      NAT[$size,$j]=$(native_fps native_null_run all "$size" "$j")
    done
    say "native renderer at $size into an MP4, all cores ($RUNS runs)"
    MP4[$size]=$(native_fps native_mp4_run all "$size" superfast)
    if [ -n "$PIN_CPUS" ]; then
      say "native renderer at $size on CPUs $PIN_CPUS, --jobs 2, null sink ($RUNS runs)"
      NAT_PIN[$size]=$(native_fps native_null_run two "$size" 2)
      say "native renderer at $size on CPUs $PIN_CPUS into an MP4 ($RUNS runs)"
      MP4_PIN[$size]=$(native_fps native_mp4_run two "$size" superfast)
    fi
  done
  say "native renderer at 640x480 into an MP4 with x264 veryfast, all cores ($RUNS runs)"
  MP4_VERYFAST=$(native_fps native_mp4_run all 640x480 veryfast)
  # What the encoder alone keeps up with: the same command on frames read
  # from files, rendered beforehand (ENCODE_SECONDS and 5 times that).
  loop_wav $ENCODE_SECONDS; loop_wav $((ENCODE_SECONDS * 5))
  for s in $ENCODE_SECONDS $((ENCODE_SECONDS * 5)); do
    "$RENDER" --render-settings - --size 640x480 --fps $FPS --keys 0:6 --quiet --yuv420p -o "native-$s.yuv" \
      "native-$s.wav" </dev/null 2>>render.log || say "the native render failed: see $WORK/render.log"
  done
  for preset in superfast veryfast; do
    say "x264 alone at 640x480, $preset ($RUNS runs)"
    ENC[$preset]=$(median_of native_once $ENCODE_SECONDS encoder_run 640x480 $preset)
  done
  rm -f native.mp4 native-*.yuv
  # Peak resident memory of a one-hour render into an MP4 (the renderer and
  # its workers, each process's own peak; the largest is the row).
  say "native renderer, one hour at 640x480 into an MP4: peak memory"
  hour=$(( CORVELLE_BENCH_QUICK == 1 ? 60 : 3600 ))
  loop_wav $hour
  /usr/bin/time -f %M -o hour.rss "$RENDER" --render-settings - --size 640x480 --fps $FPS --keys 0:6 --quiet \
    -o hour.mp4 "native-$hour.wav" </dev/null 2>>render.log && HOUR_RSS=$(( $(cat hour.rss) / 1024 ))
  rm -f hour.mp4 hour.rss "native-$hour.wav"
else
  say "no $RENDER: the native rows stay empty"
fi
# The Wine path and projectM on the same two CPUs.
for size in "${NATIVE_SIZES[@]}"; do
  CORV_PIN[$size]="-"; PRJ_PIN[$size]="-"
  [ -n "$PIN_CPUS" ] || continue
  if have_host; then
    say "Corvelle through the host at $size on CPUs $PIN_CPUS ($RUNS runs)"
    CORV_PIN[$size]=$(median_of corvelle_once "$size" two)
  fi
  if have_projectm; then
    say "projectM at $size on CPUs $PIN_CPUS ($RUNS runs)"
    PRJ_PIN[$size]=$(median_of projectm_once "$size" two)
  fi
done

# ---------------------------------------------------------------- 4. where the time goes (640x480)
say "profile split at 640x480"
SPLIT_SIZE=640x480
CEIL_NOCAP=$(median_of ceiling_once $SPLIT_SIZE --no-capture)
CEIL_TINY=$(median_of ceiling_once $SPLIT_SIZE --no-capture --tiny-viewport)
PERF_REPORT=""
if have_host && command -v perf >/dev/null && perf stat -e cpu-clock true >/dev/null 2>&1; then
  perf record -q -e cpu-clock -F 2000 -o perf.data -- sh -c "wine '$HOST_EXE' --plugin vis_corvelle.dll \
    --render-settings - --size $SPLIT_SIZE --fps $FPS --seconds $SECONDS_OF_AUDIO --keys 0:6 --quiet -o - \
    demo.wav 2>>host.log | cat >/dev/null" </dev/null || true
  if [ -s perf.data ]; then
    image() { i686-w64-mingw32-objdump -p "$1" | awk -v k="$2" '$1 == k { print $2 }'; }
    PERF_REPORT=$(
      echo "| Where the CPU samples of the run fall | Share |"
      echo "| --- | ---: |"
      perf script -i perf.data -F comm,ip,dso 2>/dev/null |
        perl "$ROOT/bench/perf_split.pl" "$(image "$HOST_EXE" ImageBase)" "$(image "$HOST_EXE" SizeOfImage)" \
          "$(image "$PLUGIN_DLL" ImageBase)" "$(image "$PLUGIN_DLL" SizeOfImage)"
    ) || PERF_REPORT=""
  fi
fi

# ---------------------------------------------------------------- 5. live latency
LATENCY=$(latency_section)

# ---------------------------------------------------------------- the table
# The tables from the figures above, written to BENCH_OUT.
# shellcheck source=bench_table.sh
source "$ROOT/bench/bench_table.sh"
