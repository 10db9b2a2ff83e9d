#!/usr/bin/env bash
# run_bench.sh: the measuring half of `./corvelle bench`. The front door has
# built everything, started a private Xvfb (DISPLAY) and one wineserver for
# WINEPREFIX, and exports:
#   ROOT         the source tree            BENCH_BUILD  native Release build
#   WIN_BUILD    the mingw build            BENCH_OUT    where BENCHMARKS.md goes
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
CEILING_EXE=$WIN_BUILD/bench/corvelle-ceiling.exe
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
# From sound to picture in the live window (bench/latency_bench.sh).
LIVE=$BENCH_BUILD/corvelle-live
PROBE=$BENCH_BUILD/corvelle_latency_probe
latency_section() {
  local table pipewire
  echo "## Live latency"
  echo
  if [ -x "$LIVE" ] && [ -x "$PROBE" ] && table=$(bash "$ROOT/bench/latency_bench.sh" "$LIVE" "$PROBE" "$WORK"); then
    # The same two rows on a private PipeWire (pipewire-pulse), where it starts.
    if pipewire=$(CORVELLE_LATENCY_SERVER=pipewire CORVELLE_LATENCY_ROWS=1 \
      bash "$ROOT/bench/latency_bench.sh" "$LIVE" "$PROBE" "$WORK"); then table="$table"$'\n'"$pipewire"; fi
    echo "corvelle-live (Release) on a private PulseAudio daemon's null sink and a private Xvfb, $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg) at its end."
    echo
    echo "$table"
    echo
    echo "- Clicks: 50 ms of 1 kHz, a second apart. Heard: when the click's first sample passes the null sink, from the stream's sample count and the latency PulseAudio reports (the median of one estimate per 3 ms chunk after the first second; bench/latency_probe.cpp). Shown: corvelle-live's --dump-vis stamps each frame with CLOCK_MONOTONIC after its buffer swap. The latency of a click: its first frame with a spectrum, less when it was heard."
    echo "- listen: the probe plays the clicks into the sink; corvelle-live records its monitor (256-frame fragments) and analyses the newest 576 frames each frame. play: corvelle-live plays a WAV of clicks through SDL's PulseAudio output into the sink (PULSE_SINK), each frame analysing the track at the position heard (frames handed to the device, less those queued and the device's buffer); the probe records the sink's monitor. A negative figure: the picture came before the sound."
    echo "- A frame is drawn every 25 ms (the module's delay) plus its drawing time, so half a frame period on average is in every figure. A real sound card adds its own output latency to play's sound (not to listen's, which hears what the server plays); a null sink has none."
  else
    echo "Not measured on the last run: corvelle-live or the latency probe was not built, or the PulseAudio daemon would not start."
  fi
}
if [ "${CORVELLE_BENCH_ONLY:-}" = latency ]; then
  section=$(latency_section)
  echo "$section"
  if [ -f "$BENCH_OUT" ] && grep -q '^## Live latency$' "$BENCH_OUT"; then
    # Replace the section: from its heading to the next heading.
    awk -v file=<(echo "$section") 'BEGIN { while ((getline line < file) > 0) text = text line "\n" }
      /^## / { skipping = ($0 == "## Live latency") ; if (skipping) printf "%s\n", text }
      !skipping' "$BENCH_OUT" >"$BENCH_OUT.new" && mv "$BENCH_OUT.new" "$BENCH_OUT"
  elif [ -f "$BENCH_OUT" ] && grep -q '^## Where the time goes$' "$BENCH_OUT"; then
    # Where a whole run puts it: before the split.
    awk -v file=<(echo "$section") 'BEGIN { while ((getline line < file) > 0) text = text line "\n" }
      $0 == "## Where the time goes" { printf "%s\n", text } 1' "$BENCH_OUT" >"$BENCH_OUT.new" &&
      mv "$BENCH_OUT.new" "$BENCH_OUT"
  else
    { [ -f "$BENCH_OUT" ] && cat "$BENCH_OUT" && echo; echo "$section"; } >"$BENCH_OUT.new" && mv "$BENCH_OUT.new" "$BENCH_OUT"
  fi
  say "wrote the live latency into $BENCH_OUT"
  exit 0
fi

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
us() { fmt "$(native_us "$1")" 2; }
FRAME4=$(native_us Frame/dataSkip:4); FLOOR4=$(native_us Floor/dataSkip:4)
FRAME1=$(native_us Frame/dataSkip:1); FLOOR1=$(native_us Floor/dataSkip:1)
H0=$(native_us HistoryUpdate/dataBlend:0); HBIG=$(native_us HistoryUpdate/dataBlend:1073741824)

# "met" or "missed": $1 compared with $3 by $2 (le or ge); "-" without a figure.
verdict() {
  awk -v a="$1" -v op="$2" -v b="$3" 'BEGIN { if (a == "" || a == "-") print "-";
    else if ((op == "le" && a + 0 <= b + 0) || (op == "ge" && a + 0 >= b + 0)) print "met"; else print "**missed**" }'
}
HSPREAD=$(for b in 0 4 8 1073741824; do native_us HistoryUpdate/dataBlend:$b; echo; done | grep -E '^[0-9.]+$' |
  sort -g | awk '{ v[NR] = $1 } END { if (NR) printf "%.2f", v[NR] / v[1]; else print "-" }')

TABLE=$(
  echo "| Measure | Corvelle | Reference | Ratio | Target | Verdict |"
  echo "| --- | ---: | ---: | ---: | --- | --- |"
  for b in 0 4 8 1073741824; do
    name=$b; [ $b = 1073741824 ] && name="2^30 (huge)"
    echo "| History update, dataBlend $name (µs) | $(us HistoryUpdate/dataBlend:$b) | dataBlend 0: $(fmt "$H0" 2) | $(ratio "$(native_us HistoryUpdate/dataBlend:$b)" "$H0") | cost independent of dataBlend | $([ $b = 1073741824 ] && echo "$(verdict "$HSPREAD" le 2) (slowest / fastest $HSPREAD over windows 1 to 2^31 wide)") |"
  done
  for skip in 4 1; do
    for pass in Landscape Scope Tunnel; do
      echo "| $pass pass, dataSkip $skip (µs) vs its floor | $(us $pass/dataSkip:$skip) | $(us Floor$pass/dataSkip:$skip) | $(ratio "$(native_us $pass/dataSkip:$skip)" "$(native_us Floor$pass/dataSkip:$skip)") | | |"
    done
  done
  R4=$(ratio "$FRAME4" "$FLOOR4")
  echo "| **Whole frame, defaults + scope (dataSkip 4) (µs) vs floor** | $(fmt "$FRAME4" 2) | $(fmt "$FLOOR4" 2) | **$R4** | ≤ 1.20 | $(verdict "$R4" le 1.20) |"
  echo "| Whole frame, dataSkip 1 (µs) vs floor | $(fmt "$FRAME1" 2) | $(fmt "$FLOOR1" 2) | $(ratio "$FRAME1" "$FLOOR1") | | |"
  echo "| Floor with one dispatch per call, dataSkip 4 (µs) | | $(us FloorDispatched/dataSkip:4) | | | |"
  echo "| GL calls per frame, dataSkip 4 / 1 | $(native_calls Floor/dataSkip:4) / $(native_calls Floor/dataSkip:1) | | | | |"
  for size in "${SIZES[@]}"; do
    rc=$(ratio "${CORV[$size]}" "${CEIL[$size]}")
    echo "| **Offline $size: Corvelle vs ceiling (fps)** | $(fmt "${CORV[$size]}") | $(fmt "${CEIL[$size]}") | **$rc** | ≥ 0.90 | $(verdict "$rc" ge 0.90) |"
    [ $size = 640x480 ] && echo "| **Offline 640x480: Corvelle (fps) vs real time** | $(fmt "${CORV[$size]}") | 30 | $(ratio "${CORV[$size]}" 30) | > 30 fps | $(verdict "${CORV[$size]}" ge 30.01) |"
    echo "| Offline $size: Corvelle vs ffmpeg showspectrum (fps) | $(fmt "${CORV[$size]}") | $(fmt "${FFM[$size]}") | $(ratio "${CORV[$size]}" "${FFM[$size]}") | | |"
    echo "| Offline $size: Corvelle vs projectM (fps) | $(fmt "${CORV[$size]}") | $(fmt "${PRJ[$size]}") | $(ratio "${CORV[$size]}" "${PRJ[$size]}") | | |"
  done
  echo "| Split $SPLIT_SIZE: ceiling without capture (fps) | | $(fmt "$CEIL_NOCAP") | | | |"
  echo "| Split $SPLIT_SIZE: ceiling without capture, 1x1 viewport (fps) | | $(fmt "$CEIL_TINY") | | | |"
)

# The native renderer against its targets, the Wine path and projectM.
NATIVE_TABLE=$(
  echo "| Measure | Corvelle | Reference | Ratio | Target | Verdict |"
  echo "| --- | ---: | ---: | ---: | --- | --- |"
  n=${NAT[640x480,$ALL_JOBS]:-}; m=${MP4[640x480]:-}
  echo "| **Native 640x480, null sink, all $ALL_CPUS cores (fps)** | $(fmt "$n") | 600 | $(ratio "$n" 600) | ≥ 600 fps | $(verdict "$n" ge 600) |"
  echo "| **Native 640x480 into an MP4, all $ALL_CPUS cores (fps)** | $(fmt "$m") | 300 | $(ratio "$m" 300) | ≥ 300 fps | $(verdict "$m" ge 300) |"
  r=$(ratio "$n" "${CORV[640x480]}")
  echo "| **Native vs the Wine path, 640x480, null sink, all cores (fps)** | $(fmt "$n") | $(fmt "${CORV[640x480]}") | **$r** | ≥ 5.00 | $(verdict "$r" ge 5) |"
  r=$(ratio "$n" "${PRJ[640x480]}")
  echo "| **Native vs projectM, 640x480, all cores (fps)** | $(fmt "$n") | $(fmt "${PRJ[640x480]}") | **$r** | ≥ 1.00 | $(verdict "$r" ge 1) |"
  r=$(ratio "${NAT_PIN[640x480]:-}" "${PRJ_PIN[640x480]}")
  echo "| **Native vs projectM, 640x480, pinned to 2 CPUs (fps)** | $(fmt "${NAT_PIN[640x480]:-}") | $(fmt "${PRJ_PIN[640x480]}") | **$r** | ≥ 1.00 | $(verdict "$r" ge 1) |"
  for size in "${NATIVE_SIZES[@]}"; do
    for j in "${NATIVE_JOBS[@]}"; do
      name="--jobs $j"; [ "$j" = "$ALL_JOBS" ] && name="--jobs $j (all cores)"
      echo "| Native $size, null sink, $name (fps) vs the Wine path | $(fmt "${NAT[$size,$j]:-}") | $(fmt "${CORV[$size]}") | $(ratio "${NAT[$size,$j]:-}" "${CORV[$size]}") | | |"
    done
    echo "| Native $size, null sink, --jobs 2 on CPUs ${PIN_CPUS:-(none)} (fps) vs the Wine path on them | $(fmt "${NAT_PIN[$size]:-}") | $(fmt "${CORV_PIN[$size]}") | $(ratio "${NAT_PIN[$size]:-}" "${CORV_PIN[$size]}") | | |"
    if [ $size != 640x480 ]; then
      echo "| Native $size vs projectM, all cores (fps) | $(fmt "${NAT[$size,$ALL_JOBS]:-}") | $(fmt "${PRJ[$size]}") | $(ratio "${NAT[$size,$ALL_JOBS]:-}" "${PRJ[$size]}") | | |"
      echo "| Native $size vs projectM, pinned to 2 CPUs (fps) | $(fmt "${NAT_PIN[$size]:-}") | $(fmt "${PRJ_PIN[$size]}") | $(ratio "${NAT_PIN[$size]:-}" "${PRJ_PIN[$size]}") | | |"
    fi
    echo "| Native $size into an MP4, all cores (fps) vs null sink | $(fmt "${MP4[$size]:-}") | $(fmt "${NAT[$size,$ALL_JOBS]:-}") | $(ratio "${MP4[$size]:-}" "${NAT[$size,$ALL_JOBS]:-}") | | |"
    echo "| Native $size into an MP4, pinned to 2 CPUs (fps) vs null sink pinned | $(fmt "${MP4_PIN[$size]:-}") | $(fmt "${NAT_PIN[$size]:-}") | $(ratio "${MP4_PIN[$size]:-}" "${NAT_PIN[$size]:-}") | | |"
  done
  echo "| Native 640x480 into an MP4, all cores (fps) vs x264 $X264_PRESET alone on the same frames (target: 0.9) | $(fmt "${MP4[640x480]:-}") | $(fmt "${ENC[$X264_PRESET]:-}") | $(ratio "${MP4[640x480]:-}" "${ENC[$X264_PRESET]:-}") | | |"
  echo "| Native 1280x720 into an MP4, all cores (fps) vs 250 | $(fmt "${MP4[1280x720]:-}") | 250 | $(ratio "${MP4[1280x720]:-}" 250) | | |"
  echo "| Peak resident memory of a one-hour 640x480 render into an MP4 (MB) vs 300 | ${HOUR_RSS:--} | 300 | $(ratio "${HOUR_RSS:-}" 300) | | |"
  echo "| Native 640x480 into an MP4 with x264 veryfast, all cores (fps) vs superfast | $(fmt "$MP4_VERYFAST") | $(fmt "$m") | $(ratio "$MP4_VERYFAST" "$m") | | |"
  for preset in superfast veryfast; do
    echo "| x264 $preset alone, 640x480, YUV frames from a file (fps) vs 300 | $(fmt "${ENC[$preset]:-}") | 300 | $(ratio "${ENC[$preset]:-}" 300) | | |"
  done
  for size in "${NATIVE_SIZES[@]}"; do
    echo "| Wine path $size on CPUs ${PIN_CPUS:-(none)} (fps) vs on all cores | $(fmt "${CORV_PIN[$size]}") | $(fmt "${CORV[$size]}") | $(ratio "${CORV_PIN[$size]}" "${CORV[$size]}") | | |"
    echo "| projectM $size on CPUs ${PIN_CPUS:-(none)} (fps) vs on all cores | $(fmt "${PRJ_PIN[$size]}") | $(fmt "${PRJ[$size]}") | $(ratio "${PRJ_PIN[$size]}" "${PRJ[$size]}") | | |"
  done
)

# Milliseconds per frame at a rate, for the split.
ms() { awk -v f="$1" 'BEGIN { if (f == "" || f == "-" || f == 0) print "-"; else printf "%.2f", 1000 / f }'; }
SPLIT=$(
  c=${CORV[$SPLIT_SIZE]}; full=${CEIL[$SPLIT_SIZE]}
  echo "| Part of a $SPLIT_SIZE frame | ms per frame | How it is measured |"
  echo "| --- | ---: | --- |"
  echo "| Plug-in logic (history, colours, camera, vertex arithmetic) | $(awk -v a="$FRAME4" -v b="$FLOOR4" 'BEGIN { printf "%.3f", (a - b) / 1000 }') | native frame minus native floor (Google Benchmark, null GL) |"
  echo "| Making the GL calls, no driver behind them | $(awk -v b="$FLOOR4" 'BEGIN { printf "%.3f", b / 1000 }') | native floor |"
  echo "| GL calls through Wine and Mesa's vertex work, 1x1 viewport | $(ms "$CEIL_TINY") | ceiling, no capture, 1x1 viewport |"
  echo "| Mesa rasterisation at $SPLIT_SIZE | $(awk -v a="$(ms "$CEIL_NOCAP")" -v b="$(ms "$CEIL_TINY")" 'BEGIN { if (a == "-" || b == "-") print "-"; else printf "%.2f", a - b }') | ceiling no capture, full viewport minus 1x1 viewport |"
  echo "| Frame capture (GetDC, BitBlt to a DIB section, GdiFlush) | $(awk -v a="$(ms "$full")" -v b="$(ms "$CEIL_NOCAP")" 'BEGIN { if (a == "-" || b == "-") print "-"; else printf "%.2f", a - b }') | ceiling with capture minus without |"
  echo "| Host: plug-in logic in the DLL, conversion to RGB, pipe | $(awk -v a="$(ms "$c")" -v b="$(ms "$full")" 'BEGIN { if (a == "-" || b == "-") print "-"; else printf "%.2f", a - b }') | Corvelle through the host minus the ceiling |"
  echo "| Whole Corvelle frame through the host | $(ms "$c") | two host renders of different length, difference |"
)

MACHINE=$(
  echo "- CPU: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores available to this run, $(free -g | awk '/^Mem:/ { print $2 }') GiB memory"
  echo "- System: $(. /etc/os-release && echo "$PRETTY_NAME"), kernel $(uname -r)"
  echo "- Wine: $(wine --version 2>/dev/null), Mesa: $(dpkg-query -W -f='${Version}' libgl1-mesa-dri:i386 2>/dev/null) (llvmpipe), Xvfb 24-bit"
  echo "- ffmpeg: $(ffmpeg -version | head -1 | awk '{print $3}'), projectM: $(dpkg-query -W -f='${Version}' libprojectm-dev 2>/dev/null || echo none), Google Benchmark: $(dpkg-query -W -f='${Version}' libbenchmark-dev 2>/dev/null)"
  echo "- Load average at the start: $LOAD_START, at the end: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine makes every figure noisy)"
  echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
)

echo
echo "$TABLE"
echo
echo "$NATIVE_TABLE"
echo
echo "$SPLIT"
echo
echo "$LATENCY"
[ -n "$PERF_REPORT" ] && { echo; echo "$PERF_REPORT"; }

# The GStreamer element's rows, the web page's, the OBS source's, VLC's and
# Kodi's with the add-on against Kodi's own Spectrum: scripts of their own
# (bench/gst_bench.sh, web_bench.sh, obs_bench.sh, vlc_bench.sh, kodi_bench.sh).
GST_SECTION=$(bash "$ROOT/bench/gst_bench.sh" "$BENCH_BUILD" "$WORK")
OBS_SECTION=$(bash "$ROOT/bench/obs_bench.sh" "$BENCH_BUILD" "$WORK")
WEB_SECTION=$(bash "$ROOT/bench/web_bench.sh" "$BENCH_BUILD" "$WORK" "${WEB_SITE:-$ROOT/build/web}")
VLC_SECTION=$(bash "$ROOT/bench/vlc_bench.sh" "$BENCH_BUILD" "$WORK")
KODI_SECTION=$(bash "$ROOT/bench/kodi_bench.sh" "$BENCH_BUILD" "$WORK")

# The fuzzing and soak sections at the end come from runs of their own
# (./corvelle fuzz, ./corvelle bench soak): carried over as they stand.
KEPT_SECTIONS=""
if [ -f "$BENCH_OUT" ]; then KEPT_SECTIONS=$(awk '/^## (Fuzzing|Soak)/ { keep = 1 } keep' "$BENCH_OUT"); fi
{
  echo "# Benchmarks"
  echo
  echo "Written by \`./corvelle bench\`; every figure below comes from its last run, but for the sections that say they come from a run of their own (\`./corvelle bench latency\`, \`./corvelle fuzz\`, \`./corvelle bench soak\`) and when. Benchmarks only: none of this runs in \`./corvelle test\`."
  echo
  echo "## Machine"
  echo
  echo "$MACHINE"
  echo
  echo "## Figures"
  echo
  echo "$TABLE"
  echo
  echo "## The native renderer"
  echo
  echo "corvelle-render, the same frames as the DLL's without Wine (headless EGL on llvmpipe, frames replayed by --jobs worker processes), at $FPS fps."
  echo
  echo "$NATIVE_TABLE"
  echo
  echo "$LATENCY"
  echo
  echo "$GST_SECTION"
  echo
  echo "$WEB_SECTION"
  echo
  echo "$VLC_SECTION"
  echo
  echo "$KODI_SECTION"
  echo
  echo "$OBS_SECTION"
  echo
  echo "## Where the time goes"
  echo
  echo "$SPLIT"
  if [ -n "$PERF_REPORT" ]; then
    echo
    echo "perf: \`perf record -e cpu-clock\` on the whole process tree of one render (Corvelle through the host at $SPLIT_SIZE, $SECONDS_OF_AUDIO s, all passes), samples sorted by thread and by the library or image their address falls in (bench/perf_split.pl; Wine maps the host and the plug-in into anonymous memory, so these two are told by their image address ranges). The X server and wineserver are processes of their own and not sampled."
    echo
    echo "$PERF_REPORT"
  fi
  echo
  echo "## How it is measured"
  echo
  echo "- Audio: $AUDIO_SOURCE. Vis data: $VIS_SOURCE. The same audio feeds Corvelle, ffmpeg and projectM; the frame rate is $FPS fps."
  echo "- Native (Google Benchmark, Release build, median CPU time of $REPS repetitions): the portable plug-in code against a GL whose entry points are empty, out of line and noinline in a file of their own (tests/bench/null_gl.cpp). The scene is the defaults (solid landscape, clouds, tunnel, dataSkip 4, dataBlend 4) with the oscilloscope on, its histories first filled by 40 frames. A pass is run over a fixed full history; the whole frame is the history update and the three passes, as Render runs them, less SwapBuffers."
  echo "- History update: each column's window sum comes from running totals, so the work per column is the same for every dataBlend; a window 2^31 columns wide summed column by column would cost about 10^8 times a window of one. The verdict allows the slowest of the four at most twice the fastest: what differs between them is the logarithm's input-dependent cost and how well the zero test predicts, not the window."
  echo "- Floor: the GL calls of one frame, the first of 90 recorded after the same 40 warm-up frames (tests/bench/trace_main.cpp records them against tests/bench/trace_gl.cpp), replayed again and again against the same empty GL with the recorded arguments and no logic, cut beforehand into runs of straight-line calls (tests/bench/floor_replay.h) so that no call pays an indirect jump the plug-in does not pay (the row \"one dispatch per call\" shows what that would cost). Its per-pass rows are the same frame cut at the pass boundaries."
  echo "- Ceiling: bench/ceiling_win32.cpp under the same Wine, Xvfb and llvmpipe: a window like the output window (class and window styles, 16-bit colour and depth pixel format request, client size), the GL set-up and the GL calls of every frame the offline render draws (recorded from the first frame, render.cvgt) replayed with no plug-in logic, SwapBuffers, and the host's capture (GetDC, BitBlt of the client area into a 32-bit DIB section, GdiFlush), $CEILING_FRAMES frames after 10 warm-up frames, timed with QueryPerformanceCounter."
  echo "- Corvelle: corvelle-host.exe loading vis_corvelle.dll under Wine, offline, raw RGB to a pipe, default settings with the oscilloscope switched on by key 6 at frame 0. Frames per second of the steady state: the difference of two renders ($SECONDS_OF_AUDIO s and a fifth of it), so Wine start-up and shut-down cancel out."
  echo "- ffmpeg: \`showspectrum=s=WxH:slide=scroll:fps=$FPS\` to raw RGB into a pipe, wall time of the whole command (its start-up included). projectM: bench/projectm_peer.cpp, libprojectM with the preset \"$(basename "$PRESET" .milk)\" into an OSMesa (llvmpipe) context of the frame size, the same PCM fed at $FPS fps, glReadPixels of each frame to RGB, written out; timed after 5 warm-up frames."
  echo "- Native: build/bench/corvelle-render (Release), default settings with the oscilloscope switched on by key 6 at frame 0, as the Wine path. Its audio is the same tune, whole, looped with ffmpeg \`-stream_loop\` to $LOOP_SECONDS s, so that even all cores render for seconds; each render reads the loop's first S seconds cut to a WAV file of their own, as the front door cuts its input. Frames per second of the steady state: the difference of two renders (S and 5 S seconds), so that the start-up of the workers (fork, EGL, llvmpipe compiling its shaders in each worker, a few tenths of a second) cancels out; S is set per row from a first render of $PROBE_SECONDS s so that the difference takes about $STEADY_SECONDS s (at most $((LOOP_SECONDS / 5)) s, 5 S at most the loop)."
  echo "- Native, null sink: \`corvelle-render --render-settings - --size WxH --fps $FPS --jobs N --keys 0:6 --quiet -o - IN.wav | cat >/dev/null\`. With --jobs 1 the one worker's llvmpipe rasterises on threads of its own; with more jobs each worker rasterises on its own thread (the renderer sets LP_NUM_THREADS=0), so --jobs 2 can be slower than --jobs 1 where cores are idle. All cores: --jobs $ALL_JOBS ($ALL_CPUS CPUs available to this run)."
  echo "- Native into an MP4: \`./corvelle render\` itself (the native renderer of build/native, RelWithDebInfo, --jobs at its default, or 2 on two CPUs), on the same cut WAV: the renderer encodes and muxes in process (libswscale to YUV 4:2:0, libx264 superfast CRF 18 on its own threads, AAC 192k), syncs the file and renames it into place; frames per second of the whole command, steady state as above. One row with x264's veryfast preset (CORVELLE_X264_PRESET) shows what the next slower preset costs. x264 alone: the encoder on YUV frames read from a file (the loop's first $ENCODE_SECONDS and $((ENCODE_SECONDS * 5)) s at 640x480, rendered beforehand) into nothing, steady state as above."
  echo "- Pinned to 2 CPUs: \`taskset -c ${PIN_CPUS:-(none)}\` on every process of the measured command (the renderer and its sink or encoder, with --jobs 2; wine with the host and its sink; the projectM peer). The wineserver and Xvfb keep running on all CPUs. The Wine path's pinned figures are steady states as on all cores; projectM's pinned figures are timed as on all cores."
  echo "- Split: the ceiling again without capture, and without capture in a 1 by 1 viewport (every vertex still transformed, clipped and set up; almost no pixel filled); differences of frame times."
  echo "- Every offline figure is the median of $RUNS runs. Noise: the machine is shared with other work (builds), so repeated runs differ by several per cent, at 1280x720 by up to 20 %; llvmpipe uses every core it finds, so on fewer cores the rasterisation weighs more."
  if [ -n "$KEPT_SECTIONS" ]; then
    echo
    echo "$KEPT_SECTIONS"
  fi
} >"$BENCH_OUT"
say "wrote $BENCH_OUT"
