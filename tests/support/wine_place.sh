#!/usr/bin/env bash
# wine_place.sh PLACE COMMAND...: runs COMMAND (wine and a Windows test
# program, or a test script that runs Wine) in the Wine place PLACE: a
# prefix and a screen of its own, so that the Windows tests of two places
# run side by side without sharing a Windows directory (their settings
# file) or a screen. The test command makes the places and names them in
# CORVELLE_WINE_PLACES ("NAME=PREFIX@DISPLAY ..."). Without it (ctest run
# by hand) every place is the run's own WINEPREFIX and DISPLAY, and the
# tests of all places take turns on a lock beside the prefix.
set -euo pipefail
place=$1
shift
for entry in ${CORVELLE_WINE_PLACES:-}; do
  if [ "${entry%%=*}" = "$place" ]; then
    spec=${entry#*=}
    export WINEPREFIX=${spec%@*} DISPLAY=${spec##*@}
    exec "$@"
  fi
done
prefix=${WINEPREFIX:-$HOME/.wine}
exec flock "$prefix.tests.lock" "$@"
