#!/usr/bin/env bash
# render_stop_test.sh: a signal at any moment of a render ends it within a
# second with 130 (SIGINT) or 143 (SIGTERM) and leaves the folder as it was:
# no video, no partial file, no lock, no temporary file, no process. A table
# of moments (the renderer's start-up, the middle, the last tenth of the
# frames, the rename of the finished video) by targets (corvelle-render
# itself, the launcher, the whole process group with SIGTERM as `kill %1`
# sends it, and with SIGINT as Ctrl-C does), through ./corvelle render.
#   $1 source tree, $2 build root, $3 native or dll (the DLL under Wine)
set -uo pipefail
ROOT=$1
export CORVELLE_BUILD=$2
ENGINE=$3
source "$(dirname "$0")/../support/common.sh"
export TMPDIR=$work/tmp   # the renders' own temporary files, to check they go
mkdir -p "$TMPDIR" "$work/out"
export CORVELLE_USER_PREFIX=$work/no-user-prefix
C=$ROOT/corvelle
cd "$work"
for tool in ffmpeg python3; do command -v $tool >/dev/null || fail "$tool is missing: install the Debian package $tool"; done

# The last tenth of a longer render lasts long enough to be hit (half a second
# or more); the rest stop a shorter one. A small picture keeps each render cheap.
ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=300:duration=10" -ac 2 long.wav
ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=300:duration=3" -ac 2 short.wav
options=(-o out/v.mp4 --size 320x240 --fps 60)
[ "$ENGINE" = native ] && options+=(--jobs 2)
[ "$ENGINE" = dll ] && options+=(--dll)

# Starts a command in a session of its own (its process group is its pid)
# with SIGINT as a terminal gives it.
session() {
  exec python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execvp(sys.argv[1], sys.argv[1:])' "$@"
}
now() { date +%s%N; }
# Whether the progress in the log $1 has come to $2 tenths of the frames (one process a look).
progress_at() { awk -v want="$2" 'BEGIN { RS = "[\r\n]" } match($0, /[0-9]+\/[0-9]+ frames/) {
    split(substr($0, RSTART, RLENGTH), n, /[\/ ]/); done = n[1]; due = n[2] }
  END { exit !(due > 0 && done * 10 >= due * want) }' "$1"; }
# A pipe no one writes to: a read of it with a time-out waits without a process of its own.
exec {tick}<> <(:)
# The corvelle-render that the process $1 started, into $render once it runs
# (read from /proc: no process a look, as a pgrep would be).
find_render() {
  local t k comm kids
  for t in /proc/"$1"/task/*/children; do
    kids=()
    read -r -a kids <"$t" 2>/dev/null
    for k in ${kids[@]+"${kids[@]}"}; do
      read -r comm <"/proc/$k/comm" 2>/dev/null && [ "$comm" = corvelle-render ] && { render=$k; return 0; }
    done
  done
  return 1
}
# What is in the output folder (with each file's sum) and the temporary one (Wine's server sockets aside).
folder() { (cd out && for f in $(ls -A); do echo "$f $(md5sum <"$f")"; done); ls -A "$TMPDIR" | grep -v '^wine-'; }

# One render stopped: the moment waited for, the signal sent, then the checks.
stop_case() { # moment target
  local moment=$1 target=$2 log=$work/$1-$2.log pid render="" signal=TERM want=143 before t0 t1 rc left
  local args=("$([ "$moment" = last ] && echo long.wav || echo short.wav)" "${options[@]}")
  rm -f renaming out/v.mp4
  # A stop during the rename keeps an earlier video of the name as it was.
  [ "$moment" = rename ] && echo "an earlier render" >out/v.mp4
  before=$(folder)
  CORVELLE_TEST_RENAME_PAUSE=$([ "$moment" = rename ] && echo "$work/renaming") session "$C" render "${args[@]}" >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 1500); do
    [ -n "$render" ] || find_render $pid
    case $moment in
      early) [ -n "$render" ] && break ;;
      middle | last) [ -n "$render" ] && progress_at "$log" $([ $moment = middle ] && echo 3 || echo 9) && break ;;
      rename) [ -e renaming ] && break ;;
    esac
    kill -0 $pid 2>/dev/null || break
    read -r -t 0.02 -u $tick || true
  done
  [ -n "$render" ] || { cat "$log" >&2; fail "$ENGINE $moment: corvelle-render never ran"; }
  kill -0 "$render" 2>/dev/null || { cat "$log" >&2; fail "$ENGINE $moment $target: the render ended before the moment came"; }
  t0=$(now)
  case $target in
    process) kill -TERM "$render" ;;
    launcher) kill -TERM $pid ;;
    group) kill -TERM -- -$pid ;;
    ctrl-c) kill -INT -- -$pid; signal=INT want=130 ;;
  esac
  wait $pid
  rc=$?
  t1=$(now)
  local ms=$(((t1 - t0) / 1000000))
  sleep 0.3
  # What runs of the session: nothing but the Wine server the launcher keeps 30 s for the next render
  # and Wine's own processes that live with it (explorer.exe, services.exe ...); an ended process that
  # init has not reaped yet is no longer running.
  left=$(pgrep -s $pid -r D,R,S,T,t -a | grep -v -e wineserver -e 'C:\\windows\\system32\\')
  [ $rc = $want ] || { cat "$log" >&2; fail "$ENGINE $moment $target: SIG$signal gave status $rc, not $want"; }
  [ $ms -le 1000 ] || { cat "$log" >&2; fail "$ENGINE $moment $target: SIG$signal took $ms ms to end the render"; }
  [ "$(folder)" = "$before" ] || fail "$ENGINE $moment $target: SIG$signal left $(folder | tr '\n' ' ')"
  [ -z "$left" ] || fail "$ENGINE $moment $target: processes outlived SIG$signal: $left"
  if [ "$moment" != early ]; then
    grep -q "interrupted at frame [0-9]* of [0-9]*: nothing written" "$log" ||
      { cat "$log" >&2; fail "$ENGINE $moment $target: the stop was not said"; }
  fi
  printf '%-7s %-8s SIG%-4s status %s in %4d ms, nothing left\n' "$moment" "$target" $signal $rc $ms
  rm -f out/v.mp4
}

# The render whole first, over an earlier video of the name: the hook's
# pause does not stop it, the new video replaces the old, nothing else stays.
echo "an earlier render" >out/v.mp4
CORVELLE_TEST_RENAME_PAUSE=$work/renaming "$C" render short.wav "${options[@]}" >whole.log 2>&1 ||
  { cat whole.log >&2; fail "$ENGINE: the render itself failed"; }
[ -e renaming ] || fail "$ENGINE: the render did not pause in its rename"
! echo "an earlier render" | cmp -s - out/v.mp4 && [ "$(ls -A out)" = v.mp4 ] ||
  fail "$ENGINE: the render over an earlier video left: $(ls -A out)"
ffprobe -v error out/v.mp4 || fail "$ENGINE: the video written is not whole"
rm -f out/v.mp4 renaming
for moment in early middle last rename; do
  for target in process launcher group ctrl-c; do stop_case $moment $target; done
done
echo "$ENGINE: every stop ends the render in time and leaves nothing"
