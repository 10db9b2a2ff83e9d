#!/usr/bin/env bash
# no_display_test.sh: corvelle-host.exe with no X server at DISPLAY says so
# in one line and ends with status 4, live, offline and for the dialog
# alike, instead of waiting on for a window Wine could not make.
#   $1 the Windows build folder (corvelle-host.exe, host_test_vis.dll)
set -uo pipefail
BUILD=$1
export WINEDEBUG=-all  # as the launcher runs it: Wine's own diagnostics off
source "$(dirname "$0")/../support/common.sh"
# A display number no X server has.
n=$(for n in $(seq 5999 -1 5900); do [ -e /tmp/.X11-unix/X$n ] || { echo $n; break; }; done)
wine "$BUILD/corvelle-host.exe" --export-demo "$work/tune.wav" || fail "cannot export the demo tune"
vis=(--plugin "$BUILD/host_test_vis.dll")
while IFS='|' read -r what args; do
  # shellcheck disable=SC2086
  out=$(DISPLAY=:$n timeout 60 wine "$BUILD/corvelle-host.exe" "${vis[@]}" $args 2>&1 >/dev/null)
  status=$?
  [ "$status" = 4 ] && [ "$(printf '%s\n' "$out" | wc -l)" = 1 ] &&
    [[ $out == "corvelle-host: cannot open the X display ':$n'"* ]] ||
    fail "$what without an X server: status $status (124: it hung), want 4 and one line; '$out'"
  echo "ok: $what: $out"
done <<CASES
live|--no-sound $work/tune.wav
offline|--fps 20 --size 32x24 --quiet -o $work/frames.rgb $work/tune.wav
the dialog|--config
CASES
