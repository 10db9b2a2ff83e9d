#!/bin/bash
# web_bench.sh: the web page's section of BENCHMARKS.md: the page's frame at
# 640x480 in headless chromium on SwiftShader (bench/web_bench.mjs, the site
# served as ./corvelle web serves it), frames per second and CPU
# milliseconds a frame, beside corvelle-render with one job in the same run.
# Prints the section on standard output.
#   $1 = the build folder (corvelle-render)   $2 = a work folder   $3 = the built site (build/web)
set -u
BUILD=$1
WORK=$2
SITE=$3
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RENDER=$BUILD/corvelle-render
SIZE=640x480
FPS=30
SHORT_SECONDS=4 # each figure: the difference of renders of 4 and 20 seconds
RUNS=3
if [ "${CORVELLE_BENCH_QUICK:-0}" = 1 ]; then SHORT_SECONDS=1; RUNS=1; fi

echo "## The web page"
echo
if [ ! -f "$SITE/index.html" ] || [ ! -x "$RENDER" ] || [ ! -d "$ROOT/web/node_modules/puppeteer-core" ] ||
  ! command -v "${CORVELLE_CHROMIUM:-chromium}" >/dev/null; then
  echo "Not measured on the last run: the site ($SITE), corvelle-render, web/node_modules or chromium is missing."
  exit 0
fi

# The site and the song in a folder of their own, served on a free port.
site=$WORK/web-bench-site
rm -rf "$site"
cp -a "$SITE" "$site"
cp "$ROOT/web/tests/test_hook.js" "$site/"
"$RENDER" --export-demo "$WORK/web-demo.wav" >/dev/null
LONG_SECONDS=$((SHORT_SECONDS * 5))
ffmpeg -v error -nostdin -y -stream_loop -1 -i "$WORK/web-demo.wav" -t "$LONG_SECONDS" -c:a pcm_s16le "$site/bench.wav"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 "$ROOT/web/serve.py" "$site" --port "$port" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null' EXIT
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

# corvelle-render with one job into a pipe to nothing: wall and CPU seconds
# (its worker's included) of a render of $1 seconds.
render_times() {
  ffmpeg -v error -nostdin -y -i "$site/bench.wav" -t "$1" -c:a pcm_s16le "$WORK/web-bench-$1.wav"
  /usr/bin/time -f '%e %U %S' -o "$WORK/web-bench.time" "$RENDER" --render-settings - --size $SIZE --fps $FPS \
    --jobs 1 --keys 0:6 --quiet -o - "$WORK/web-bench-$1.wav" </dev/null | cat >/dev/null
  awk '{ print $1, $2 + $3 }' "$WORK/web-bench.time"
}
# The native steady state, "FPS MS" as the page's: the median of RUNS differences.
native_figures() {
  local short long fps=() ms=()
  for _ in $(seq "$RUNS"); do
    short=$(render_times "$SHORT_SECONDS")
    long=$(render_times "$LONG_SECONDS")
    read -r f m < <(echo "$short $long" | awk -v n=$((4 * SHORT_SECONDS * FPS)) \
      '{ printf "%.1f %.2f\n", n / ($3 - $1), 1000 * ($4 - $2) / n }')
    fps+=("$f") ms+=("$m")
  done
  echo "$(printf '%s\n' "${fps[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')" \
    "$(printf '%s\n' "${ms[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')"
}

load_start=$(cut -d' ' -f1-3 /proc/loadavg)
page=$(node "$ROOT/bench/web_bench.mjs" "http://127.0.0.1:$port/" bench.wav "$SHORT_SECONDS" "$RUNS" 2>"$WORK/web-bench.log") ||
  page="- - -"
native=$(native_figures)
read -r page_fps page_ms gpu_ms <<<"$page"
read -r native_fps native_ms <<<"$native"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }
cost=$(ratio "$page_ms" "$native_ms")
wall=$(ratio "$native_fps" "$page_fps")
page_side=$(awk -v a="$page_ms" -v b="$gpu_ms" 'BEGIN { if (a == "-" || b == "-") print "-"; else printf "%.2f", a - b }')
verdict=$(awk -v r="$cost" 'BEGIN { if (r == "-") print "not measured"; else if (r <= 2) print "met"; else print "**missed**" }')

echo "$SIZE at $FPS fps, the demo tune looped, $(date -u '+%Y-%m-%d %H:%M UTC'); load average $load_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end; chromium $(${CORVELLE_CHROMIUM:-chromium} --version 2>/dev/null | awk '{ print $2 }')."
echo
echo "| what | frames per second | CPU ms a frame | CPU a frame against corvelle-render --jobs 1 | wall time a frame against it |"
echo "| --- | ---: | ---: | --- | ---: |"
echo "| the page in headless chromium, WebGL 2 on SwiftShader | $page_fps | $page_ms | $cost (target 2.00 or less: $verdict) | $wall |"
echo "| of which chromium's GPU process (SwiftShader) | | $gpu_ms | | |"
echo "| of which the page and the browser (WebAssembly, JavaScript) | | $page_side | | |"
echo "| corvelle-render --jobs 1 on llvmpipe, raw RGB into a pipe | $native_fps | $native_ms | 1.00 | 1.00 |"
echo
echo "- The page: bench/web_bench.mjs, the site as \`./corvelle web\` serves it (web/serve.py), the test hook's frame loop (\`window.corvelleTest.framesOf\`): the sound fed to the library in WebAssembly, each frame drawn by the WebGL 2 back end into a framebuffer and read back with readPixels, as the native renderer reads its frames. CPU: every process of the browser (its GPU process, where SwiftShader rasterises on threads of its own, and the page's), from /proc. The native renderer: \`corvelle-render --render-settings - --size $SIZE --fps $FPS --jobs 1 --keys 0:6 --quiet -o - | cat >/dev/null\`, CPU of the renderer and its worker (llvmpipe rasterises on threads of its own) from /usr/bin/time."
echo "- Each figure is a steady state, the difference of runs of $SHORT_SECONDS and $LONG_SECONDS seconds (the start-up, and the page's shader compilation after a warm-up run, cancel out), the median of $RUNS."
