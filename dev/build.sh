# shellcheck shell=bash
# dev/build.sh: the builds of the developer's commands, sourced by
# dev/corvelle-dev: how many compilers run, each configuration's configure
# line (written once here, for ./corvelle build, the test command, the bench
# and the launcher's builds), the sanitizer, ThreadSanitizer and fuzz builds,
# cmd_fuzz, the wineserver, and the builds the launcher asks for (the DLL and
# the host, the native programs, the web site).
SANITIZE_BUILD=$BUILD/native-sanitize
TSAN_BUILD=$BUILD/native-tsan
FUZZ_BUILD=$BUILD/fuzz
WEB_WASM_BUILD=$BUILD/web-wasm
WEB_SITE=$BUILD/web
# The site's limit, gzipped.
WEB_SIZE_LIMIT=$((400 * 1024))

# The native build's type: Release, the release's own. The programs, the
# library and the plug-ins the tests run are the very files ./corvelle
# package and install take (build/native), so they are compiled once. (For
# a debugger, configure a folder of your own: cmake -B build/debug
# -DCMAKE_BUILD_TYPE=Debug.)
NATIVE_BUILD_TYPE=Release

# Compilers at once: CORVELLE_JOBS, else one per CPU this run may use.
jobs_count() {
  local n=${CORVELLE_JOBS:-}
  [[ $n =~ ^[1-9][0-9]*$ ]] || n=$(nproc 2>/dev/null || echo 2)
  echo "$n"
}

# ---------------------------------------------------------------- configure and build
# The Windows configuration (mingw-w64): the DLL, the host, their tests.
configure_win() {
  cmake -S "$ROOT" -B "$WIN_BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
}
# A native configuration in the folder $1, of build type $2, with the cache
# entries after them (-DCORVELLE_SANITIZE=ON and the like).
configure_native() {
  cmake -S "$ROOT" -B "$1" -DCMAKE_BUILD_TYPE="$2" "${@:3}" >/dev/null
}
configure_sanitized() { configure_native "$SANITIZE_BUILD" RelWithDebInfo -DCORVELLE_SANITIZE=ON; }
configure_tsan() { configure_native "$TSAN_BUILD" RelWithDebInfo -DCORVELLE_TSAN=ON; }
# The fuzz configuration (clang), set to run each target for $1 seconds with
# $2 fuzzing processes each (1 by default).
configure_fuzz() {
  CC=clang CXX=clang++ configure_native "$FUZZ_BUILD" RelWithDebInfo \
    -DCORVELLE_FUZZ=ON -DFUZZ_SECONDS="$1" -DFUZZ_JOBS="${2:-1}"
}
# The web configuration (emscripten).
configure_web() {
  export NODE_PATH=/usr/share/nodejs  # Debian's emscripten finds its node modules there
  emcmake cmake -S "$ROOT" -B "$WEB_WASM_BUILD" -DCMAKE_BUILD_TYPE=Release 2>&1 >/dev/null |
    { grep -v "^configure:" >&2 || true; }
}

# Builds the targets $2... (all when none) in the configured folder $1: with
# jobs_count compilers, or, inside the test command's job pool (a make with
# a jobserver), with that pool's.
build_in() {
  local dir=$1
  shift
  if [[ " ${MAKEFLAGS:-} " == *" --jobserver-auth="* ]] && [ -f "$dir/Makefile" ]; then
    make --no-print-directory -C "$dir" "$@"
  else
    local targets=()
    [ $# = 0 ] || targets=(--target "$@")
    cmake --build "$dir" -j "$(jobs_count)" "${targets[@]}"
  fi
}

# The targets of each configuration that the test command runs (the rest of
# a sanitizer build would be compiled for nothing).
SANITIZE_TARGETS=(unit_tests app_unit_tests)
TSAN_TARGETS=(unit_tests race_tests library_c_api_test library_unit_tests library_tests corvelle-render)
FUZZ_TARGETS=(frame_fuzz state_fuzz api_fuzz)

cmd_build() {
  configure_win
  build_in "$WIN_BUILD"
  configure_native "$NATIVE_BUILD" "$NATIVE_BUILD_TYPE"
  build_in "$NATIVE_BUILD"
  build_web
}

# The native unit tests once more, with AddressSanitizer and UndefinedBehaviorSanitizer.
build_sanitized() { configure_sanitized && build_in "$SANITIZE_BUILD" "${SANITIZE_TARGETS[@]}"; }
# The unit and race tests once more, with ThreadSanitizer.
build_tsan() { configure_tsan && build_in "$TSAN_BUILD" "${TSAN_TARGETS[@]}"; }
# The libFuzzer targets (clang, sanitizers on); $1 seconds, $2 processes each.
build_fuzz() { configure_fuzz "$@" && build_in "$FUZZ_BUILD" "${FUZZ_TARGETS[@]}"; }

cmd_fuzz() {
  local seconds=600 jobs=1
  while [ $# -gt 0 ]; do
    case "$1" in
      -h|--help)
        echo "usage: ./corvelle fuzz [seconds] [--jobs N]"
        echo "  runs the fuzz targets side by side for that long (default 600 s): frame_fuzz (whole frames),"
        echo "  state_fuzz (settings record, key table, history update) and api_fuzz (libcorvelle's C API"
        echo "  call sequences, small offscreen draws); --jobs N gives each target"
        echo "  N fuzzing processes (libFuzzer's fork mode). New inputs are kept in build/fuzz/<target>-corpus."
        return 0 ;;
      --jobs) [ $# -ge 2 ] || die "fuzz: --jobs needs a number"; jobs=$2; shift 2 ;;
      --jobs=*) jobs=${1#--jobs=}; shift ;;
      *) seconds=$1; shift ;;
    esac
  done
  [[ "$seconds" =~ ^[0-9]+$ ]] || die "fuzz: seconds must be a whole number, e.g. ./corvelle fuzz 600"
  [[ "$jobs" =~ ^[1-9][0-9]*$ ]] || die "fuzz: --jobs must be a whole number from 1, e.g. ./corvelle fuzz 600 --jobs 4"
  cmd_setup
  build_fuzz "$seconds" "$jobs"
  # Verbose, so libFuzzer's figures (executions, coverage over time, corpus) are shown.
  ctest --test-dir "$FUZZ_BUILD" -L fuzz -V -j 2 --timeout $((seconds + 600))
}

# ---------------------------------------------------------------- the wineserver
# One wineserver for the whole run; a first Wine process starts Wine's own
# services with no pipe of ours, so they cannot hold a test runner's output open.
start_wineserver() {
  # (a server already running for this prefix is used as it is)
  wineserver -p >/dev/null 2>&1 </dev/null || true
  wine cmd.exe /c exit >/dev/null 2>&1 </dev/null || true
}
stop_wineserver() { wineserver -k >/dev/null 2>&1 || true; }

# ---------------------------------------------------------------- the launcher's builds
# Whether the folder $1 is configured already, of build type $2: the build
# itself configures again when a CMake file changed, so a render (which
# asks for its programs each time) need not.
configured() { [ -f "$1/Makefile" ] && grep -qx "CMAKE_BUILD_TYPE:STRING=$2" "$1/CMakeCache.txt" 2>/dev/null; }

# The DLL and the host only (no tests), when they are missing or stale.
build_win_programs() {
  install_packages
  mkdir -p "$BUILD"
  (
    flock 9
    { configured "$WIN_BUILD" Release || configure_win; } && build_in "$WIN_BUILD" vis_corvelle corvelle-host >/dev/null
  ) 9>"$BUILD/.win-build.lock" || die "the build failed: run ./corvelle build to see why"
}

# The native programs only (the renderer and the live window; no tests),
# when they are missing or stale.
build_native_programs() {
  local PACKAGES=("${NATIVE_PACKAGES[@]}")
  install_packages
  build_native_at "$NATIVE_BUILD" "$NATIVE_BUILD_TYPE"
}

# Builds the native programs in the build folder $1, of CMake build type $2,
# and the targets after them.
build_native_at() {
  mkdir -p "$BUILD"
  # Renders started side by side take turns at the build.
  (
    flock 9
    { configured "$1" "$2" || configure_native "$1" "$2"; } && build_in "$1" corvelle-render corvelle-live "${@:3}" >/dev/null
  ) 9>"$1.lock" || die "the build failed: run ./corvelle build to see why"
}

# The web page: the engine in WebAssembly (build/web-wasm), the page's
# files and the muxer from npm, staged into the static site build/web
# (swapped in whole), at most WEB_SIZE_LIMIT bytes gzipped.
build_web() {
  local PACKAGES=("${WEB_PACKAGES[@]}")
  install_packages
  mkdir -p "$BUILD"
  (
    flock 9
    configure_web && build_in "$WEB_WASM_BUILD" >/dev/null
  ) 9>"$WEB_WASM_BUILD.lock" || die "the web build failed: run emcmake cmake -S . -B build/web-wasm && cmake --build build/web-wasm to see why"
  # The npm packages of the committed lock file, never a browser download.
  if [ ! -f "$ROOT/web/node_modules/.package-lock.json" ] ||
    [ "$ROOT/web/package-lock.json" -nt "$ROOT/web/node_modules/.package-lock.json" ]; then
    (cd "$ROOT/web" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >/dev/null) ||
      die "npm could not install the web page's packages (web/package-lock.json)"
  fi
  local stage size
  stage=$(mktemp -d "$BUILD/.web.XXXXXX")
  cp "$ROOT"/web/site/* "$WEB_WASM_BUILD"/web/corvelle.js "$WEB_WASM_BUILD"/web/corvelle.wasm \
    "$ROOT"/web/node_modules/webm-muxer/build/webm-muxer.js \
    "$ROOT"/web/node_modules/mp4-muxer/build/mp4-muxer.mjs "$stage"/
  size=0
  for f in "$stage"/*; do size=$((size + $(gzip -9c "$f" | wc -c))); done
  if [ "$size" -gt "$WEB_SIZE_LIMIT" ]; then
    rm -rf "$stage"
    die "the site is $size bytes gzipped, over its limit of $WEB_SIZE_LIMIT"
  fi
  echo "$size" >"$stage/.gzipped-size"
  chmod 755 "$stage"
  rm -rf "$WEB_SITE.old"
  [ ! -d "$WEB_SITE" ] || mv "$WEB_SITE" "$WEB_SITE.old"
  mv "$stage" "$WEB_SITE"
  rm -rf "$WEB_SITE.old"
}
