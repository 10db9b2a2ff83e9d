# shellcheck shell=bash
# dev/bench.sh: ./corvelle bench, sourced by dev/corvelle-dev. The
# benchmarks are built here only, never by the test command: the native ones
# in a Release build of their own (CORVELLE_BENCH=ON), the Windows ceiling
# program in a mingw build of its own; bench/run_bench.sh measures.
BENCH_BUILD=$BUILD/bench
BENCH_WIN_BUILD=$BUILD/bench-win
# Only the benchmarks need these: the projectM peer, the profiler, a JSON reader.
BENCH_PACKAGES=(libprojectm-dev projectm-data libosmesa6-dev linux-perf jq)

configure_bench() { configure_native "$BENCH_BUILD" Release -DCORVELLE_BENCH=ON; }

cmd_bench() {
  case "${1:-}" in
    -h|--help)
      echo "usage: ./corvelle bench           (build, measure, print the tables, write BENCHMARKS.md)"
      echo "       ./corvelle bench latency   (the live window's sound-to-picture latency alone; its"
      echo "                                   section of BENCHMARKS.md is replaced, the rest kept)"
      echo "       ./corvelle bench soak [frames]   (the native frame step for a million frames, or that"
      echo "                                   many, with resident memory at the start and the end)"
      echo "  CORVELLE_BENCH_SECONDS=S  length of the audio (default 10)"
      return 0;;
    latency) bench_latency; return;;
    soak) shift; bench_soak "$@"; return;;
    "") ;;
    *) die "unknown bench '$1': ./corvelle bench [latency|soak] (see ./corvelle bench --help)";;
  esac
  cmd_setup
  local PACKAGES=("${BENCH_PACKAGES[@]}")
  install_packages
  cmd_build
  # The Windows ceiling program, beside the DLL and the host of cmd_build.
  cmake -S "$ROOT" -B "$BENCH_WIN_BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCORVELLE_BENCH=ON >/dev/null
  build_in "$BENCH_WIN_BUILD" corvelle-ceiling
  configure_bench
  local targets
  targets=$(cmake --build "$BENCH_BUILD" --target help | grep -o 'corvelle_[a-z_]*' | sort -u)
  # and the native renderer, measured against the Wine path
  # shellcheck disable=SC2086
  build_in "$BENCH_BUILD" $targets corvelle-render corvelle-live
  # and the GStreamer element, measured against corvelle-render (bench/gst_bench.sh);
  # cmd_build has built the web page, measured against it too (bench/web_bench.sh)
  build_in "$BENCH_BUILD" gstcorvelle
  # and the host programs' plug-ins in the real hosts (bench/vlc_bench.sh, kodi_bench.sh, obs_bench.sh)
  build_in "$BENCH_BUILD" visualization.corvelle obs_corvelle
  trap cleanup_test EXIT
  start_xvfb
  start_wineserver
  ROOT="$ROOT" BENCH_BUILD="$BENCH_BUILD" WIN_BUILD="$WIN_BUILD" WEB_SITE="$WEB_SITE" BENCH_OUT="$ROOT/BENCHMARKS.md" \
    CEILING_EXE="$BENCH_WIN_BUILD/corvelle-ceiling.exe" bash "$ROOT/bench/run_bench.sh"
  cleanup_test
  trap - EXIT
}

# The live latency alone: the native Release build of the live window and
# its probe, a private screen; no Wine.
bench_latency() {
  install_packages
  configure_bench
  build_in "$BENCH_BUILD" corvelle-live corvelle_latency_probe
  trap cleanup_test EXIT
  start_xvfb
  CORVELLE_BENCH_ONLY=latency ROOT="$ROOT" BENCH_BUILD="$BENCH_BUILD" WIN_BUILD="$WIN_BUILD" \
    BENCH_OUT="$ROOT/BENCHMARKS.md" bash "$ROOT/bench/run_bench.sh"
  cleanup_test
  trap - EXIT
}

# A million frames (or $1) of the native frame step against the do-nothing GL.
bench_soak() {
  local frames=${1:-1000000}
  [[ "$frames" =~ ^[1-9][0-9]*$ ]] || die "bench soak: frames must be a whole number, e.g. ./corvelle bench soak 1000000"
  configure_bench
  build_in "$BENCH_BUILD" corvelle_soak
  "$BENCH_BUILD/tests/bench/corvelle_soak" "$frames"
}
