#!/usr/bin/env bash
# check_includes_test.sh ROOT: the include check fails on a wrong include,
# naming the file and the line. Copies of a few of ROOT's sources, each case
# with one include written into it at line 3, checked as a file list and as
# a whole tree outside git; the untouched copies pass.
set -euo pipefail
ROOT=$1
source "$ROOT/tests/support/common.sh"
CHECK=$ROOT/tests/layout/check_includes.sh

copy_sources() {
  local f
  for f in engine/settings.cpp app/options.cpp library/api.cpp win32/plugin_win32.cpp linux/render_main.cpp; do
    mkdir -p "$1/$(dirname "$f")"
    cp "$ROOT/$f" "$1/$f"
  done
}
# Writes the line $3 into the copy $2 in the tree $1 as its third line.
inject() { sed -i "3i $3" "$1/$2"; }

# The copies as they are: no complaint, status 0.
copy_sources "$work/clean"
out=$(bash "$CHECK" "$work/clean" 2>&1) || fail "the untouched copies fail the check: $out"
[ -z "$out" ] || fail "the untouched copies give: $out"

# file | the line put in at line 3 | what the check must print
cases=(
  'engine/settings.cpp|#include "app/options.h"|engine/settings.cpp:3: includes "app/options.h": engine/ takes only engine'
  'app/options.cpp|#include "library/errors.h"|app/options.cpp:3: includes "library/errors.h": app/ takes only engine app'
  'library/api.cpp|#include "linux/replay.h"|library/api.cpp:3: includes "linux/replay.h": library/ takes only engine app library corvelle'
  'win32/plugin_win32.cpp|#include "app/options.h"|win32/plugin_win32.cpp:3: includes "app/options.h": win32/ takes only engine win32 resources'
  'engine/settings.cpp|#include <windows.h>|engine/settings.cpp:3: includes <windows.h>: the engine takes no OS or media header'
  'linux/render_main.cpp|#include "gst/element.h"|linux/render_main.cpp:3: includes "gst/element.h": linux/ takes only engine app library corvelle linux'
)
n=0
for row in "${cases[@]}"; do
  IFS='|' read -r file line want <<<"$row"
  n=$((n + 1))
  tree=$work/case$n
  copy_sources "$tree"
  inject "$tree" "$file" "$line"
  # As a file list, and as the whole tree (no git here: every source under it).
  for how in list tree; do
    args=("$tree")
    [ "$how" = tree ] || args+=(engine/settings.cpp app/options.cpp library/api.cpp win32/plugin_win32.cpp linux/render_main.cpp)
    status=0
    out=$(bash "$CHECK" "${args[@]}" 2>&1) || status=$?
    [ "$status" = 1 ] || fail "$file with '$line' ($how): status $status, not 1; it printed: $out"
    [ "$out" = "$want" ] || fail "$file with '$line' ($how): printed '$out', not '$want'"
  done
  echo "caught ($file): $out"
done

# A source folder the table does not know of, and a file that is not there.
mkdir -p "$work/clean/newfront"
echo '#include "engine/settings.h"' >"$work/clean/newfront/x.cpp"
status=0
out=$(bash "$CHECK" "$work/clean" 2>&1) || status=$?
[ "$status" = 1 ] && [ "$out" = "newfront/x.cpp: a source folder the stack does not name (add it to tests/layout/check_includes.sh)" ] \
  || fail "an unknown folder: status $status, printed: $out"
status=0
out=$(bash "$CHECK" "$work/clean" engine/gone.cpp 2>&1) || status=$?
[ "$status" = 1 ] && [ "$out" = "engine/gone.cpp: no such file" ] || fail "a missing file: status $status, printed: $out"
echo "the check fails on each of $n wrong includes, an unknown folder and a missing file, naming them"
