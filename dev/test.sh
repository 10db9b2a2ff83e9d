# shellcheck shell=bash
# dev/test.sh: the test command, sourced by dev/corvelle-dev. Every build
# and every test layer is a step: the builds are the targets of one make
# with one jobserver for all the compilers (the configurations build side by
# side), and each layer starts as soon as the builds it needs are done,
# beside the others and the builds still going.
# Each step writes its log to build/test-logs/STEP.log. Every process the
# run starts carries CORVELLE_TEST_RUN in its environment; at the end the
# run lists any of them still alive, ends them and fails.
TEST_LOGS=$BUILD/test-logs

# The steps: NAME|the steps it waits for|what it runs. The Windows and the
# native builds come first, so that the Wine tests (long, and mostly waiting
# on one another) start early and the sanitizer builds fill the CPUs beside
# them. A test layer's ctest runs as many tests at once as there are CPUs
# (the longest first: their COST); tests that share something say so with a
# RESOURCE_LOCK in their CMakeLists.txt.
# The tests that time real programs (the hosts, the browser, the live
# windows, a render's stop: LABELS realtime in their CMakeLists.txt) are a
# step of their own, test-realtime: a few at a time, at the normal priority,
# while every other step runs at the lowest (nice 19) and takes only the CPU
# they leave. On a machine of two CPUs the builds and the other layers would
# starve them; on a large one they are done beside the rest.
TEST_STEPS=(
  "build-win||configure_win && build_in \"\$WIN_BUILD\""
  "build-native||configure_native \"\$NATIVE_BUILD\" \"\$NATIVE_BUILD_TYPE\" && build_in \"\$NATIVE_BUILD\""
  "build-web||build_web"
  "build-sanitize|build-win build-native|build_sanitized"
  "build-tsan|build-win build-native|build_tsan"
  "build-fuzz|build-win build-native|build_fuzz 30"
  "wineserver||start_place_wineservers"
  "test-realtime|build-native build-web build-win wineserver|test_realtime"
  "test-native|build-native build-web|test_layer \"\$NATIVE_BUILD\" -LE realtime"
  "test-sanitize|build-sanitize|test_layer \"\$SANITIZE_BUILD\" -R '^(unit|app_unit)[.]'"
  "test-tsan|build-tsan|test_layer \"\$TSAN_BUILD\" -R '^(unit|race|library)[.]'"
  "test-fuzz|build-fuzz|TEST_JOBS=3 test_layer \"\$FUZZ_BUILD\" -L fuzz --timeout 600"
  "test-wine|build-win build-native build-web wineserver|TEST_JOBS=\$(wine_layer_jobs) test_layer \"\$WIN_BUILD\" -LE realtime"
)
# What each test layer is, for the summary.
declare -A TEST_STEP_TITLES=(
  [test-realtime]="the tests that time real programs (the hosts, the browser, the live windows, stopping a render)"
  [test-native]="native tests"
  [test-sanitize]="native unit tests with AddressSanitizer and UndefinedBehaviorSanitizer"
  [test-tsan]="native unit, race and library tests with ThreadSanitizer"
  [test-fuzz]="fuzzing: settings files, frames, keys, the history update and the library's API (30 s each, side by side)"
  [test-wine]="Windows tests under Wine, the front door and the release"
)

# The Wine layer's tests at once: one a CPU, and at least 4: its two chains
# of tests that take turns (one in each Wine place, tests/support/
# wine_place.sh) mostly wait on Wine, beside them the release's and the front
# door's tests. (The chains' tests carry a high COST, so ctest starts them
# first: they are the layer's longest path.)
wine_layer_jobs() { echo 4; }
# The tests that time real programs at once: one for every 4 CPUs (at least
# one). Each wants about two CPUs of its own (a host program drawing on
# Mesa's software rasterizer, its encoder, the X server), and what it
# measures goes wrong when it gets less.
realtime_jobs() { local n; n=$(($(jobs_count) / 4)); [ "$n" -ge 1 ] || n=1; echo "$n"; }
# The realtime tests of the native build, then of the Windows one.
test_realtime() {
  local rc=0
  TEST_JOBS=$(realtime_jobs) test_layer "$NATIVE_BUILD" -L realtime || rc=1
  TEST_JOBS=$(realtime_jobs) test_layer "$WIN_BUILD" -L realtime || rc=1
  return $rc
}

# Runs the ctest of the build folder $1 with the options after it, TEST_JOBS
# tests at once (one a CPU by default; the fuzz targets, bound by the clock,
# all three).
test_layer() {
  # The pool's jobserver stays with the pool: what a test builds (the
  # release's builds) runs its own compilers.
  unset MAKEFLAGS MFLAGS MAKELEVEL
  # A test that fails is run once more (and fails the layer only if it fails
  # again): the end-to-end tests time real programs on a shared machine.
  # The default time limit stops a hang: at the lowest priority on two CPUs
  # a long test (the Wine soak's 100,000 frames) takes several times its time alone.
  ctest --test-dir "$1" --output-on-failure -j "${TEST_JOBS:-$(jobs_count)}" --timeout 900 --repeat until-pass:2 "${@:2}"
}

# Runs the step $1 (a name in TEST_STEPS), its output into its log; says
# how it went and how long it took.
run_test_step() {
  local row command t0 rc=0
  # (the command is all after the second bar: it may hold bars of its own)
  for row in "${TEST_STEPS[@]}"; do [ "${row%%|*}" != "$1" ] || { command=${row#*|}; command=${command#*|}; }; done
  [ -n "${command:-}" ] || die "no test step '$1'"
  t0=$(date +%s)
  say "$1: started"
  # (every step but the realtime tests at the lowest priority: see TEST_STEPS)
  ([ "$1" = test-realtime ] || renice -n 19 -p $BASHPID >/dev/null; eval "$command") >"$TEST_LOGS/$1.log" 2>&1 </dev/null || rc=$?
  echo "$1 $rc $(($(date +%s) - t0))" >>"$TEST_LOGS/steps"
  if [ $rc = 0 ]; then say "$1: done in $(($(date +%s) - t0)) s"
  else say "$1: FAILED (status $rc) after $(($(date +%s) - t0)) s: $TEST_LOGS/$1.log"; fi
  return $rc
}

# The builds' makefile: one target a build step (and the wineserver's), each
# waiting for its steps. Only the builds take part in the jobserver (make's
# + on the line); the test layers are no targets of it: each runs beside
# the builds from the moment its steps are done (run_test_layers), holding
# none of the compilers' places while its tests mostly wait.
test_makefile() {
  local row name rest plus targets=()
  for row in "${TEST_STEPS[@]}"; do [[ ${row%%|*} == test-* ]] || targets+=("${row%%|*}"); done
  echo ".PHONY: all ${targets[*]}"
  echo "all: ${targets[*]}"
  for row in "${TEST_STEPS[@]}"; do
    name=${row%%|*} rest=${row#*|} plus=""
    [[ $name != test-* ]] || continue
    [[ $name != build-* ]] || plus=+
    printf '%s: %s\n\t%s@"$(DEV_SCRIPT)" test-step %s\n' "$name" "${rest%%|*}" "$plus" "$name"
  done
}

# The status of the step $1 once it has run (its line in the steps file).
step_status() { awk -v n="$1" '$1 == n { print $2 }' "$TEST_LOGS/steps" 2>/dev/null; }

# Starts each test layer once the steps it waits for are done, while the
# builds (the make of pid $1) go on; a layer whose steps failed is not run.
# Fails when a layer fails.
run_test_layers() {
  local make_pid=$1 pending=() next pids=() row name deps d status ready failed last=0 rc=0 pid
  for row in "${TEST_STEPS[@]}"; do [[ ${row%%|*} != test-* ]] || pending+=("${row%%|*}"); done
  while [ ${#pending[@]} -gt 0 ]; do
    # (once the builds are over, a last look: what still waits never runs)
    kill -0 "$make_pid" 2>/dev/null || last=1
    next=()
    for name in "${pending[@]}"; do
      for row in "${TEST_STEPS[@]}"; do [ "${row%%|*}" != "$name" ] || { deps=${row#*|}; deps=${deps%%|*}; }; done
      ready=1 failed=0
      for d in $deps; do
        status=$(step_status "$d")
        if [ -z "$status" ]; then ready=0; elif [ "$status" != 0 ]; then failed=1; fi
      done
      if [ $failed = 1 ]; then rc=1
      elif [ $ready = 1 ]; then run_test_step "$name" & pids+=($!)
      elif [ $last = 1 ]; then say "$name: not run, the builds ended before the steps it waits for ($deps)"; rc=1
      else next+=("$name"); fi
    done
    pending=(${next[@]+"${next[@]}"})
    [ ${#pending[@]} = 0 ] || sleep 1
  done
  for pid in ${pids[@]+"${pids[@]}"}; do wait "$pid" || { status=$?; say "a test step (pid $pid) ended with status $status"; rc=1; }; done
  return $rc
}

# The processes of this run (CORVELLE_TEST_RUN=$1 in their environment) still
# alive, but this shell: one "PID COMMAND LINE" a line.
run_processes() {
  local dir pid entry cmdline
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    [ "$pid" != $$ ] || continue
    while IFS= read -r -d '' entry; do
      if [ "$entry" = "CORVELLE_TEST_RUN=$1" ]; then
        cmdline=$(tr '\0' ' ' <"$dir/cmdline" 2>/dev/null) || cmdline=""
        [ -z "$cmdline" ] || echo "$pid $cmdline"
        break
      fi
    done 2>/dev/null <"$dir/environ" || true  # (gone, a kernel thread's, or not ours to read)
  done
}

# Fails, naming them, when processes of the run $1 are still alive (after a
# few seconds for those ending); ends them.
# The Wine servers the launcher keeps a while for its next render (-p30) are
# no leak: each of the run's is ended, with the Wine services it runs
# (services.exe, winedevice.exe, ...: C:\windows\system32's), before the
# processes are counted.
end_kept_wineservers() {
  local pid
  for pid in $(pgrep -f '/wineserver|^C:\\windows\\system32\\' || true); do
    grep -qz "^CORVELLE_TEST_RUN=$1\$" "/proc/$pid/environ" 2>/dev/null && kill "$pid" 2>/dev/null || true
  done
}

check_leftovers() {
  local left="" _ pid
  end_kept_wineservers "$1"
  for _ in $(seq 25); do
    left=$(run_processes "$1")
    [ -n "$left" ] || return 0
    sleep 0.2
  done
  say "the tests left these processes running (now ended):"
  printf '  %s\n' "$left" | sed 's/^  \([0-9]*\) /  pid \1: /' >&2
  for pid in $(echo "$left" | cut -d' ' -f1); do kill "$pid" 2>/dev/null || true; done
  sleep 1
  for pid in $(run_processes "$1" | cut -d' ' -f1); do kill -KILL "$pid" 2>/dev/null || true; done
  return 1
}

# The Wine places of the Windows tests (tests/support/wine_place.sh): "main"
# the run's prefix and screen, "host" (the stand-in player's tests and the
# parity test) a prefix made from it and a screen of its own, so that the
# two sets run side by side. CORVELLE_WINE_PLACES names them for the tests.
WINE_HOST_PREFIX=$BUILD/wineprefix-host
HOST_XVFB_PID=""
start_wine_places() {
  make_prefix "$WINE_HOST_PREFIX"
  local fifo n=""
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/corvelle-xvfb.XXXXXX")
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  HOST_XVFB_PID=$!
  read -r -t 20 n <"$fifo" || true
  rm -f "$fifo"
  [ -n "$n" ] && kill -0 "$HOST_XVFB_PID" 2>/dev/null || die "could not start Xvfb (the host tests' screen)"
  CORVELLE_WINE_PLACES="main=$WINEPREFIX@$DISPLAY host=$WINE_HOST_PREFIX@:$n"
  export CORVELLE_WINE_PLACES
}
# A wineserver for each place.
start_place_wineservers() {
  local entry spec
  for entry in $CORVELLE_WINE_PLACES; do
    spec=${entry#*=}
    WINEPREFIX=${spec%@*} DISPLAY=${spec##*@} start_wineserver
  done
}

cleanup_test() {
  stop_wineserver
  if [ -n "$HOST_XVFB_PID" ]; then
    WINEPREFIX=$WINE_HOST_PREFIX stop_wineserver
    kill "$HOST_XVFB_PID" 2>/dev/null || true
    HOST_XVFB_PID=""
  fi
  stop_xvfb
}

cmd_test() {
  case "${1:-}" in -h|--help) echo "usage: ./corvelle test   (set-up, build, every test layer)"; return 0;; "") ;;
    *) die "test: unknown argument '$1': see ./corvelle test --help" ;; esac
  cmd_setup
  # From here on nothing installs: a test that lacks a package fails naming it.
  CORVELLE_TEST_RUN="$$-$(date +%s%N)"
  export CORVELLE_TEST_RUN
  rm -rf "$TEST_LOGS"
  mkdir -p "$TEST_LOGS"
  test_makefile >"$TEST_LOGS/steps.mk"
  # The --dll renders' prefix, made now from the tests' prefix: the front
  # door's tests would make it while the Wine tests change that prefix.
  make_prefix "$RENDER_PREFIX"
  trap cleanup_test EXIT
  start_xvfb
  start_wine_places
  local rc=0 t0 row name status seconds
  t0=$(date +%s)
  say "building and testing with $(jobs_count) jobs at once; the logs are in $TEST_LOGS"
  DEV_SCRIPT=$DEV_SCRIPT make --no-print-directory -k -j "$(jobs_count)" -f "$TEST_LOGS/steps.mk" all &
  local make_pid=$!
  run_test_layers "$make_pid" || rc=1
  wait "$make_pid" || { status=$?; say "the builds' make ended with status $status"; rc=1; }
  cleanup_test
  trap - EXIT
  # The failed steps' logs, then the summary.
  for row in "${TEST_STEPS[@]}"; do
    name=${row%%|*}
    read -r status seconds < <(awk -v n="$name" '$1 == n { print $2, $3 }' "$TEST_LOGS/steps") || status=""
    if [ -n "$status" ] && [ "$status" != 0 ]; then
      echo "==== $name failed: the end of $TEST_LOGS/$name.log" >&2
      # a layer's failed tests with their output; a build's last lines
      if [[ $name == test-* ]]; then grep -v -E '^ *Start +[0-9]+: |Passed +[0-9.]+ sec$' "$TEST_LOGS/$name.log" >&2
      else tail -n 40 "$TEST_LOGS/$name.log" >&2; fi
    fi
  done
  for row in "${TEST_STEPS[@]}"; do
    name=${row%%|*}
    read -r status seconds < <(awk -v n="$name" '$1 == n { print $2, $3 }' "$TEST_LOGS/steps") || status=""
    local what=${TEST_STEP_TITLES[$name]:-$name}
    if [ -z "$status" ]; then say "not run (a step it needs failed): $what"; rc=1
    elif [ "$status" = 0 ]; then say "passed in $seconds s: $what$([[ $name != test-* ]] || echo ", $(grep -o '[0-9]*% tests passed, [0-9]* tests failed out of [0-9]*' "$TEST_LOGS/$name.log" | paste -sd';' | sed 's/;/; then /')")"
    else say "FAILED after $seconds s: $what"; rc=1; fi
  done
  check_leftovers "$CORVELLE_TEST_RUN" || rc=1
  say "$(($(date +%s) - t0)) s for the builds and the tests (load average $(cut -d' ' -f1-3 /proc/loadavg))"
  [ $rc = 0 ] && say "all test layers passed" || say "some tests failed"
  return $rc
}
