# shellcheck shell=bash
# bench_table.sh: sourced by run_bench.sh once every figure is measured:
# the tables (the plug-in and the Wine path, the native renderer, where the
# time goes, the live latency) with the machine and the method, into
# BENCH_OUT; the sections of the old BENCH_OUT it does not make are kept.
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
  echo "- Ceiling: win32/bench/ceiling_win32.cpp under the same Wine, Xvfb and llvmpipe: a window like the output window (class and window styles, 16-bit colour and depth pixel format request, client size), the GL set-up and the GL calls of every frame the offline render draws (recorded from the first frame, render.cvgt) replayed with no plug-in logic, SwapBuffers, and the host's capture (GetDC, BitBlt of the client area into a 32-bit DIB section, GdiFlush), $CEILING_FRAMES frames after 10 warm-up frames, timed with QueryPerformanceCounter."
  echo "- Corvelle: corvelle-host.exe loading vis_corvelle.dll under Wine, offline, raw RGB to a pipe, default settings with the oscilloscope switched on by key 6 at frame 0. Frames per second of the steady state: the difference of two renders ($SECONDS_OF_AUDIO s and a fifth of it), so Wine start-up and shut-down cancel out."
  echo "- ffmpeg: \`showspectrum=s=WxH:slide=scroll:fps=$FPS\` to raw RGB into a pipe, wall time of the whole command (its start-up included). projectM: bench/projectm_peer.cpp, libprojectM with the preset \"$(basename "$PRESET" .milk)\" into an OSMesa (llvmpipe) context of the frame size, the same PCM fed at $FPS fps, glReadPixels of each frame to RGB, written out; timed after 5 warm-up frames."
  echo "- Native: build/bench/corvelle-render (Release), default settings with the oscilloscope switched on by key 6 at frame 0, as the Wine path. Its audio is the same tune, whole, looped with ffmpeg \`-stream_loop\` to $LOOP_SECONDS s, so that even all cores render for seconds; each render reads the loop's first S seconds cut to a WAV file of their own, as the front door cuts its input. Frames per second of the steady state: the difference of two renders (S and 5 S seconds), so that the start-up of the workers (fork, EGL, llvmpipe compiling its shaders in each worker, a few tenths of a second) cancels out; S is set per row from a first render of $PROBE_SECONDS s so that the difference takes about $STEADY_SECONDS s (at most $((LOOP_SECONDS / 5)) s, 5 S at most the loop)."
  echo "- Native, null sink: \`corvelle-render --render-settings - --size WxH --fps $FPS --jobs N --keys 0:6 --quiet -o - IN.wav | cat >/dev/null\`. With --jobs 1 the one worker's llvmpipe rasterises on threads of its own; with more jobs each worker rasterises on its own thread (the renderer sets LP_NUM_THREADS=0), so --jobs 2 can be slower than --jobs 1 where cores are idle. All cores: --jobs $ALL_JOBS ($ALL_CPUS CPUs available to this run)."
  echo "- Native into an MP4: \`./corvelle render\` itself (the native renderer of build/native, Release, --jobs at its default, or 2 on two CPUs), on the same cut WAV: the renderer encodes and muxes in process (libswscale to YUV 4:2:0, libx264 superfast CRF 18 on its own threads, AAC 192k), syncs the file and renames it into place; frames per second of the whole command, steady state as above. One row with x264's veryfast preset (CORVELLE_X264_PRESET) shows what the next slower preset costs. x264 alone: the encoder on YUV frames read from a file (the loop's first $ENCODE_SECONDS and $((ENCODE_SECONDS * 5)) s at 640x480, rendered beforehand) into nothing, steady state as above."
  echo "- Pinned to 2 CPUs: \`taskset -c ${PIN_CPUS:-(none)}\` on every process of the measured command (the renderer and its sink or encoder, with --jobs 2; wine with the host and its sink; the projectM peer). The wineserver and Xvfb keep running on all CPUs. The Wine path's pinned figures are steady states as on all cores; projectM's pinned figures are timed as on all cores."
  echo "- Split: the ceiling again without capture, and without capture in a 1 by 1 viewport (every vertex still transformed, clipped and set up; almost no pixel filled); differences of frame times."
  echo "- Every offline figure is the median of $RUNS runs. Noise: the machine is shared with other work (builds), so repeated runs differ by several per cent, at 1280x720 by up to 20 %; llvmpipe uses every core it finds, so on fewer cores the rasterisation weighs more."
  if [ -n "$KEPT_SECTIONS" ]; then
    echo
    echo "$KEPT_SECTIONS"
  fi
} >"$BENCH_OUT"
say "wrote $BENCH_OUT"
